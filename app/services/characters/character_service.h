#pragma once
// Characters and scenarios read from the default document store by id
// ("characters/{id}", "scenarios/{id}"). A card is the document's map with "id"
// added; none when the document is missing or the read fails (both logged).

#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class CharacterService {
public:
    static QCoro::Task<std::optional<QVariantMap>> fetchCharacterById(QString id);
};

class ScenarioService {
public:
    static QCoro::Task<std::optional<QVariantMap>> fetchScenarioById(QString id);
};

} // namespace qm
