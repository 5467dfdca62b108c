#pragma once
// The embedded backend's server tools over the person's activity cards, where the
// program's agent web client calls them.
//
//   POST /api/agent/tools/loops/execute     {"arguments": {"action", ...}}: the agent's
//        card tool. "today" (open cards due today or before, and runs waiting on the
//        person), "list" ("state": "open", "all" or one state; "limit" 1-100),
//        "create" and "propose" (a new card "lp_" + 32 hex digits in the stored card
//        form; "for_agent" makes it the agent's work, queued at once when it has no
//        time), "update", "done", "drop", "snooze" ("minutes", 60 when left out).
//        "plan", "boards", "file", "add_column" and "remove_column" fail at once with
//        "<action> is not available on this computer".
//   POST /api/agent/tools/sessions/execute  {"arguments": {"action": "list"}} the runs
//        under way or waiting on the person; {"action": "stop", "session_id": card}
//        stops that card's run ("data": {"ok", "stopped", "status"}).
//   GET  /api/agent/sessions                the same list: {"sessions": [...]}
//   POST /api/agent/sessions/stop           {"card_id"}: the same stop
//
// A tool answers 200 {"success": true, "data": {...}} or {"success": false, "error"}.
// Card writes stamp "updated_at"; a stored card with a field of the wrong type is left
// out of lists (and logged) instead of failing the whole list.

#include "platform/backend/server/http_server.h"

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class LoopTools {
public:
    // Whether the path is one of the endpoints above.
    static bool handles(const QString &path);
    // Answers one request of the signed-in person uid.
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid);
    // Runs one "loops" call for the person as the endpoint does (done, drop, snooze
    // with "minutes", ...): its data, and the reason it did not run (empty when it ran).
    static QCoro::Task<std::pair<QVariantMap, QString>> runCardAction(QString uid, QVariantMap arguments);
};

} // namespace qm::platform
