#include "services/browser/devtools_wire.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"

#include <QPointer>
#include <QUrl>
#include <QWebSocket>

#include <memory>

namespace qm {

namespace {

// What the socket's signals report to the waiting command.
struct Exchange {
    Completer<QString> opened;  // "" when open, else why not
    Completer<QString> replied; // "" when the reply came, else why not
    QVariantMap reply;
};

} // namespace

QCoro::Task<QVariantMap> devtoolsExchange(QString socketAddress, QString method, QVariantMap params,
                                          qint64 openTimeoutMs, qint64 replyTimeoutMs) {
    const std::shared_ptr<Exchange> exchange = std::make_shared<Exchange>();
    QPointer<QWebSocket> socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest);
    const auto broken = [exchange, socket]() {
        const QString why = socket && socket->error() != QAbstractSocket::UnknownSocketError
                                ? socket->errorString()
                                : QStringLiteral("the editor browser closed the connection");
        exchange->opened.complete(why);
        exchange->replied.complete(why);
    };
    QObject::connect(socket, &QWebSocket::connected, socket, [exchange]() { exchange->opened.complete(QString()); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket, broken);
    QObject::connect(socket, &QWebSocket::disconnected, socket, broken);
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [exchange](const QString &text) {
        if (exchange->replied.isCompleted())
            return;
        const std::optional<QVariantMap> message = json::decodeMap(text.toUtf8());
        if (!message || !isWholeNumber(message->value(QStringLiteral("id"))) ||
            message->value(QStringLiteral("id")).toLongLong() != 1)
            return;
        exchange->reply = *message;
        exchange->replied.complete(QString());
    });

    const Clock::TimerId openDeadline = Clock::instance().schedule(openTimeoutMs, [exchange]() {
        exchange->opened.complete(QStringLiteral("the editor browser's socket did not open in time"));
    });
    socket->open(QUrl(socketAddress));
    auto opening = exchange->opened.future();
    const QString notOpened = co_await std::move(opening);
    Clock::instance().cancel(openDeadline);
    if (!notOpened.isEmpty() || !socket) {
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
        throw DevToolsWireError(notOpened.toStdString());
    }

    const Clock::TimerId replyDeadline = Clock::instance().schedule(replyTimeoutMs, [exchange]() {
        exchange->replied.complete(QStringLiteral("the editor browser did not answer in time"));
    });
    const QVariantMap command{
        {QStringLiteral("id"), 1}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    socket->sendTextMessage(QString::fromUtf8(json::encode(command)));
    auto replying = exchange->replied.future();
    const QString noReply = co_await std::move(replying);
    Clock::instance().cancel(replyDeadline);
    if (socket) {
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->abort();
        socket->deleteLater();
    }
    if (!noReply.isEmpty())
        throw DevToolsWireError(noReply.toStdString());
    co_return QVariantMap(exchange->reply);
}

} // namespace qm
