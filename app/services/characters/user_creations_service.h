#pragma once
// The person's own characters and scenes for the current avatar (stored by the backend;
// the app only reads, likes and deletes them).
//
// One document that cannot be read as a card is skipped and logged; it never empties
// the person's list.

#include "platform/documents/document_store.h"
#include "services/characters/character_card.h"
#include "services/characters/character_service.h"

#include <QList>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class UserCreationsService {
public:
    // The person's own scenes for the avatar of combinedUserId ("<uid>_<avatar>"; without
    // "_" every own scene), newest first, at most pageSize; the person's list is read
    // after startAfter (one of its documents) when given.
    static QCoro::Task<QList<ScenarioCard>>
    fetchUserScenarios(int pageSize, QString combinedUserId,
                       std::optional<platform::DocumentSnapshot> startAfter = std::nullopt);
    static QCoro::Task<QList<CharacterCard>>
    fetchUserCharacters(int pageSize, QString combinedUserId,
                        std::optional<platform::DocumentSnapshot> startAfter = std::nullopt);
    // Both documents (the main one, then the person's entry); false signed out, for an
    // empty id or on a failure.
    static QCoro::Task<bool> deleteCharacter(QString id);
    static QCoro::Task<bool> deleteScenario(QString id);

private:
    static QCoro::Task<bool> deleteItem(QString collection, QString id);
};

} // namespace qm
