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

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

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

class NotificationService {
public:
    static inline bool startupNavigationComplete = false;
    static inline bool initialized = false;

    static constexpr const char *kActionPath = "/api/v1/notifications/action";
    static constexpr qint64 kReportTimeoutMs = 10'000;
    static constexpr qint64 kSignInWaitMs = 5'000;
    static constexpr qint64 kSnoozeSeconds = 3'600;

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

    // Sets up local notifications and answers the desktop toasts' clicks; never throws.
    static QCoro::Task<void> initialize();

    // Carries out a pending navigation (none can be pending yet).
    static void checkPendingNavigationWithRetry() {}

    // Whether a tapped notification waits for start-up navigation (none can yet).
    static bool hasPendingNavigation() { return false; }

    // The local notice of an agent turn that finished while the person was away from
    // the chat: the agent's name as title, the answer as text and the conversation a
    // tap opens (one notice per conversation, the newest replaces the older). With a
    // card or a route, the tap's payload is the JSON of all three.
    static void showTurnCompletedLocally(const QString &text, const QString &conversationId, const QString &title,
                                         const QString &loopId = {}, const QString &route = {});
    static constexpr const char *kTurnChannelId = "agent_turns";

    // Opens one of the person's conversations in the agent chat: the chat shows it as
    // opening, comes forward and loads it (through the screens' agent chat request).
    // Nothing happens for a blank id; a failure is logged, never thrown.
    static QCoro::Task<void> openAgentConversation(QString conversationId, QString title = {});

    // The device record of the signed-in person: nothing is stored on this platform.
    static QCoro::Task<void> storeDeviceInfo() { co_return; }

    // A click on a toast (argument empty) or one of its buttons, with the toast's
    // payload and the typed inputs by id.
    static QCoro::Task<void> handleToastActivation(QString argument, std::optional<QString> payload,
                                                   QVariantMap inputs);
    // Reports an action; true when the backend took it. Never throws.
    static QCoro::Task<bool> reportActionToServer(NotificationActionReport report);
    // The label a notification showed for an action: its "action_labels" (a map or
    // its JSON text), else the envelope's action of that id.
    static std::optional<QString> labelForAction(const QVariantMap &data, const QString &actionId);
    // "loop_done:<card>" or "loop_snooze:<card>".
    static QCoro::Task<void> handleLoopToastAction(QString action);

    // The interactive envelope of a notification's data ("interactive": a map or the
    // JSON text of one), or none; error gets the reason when the text is not JSON.
    static std::optional<QVariantMap> interactiveEnvelopeOf(const QVariantMap &data, QString *error = nullptr);
    // The first action of that id in the data's interactive envelope, or none.
    static std::optional<QVariantMap> envelopeAction(const QVariantMap &data, const QString &actionId);
    // Whether an action may open an address, and the address an action opens.
    static bool isAllowedLink(const QString &text);
    static std::optional<QString> linkFor(const QVariantMap &action, const std::optional<QVariantMap> &data);

    static void resetForTests();
};

} // namespace qm
