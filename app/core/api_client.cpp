#include "core/api_client.h"
#include "core/post_in_order.h"

#include "core/network_reply.h"

#include "core/log_redaction.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/run_context.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

namespace qm {

// ---- ApiResponse -------------------------------------------------------------

std::optional<QVariant> ApiResponse::json() const { return qm::json::decode(body); }

QVariantMap ApiResponse::jsonMap() const {
    const auto value = json();
    return value && value->typeId() == QMetaType::QVariantMap ? value->toMap() : QVariantMap();
}

QByteArray ApiResponse::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// ---- ApiError ----------------------------------------------------------------

ApiError::ApiError(Kind kind, const QString &message) : std::runtime_error(message.toStdString()), m_kind(kind) {}

QString ApiError::code() const {
    switch (m_kind) {
    case Kind::Format:
        return QStringLiteral("format");
    case Kind::Network:
        return QStringLiteral("network");
    case Kind::Timeout:
        return QStringLiteral("timeout");
    }
    return QStringLiteral("network");
}

// ---- ApiClient ---------------------------------------------------------------

namespace {

void mergeHeaders(HeaderMap &headers, const HeaderMap &extra) {
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        for (auto std = headers.begin(); std != headers.end();) {
            if (std.key().compare(it.key(), Qt::CaseInsensitive) == 0)
                std = headers.erase(std);
            else
                ++std;
        }
        headers.insert(it.key(), it.value());
    }
}

// Errors that come with an HTTP status: the server answered, so the answer is
// returned to the caller rather than failing the call.
QString secondsText(qint64 ms) {
    return ms % 1000 == 0 ? QString::number(ms / 1000) + QStringLiteral(" s")
                          : QString::number(ms) + QStringLiteral(" ms");
}

} // namespace

// ---- ServerAddresses -----------------------------------------------------------

namespace {
QMutex g_embeddedBaseUrlLock;
QString g_embeddedBaseUrl;

QString withoutTrailingSlash(QString base) {
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}
} // namespace

const char *ServerAddresses::envVar(Server server) {
    switch (server) {
    case Server::Main:
        return kMainEnvVar;
    case Server::Second:
        return kSecondEnvVar;
    case Server::Website:
        return kWebsiteEnvVar;
    case Server::Automation:
        return kAutomationEnvVar;
    }
    return kMainEnvVar;
}

const char *ServerAddresses::builtIn(Server server) {
    switch (server) {
    case Server::Main:
        return kMainDefault;
    case Server::Second:
        return kSecondDefault;
    case Server::Website:
        return kWebsiteDefault;
    case Server::Automation:
        return kAutomationDefault;
    }
    return kMainDefault;
}

void ServerAddresses::setEmbeddedBaseUrl(const QString &baseUrl) {
    const QMutexLocker locker(&g_embeddedBaseUrlLock);
    g_embeddedBaseUrl = withoutTrailingSlash(baseUrl.trimmed());
}

bool ServerAddresses::isEmbedded(Server server) {
    if (!qEnvironmentVariable(envVar(server)).trimmed().isEmpty())
        return false;
    const QMutexLocker locker(&g_embeddedBaseUrlLock);
    return !g_embeddedBaseUrl.isEmpty();
}

QString ServerAddresses::publicUrl(Server server) {
    const QString configured = qEnvironmentVariable(envVar(server)).trimmed();
    return withoutTrailingSlash(configured.isEmpty() ? QString::fromLatin1(builtIn(server)) : configured);
}

QString ServerAddresses::baseUrl(Server server) {
    const QString configured = qEnvironmentVariable(envVar(server)).trimmed();
    if (!configured.isEmpty())
        return withoutTrailingSlash(configured);
    {
        const QMutexLocker locker(&g_embeddedBaseUrlLock);
        if (!g_embeddedBaseUrl.isEmpty())
            return g_embeddedBaseUrl;
    }
    return QString::fromLatin1(builtIn(server));
}

// ---- ApiClient (addresses) ------------------------------------------------------

void ApiClient::setEmbeddedBaseUrl(const QString &baseUrl) { ServerAddresses::setEmbeddedBaseUrl(baseUrl); }

QString ApiClient::baseUrl() { return ServerAddresses::baseUrl(ServerAddresses::Server::Main); }

QNetworkAccessManager &ApiClient::network() { return net::manager(); }

QCoro::Task<HeaderMap> ApiClient::getAuthHeaders(QString contentType) {
    HeaderMap headers;
    headers.insert(QString::fromUtf8("Content-Type"), contentType);
    QString failure;
    try {
        auto &auth = platform::Platform::instance().auth();
        if (auth.currentUser()) {
            auto pending = auth.idToken(false);
            const QString token = co_await std::move(pending);
            if (!token.isEmpty())
                headers.insert(QString::fromUtf8("Authorization"), QString::fromUtf8("Bearer ") + token);
        }
    } catch (...) {
        failure = log::describe(std::current_exception());
    }
    if (!failure.isEmpty()) {
        log::devLog(QString::fromUtf8("ApiClient"),
                    QString::fromUtf8("\u26A0\uFE0F ApiClient: Failed to get Firebase ID token: ") + failure);
    }
    co_return headers;
}

QCoro::Task<ApiResponse> ApiClient::get(QString path, HeaderMap extraHeaders, std::optional<qint64> timeoutMs,
                                        std::shared_ptr<CancellationToken> cancel) {
    return send("GET", std::move(path), std::nullopt, std::move(extraHeaders), timeoutMs.value_or(kGetTimeoutMs),
                std::move(cancel));
}

QCoro::Task<ApiResponse> ApiClient::post(QString path, QVariantMap body, HeaderMap extraHeaders,
                                         std::optional<qint64> timeoutMs, std::shared_ptr<CancellationToken> cancel) {
    return send("POST", std::move(path), json::encode(body), std::move(extraHeaders),
                timeoutMs.value_or(kPostTimeoutMs), std::move(cancel));
}

QCoro::Task<ApiResponse> ApiClient::put(QString path, QVariantMap body, std::optional<qint64> timeoutMs,
                                        std::shared_ptr<CancellationToken> cancel) {
    return send("PUT", std::move(path), json::encode(body), {}, timeoutMs.value_or(kPutTimeoutMs), std::move(cancel));
}

QCoro::Task<ApiResponse> ApiClient::patch(QString path, QVariantMap body, std::shared_ptr<CancellationToken> cancel) {
    return send("PATCH", std::move(path), json::encode(body), {}, kPatchTimeoutMs, std::move(cancel));
}

QCoro::Task<ApiResponse> ApiClient::del(QString path, std::optional<qint64> timeoutMs,
                                        std::shared_ptr<CancellationToken> cancel) {
    return send("DELETE", std::move(path), std::nullopt, {}, timeoutMs.value_or(kDeleteTimeoutMs), std::move(cancel));
}

QCoro::Task<ApiResponse> ApiClient::delWithBody(QString path, QVariantMap body, HeaderMap extraHeaders,
                                                std::optional<qint64> timeoutMs) {
    return send("DELETE", std::move(path), json::encode(body), std::move(extraHeaders),
                timeoutMs.value_or(kDeleteTimeoutMs), {});
}

QCoro::Task<ApiResponse> ApiClient::postTo(ServerAddresses::Server server, QString path, QVariantMap body,
                                           HeaderMap extraHeaders, std::optional<qint64> timeoutMs,
                                           std::shared_ptr<CancellationToken> cancel) {
    return send("POST", std::move(path), json::encode(body), std::move(extraHeaders),
                timeoutMs.value_or(kPostTimeoutMs), std::move(cancel), server);
}

QCoro::Task<ApiResponse> ApiClient::getFrom(ServerAddresses::Server server, QString path, HeaderMap extraHeaders,
                                            std::optional<qint64> timeoutMs,
                                            std::shared_ptr<CancellationToken> cancel) {
    return send("GET", std::move(path), std::nullopt, std::move(extraHeaders), timeoutMs.value_or(kGetTimeoutMs),
                std::move(cancel), server);
}

namespace {

// One request with the shared headers: what ApiClient::send does, reachable from the
// free functions of this file.
QCoro::Task<ApiResponse> sendRequest(QByteArray verb, QString path, std::optional<QByteArray> body,
                                     HeaderMap extraHeaders, qint64 timeoutMs,
                                     std::shared_ptr<CancellationToken> cancel, ServerAddresses::Server server) {
    if (cancel)
        cancel->throwIfCancelled();

    auto building = ApiClient::getAuthHeaders();
    HeaderMap headers = co_await std::move(building);
    mergeHeaders(headers, extraHeaders);

    const QString base = ServerAddresses::baseUrl(server);
    const QUrl url(base + path, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw ApiError(ApiError::Kind::Format, QString::fromUtf8("Invalid request address: ") + base + path);

    if (cancel)
        cancel->throwIfCancelled();

    QNetworkRequest request(url);
    for (auto it = headers.begin(); it != headers.end(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());

    auto &manager = net::manager();
    QNetworkReply *sent = nullptr;
    if (verb == "GET")
        sent = manager.get(request);
    else if (verb == "DELETE" && !body)
        sent = manager.deleteResource(request);
    else
        sent = manager.sendCustomRequest(request, verb, body.value_or(QByteArray()));
    net::ReplyWait pending(sent);

    const net::WaitEnd end = co_await pending.wait(timeoutMs, cancel);
    if (end == net::WaitEnd::TimedOut) {
        throw ApiError(ApiError::Kind::Timeout, QString::fromUtf8("No response from ") + QString::fromLatin1(verb) +
                                                    QString::fromUtf8(" ") + path + QString::fromUtf8(" within ") +
                                                    secondsText(timeoutMs));
    }
    if (end == net::WaitEnd::Cancelled)
        throw CancelledError();

    if (pending.bodyTooLarge())
        throw ApiError(ApiError::Kind::Network, QString::fromLatin1(verb) + QString::fromUtf8(" ") + path +
                                                    QString::fromUtf8(": ") + pending.tooLargeText());
    QNetworkReply *reply = pending.reply();
    if (!reply || end != net::WaitEnd::Finished)
        throw ApiError(ApiError::Kind::Network, QString::fromUtf8("The request was dropped"));
    if (!net::answeredWithStatus(*reply))
        // Qt's text quotes the whole address; errors end up in logs, so without its query.
        throw ApiError(ApiError::Kind::Network, addressesForLog(reply->errorString()));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);

    ApiResponse response;
    response.statusCode = status.toInt();
    response.body = reply->readAll();
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.append(pair);
    co_return response;
}

} // namespace

QCoro::Task<ApiResponse> ApiClient::send(QByteArray verb, QString path, std::optional<QByteArray> body,
                                         HeaderMap extraHeaders, qint64 timeoutMs,
                                         std::shared_ptr<CancellationToken> cancel, ServerAddresses::Server server) {
    return sendRequest(std::move(verb), std::move(path), std::move(body), std::move(extraHeaders), timeoutMs,
                       std::move(cancel), server);
}

QCoro::Task<ApiResponse> postInOrder(QString path, OrderedMap body, HeaderMap extraHeaders,
                                     std::optional<qint64> timeoutMs) {
    return sendRequest("POST", std::move(path), json::encode(QVariant::fromValue(body)), std::move(extraHeaders),
                       timeoutMs.value_or(ApiClient::kPostTimeoutMs), {}, ServerAddresses::Server::Main);
}

// ---- EnvConfig ---------------------------------------------------------------

QString EnvConfig::websiteBaseUrl() { return ServerAddresses::baseUrl(ServerAddresses::Server::Website); }

QString EnvConfig::publicWebsiteUrl() { return ServerAddresses::publicUrl(ServerAddresses::Server::Website); }

bool EnvConfig::usesLocalWebsite(const QString &websiteUrl) {
    const QUrl url(websiteUrl, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1");
}

QString EnvConfig::agentChromeProfileName(const QString &websiteUrl) {
    if (!usesLocalWebsite(websiteUrl))
        return QStringLiteral("agent-chrome");
    const QUrl url(websiteUrl, QUrl::StrictMode);
    QString host = url.host();
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    host.replace(unsafe, QStringLiteral("_"));
    // No port: a local website on a new port each start keeps its one profile (and its
    // sign-in, its tabs and their memory).
    return QStringLiteral("agent-chrome-") + host;
}

} // namespace qm
