#pragma once
// How a tool-server client reaches its server: a child process speaking
// newline-delimited JSON-RPC on its standard streams (StdioTransport), or POSTs to the
// server's address answered with JSON or a server-sent event stream
// (StreamableHttpTransport). The client sees only this interface.
//
// A transport is made unstarted, started once, used and stopped once; a stopped one is
// never started again. Incoming messages arrive as `received` in arrival order;
// `ended` fires exactly once, when the connection is over (a stdio server that exits,
// or stop()).

#include "services/mcp/mcp_server_config.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class McpTransport : public QObject {
    Q_OBJECT
public:
    // At most this many diagnostic lines are kept, oldest dropped first.
    static constexpr int kTailLines = 40;

    explicit McpTransport(McpServerConfig config) : m_config(std::move(config)) {}
    ~McpTransport() override = default;

    // A new, unstarted transport: stdio when the configuration says "stdio", the
    // streamable HTTP transport for every other word.
    static std::unique_ptr<McpTransport> forConfig(const McpServerConfig &config);

    const McpServerConfig &config() const { return m_config; }
    // Connects or launches; throws std::runtime_error with the reason.
    virtual QCoro::Task<void> start() = 0;
    // Sends one JSON-RPC message; never throws.
    virtual QCoro::Task<void> send(QVariantMap message) = 0;
    virtual void stop() = 0;
    // The recent diagnostics (standard error, or notes of the HTTP exchanges).
    QString diagnosticTail() const { return m_tail.join(QLatin1Char('\n')); }
    // The protocol version the server chose in its initialize answer.
    virtual void onInitialized(const QString &protocolVersion) { Q_UNUSED(protocolVersion) }
    bool isDone() const { return m_done; }
    // Why the transport ended the connection itself (a broken server); empty otherwise.
    QString failure() const { return m_failure; }

Q_SIGNALS:
    void received(const QVariantMap &message);
    void ended();

protected:
    void note(const QString &line);
    // Completes `ended` unless it already has.
    void finish();

    McpServerConfig m_config;
    QStringList m_tail;
    QString m_failure;
    bool m_done = false;
};

} // namespace qm
