#pragma once
// A plain GET of any address (not the main backend): no authorisation headers,
// a time-out on the process clock (qm::Clock), redirects followed unless they go
// from https to http. Used for media downloads and the update feed and installer.
//
// The answer is returned whatever its status; only a network failure or the
// time-out fails the call (HttpFetchError). A timed-out request is aborted.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <stdexcept>

#include <qcoro/qcorotask.h>

class QIODevice;

namespace qm {

struct HttpFetchResult {
    int statusCode = 0;
    // The body, unless it was written to a sink as it arrived.
    QByteArray body;
    // The "Content-Type" header as received ("" when absent).
    QString contentType;
    // Bytes received in the body (also when they went to a sink).
    qint64 bodySize = 0;
};

class HttpFetchError : public std::runtime_error {
public:
    HttpFetchError(bool timedOut, const QString &message);
    bool timedOut() const { return m_timedOut; }

private:
    bool m_timedOut;
};

// GETs url. When sink is given, every part of the body of a 200 answer is
// written to it as it arrives (a failed write fails the call) and body stays
// empty; other answers keep their body in memory.
// headers are added to the request as given (a "Range" for a partial download).
QCoro::Task<HttpFetchResult> httpGet(QUrl url, qint64 timeoutMs, QIODevice *sink = nullptr,
                                     QList<QPair<QByteArray, QByteArray>> headers = {});

} // namespace qm
