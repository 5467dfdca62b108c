#include "services/auth/device_auth_loopback.h"

#include "core/api_client.h"
#include "core/log_redaction.h"
#include "core/network_reply.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/kv/secure_store.h"
#include "platform/platform.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QThread>

#include <stdexcept>

namespace qm {

namespace {

void deviceLog(const QString &message) {
    log::devLog(QString::fromUtf8("device-auth"), log::tagged(QString::fromUtf8("device-auth"), message));
}

void sessionLog(const QString &message) {
    log::devLog(QString::fromUtf8("desktop-session"), log::tagged(QString::fromUtf8("desktop-session"), message));
}

// One plain answer of the backend.
struct PlainResponse {
    int status = 0;
    QByteArray body;
    QByteArray contentType;

    // The body as text in the character set the answer names (UTF-8 when it names
    // none or one this build does not know).
    QString text() const {
        QByteArray charset;
        for (const QByteArray &part : contentType.split(';')) {
            const QByteArray item = part.trimmed();
            if (item.toLower().startsWith("charset=")) {
                charset = item.mid(8).trimmed();
                if (charset.startsWith('"') && charset.endsWith('"') && charset.size() >= 2)
                    charset = charset.mid(1, charset.size() - 2);
            }
        }
        if (!charset.isEmpty()) {
            QStringDecoder decoder(charset.constData());
            if (decoder.isValid())
                return decoder.decode(body);
        }
        return QString::fromUtf8(body);
    }

    QVariantMap jsonMap() const { return json::decodeMap(text().toUtf8()).value_or(QVariantMap()); }
};

// POSTs to the backend path, with the JSON body when given (and without any body
// otherwise). Throws std::runtime_error on a network failure or when no answer
// arrives within timeoutMs.
QCoro::Task<PlainResponse> postPlain(QString path, std::optional<QVariantMap> body, qint64 timeoutMs) {
    const QUrl url(ApiClient::baseUrl() + path);
    if (!url.isValid())
        throw std::runtime_error("invalid backend address");
    QNetworkRequest request(url);
    QByteArray payload;
    if (body) {
        request.setRawHeader("content-type", "application/json");
        payload = json::encode(*body);
    }

    net::ReplyWait pending(net::manager().post(request, payload));
    const net::WaitEnd end = co_await pending.wait(timeoutMs);
    if (end == net::WaitEnd::TimedOut)
        throw std::runtime_error("timed out after " + std::to_string(timeoutMs / 1000) + " s");
    QNetworkReply *reply = pending.reply();
    if (!reply || end != net::WaitEnd::Finished)
        throw std::runtime_error("the request was dropped");
    if (!net::answeredWithStatus(*reply))
        throw std::runtime_error(reply->errorString().toStdString());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    PlainResponse response;
    response.status = status.toInt();
    response.body = reply->readAll();
    response.contentType = reply->rawHeader("content-type");
    co_return response;
}

std::optional<QString> presentText(const QVariantMap &map, const char *key) {
    const auto it = map.constFind(QString::fromLatin1(key));
    if (it == map.constEnd() || it->isNull() || !it->canConvert<QString>())
        return std::nullopt;
    return it->toString();
}

DesktopGoogleSignIn::BrowserOpener &browserOpener() {
    static DesktopGoogleSignIn::BrowserOpener opener;
    return opener;
}

} // namespace

// ---- DeviceAuthLoopback -------------------------------------------------------

QCoro::Task<std::optional<DeviceCodeGrant>> DeviceAuthLoopback::start() {
    QString failure;
    try {
        auto sending = postPlain(QString::fromLatin1(kStartPath), std::nullopt, kRequestTimeoutMs);
        const PlainResponse response = co_await std::move(sending);
        deviceLog(QString::fromUtf8("start -> HTTP ") + QString::number(response.status));
        if (response.status == 200) {
            const QVariantMap map = response.jsonMap();
            const auto deviceCode = presentText(map, "device_code");
            const auto userCode = presentText(map, "user_code");
            if (!deviceCode || deviceCode->isEmpty())
                co_return std::nullopt;
            if (!userCode || userCode->isEmpty() || *userCode == *deviceCode) {
                // Without a code of its own for the browser, the page would carry the
                // polling secret: the sign-in does not start.
                deviceLog(QString::fromUtf8("start gave no user code; not opening the browser"));
                co_return std::nullopt;
            }
            co_return DeviceCodeGrant{*deviceCode, *userCode};
        }
        co_return std::nullopt;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    deviceLog(QString::fromUtf8("start threw: ") + failure);
    co_return std::nullopt;
}

QCoro::Task<std::optional<DesktopAuthTokens>> DeviceAuthLoopback::pollUntilAuthorized(QString deviceCode) {
    const qint64 deadline = Clock::instance().elapsedMs() + kPollWindowMs;
    QVariantMap body;
    body.insert(QString::fromUtf8("device_code"), deviceCode);
    while (Clock::instance().elapsedMs() <= deadline) {
        QString failure;
        try {
            auto sending = postPlain(QString::fromLatin1(kPollPath), body, kRequestTimeoutMs);
            const PlainResponse response = co_await std::move(sending);
            if (response.status == 200) {
                const QVariantMap map = response.jsonMap();
                const QString status = readString(map, "status");
                const auto customToken = presentText(map, "custom_token");
                deviceLog(QString::fromUtf8("poll -> status=") + status + QString::fromUtf8(" hasToken=") +
                          QString::fromUtf8(customToken ? "true" : "false"));
                if (status == QLatin1String("authorized") && customToken) {
                    DesktopAuthTokens tokens;
                    tokens.customToken = *customToken;
                    tokens.uid = presentText(map, "uid");
                    tokens.refreshToken = presentText(map, "refresh_token");
                    co_return tokens;
                }
            } else if (response.status == 404) {
                // The answer's body may repeat the device code: only the status is logged.
                deviceLog(QString::fromUtf8("poll -> 404 (code expired/unknown)"));
                co_return std::nullopt;
            } else {
                deviceLog(QString::fromUtf8("poll -> HTTP ") + QString::number(response.status));
            }
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!failure.isEmpty())
            deviceLog(QString::fromUtf8("poll threw (transient): ") + failure);
        co_await qm::delay(kPollIntervalMs);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> DeviceAuthLoopback::refresh(QString refreshToken) {
    QVariantMap body;
    body.insert(QString::fromUtf8("refresh_token"), refreshToken);
    std::optional<PlainResponse> response;
    try {
        auto sending = postPlain(QString::fromLatin1(kRefreshPath), body, kRequestTimeoutMs);
        response = co_await std::move(sending);
    } catch (const std::exception &e) {
        deviceLog(QString::fromUtf8("refresh threw: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
    if (response->status == 401)
        throw SessionRevoked();
    if (response->status != 200) {
        deviceLog(QString::fromUtf8("refresh -> HTTP ") + QString::number(response->status));
        co_return std::nullopt;
    }
    co_return presentText(response->jsonMap(), "custom_token");
}

QCoro::Task<void> DeviceAuthLoopback::revoke(QString refreshToken) {
    QVariantMap body;
    body.insert(QString::fromUtf8("refresh_token"), refreshToken);
    try {
        auto sending = postPlain(QString::fromLatin1(kRevokePath), body, kRevokeTimeoutMs);
        co_await std::move(sending);
    } catch (const std::exception &) {
        // A revoke that cannot reach the backend changes nothing locally.
    }
}

// ---- DesktopGoogleSignIn ------------------------------------------------------

QUrl DesktopGoogleSignIn::signInPage(const QString &userCode) {
    return QUrl(EnvConfig::websiteBaseUrl() + QString::fromUtf8("/cli-auth?code=") +
                QString::fromUtf8(QUrl::toPercentEncoding(userCode)));
}

void DesktopGoogleSignIn::setBrowserOpener(BrowserOpener opener) { browserOpener() = std::move(opener); }

void DesktopGoogleSignIn::openInBrowser(const QUrl &url) {
    if (browserOpener())
        browserOpener()(url);
    else
        QDesktopServices::openUrl(url);
}

QCoro::Task<std::optional<DesktopAuthTokens>> DesktopGoogleSignIn::acquireTokens() {
    auto starting = DeviceAuthLoopback::start();
    const std::optional<DeviceCodeGrant> grant = co_await std::move(starting);
    if (!grant)
        co_return std::nullopt;
    openInBrowser(signInPage(grant->userCode));
    auto polling = DeviceAuthLoopback::pollUntilAuthorized(grant->deviceCode);
    co_return co_await std::move(polling);
}

QCoro::Task<platform::AuthResult> DesktopGoogleSignIn::completeSignIn(DesktopAuthTokens tokens) {
    auto signingIn = platform::Platform::instance().auth().signInWithCustomToken(tokens.customToken);
    platform::AuthResult result = co_await std::move(signingIn);
    if (tokens.refreshToken && !tokens.refreshToken->isEmpty()) {
        auto saving = DesktopSessionStore::save(*tokens.refreshToken);
        co_await std::move(saving);
    }
    co_return result;
}

QCoro::Task<std::optional<platform::AuthResult>> DesktopGoogleSignIn::restoreSession() {
    auto reading = DesktopSessionStore::read();
    const std::optional<QString> stored = co_await std::move(reading);
    if (!stored || stored->isEmpty())
        co_return std::nullopt;
    std::optional<QString> customToken;
    bool revoked = false;
    QString failure;
    try {
        auto refreshing = DeviceAuthLoopback::refresh(*stored);
        customToken = co_await std::move(refreshing);
    } catch (const SessionRevoked &) {
        revoked = true;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (revoked) {
        deviceLog(QString::fromUtf8("stored session was revoked; clearing it"));
        auto clearing = DesktopSessionStore::clear();
        co_await std::move(clearing);
        co_return std::nullopt;
    }
    if (failure.isEmpty() && (!customToken || customToken->isEmpty()))
        co_return std::nullopt; // no answer: the stored token stays for the next start
    if (failure.isEmpty()) {
        try {
            auto signingIn = platform::Platform::instance().auth().signInWithCustomToken(*customToken);
            platform::AuthResult result = co_await std::move(signingIn);
            log::print(QString::fromUtf8("Desktop session restored silently for ") + accountForLog(result.user.uid));
            co_return result;
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    log::print(QString::fromUtf8("Desktop session restore failed: ") + failure);
    co_return std::nullopt;
}

// ---- DesktopSessionStore ------------------------------------------------------

QCoro::Task<void> DesktopSessionStore::save(QString refreshToken) {
    QString failure;
    try {
        auto writing =
            platform::Platform::instance().secureStore().write(QString::fromLatin1(kRefreshTokenKey), refreshToken);
        co_await std::move(writing);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty())
        sessionLog(QString::fromUtf8("save failed (non-fatal): ") + failure);
}

QCoro::Task<std::optional<QString>> DesktopSessionStore::read() {
    QString failure;
    try {
        auto reading = platform::Platform::instance().secureStore().read(QString::fromLatin1(kRefreshTokenKey));
        std::optional<QString> value = co_await std::move(reading);
        co_return value;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    sessionLog(QString::fromUtf8("read failed (non-fatal): ") + failure);
    co_return std::nullopt;
}

QCoro::Task<void> DesktopSessionStore::clear() {
    QString failure;
    try {
        auto removing = platform::Platform::instance().secureStore().remove(QString::fromLatin1(kRefreshTokenKey));
        co_await std::move(removing);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty())
        sessionLog(QString::fromUtf8("clear failed (non-fatal): ") + failure);
}

QCoro::Task<void> DesktopSessionStore::revokeAndClear() {
    auto reading = read();
    const std::optional<QString> token = co_await std::move(reading);
    if (token && !token->isEmpty()) {
        auto revoking = DeviceAuthLoopback::revoke(*token);
        co_await std::move(revoking);
    }
    auto clearing = clear();
    co_await std::move(clearing);
}

// ---- AuthService --------------------------------------------------------------

AuthService::AuthService(QObject *parent) : QObject(parent) {
    auto &auth = platform::Platform::instance().auth();
    m_user = auth.currentUser();
    connect(&auth, &platform::AuthService::authStateChanged, this,
            [this](const std::optional<platform::AuthUser> &user) { setCurrentUser(user); });
}

void AuthService::setCurrentUser(std::optional<platform::AuthUser> user) {
    const bool same = user.has_value() == m_user.has_value() && (!user || user->uid == m_user->uid);
    m_user = std::move(user);
    if (!same)
        Q_EMIT currentUserChanged();
}

} // namespace qm
