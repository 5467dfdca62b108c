#pragma once
// JSON-RPC 2.0 with one tool server (protocol "2024-11-05") over a transport: the
// handshake (initialize, then notifications/initialized), the tool list (tools/list),
// tool calls (tools/call), answers matched to requests by id, one recovery from an
// expired HTTP session, and a short last-error text for the settings page and the
// agent. Nothing fails out of start, refreshTools, callTool or checkAlive: failures
// become lastError or an {"isError": true, "error"} result.
//
// The client never answers the server's own requests or notices.

#include "foundation/async.h"
#include "services/mcp/mcp_server_config.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <map>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class McpTransport;

class McpClient : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kProtocolVersion = "2024-11-05";
    static constexpr qint64 kHandshakeTimeoutMs = 90'000;
    static constexpr qint64 kRequestTimeoutMs = 120'000;
    static constexpr qint64 kAliveTimeoutMs = 6'000;

    explicit McpClient(McpServerConfig config);
    ~McpClient() override;

    const McpServerConfig &config() const { return m_config; }
    // Starts the server and shakes hands, or shares the start already running; true
    // when the client runs afterwards.
    QCoro::Task<bool> start();
    void stop();
    // The server's tools (first page): {"name", "description", "input_schema",
    // "annotations" (when the server gave a map)}. Empty on failure, which keeps the
    // tools fetched before.
    QCoro::Task<QVariantList> refreshTools(qint64 timeoutMs = kRequestTimeoutMs);
    // The server's result map as sent, or {"isError": true, "error"}.
    QCoro::Task<QVariantMap> callTool(QString name, QVariantMap arguments);
    // Whether the running server lists its tools within 6 s; a failure sets lastError
    // and leaves the client running.
    QCoro::Task<bool> checkAlive();
    QString stderrTail() const;

    bool running() const { return m_running; }
    bool holdsTransport() const { return m_transport != nullptr; }
    QVariantList tools() const { return m_tools; }
    QString lastError() const { return m_lastError; }
    // The transport in use (tests read its process and session).
    McpTransport *transport() const { return m_transport.get(); }

private:
    QCoro::Task<bool> doStart();
    // The whole answer message; throws on a time-out or when the server goes away.
    QCoro::Task<QVariantMap> request(QString method, QVariantMap params, qint64 timeoutMs, bool recoverSession);
    // Restarts once for every request whose session expired on the same transport.
    QCoro::Task<bool> recover(int carrier);
    void onMessage(const QVariantMap &message);
    void onEnded(McpTransport *transport);
    void failAll(const QString &why);
    void dropTransport();

    McpServerConfig m_config;
    std::unique_ptr<McpTransport> m_transport;
    // Counts adopted transports, so a recovery restarts only the one that carried it.
    int m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    qint64 m_nextId = 1;
    std::map<qint64, Completer<QVariantMap>> m_pending;
    bool m_running = false;
    std::optional<Completer<bool>> m_starting;
    std::optional<Completer<bool>> m_recovering;
    QString m_lastError;
    QVariantList m_tools;
    bool m_toolsFetched = false;
};

} // namespace qm
