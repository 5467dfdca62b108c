#pragma once
// Desktop device sign-in: the person signs in with Google in their own browser and
// the application picks the result up from the main backend.
//
//   1. POST /api/v2/auth/device/start            -> {"device_code", "user_code"}
//   2. open <website>/cli-auth?code=<user_code> in the external browser; the device
//      code is the polling secret and never leaves the polls (a browser address is
//      kept in histories and sent on as a referrer)
//   3. POST /api/v2/auth/device/poll every 2 s (for at most 240 s) until the answer
//      says "authorized" and carries a custom token; 404 ends the sign-in at once
//   4. sign in to the auth service with the custom token and keep the refresh token
//      in the secure credential store, so later starts sign in silently
//      (POST /api/v2/auth/device/refresh; 401 means the session was revoked)
//   5. at sign-out, POST /api/v2/auth/device/revoke and forget the stored token.
//
// These requests are plain JSON to the main backend (ApiClient::baseUrl()) without
// the shared client's headers. Tokens are never logged: only whether a custom
// token arrived is.

#include <QObject>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/auth/auth_service.h"

namespace qm {

// The result of a completed device sign-in.
struct DesktopAuthTokens {
    QString customToken;
    std::optional<QString> uid;
    std::optional<QString> refreshToken;
};

// A started device sign-in: the secret the program polls with, and the short code the
// person's browser names on the website.
struct DeviceCodeGrant {
    QString deviceCode;
    QString userCode;

    bool operator==(const DeviceCodeGrant &other) const = default;
};

// The backend refused the refresh token (HTTP 401).
class SessionRevoked : public std::exception {
public:
    const char *what() const noexcept override { return "SessionRevoked"; }
};

class DeviceAuthLoopback {
public:
    static constexpr const char *kStartPath = "/api/v2/auth/device/start";
    static constexpr const char *kPollPath = "/api/v2/auth/device/poll";
    static constexpr const char *kRefreshPath = "/api/v2/auth/device/refresh";
    static constexpr const char *kRevokePath = "/api/v2/auth/device/revoke";

    static constexpr qint64 kRequestTimeoutMs = 15'000;
    static constexpr qint64 kRevokeTimeoutMs = 10'000;
    static constexpr qint64 kPollIntervalMs = 2'000;
    static constexpr qint64 kPollWindowMs = 240'000;

    // A new device sign-in; nullopt when the backend gave no device code or no user
    // code, or could not be reached.
    static QCoro::Task<std::optional<DeviceCodeGrant>> start();
    // Polls until the code is authorised (the tokens), refused with 404, or 240 s
    // have passed (nullopt). Network failures and other statuses keep it polling.
    static QCoro::Task<std::optional<DesktopAuthTokens>> pollUntilAuthorized(QString deviceCode);
    // A fresh custom token for a stored refresh token; nullopt on any failure except
    // 401, which throws SessionRevoked.
    static QCoro::Task<std::optional<QString>> refresh(QString refreshToken);
    // Tells the backend to forget a refresh token; never fails.
    static QCoro::Task<void> revoke(QString refreshToken);
};

class DesktopGoogleSignIn {
public:
    // Opens a page in the external browser. Tests install their own.
    using BrowserOpener = std::function<void(const QUrl &)>;

    // The website's sign-in page for a user code: <website>/cli-auth?code=<user code>.
    static QUrl signInPage(const QString &userCode);

    // The browser round trip: start, open the page with the user code, poll with the
    // device code. nullopt when the start gave no grant or polling ended without
    // tokens (the sign-in was cancelled).
    static QCoro::Task<std::optional<DesktopAuthTokens>> acquireTokens();

    // Signs in to the platform's auth service with the tokens' custom token and, when
    // a non-empty refresh token came with it, keeps it in the secure store. Auth
    // errors propagate (the caller shows them).
    static QCoro::Task<platform::AuthResult> completeSignIn(DesktopAuthTokens tokens);

    // Silent sign-in at start-up while nobody is signed in: exchanges the stored
    // refresh token for a custom token and signs in with it. A revoked session clears
    // the store; any other failure leaves the person signed out and the token stored
    // (logged as "Desktop session restore failed: "). nullopt when nobody got signed in.
    static QCoro::Task<std::optional<platform::AuthResult>> restoreSession();

    // nullptr restores the default (QDesktopServices::openUrl).
    static void setBrowserOpener(BrowserOpener opener);
    static void openInBrowser(const QUrl &url);
};

// The refresh token of the desktop sign-in, kept in the secure credential store.
class DesktopSessionStore {
public:
    static constexpr const char *kRefreshTokenKey = "qm_desktop_refresh_token";

    static QCoro::Task<void> save(QString refreshToken);
    // The stored token; nullopt when none is stored or the store cannot be read.
    static QCoro::Task<std::optional<QString>> read();
    static QCoro::Task<void> clear();
    // Revokes a stored non-empty token at the backend (at most 10 s), then deletes
    // the key whatever the backend said.
    static QCoro::Task<void> revokeAndClear();
};

// The observable signed-in user of the agent chat's own sign-in state.
class AuthService : public QObject {
    Q_OBJECT
public:
    explicit AuthService(QObject *parent = nullptr);

    std::optional<platform::AuthUser> currentUser() const { return m_user; }
    void setCurrentUser(std::optional<platform::AuthUser> user);

Q_SIGNALS:
    void currentUserChanged();

private:
    std::optional<platform::AuthUser> m_user;
};

} // namespace qm
