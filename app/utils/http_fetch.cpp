#include "utils/http_fetch.h"

#include "core/async.h"
#include "core/clock.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>

#include <memory>

namespace qm {

HttpFetchError::HttpFetchError(bool timedOut, const QString &message)
    : std::runtime_error(message.toStdString()), m_timedOut(timedOut) {}

namespace {

QNetworkAccessManager &network() {
    // One manager for the UI thread, kept for the process.
    static QNetworkAccessManager *manager = [] {
        auto *m = new QNetworkAccessManager();
        m->setTransferTimeout(0);
        m->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return m;
    }();
    Q_ASSERT(QThread::currentThread() == manager->thread());
    return *manager;
}

// Qt reports 4xx and 5xx answers as errors; the server did answer, so they are
// returned rather than failing the call.
bool isStatusError(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return error == QNetworkReply::NoError || (code >= 201 && code <= 299) ||
           error == QNetworkReply::ProtocolInvalidOperationError || (code >= 401 && code <= 499);
}

enum class WaitEnd { Finished, TimedOut, WriteFailed };

// Ties the reply to the waiting coroutine; whatever ends the wait, callbacks are
// detached first and a request still running is aborted.
struct PendingFetch {
    QPointer<QNetworkReply> reply;
    QList<QMetaObject::Connection> connections;
    Clock *clock = nullptr;
    std::weak_ptr<void> clockAlive;
    Clock::TimerId timer = 0;

    PendingFetch() = default;
    PendingFetch(const PendingFetch &) = delete;
    PendingFetch &operator=(const PendingFetch &) = delete;
    ~PendingFetch() {
        for (const auto &c : connections)
            QObject::disconnect(c);
        if (timer != 0 && !clockAlive.expired())
            clock->cancel(timer);
        if (reply) {
            if (reply->isRunning())
                reply->abort();
            reply->deleteLater();
        }
    }
};

} // namespace

QCoro::Task<HttpFetchResult> httpGet(QUrl url, qint64 timeoutMs, QIODevice *sink) {
    if (!url.isValid() || url.host().isEmpty())
        throw HttpFetchError(false, QString::fromUtf8("Invalid address: ") + url.toString());

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    PendingFetch pending;
    pending.reply = network().get(request);
    auto written = std::make_shared<qint64>(0);
    auto writeFailed = std::make_shared<bool>(false);

    Completer<WaitEnd> done;
    QNetworkReply *reply = pending.reply.data();
    pending.connections.append(
        QObject::connect(reply, &QNetworkReply::finished, [done]() mutable { done.complete(WaitEnd::Finished); }));
    if (sink) {
        pending.connections.append(
            QObject::connect(reply, &QNetworkReply::readyRead, [reply, sink, written, writeFailed, done]() mutable {
                if (*writeFailed)
                    return;
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (status != 200)
                    return; // kept in the reply; read at the end
                const QByteArray part = reply->readAll();
                if (sink->write(part) != part.size()) {
                    *writeFailed = true;
                    done.complete(WaitEnd::WriteFailed);
                    return;
                }
                *written += part.size();
            }));
    }
    pending.clock = &Clock::instance();
    pending.clockAlive = pending.clock->lifetime();
    pending.timer = pending.clock->schedule(timeoutMs, [done]() mutable { done.complete(WaitEnd::TimedOut); });

    const WaitEnd end = co_await done;
    if (end == WaitEnd::TimedOut) {
        pending.timer = 0;
        throw HttpFetchError(true, QString::fromUtf8("No response from ") + url.toString() +
                                       QString::fromUtf8(" within ") + QString::number(timeoutMs) +
                                       QString::fromUtf8(" ms"));
    }
    if (end == WaitEnd::WriteFailed)
        throw HttpFetchError(false, QString::fromUtf8("Could not write the download: ") + sink->errorString());
    if (!pending.reply)
        throw HttpFetchError(false, QString::fromUtf8("The request was dropped"));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() <= 0 || !isStatusError(reply->error()))
        throw HttpFetchError(false, reply->errorString());

    HttpFetchResult result;
    result.statusCode = status.toInt();
    result.contentType = QString::fromUtf8(reply->rawHeader("Content-Type"));
    const QByteArray rest = reply->readAll();
    if (sink && result.statusCode == 200) {
        if (!rest.isEmpty() && sink->write(rest) != rest.size())
            throw HttpFetchError(false, QString::fromUtf8("Could not write the download: ") + sink->errorString());
        *written += rest.size();
        result.bodySize = *written;
    } else {
        result.body = rest;
        result.bodySize = rest.size();
    }
    co_return result;
}

} // namespace qm
