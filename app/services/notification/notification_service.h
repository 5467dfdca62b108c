#pragma once
// Notification handling: the flag that start-up navigation is complete (a tapped
// notification waits while it is false), the set-up call, the local notice of a
// finished turn, and what a click on a desktop toast or one of its buttons does.
//
// The toasts' buttons carry argument strings ("<action>:<key>"):
// - "loop_done:<card>" and "loop_snooze:<card>" (a due activity card) mark the card
//   done or move it an hour on;
// - quick actions ("qr_", "react_", "ans_", "day_", "approve:", "reject:" and
//   "reply_input:" with the typed reply) are reported to the backend with the toast's
//   kept data; nothing opens;
// - a link button of the toast's envelope is reported, then opens its activity card
//   or (https, mailto: and telephone numbers only) its address in the browser;
// - a click on the body brings the window forward and reports "opened".
// The report goes to the main backend's "/api/v1/notifications/action"; an answer
// the backend did not take is announced with a local notice so the person can answer
// again.

#include "core/api_client.h"
#include "services/notification/interactive_envelope.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

namespace qm {

// One action reported to the backend.
struct NotificationActionReport {
    QString actionId;
    QString notificationId;
    std::optional<QString> inputText; // typed text, sent when given (even empty)
    QString loopId;
    QString questionId;
    QString actionLabel;
    QString conversationId;
};

// One tap on a toast or a local notification, as the notification facility gives it.
struct NotificationTapResponse {
    enum class Kind { body, action };
    std::optional<QString> actionId;
    std::optional<QString> input;   // a typed reply where the facility reports one
    std::optional<QString> payload; // the JSON payload the toast was shown with
    QVariantMap inputs;             // typed texts by input id ("reply_input")
    Kind kind = Kind::body;
};

class NotificationNavigation;
struct NotificationTapPlan;

class NotificationService {
public:
    static inline bool startupNavigationComplete = false;
    static inline bool initialized = false;

    static constexpr const char *kActionPath = "/api/v1/notifications/action";
    static constexpr const char *kReviewActionPath = "/api/v1/notifications/reviews/action";
    static constexpr const char *kTrackClickPath = "/api/v1/notifications/track-click";
    static constexpr const char *kContextEventPath = "/api/v1/context-signals/event";
    static constexpr const char *kBackgroundTaskPath = "/api/ai-agent/background-task";
    static constexpr const char *kCompanionThread = "c_legacy_chat_companion";
    static constexpr qint64 kReportTimeoutMs = 10'000;
    static constexpr qint64 kSignInWaitMs = 5'000;
    static constexpr qint64 kSnoozeSeconds = 3'600;
    static constexpr int kRememberedTapIds = 100;
    static constexpr int kPendingAttempts = 12;
    static constexpr qint64 kPendingRetryMs = 150;
    static constexpr qint64 kDesktopFollowUpMs = 120;
    static constexpr qint64 kDrawerRetryMs = 500;
    static constexpr qint64 kInlineReplySubmitMs = 700;
    static constexpr qint64 kBackgroundTaskKeyMs = 30'000;
    static constexpr int kApprovalPreloadAttempts = 4;
    static constexpr qint64 kTapLogLimitBytes = 262'144;
    static constexpr int kTapLogFiles = 3;

    // What the desktop's toast service keeps for the buttons pressed later: the data
    // of a toast by its key, the link action a button argument refers to, how the
    // window is brought forward and how an activity card is opened. The desktop frame
    // installs it; without it no data is known and nothing is surfaced.
    struct ToastSide {
        std::function<std::optional<QVariantMap>(const QString &key)> dataForToast;
        std::function<std::optional<QVariantMap>(const QString &argument, const std::optional<QVariantMap> &data)>
            linkActionFor;
        std::function<QCoro::Task<void>()> surfaceApp;
        std::function<void(const QString &cardId)> openActivityCard;
    };
    static void setToastSide(ToastSide side);

    // Where taps lead (the desktop frame installs it; without one nothing opens).
    static void setNavigation(std::shared_ptr<NotificationNavigation> navigation);
    static NotificationNavigation &navigation();

    // The process-wide hook that opens an activity card by id (moment actions use it);
    // initialize sets it to openActivityCard when empty.
    static inline std::function<void(const QString &cardId)> cardOpener;

    // Sets up local notifications and answers the desktop toasts' clicks; never throws.
    static QCoro::Task<void> initialize();

    // ---- start-up and the one held-back navigation ----
    static void markStartupNavigationComplete();
    static bool hasPendingNavigation();
    static std::optional<QVariantMap> pendingNavigation();
    // Holds a payload back (replacing any earlier one) until start-up completes.
    static void holdNavigation(const QVariantMap &payload);
    // On the next loop turn, then every 150 ms, 12 attempts in all.
    static void checkPendingNavigationWithRetry();
    // Takes and runs the held navigation; false when none was held.
    static bool checkAndExecutePendingNavigation();

    // ---- taps ----
    static QCoro::Task<void> handleNotificationTap(NotificationTapResponse response);
    // A click on a toast (argument empty) or one of its buttons, with the toast's
    // payload and the typed inputs by id.
    static QCoro::Task<void> handleToastActivation(QString argument, std::optional<QString> payload,
                                                   QVariantMap inputs);
    static void processNotificationPayload(const QString &payloadText);
    static QCoro::Task<void> processNotificationData(QVariantMap payload);
    static QCoro::Task<void> handleNotificationType(QString type, QVariantMap payload);
    static bool isDuplicateTap(const QVariantMap &payload);
    static void navigateWhenReady(const QString &route, const QVariantMap &payload);
    static bool openTapPlan(const NotificationTapPlan &plan, const QVariantMap &payload);
    static void focusThreadMessage(const QString &notificationId);
    static void openNight(const QVariantMap &payload);

    // ---- destinations ----
    static bool routeOnDesktop(const QString &page, std::function<void()> followUp = {});
    static void handleDeepLinkRoute(const QString &route, const QVariantMap &payload);
    static void navigateToJournal();
    // The story screen of a character (scenario) in the given conversation; without an id, or when
    // it cannot open, the list fallback, which opens the journal.
    static void navigateToCharacterChat(const QString &conversationId, const QString &characterId);
    static void navigateToScenarioChat(const QString &conversationId, const QString &scenarioId);
    static void navigateToCharactersList();
    static void navigateToScenariosList();
    static void navigateToAgentConversation(const QString &conversationId, const QVariantMap &payload);
    static void navigateToAgentChat(const QVariantMap &payload, const QString &conversationId = {});
    static void navigateToAvatarChat(const QString &conversationId, const QVariantMap &payload);
    // False only when not even the journal could be shown (the drawer is tried again after it).
    static bool showAgentDrawerWithContext(const QString &assistantMessage, const QString &conversationId,
                                           const QString &query);
    static QCoro::Task<bool> routeToOriginThread(QVariantMap payload);
    static void openActivityCard(const QString &cardId);
    static void focusActivityOn(const QString &cardId, const QString &eventId, const QString &reviewId);
    static void pushTodayScreen();
    static void navigateToApprovals(const QVariantMap &payload);
    static QCoro::Task<void> preloadApprovalsBeforeNavigation(QString eventId, QString reviewId);
    static bool payloadIndicatesPostApprovals(const QVariantMap &payload);
    static bool routeOpensPostApprovals(const QString &route);
    static QCoro::Task<void> navigateToAgentChatForCreation(QVariantMap payload);
    static QString creationKey(const QVariantMap &payload);
    static QString creationMode(const QVariantMap &payload, const QString &idea);
    static QString creationPrompt(const QString &idea, const QString &mode);
    static QCoro::Task<std::optional<QVariantMap>> resolveCurrentAvatar(QString uid);
    static void navigateToMusicLibrary(const QVariantMap &payload);
    static void navigateToVideoReviews();
    static void navigateToVideoStudioForReview(const QString &sceneListId);
    static void openShotRecorder(const QString &shotId);
    static void openUrlOf(const QVariantMap &payload);
    static std::optional<QString> firstNonEmptyString(const QVariantMap &payload, const QStringList &keys);
    static std::optional<QString> notificationTypeFromData(const QVariantMap &payload);
    static bool isJournalNotification(const QVariantMap &payload);
    static void trackNotificationClick(const QVariantMap &payload);

    // ---- actions, replies and reports ----
    static void handleWellKnownAction(const QString &actionId, const QVariantMap &data,
                                      const std::optional<QString> &typed);
    static void handleApprovalAction(const QVariantMap &data);
    static void executeOrDeferCreatePost(const QVariantMap &data);
    static QCoro::Task<void> scheduleLocalReminder(QVariantMap data, int minutes);
    static void handleInlineReply(const QVariantMap &data, const QString &text);
    // Posts the data to an endpoint of the main backend; a full address only when it
    // lies under the main or second backend (same scheme, host and port, path under
    // the backend's). False when nothing was sent.
    static QCoro::Task<bool> fireApiAction(QString endpoint, QVariantMap data);
    // The backend and path a full endpoint address lies under, or none.
    static std::optional<std::pair<ServerAddresses::Server, QString>> ownBackendPath(const QString &address);
    // The reminder card's text: the title trimmed without one leading alarm clock, bell
    // or play symbol; "Reminder" when blank.
    static QString reminderText(const QString &title);
    // Reports an action; true when the backend took it. Never throws.
    static QCoro::Task<bool> reportActionToServer(NotificationActionReport report);
    // Whether a report is an answer the person must be told about when undelivered.
    static bool isAnswer(const NotificationActionReport &report);
    // The label a notification showed for an action: its "action_labels" (a map or
    // its JSON text), else the envelope's action of that id.
    static std::optional<QString> labelForAction(const QVariantMap &data, const QString &actionId);
    // "loop_done:<card>" or "loop_snooze:<card>".
    static QCoro::Task<void> handleLoopToastAction(QString action);
    static QCoro::Task<void> handleContextProbe();
    // A push message delivered outside the window (no push service calls it on this
    // desktop): a location probe is answered, an approval's closing notice and silent
    // messages end there, anything else is routed like a tap.
    static QCoro::Task<void> firebaseMessagingBackgroundHandler(QVariantMap data, std::optional<QString> title,
                                                                std::optional<QString> body);
    // No notification tap is looked for at a cold start on this platform.
    static QCoro::Task<bool> checkIOSPendingColdStartTap() { co_return false; }
    static QCoro::Task<bool> trackClick(QString notificationId, QString type);

    // The local notice of an agent turn that finished while the person was away from
    // the chat: the agent's name as title, the answer as text and the conversation a
    // tap opens (one notice per conversation, the newest replaces the older). With a
    // card or a route, the tap's payload is the JSON of all three.
    static void showTurnCompletedLocally(const QString &text, const QString &conversationId, const QString &title,
                                         const QString &loopId = {}, const QString &route = {});
    static constexpr const char *kTurnChannelId = "agent_turns";

    // The tap log: "notifications.log" in the product folder.
    static QString tapLogPath();
    static void tapLog(const QString &message);

    // ---- entry points of other screens ----
    // Opens one of the person's conversations in the agent chat: the chat shows it as
    // opening, comes forward and loads it (through the screens' agent chat request).
    // Nothing happens for a blank id; a failure is logged, never thrown.
    static QCoro::Task<void> openAgentConversation(QString conversationId, QString title = {});
    static void openAgent();
    static void openActivityBoard();

    // ---- the notification history's actions ----
    static QVariantMap historyPayload(const QVariantMap &notification);
    static void triggerActionFromHistory(const QVariantMap &notification, const NotificationActionModel &action);
    static void triggerOpenChatFromHistory(const QVariantMap &notification);
    static void triggerCreatePostFromHistory(const QVariantMap &notification);

    // ---- push tokens (no push service on this desktop) ----
    static QCoro::Task<void> cleanupUserTokens();
    static QCoro::Task<void> unsubscribeFromTopic(QString topic);
    // The device record of the signed-in person: nothing is stored on this platform.
    static QCoro::Task<void> storeDeviceInfo() { co_return; }

    // The interactive envelope of a notification's data ("interactive": a map or the
    // JSON text of one), or none; error gets the reason when the text is not JSON.
    static std::optional<QVariantMap> interactiveEnvelopeOf(const QVariantMap &data, QString *error = nullptr);
    // The first action of that id in the data's interactive envelope, or none.
    static std::optional<QVariantMap> envelopeAction(const QVariantMap &data, const QString &actionId);
    // Whether an action may open an address, and the address an action opens.
    static bool isAllowedLink(const QString &text);
    static std::optional<QString> linkFor(const QVariantMap &action, const std::optional<QVariantMap> &data);

    static void resetForTests();

private:
    static void resetRoutingForTests();
};

} // namespace qm
