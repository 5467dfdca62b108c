#pragma once
// The embedded backend's notification, context and day endpoints. Each checks that
// the caller's token is the person the request names and touches only that person's
// data (users/{uid}/...):
//
//   POST /api/v1/notifications/action        {"notification_id", "action_id", "user_id",
//        "input_text"?, "loop_id"?, "question_id"?, "action_label"?}: recorded under
//        notification_actions, the history entry marked ("action_id", "status"
//        "action_taken", "clicked" for "opened" or "dismissed"; "answered_at" and
//        "answer_text" for an answer). A typed reply to a
//        notification of a conversation (the history entry's "conversationId") becomes
//        the person's message in that thread; for the companion's thread a
//        `sense_event` frame of kind "reply" goes to the person's devices.
//   POST /api/v1/notifications/track-click   {"notification_id", "user_id", ...}: the
//        history entry gets "clicked_at".
//   GET  /api/v1/notifications/preferences/{uid}, POST /api/v1/notifications/preferences
//        {"user_id", "daily_limit", "custom_prompt", "check_in_preference"}: kept at
//        users/{uid}/settings/notification_preferences; answers {"success", "preferences"}.
//   GET  /api/v1/notifications/history-feed/{uid}?limit=30: the newest history entries
//        (at most 200) as {"success", "notifications"}.
//   GET  /api/v1/notifications/agent-status/{uid}: the companion's state from its lease
//        and cadence ({"state", "headline", "detail", "reason", "next_check_seconds"}).
//   POST /api/v1/context-signals/event       {"type", ...}: kept under context_events.
//   POST /api/v1/day/act?m=&ref=&a=          {"moment", "ref"}: "done", "tomorrow",
//        "snooze" and "drop" act on the activity card "ref"; every answer is kept as
//        feedback under moment_feedback; "do" is refused (501).
//   POST /api/ai-agent/background-task and /api/v1/life-track/*: 501 at once (no post
//        creation and no life track on this computer).
//
// A uid in the path or body other than the token's is 403; a malformed body is 400.

#include "platform/backend/server/http_server.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class NotificationRoutes {
public:
    static constexpr const char *kCompanionThread = "c_legacy_chat_companion";
    static constexpr int kHistoryDefault = 30;
    static constexpr int kHistoryMax = 200;
    static constexpr int kMaxPromptChars = 2000;
    static constexpr int kMaxDailyLimit = 50;

    // Sends a frame to every registered device of the person.
    using FrameSender = std::function<void(const QString &uid, const QVariantMap &frame)>;

    static bool handles(const QString &path);
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                                   FrameSender sender);

    // The confirmation verb of a day action ("a" of the address): acts on the card.
    static bool actsOnCard(const QString &verb);
};

} // namespace qm::platform
