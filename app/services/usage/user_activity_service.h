#pragma once
// What the person does with the application, recorded in one usage document per
// local calendar day: users/{uid}/usage/{yyyy-MM-dd} holds "activities" (one map per
// event, added with an array union) and "last_updated" (server time).
//
// Every operation is fire-and-forget: it returns once the write has been handed to
// the document store, never after it is stored. Nothing is recorded while nobody is
// signed in; every failure is caught and only logged.

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

class UserActivityService {
public:
    // An event noted at one time and handed to the store later (write): it keeps the
    // time and the account of when it was noted.
    struct HeldActivity {
        QString uid;
        QString day;
        QString action;
        QVariantMap entry;
    };

    // Lifecycle of the application (the root of the interface).
    static void trackAppOpened();
    // The app-opened event noted now, to be written once the window has drawn its
    // first page: the store's write (a commit that may wait on the disk) then stays off
    // the window's thread until the page is up. Nothing while nobody is signed in.
    static std::optional<HeldActivity> holdAppOpened();
    // Hands a held event to the store (fire-and-forget, as every operation here).
    static void write(HeldActivity held);
    static void trackAppResumed();
    static void trackAppBackgrounded();
    static void trackAppClosed();

    // Dictation.
    static void trackVoiceRecordingStarted();
    static void trackVoiceRecordingUsed(qint64 durationSeconds);

    static void trackFeatureDiscovered(const QString &featureName);

    // The agent drawer opened, with the query it opened with (if any).
    static void trackAgentChatInitiated(const std::optional<QString> &query = std::nullopt);
    // kind: "started", "message_sent", "completed" or "ended".
    static void trackAgentChatUsage(const QString &kind, const QString &conversationId,
                                    const std::optional<QString> &query = std::nullopt,
                                    std::optional<qint64> messageCount = std::nullopt);

    static void trackJournalEntryMade(const QString &entryId);
    static void trackCharacterViewed(const QString &characterId);
    static void trackScenarioViewed(const QString &scenarioId);
    static void trackCharacterCreated(const QString &characterId);
    static void trackUserAuthenticated(const QString &authMethod);
    static void trackFirstTimeLogin(const QString &authMethod, const QString &userType);
    static void trackPreferenceAnswered(const QString &answer, const QString &question);
    static void trackShowcaseCompleted(const QString &context, const QString &showcaseType);
    static void trackError(const QString &context, const QString &errorType);
    static void trackAccountDeleteButtonClicked();

    // The pieces of one entry, exposed for callers that show or check them.
    // The day key of a local time: "yyyy-MM-dd".
    static QString dayKey(const QDateTime &localTime);
    // Local time as ISO 8601 without a zone: "yyyy-MM-ddTHH:mm:ss.zzz", followed by
    // three digits of microseconds when those are not zero.
    static QString localTimestamp(const QDateTime &localTime, int microseconds = 0);
    // The entry: "action", "timestamp", then the metadata.
    static QVariantMap buildEntry(const QString &action, const QString &timestamp, const QVariantMap &metadata);

private:
    static void track(const QString &action, const QVariantMap &metadata = {});
    static std::optional<HeldActivity> hold(const QString &action, const QVariantMap &metadata = {});
};

} // namespace qm
