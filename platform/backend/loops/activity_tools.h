#pragma once
// The embedded backend's website tools over the activity card of an agent turn, where
// the program's agent web client calls them:
//
//   POST /api/agent/server-tools/activity_run/execute
//        {"arguments": {"action", "activity_id", ...}} (the card may also be named by
//        the body's "activity_id"): the run record of the card, one action at a time:
//        "start" (running, with "stages" and "detail"; stage 1), "update" ("stage",
//        "detail"), "wait" (needs_input, waiting for the person: "needs", "options",
//        "question_id" (made when not given), asked now), "complete" (done, the detail
//        as the run's note), "fail" (failed with "error"), "stop" (stopped; the
//        detail is said back).
//   POST /api/agent/server-tools/request_decision/execute
//        {"arguments": {"question", "options", "question_id"}}: the question put on
//        the turn's card as a wait.
//
// Answers {"success": true, "result": {"data": {"status", "activity_id", ...}}}; a wait
// answers "needs_input" {"title", "options", "question_id"}. Refused with {"success":
// false, "result": {"error"}} (status 200): an unknown action, no card, a card that is
// not stored. Every write stamps the card's and the run's "updated_at".

#include "platform/backend/server/http_server.h"

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class ActivityTools {
public:
    static constexpr const char *kActivityRunPath = "/api/agent/server-tools/activity_run/execute";
    static constexpr const char *kRequestDecisionPath = "/api/agent/server-tools/request_decision/execute";

    static bool handles(const QString &path) {
        return path == QLatin1String(kActivityRunPath) || path == QLatin1String(kRequestDecisionPath);
    }
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid);
};

} // namespace qm::platform
