#pragma once
// The embedded backend's browser sign-in: the device sign-in of the desktop program
// and the website's sign-in page it opens, served at the backend's own address with
// the accounts of this computer (EmbeddedAuth). None of it needs an ID token: the
// person is signing in.
//
//   POST /api/v2/auth/device/start     200 {"device_code", "user_code", "expires_in"}: a
//                                      new sign-in, pending for 10 minutes
//   GET  /cli-auth?code=<user code>    the sign-in page: e-mail and password
//   POST /cli-auth                     the form (code, email, password): a matching
//                                      account authorises the sign-in; otherwise the
//                                      page again with what went wrong (at most 5 tries
//                                      per sign-in, then it is dropped)
//   POST /api/v2/auth/device/poll      {"device_code"}: 200 {"status": "pending"} until
//                                      authorised, then once {"status": "authorized",
//                                      "custom_token", "uid", "refresh_token"}; 404 for a
//                                      code that expired, was used or is unknown
//   POST /api/v2/auth/device/refresh   {"refresh_token"}: 200 {"custom_token"}; 401 for a
//                                      token revoked or unknown
//   POST /api/v2/auth/device/revoke    {"refresh_token"}: 200 {}; the token is forgotten
//
// The device code is the program's polling secret and never reaches the browser; the
// page knows only the short user code. Pending sign-ins are kept in memory (at most
// 32, the oldest dropped first); refresh tokens are kept as their SHA-256 only, in
// device_sessions/{hash} of the document store, so later starts sign in silently.
// Custom tokens last 5 minutes.

#include "platform/backend/server/http_server.h"

#include <QByteArray>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class DeviceSignInRoutes {
public:
    static constexpr const char *kStartPath = "/api/v2/auth/device/start";
    static constexpr const char *kPollPath = "/api/v2/auth/device/poll";
    static constexpr const char *kRefreshPath = "/api/v2/auth/device/refresh";
    static constexpr const char *kRevokePath = "/api/v2/auth/device/revoke";
    static constexpr const char *kPagePath = "/cli-auth";

    static constexpr qint64 kGrantLifetimeMs = 10LL * 60 * 1000;
    static constexpr int kMaxPendingGrants = 32;
    static constexpr int kMaxPasswordTries = 5;
    static constexpr qsizetype kMaxFormBytes = 16 * 1024;
    static constexpr qint64 kCustomTokenLifetimeSecs = 300;

    // Whether the request is one of these (served without an ID token).
    static bool handles(const QByteArray &method, const QString &path);
    // key signs the custom tokens (the embedded sign-in's own key).
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QByteArray key);

    // Forgets every pending sign-in (tests).
    static void resetForTests();
};

} // namespace qm::platform
