#pragma once
// The embedded backend's stand-ins for the posting calendar and the life log's visits.
// This computer keeps no scheduled posts, content plans or visited places of its own,
// so the reads answer empty and every action on a post or a plan names an unknown one:
//
//   GET  /api/v1/life-track/visits?start&end          200 {"days": []}
//   GET  /api/v1/scheduler/posts/calendar?...          200 {"calendar": {}}
//   GET  /api/v1/content-plans/calendar?...            200 {"calendar": {}}
//   POST /api/v1/scheduler/posts/cancel|publish-now|reschedule
//                                                      404 {"error": "There is no scheduled post <id>."}
//   PUT  /api/v1/content-plans/{plan id}               404 {"error": "There is no content plan <id>."}
//
// Another method on these paths is 405.

#include "platform/backend/http_server.h"

#include <QString>

#include <memory>

namespace qm::platform {

class CalendarRoutes {
public:
    static bool handles(const QString &path);
    static void serve(const HttpRequest &request, const std::shared_ptr<HttpExchange> &exchange);
};

} // namespace qm::platform
