#pragma once
// One message on a short-lived DevTools WebSocket: open the socket, wait for the reply
// whose "id" is the message's, close the socket. Every BrowserOS command and page script
// opens its own socket and sends the id 1, so replies cannot be confused.

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm::browseros {

// Sends message on a new socket to address and answers the first incoming JSON object
// whose "id" equals the message's (other messages are passed over). Throws
// BrowserOsError when the socket does not open within connectMs, breaks, or no reply
// comes within replyMs. The socket is closed in every case.
QCoro::Task<QVariantMap> exchange(QString address, QVariantMap message, qint64 connectMs, qint64 replyMs);

// A GET of path on 127.0.0.1:port (a port this user listens on, else none); the decoded
// JSON body of a 200 answer, none otherwise.
QCoro::Task<std::optional<QVariant>> getJson(int port, QString path, qint64 timeoutMs);

// The area tag of BrowserOS's debug lines.
inline QString logTag() { return QStringLiteral("browseros"); }
// text in double quotes, as the debug lines and the texts for the person name things.
inline QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// True when port is a TCP port whose every listening socket belongs to this user. It
// reads the kernel's TCP tables where it is called (a worker's thread only); ownPort
// reads them on a worker and answers on the calling thread.
bool isOwnPort(int port);
QCoro::Task<bool> ownPort(int port);

} // namespace qm::browseros
