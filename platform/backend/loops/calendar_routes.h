#pragma once
// The embedded backend's posting calendar and the life log's visits.
//
// The scheduled posts are the person's approved post drafts
// (users/{uid}/social_post_drafts/{id} that SocialPostRoutes keeps, with the card that
// posts them); this computer keeps no content plans and no visited places:
//
//   GET  /api/v1/life-track/visits?start&end          200 {"days": []}
//   GET  /api/v1/scheduler/posts/calendar?start_date&end_date
//                                                      200 {"calendar": {"yyyy-MM-dd": [post, …]}}
//        each approved draft on the day (UTC) of its time ("scheduledTime", else when it
//        was approved), both dates included; a post's "status" is "approved_scheduled"
//        while it waits for its time, "publishing" once approved to go now, "posted",
//        "error" (failed or waiting for the person) or "cancelled"
//   GET  /api/v1/content-plans/calendar?...            200 {"calendar": {}}
//   POST /api/v1/scheduler/posts/cancel {"draft_id"}   a post waiting for its time: the
//        draft "cancelled" and its card dropped together (200 {"success": true})
//   POST /api/v1/scheduler/posts/publish-now {"draft_id"}
//        a post waiting for its time: its card's run queued now, the draft "approved"
//   POST /api/v1/scheduler/posts/reschedule {"draft_id", "new_publish_at_utc"}
//        a post waiting for its time: moved to the new time (still to come, else 400),
//        its card's timer armed for then; 200 {"success", "draft_id", "publish_at_utc"}
//   (each: a post no longer waiting 409, an unknown one 404)
//   PUT  /api/v1/content-plans/{plan id}               404 {"error": "There is no content plan <id>."}
//
// Another method on these paths is 405.

#include "platform/backend/server/http_server.h"

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class CalendarRoutes {
public:
    static bool handles(const QString &path);
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid);
};

} // namespace qm::platform
