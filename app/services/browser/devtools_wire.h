#pragma once
// One DevTools protocol command on a connection of its own: open a WebSocket to a
// browser or page endpoint, send {"id": 1, "method", "params"}, take the first decoded
// message whose "id" is 1 as the reply, close the socket. Timers on qm::Clock.

#include <QString>
#include <QVariantMap>

#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

// Why a command had no reply: the socket did not open or broke, or no reply came in time.
class DevToolsWireError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole reply object (with "result" or "error"). Throws DevToolsWireError when the
// socket does not open within openTimeoutMs, breaks before the reply, or no reply comes
// within replyTimeoutMs.
QCoro::Task<QVariantMap> devtoolsExchange(QString socketAddress, QString method, QVariantMap params,
                                          qint64 openTimeoutMs, qint64 replyTimeoutMs);

} // namespace qm
