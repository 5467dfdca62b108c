#include "services/browser/browseros/browseros_devtools.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/host/local_peers.h"
#include "services/browser/browseros/browseros_host.h"
#include "utils/http_fetch.h"

#include <QPointer>
#include <QWebSocket>

#include <memory>

namespace qm::browseros {

namespace {

// Closes and lets go of the socket when the exchange ends, however it ends.
struct SocketGuard {
    QPointer<QWebSocket> socket;
    ~SocketGuard() {
        if (!socket)
            return;
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    }
};

} // namespace

bool isOwnPort(int port) {
    return port > 0 && port <= 65535 &&
           platform::portOwner(static_cast<quint16>(port)) == platform::PortOwner::thisUser;
}

QCoro::Task<bool> ownPort(int port) {
    if (port <= 0 || port > 65535)
        co_return false;
    auto job = [port] { return isOwnPort(port); };
    const bool own = co_await runOnWorker(std::move(job));
    co_return own;
}

QCoro::Task<std::optional<QVariant>> getJson(int port, QString path, qint64 timeoutMs) {
    auto checking = ownPort(port);
    const bool own = co_await std::move(checking);
    if (!own)
        co_return std::nullopt;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(port) + path);
    try {
        auto asking = httpGet(url, timeoutMs);
        const HttpFetchResult answer = co_await std::move(asking);
        if (answer.statusCode != 200)
            co_return std::nullopt;
        co_return json::decode(answer.body);
    } catch (const HttpFetchError &) {
        co_return std::nullopt;
    }
}

QCoro::Task<QVariantMap> exchange(QString address, QVariantMap message, qint64 connectMs, qint64 replyMs) {
    const QUrl url(address);
    // Only this computer's own DevTools endpoint is ever opened, and only on a port of
    // this user.
    if (url.host() != QLatin1String("127.0.0.1") && url.host() != QLatin1String("localhost"))
        throw BrowserOsError(QStringLiteral("BrowserOS gave a DevTools address off this computer"));
    auto checking = ownPort(url.port());
    const bool own = co_await std::move(checking);
    if (!own)
        throw BrowserOsError(QStringLiteral("BrowserOS disconnected"));
    SocketGuard guard{new QWebSocket()};
    QWebSocket *socket = guard.socket;
    const QVariant id = message.value(QStringLiteral("id"));

    Completer<void> opened;
    Completer<QVariantMap> reply;
    QObject::connect(
        socket, &QWebSocket::connected, socket, [opened]() mutable { opened.complete(); }, Qt::QueuedConnection);
    QObject::connect(
        socket, &QWebSocket::disconnected, socket,
        [opened, reply]() mutable {
            opened.completeError(BrowserOsError(QStringLiteral("BrowserOS disconnected")));
            reply.completeError(BrowserOsError(QStringLiteral("BrowserOS disconnected")));
        },
        Qt::QueuedConnection);
    QObject::connect(
        socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
        [opened, reply]() mutable {
            opened.completeError(BrowserOsError(QStringLiteral("BrowserOS disconnected")));
            reply.completeError(BrowserOsError(QStringLiteral("BrowserOS disconnected")));
        },
        Qt::QueuedConnection);
    // Waiting for the reply starts before the message goes out.
    QObject::connect(
        socket, &QWebSocket::textMessageReceived, socket,
        [reply, id](const QString &text) mutable {
            const std::optional<QVariantMap> decoded = json::decodeMap(text.toUtf8());
            if (decoded && decoded->value(QStringLiteral("id")) == id)
                reply.complete(*decoded);
        },
        Qt::QueuedConnection);
    Timer::singleShot(connectMs, socket, [opened]() mutable {
        opened.completeError(BrowserOsError(QStringLiteral("BrowserOS did not open its DevTools socket in time")));
    });
    socket->open(url);
    co_await opened;
    Timer::singleShot(replyMs, socket, [reply]() mutable {
        reply.completeError(BrowserOsError(QStringLiteral("BrowserOS did not answer in time")));
    });
    socket->sendTextMessage(QString::fromUtf8(json::encode(message)));
    const QVariantMap answer = co_await reply;
    co_return answer;
}

} // namespace qm::browseros
