#pragma once
// The embedded backend's account endpoints of the settings pages. Every route acts for
// the signed-in person of the request's ID token and touches only their data.
//
//   GET    /api/v2/storage/usage   {"usage": {"billed_bytes", "by_category"}}: the sizes of
//                                  the person's objects in this computer's object storage
//                                  ("<category>/<uid>/..."), by category; no quota here
//   DELETE /users/storage-cleanup  {"deleted_count": 0, "freed_bytes": 0, "errors": []}:
//                                  nothing here makes intermediate render files
//   DELETE /users/account          removes the person's documents and objects, in
//                                  users/{uid} and everywhere else, and takes them out
//                                  of what others keep (account_sweep.h); {"success":
//                                  true, "deleted_documents", "deleted_objects"}, or 500
//                                  {"success": false, "error"} when any of it fails. The
//                                  sign-in account itself is removed by the caller
//                                  through the sign-in service afterwards.
//
// Another method on these paths is 405.

#include "platform/backend/server/http_server.h"

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class SettingsRoutes {
public:
    static constexpr const char *kStorageUsage = "/api/v2/storage/usage";
    static constexpr const char *kStorageCleanup = "/users/storage-cleanup";
    static constexpr const char *kAccount = "/users/account";

    static bool handles(const QString &path);
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid);

    // The bytes of the person's objects by category (the top folder of the object's
    // path), categories without bytes left out.
    static QCoro::Task<QVariantMap> usageByCategory(QString uid);
};

} // namespace qm::platform
