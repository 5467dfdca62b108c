#pragma once
// The one client of the main backend's JSON API.
//
// Every call builds its headers afresh from the signed-in person's current ID token
// ("Authorization: Bearer <token>", left out when nobody is signed in or no token
// can be had) and "Content-Type: application/json", sends the body as JSON text and
// returns the response whatever its status. Only a network failure, a time-out or a
// path that does not form an address fail the call (ApiError); a stop through the
// cancel token fails it with qm::CancelledError. A timed-out or stopped call aborts
// its request.
//
// Time-outs run on the process clock (qm::Clock), so tests drive them with the
// virtual clock:
//   get, put, delete  30 s unless the caller sets its own
//   post              60 s unless the caller sets its own
//   patch             always 60 s
//
// The base address is built in (kDefaultBaseUrl); the environment variable
// QUILLMERE_API_BASE_URL overrides it (tests point it at their fake server). Without
// the variable, start-up starts the embedded backend on this computer and names it
// with setEmbeddedBaseUrl, which then takes the built-in address's place.
//
// Services that send their own requests (streamed answers, uploads, server-sent
// events) take the same headers from getAuthHeaders().

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace qm {

class CancellationToken;

// Header name to value. Names are matched without regard to case when extra
// headers replace standard ones.
using HeaderMap = QMap<QString, QString>;

// One answer of the backend, whatever its status.
struct ApiResponse {
    int statusCode = 0;
    QByteArray body;
    // Header fields as received (names keep their spelling).
    QList<QPair<QByteArray, QByteArray>> headers;

    // The body as UTF-8 text.
    QString text() const { return QString::fromUtf8(body); }
    // The body decoded as JSON; nullopt when it is not JSON.
    std::optional<QVariant> json() const;
    // The body as a JSON object; empty when it is not one.
    QVariantMap jsonMap() const;
    // The first header called name, without regard to case ("" when absent).
    QByteArray header(const QByteArray &name) const;
    bool isSuccess() const { return statusCode >= 200 && statusCode < 300; }
};

// A call that produced no response.
class ApiError : public std::runtime_error {
public:
    enum class Kind {
        Format,  // the path did not form a valid address; nothing was sent
        Network, // the request failed on the way (refused, reset, DNS, TLS ...)
        Timeout, // no response within the time-out; the request was aborted
    };

    ApiError(Kind kind, const QString &message);

    Kind kind() const { return m_kind; }
    // "format", "network" or "timeout".
    QString code() const;
    QString message() const { return QString::fromUtf8(what()); }

private:
    Kind m_kind;
};

// The one place that names the product's servers. Each has a built-in address and an
// environment variable that overrides it; while the embedded backend runs on this
// computer (start-up names it with setEmbeddedBaseUrl), every server without its
// variable is that backend. It answers what it does not serve at once with 404
// {"error": "<path> is not served by Quillmere on this computer"}, so a fresh
// machine sends nothing off the computer and no caller waits on an address that
// cannot be reached.
//
//   server      variable                       built in
//   main        QUILLMERE_API_BASE_URL         https://api.quillmere.app
//   second      QUILLMERE_SECOND_BACKEND_URL   https://api2.quillmere.app
//   website     QUILLMERE_WEBSITE_URL          https://quillmere.app
//   automation  QUILLMERE_AUTOMATION_URL       https://automation.quillmere.app
class ServerAddresses {
public:
    enum class Server {
        Main,       // the agent, feed, activity and device-channel endpoints
        Second,     // approvals (the action-required queue) and content plans
        Website,    // the studio, series, picture takes and the update feed
        Automation, // the workflow webhooks
    };

    static constexpr const char *kMainDefault = "https://api.quillmere.app";
    static constexpr const char *kSecondDefault = "https://api2.quillmere.app";
    static constexpr const char *kWebsiteDefault = "https://quillmere.app";
    static constexpr const char *kAutomationDefault = "https://automation.quillmere.app";

    static constexpr const char *kMainEnvVar = "QUILLMERE_API_BASE_URL";
    static constexpr const char *kSecondEnvVar = "QUILLMERE_SECOND_BACKEND_URL";
    static constexpr const char *kWebsiteEnvVar = "QUILLMERE_WEBSITE_URL";
    static constexpr const char *kAutomationEnvVar = "QUILLMERE_AUTOMATION_URL";

    // Where requests to server go, without a trailing slash: its variable when set,
    // else the embedded backend while one runs, else the built-in address.
    static QString baseUrl(Server server);
    // The address the server is known by, without the embedded backend: its variable
    // when set, else the built-in address (share links, recognising the product's own
    // links, the agent browser's build settings).
    static QString publicUrl(Server server);
    // Names the embedded backend this process started ("" forgets it).
    static void setEmbeddedBaseUrl(const QString &baseUrl);
    // Whether requests to server go to the embedded backend.
    static bool isEmbedded(Server server);

    static const char *envVar(Server server);
    static const char *builtIn(Server server);
};

class ApiClient {
public:
    static constexpr const char *kDefaultBaseUrl = ServerAddresses::kMainDefault;
    static constexpr const char *kBaseUrlEnvVar = ServerAddresses::kMainEnvVar;
    static constexpr const char *kJsonContentType = "application/json";

    static constexpr qint64 kGetTimeoutMs = 30'000;
    static constexpr qint64 kPostTimeoutMs = 60'000;
    static constexpr qint64 kPutTimeoutMs = 30'000;
    static constexpr qint64 kPatchTimeoutMs = 60'000;
    static constexpr qint64 kDeleteTimeoutMs = 30'000;

    // The main backend's address (ServerAddresses::baseUrl(Server::Main)).
    static QString baseUrl();
    // Names the embedded backend this process started ("" forgets it).
    static void setEmbeddedBaseUrl(const QString &baseUrl);

    // "Content-Type" set to contentType and, when a token can be had,
    // "Authorization" "Bearer <ID token>" (the cached token; no forced refresh).
    // A failure to get the token is logged and leaves the header out.
    static QCoro::Task<HeaderMap> getAuthHeaders(QString contentType = QString::fromLatin1(kJsonContentType));

    // extraHeaders replace standard headers of the same name.
    static QCoro::Task<ApiResponse> get(QString path, HeaderMap extraHeaders = {},
                                        std::optional<qint64> timeoutMs = std::nullopt,
                                        std::shared_ptr<CancellationToken> cancel = {});
    static QCoro::Task<ApiResponse> post(QString path, QVariantMap body = {}, HeaderMap extraHeaders = {},
                                         std::optional<qint64> timeoutMs = std::nullopt,
                                         std::shared_ptr<CancellationToken> cancel = {});
    static QCoro::Task<ApiResponse> put(QString path, QVariantMap body = {},
                                        std::optional<qint64> timeoutMs = std::nullopt,
                                        std::shared_ptr<CancellationToken> cancel = {});
    // The time-out of patch is always 60 s.
    static QCoro::Task<ApiResponse> patch(QString path, QVariantMap body = {},
                                          std::shared_ptr<CancellationToken> cancel = {});
    // DELETE without a body ("delete" is a C++ keyword).
    static QCoro::Task<ApiResponse> del(QString path, std::optional<qint64> timeoutMs = std::nullopt,
                                        std::shared_ptr<CancellationToken> cancel = {});
    // DELETE with a JSON body.
    static QCoro::Task<ApiResponse> delWithBody(QString path, QVariantMap body, HeaderMap extraHeaders = {},
                                                std::optional<qint64> timeoutMs = std::nullopt);

    // The same calls, with the same headers, to another of the product's servers.
    static QCoro::Task<ApiResponse> postTo(ServerAddresses::Server server, QString path, QVariantMap body = {},
                                           HeaderMap extraHeaders = {}, std::optional<qint64> timeoutMs = std::nullopt,
                                           std::shared_ptr<CancellationToken> cancel = {});
    static QCoro::Task<ApiResponse> getFrom(ServerAddresses::Server server, QString path, HeaderMap extraHeaders = {},
                                            std::optional<qint64> timeoutMs = std::nullopt,
                                            std::shared_ptr<CancellationToken> cancel = {});

private:
    static QCoro::Task<ApiResponse> send(QByteArray verb, QString path, std::optional<QByteArray> body,
                                         HeaderMap extraHeaders, qint64 timeoutMs,
                                         std::shared_ptr<CancellationToken> cancel,
                                         ServerAddresses::Server server = ServerAddresses::Server::Main);
    static QNetworkAccessManager &network();
};

// Build settings derived from the website's address, read by the agent's own
// browser and the activity scheduler.
class EnvConfig {
public:
    static constexpr const char *kDefaultWebsiteUrl = ServerAddresses::kWebsiteDefault;
    static constexpr const char *kWebsiteUrlEnvVar = ServerAddresses::kWebsiteEnvVar;

    // Where the website's requests go: ServerAddresses::baseUrl(Server::Website).
    static QString websiteBaseUrl();
    // The website's own address (ServerAddresses::publicUrl): its host makes share
    // links and recognises the product's links.
    static QString publicWebsiteUrl();

    // From the website's own address: the embedded backend's port, new at every
    // start, never names the agent browser's profile.
    static bool usesLocalWebsite() { return usesLocalWebsite(publicWebsiteUrl()); }
    static QString agentChromeProfileName() { return agentChromeProfileName(publicWebsiteUrl()); }

    // The same values for a given website address.
    // True when the host is exactly "localhost" or "127.0.0.1"; false when the
    // address cannot be parsed.
    static bool usesLocalWebsite(const QString &websiteUrl);
    // "agent-chrome", or for a local website "agent-chrome-<host>" with every character
    // of the host outside A-Z a-z 0-9 _ - turned into "_" (never the port).
    static QString agentChromeProfileName(const QString &websiteUrl);
};

} // namespace qm
