#include "utils/http_fetch.h"

#include "core/network_reply.h"

#include "core/log_redaction.h"
#include "foundation/async.h"
#include "foundation/clock.h"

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

QCoro::Task<HttpFetchResult> httpGet(QUrl url, qint64 timeoutMs, QIODevice *sink,
                                     QList<QPair<QByteArray, QByteArray>> headers) {
    if (!url.isValid() || url.host().isEmpty())
        throw HttpFetchError(false, QString::fromUtf8("Invalid address: ") + url.toString());

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    for (const auto &[name, value] : std::as_const(headers))
        request.setRawHeader(name, value);
    net::ReplyWait pending(net::manager().get(request));
    auto written = std::make_shared<qint64>(0);
    auto writeFailed = std::make_shared<bool>(false);
    QNetworkReply *reply = pending.reply();
    if (sink) {
        // Written as it arrives, so a large download never sits in memory.
        pending.track(QObject::connect(reply, &QNetworkReply::readyRead, [reply, sink, written, writeFailed, &pending] {
            if (*writeFailed)
                return;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status != 200)
                return; // kept in the reply; read at the end
            const QByteArray part = reply->readAll();
            if (sink->write(part) != part.size()) {
                *writeFailed = true;
                pending.interrupt();
                return;
            }
            *written += part.size();
        }));
    }

    const net::WaitEnd end = co_await pending.wait(timeoutMs);
    if (end == net::WaitEnd::TimedOut) {
        // Error texts end up in logs: a signed download address is named without its query.
        throw HttpFetchError(true, QString::fromUtf8("No response from ") + addressForLog(url) +
                                       QString::fromUtf8(" within ") + QString::number(timeoutMs) +
                                       QString::fromUtf8(" ms"));
    }
    if (*writeFailed)
        throw HttpFetchError(false, QString::fromUtf8("Could not write the download: ") + sink->errorString());
    if (!pending.reply() || end != net::WaitEnd::Finished)
        throw HttpFetchError(false, QString::fromUtf8("The request was dropped"));
    if (!net::answeredWithStatus(*reply))
        throw HttpFetchError(false, addressesForLog(reply->errorString()));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);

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
