#pragma once
// A tool server run as a child process: JSON-RPC messages one per line on its standard
// input and output, its standard error kept as the diagnostic tail.
//
// The program is started directly with its argument list (no command shell between),
// in a process group of its own, so that stop() ends the server and everything it
// started: the group is asked to end, and killed when it is still there after a grace.

#include "services/mcp/mcp_transport.h"

#include <QByteArray>
#include <QPointer>

class QProcess;

namespace qm {

class StdioTransport : public McpTransport {
    Q_OBJECT
public:
    // How long the server's group has after the request to end before it is killed.
    static constexpr qint64 kStopGraceMs = 2'000;

    explicit StdioTransport(McpServerConfig config);
    ~StdioTransport() override;

    QCoro::Task<void> start() override;
    QCoro::Task<void> send(QVariantMap message) override;
    void stop() override;
    // The server's process id (its process group), 0 when none runs.
    qint64 processId() const;

private:
    void readLines(QByteArray &buffer, const QByteArray &chunk, bool isOutput);
    void takeLine(const QByteArray &line, bool isOutput);

    QPointer<QProcess> m_process;
    QByteArray m_out;
    QByteArray m_err;
    bool m_stopped = false;
};

} // namespace qm
