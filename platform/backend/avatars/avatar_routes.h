#pragma once
// The embedded backend's avatar editing calls and the avatar stand-ins of this
// computer. Every route acts for the signed-in person of the request's ID token and
// touches only their own avatars.
//
//   POST /avatars/rename            {"avatar_id", "name"}: the trimmed name, checked as
//                                   the availability check does (taken when another
//                                   person's avatar has it, letter case aside), goes
//                                   into both copies and, for the current avatar, the
//                                   user document's pointer, in one batch;
//                                   200 {"avatar": {"id", "name"}}; 400, 404 or 409
//                                   {"detail"} otherwise
//   POST /avatars/delete            {"user_id", "avatar_id"}: both copies deleted and the
//                                   pointer cleared when it named the avatar, in one
//                                   batch; 200 {"success": true}; another person's
//                                   avatar: 404 {"detail"}
//   POST /avatars/generate-image    404 {"detail"}: no picture model on this computer
//   /api/v1/automation/avatars/...  501 {"detail"}: automated content creation (enable
//                                   and policy) is not available on this computer
//
// Another method on these paths is 405.

#include "platform/backend/server/http_server.h"

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class AvatarRoutes {
public:
    static bool handles(const QString &path);
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid);
};

} // namespace qm::platform
