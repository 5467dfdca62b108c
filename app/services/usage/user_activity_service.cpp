#include "services/usage/user_activity_service.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "utils/firestore_sanitizer.h"

#include <exception>

namespace qm {

namespace {

QCoro::Task<void> writeEntry(QString uid, QString day, QString action, QVariantMap entry) {
    try {
        auto &store = platform::Platform::instance().documents();
        QVariantMap data;
        data.insert(QString::fromUtf8("activities"), platform::FieldValue::arrayUnion(QVariantList{entry}));
        data.insert(QString::fromUtf8("last_updated"), platform::FieldValue::serverTimestamp());
        const auto document =
            platform::DocumentStore::doc(QString::fromUtf8("users/") + uid + QString::fromUtf8("/usage/") + day);
        const auto options = platform::SetOptions::mergeAll();
        co_await store.set(document, data, options);
    } catch (const std::exception &error) {
        log::print(QString::fromUtf8("Failed to track activity: ") + action + QString::fromUtf8(" - Error: ") +
                   QString::fromUtf8(error.what()));
    } catch (...) {
        log::print(QString::fromUtf8("Failed to track activity: ") + action +
                   QString::fromUtf8(" - Error: unknown error"));
    }
}

} // namespace

QString UserActivityService::dayKey(const QDateTime &localTime) {
    return localTime.date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString UserActivityService::localTimestamp(const QDateTime &localTime, int microseconds) {
    QString text = localTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (microseconds > 0)
        text += QStringLiteral("%1").arg(microseconds % 1000, 3, 10, QLatin1Char('0'));
    return text;
}

QVariantMap UserActivityService::buildEntry(const QString &action, const QString &timestamp,
                                            const QVariantMap &metadata) {
    QVariantMap entry;
    entry.insert(QStringLiteral("action"), action);
    entry.insert(QStringLiteral("timestamp"), timestamp);
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it)
        entry.insert(it.key(), it.value());
    return entry;
}

std::optional<UserActivityService::HeldActivity> UserActivityService::hold(const QString &action,
                                                                           const QVariantMap &metadata) {
    try {
        const auto user = platform::Platform::instance().auth().currentUser();
        if (!user || user->uid.isEmpty())
            return std::nullopt;
        const Clock &clock = Clock::instance();
        const qint64 us = clock.nowUs();
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(us / 1000, Qt::UTC).toLocalTime();
        const int micros = static_cast<int>(((us % 1000) + 1000) % 1000);
        const QVariantMap entry = sanitizeMapForFirestore(buildEntry(action, localTimestamp(local, micros), metadata));
        return HeldActivity{user->uid, dayKey(local), action, entry};
    } catch (const std::exception &error) {
        log::print(QStringLiteral("Error in activity tracking: ") + QString::fromUtf8(error.what()));
    }
    return std::nullopt;
}

void UserActivityService::write(HeldActivity held) {
    spawn(writeEntry(std::move(held.uid), std::move(held.day), std::move(held.action), std::move(held.entry)));
}

void UserActivityService::track(const QString &action, const QVariantMap &metadata) {
    if (std::optional<HeldActivity> held = hold(action, metadata))
        write(std::move(*held));
}

void UserActivityService::trackAppOpened() { track(QStringLiteral("app_opened")); }
std::optional<UserActivityService::HeldActivity> UserActivityService::holdAppOpened() {
    return hold(QStringLiteral("app_opened"));
}
void UserActivityService::trackAppResumed() { track(QStringLiteral("app_resumed")); }
void UserActivityService::trackAppBackgrounded() { track(QStringLiteral("app_backgrounded")); }
void UserActivityService::trackAppClosed() { track(QStringLiteral("app_closed")); }
void UserActivityService::trackVoiceRecordingStarted() { track(QStringLiteral("voice_recording_started")); }

void UserActivityService::trackVoiceRecordingUsed(qint64 durationSeconds) {
    track(QStringLiteral("voice_recording_used"), {{QStringLiteral("duration_seconds"), durationSeconds}});
}

void UserActivityService::trackFeatureDiscovered(const QString &featureName) {
    track(QStringLiteral("feature_discovered"), {{QStringLiteral("feature"), featureName}});
}

void UserActivityService::trackAgentChatInitiated(const std::optional<QString> &query) {
    QVariantMap metadata;
    if (query)
        metadata.insert(QStringLiteral("query_length"), static_cast<qint64>(query->size()));
    track(QStringLiteral("agent_chat_initiated"), metadata);
}

void UserActivityService::trackAgentChatUsage(const QString &kind, const QString &conversationId,
                                              const std::optional<QString> &query, std::optional<qint64> messageCount) {
    QVariantMap metadata;
    metadata.insert(QStringLiteral("conversation_id"), conversationId);
    if (query)
        metadata.insert(QStringLiteral("query_length"), static_cast<qint64>(query->size()));
    if (messageCount)
        metadata.insert(QStringLiteral("message_count"), *messageCount);
    metadata.insert(QStringLiteral("agent_chat_document_id"), conversationId);
    track(QStringLiteral("agent_chat_") + kind, metadata);
}

void UserActivityService::trackJournalEntryMade(const QString &entryId) {
    track(QStringLiteral("journal_entry_made"), {{QStringLiteral("entry_id"), entryId}});
}

void UserActivityService::trackCharacterViewed(const QString &characterId) {
    track(QStringLiteral("character_viewed"), {{QStringLiteral("character_id"), characterId}});
}

void UserActivityService::trackScenarioViewed(const QString &scenarioId) {
    track(QStringLiteral("scenario_viewed"), {{QStringLiteral("scenario_id"), scenarioId}});
}

void UserActivityService::trackCharacterCreated(const QString &characterId) {
    track(QStringLiteral("character_created"), {{QStringLiteral("character_id"), characterId}});
}

void UserActivityService::trackUserAuthenticated(const QString &authMethod) {
    track(QStringLiteral("user_authenticated"), {{QStringLiteral("auth_method"), authMethod}});
}

void UserActivityService::trackFirstTimeLogin(const QString &authMethod, const QString &userType) {
    const qint64 us = Clock::instance().nowUs();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(us / 1000, Qt::UTC).toLocalTime();
    track(QStringLiteral("first_time_login"),
          {{QStringLiteral("auth_method"), authMethod},
           {QStringLiteral("user_type"), userType},
           {QStringLiteral("login_timestamp"), localTimestamp(local, static_cast<int>(((us % 1000) + 1000) % 1000))}});
}

void UserActivityService::trackPreferenceAnswered(const QString &answer, const QString &question) {
    track(QStringLiteral("preference_answered"),
          {{QStringLiteral("question"), question}, {QStringLiteral("answer"), answer}});
}

void UserActivityService::trackShowcaseCompleted(const QString &context, const QString &showcaseType) {
    track(QStringLiteral("showcase_completed"),
          {{QStringLiteral("showcase_type"), showcaseType}, {QStringLiteral("context"), context}});
}

void UserActivityService::trackError(const QString &context, const QString &errorType) {
    track(QStringLiteral("error_encountered"),
          {{QStringLiteral("error_type"), errorType}, {QStringLiteral("context"), context}});
}

void UserActivityService::trackAccountDeleteButtonClicked() { track(QStringLiteral("account_delete_button_clicked")); }

} // namespace qm
