#pragma once
// The embedded backend's recommendation endpoints. Nothing ranks cards or people on
// this computer, so every list is empty and the screens fall back to the stored
// public cards; the answer still has the form the clients read.
//
//   GET /scenario/recommendations/{avatar}   {"scenarios": [], "total_count": 0, ...}
//   GET /character/recommendations/{avatar}  {"characters": [], "recommendations": [], "total": 0, ...}
//   GET /avatars/recommendations/{avatar}    {"avatars": [], ...}; "user_id", when given,
//                                            must be the caller's (else 403)
//
// Every answer carries "recommendation_type" "none" and "user_profile_used" false.
// Another method on these paths is 405; signed out is 401.

#include "platform/backend/server/http_server.h"

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class RecommendationRoutes {
public:
    static bool handles(const QString &path);
    static void serve(const HttpRequest &request, const std::shared_ptr<HttpExchange> &exchange, const QString &uid);
};

} // namespace qm::platform
