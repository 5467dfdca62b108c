#include "services/characters/character_service.h"

#include "foundation/diagnostics.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

namespace qm {

namespace {

QCoro::Task<std::optional<QVariantMap>> fetchCard(QString collection, QString id, QString missingText,
                                                  QString errorText) {
    try {
        if (id.isEmpty() || id.contains(QLatin1Char('/')))
            throw platform::DocumentStoreError::invalidArgument(QString::fromUtf8("bad id: ") + id);
        auto &store = platform::Platform::instance().documents();
        const auto ref = platform::DocumentStore::doc(collection + QLatin1Char('/') + id);
        const platform::DocumentSnapshot snapshot = co_await store.get(ref);
        if (!snapshot.exists) {
            log::print(missingText + id);
            co_return std::nullopt;
        }
        QVariantMap card = snapshot.data;
        card.insert(QString::fromUtf8("id"), id);
        co_return card;
    } catch (const std::exception &error) {
        log::print(errorText + id + QString::fromUtf8(": ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

} // namespace

QCoro::Task<std::optional<QVariantMap>> CharacterService::fetchCharacterDataById(QString id) {
    return fetchCard(QStringLiteral("characters"), id, QStringLiteral("Character not found with ID: "),
                     QStringLiteral("Error fetching character by ID "));
}

QCoro::Task<std::optional<QVariantMap>> ScenarioService::fetchScenarioDataById(QString id) {
    return fetchCard(QStringLiteral("scenarios"), id, QStringLiteral("Scenario not found with ID: "),
                     QStringLiteral("Error fetching scenario by ID "));
}

} // namespace qm
