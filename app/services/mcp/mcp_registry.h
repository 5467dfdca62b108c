#pragma once
// The person's tool-server (MCP) apps on this computer ("apps" in every text the agent
// or the person reads): the servers of the configuration files (McpConfig) and the
// built-in computer-use server "Computer", their on and off switches, and one client
// per server (per server and lane for browser apps), started on first use.
//
// A server seen for the first time is switched off when it is a low-level browser or
// developer server, and when it comes from another program's configuration file: only
// servers of this program's own file (which the person approved when they were added)
// and the built-in one start without the person switching them on.
//
// Nothing fails out of the agent-facing operations: each answers {"ok": false,
// "error"} with a sentence for the agent.

#include "services/mcp/mcp_client.h"
#include "services/mcp/mcp_config.h"
#include "services/mcp/mcp_server_config.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class McpRegistry : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kDisabledKey = "qm_mcp_disabled_servers";
    static constexpr const char *kSeenKey = "qm_mcp_seen_servers";
    static constexpr const char *kComputerKey = "Computer";

    static McpRegistry &instance();
    ~McpRegistry() override;

    // Reads the configuration files again, adds "Computer" when computer use is set up,
    // applies the first-run switches and stops the clients of servers no longer listed
    // (and every lane client).
    QCoro::Task<void> load();
    QCoro::Task<void> ensureLoaded();
    bool isLoaded() const { return m_loaded; }
    QList<McpServerConfig> servers() const { return m_servers; }
    QStringList configuredKeys() const;

    bool isEnabled(const QString &key) const;
    void setEnabled(const QString &key, bool enabled);
    // Why a server is off until the person switches it on; none for the others.
    std::optional<QString> defaultOffReason(const QString &key) const;

    // {"key", "running", "toolCount" (when running)} per switched-on server that is not
    // developer tooling. Starts nothing.
    QCoro::Task<QVariantList> advertisedApps();
    // {"ok": true, "app", "tools"}, starting the server when needed; or {"ok": false,
    // "error", "details" (the server's last diagnostic lines, when any)}.
    QCoro::Task<QVariantMap> toolsFor(QString app);
    QCoro::Task<QVariantMap> probe(QString app) { return toolsFor(std::move(app)); }
    // {"ok": true, "app", "tool", "result"} or {"ok": false, "error"}.
    QCoro::Task<QVariantMap> callTool(QString app, QString tool, QVariantMap arguments, QString lane = {});
    // Why a call is refused before any server starts: the tools of "Computer" that are
    // not meant for the agent. None for every other call.
    static std::optional<QString> refusalOf(const QString &app, const QString &tool);
    // From the running client's tool list only; nothing is loaded or started.
    QString descriptionFor(const QString &app, const QString &tool) const;
    std::optional<QVariantMap> annotationsFor(const QString &app, const QString &tool) const;
    // One map per configured server for the settings page: "key", "transport",
    // "source", "enabled", "running" (checked), "toolCount", "error", "offReason".
    QCoro::Task<QVariantList> status();
    // Copies the servers of another configuration file into this program's own file and
    // switches them on: {"ok": true, "imported", "into"} or {"ok": false, "error"}.
    QCoro::Task<QVariantMap> importFrom(QString path);
    // Stops the browser clients of one lane (a card run or a take-over).
    void releaseLane(const QString &lane);

    // The client of an app (and lane), made when missing; null for an app that is
    // switched off or not configured. Tests read its state.
    QCoro::Task<std::shared_ptr<McpClient>> clientFor(QString app, QString lane = {});
    // Stops every client and forgets the servers (tests, sign-out).
    void reset();

    static bool isBrowserApp(const QString &key);
    static bool isDevTooling(const QString &key);
    static bool isOffByDefault(const QString &key);

Q_SIGNALS:
    void changed();

private:
    McpRegistry() = default;
    friend struct StaticServiceAccess;
    std::optional<McpServerConfig> server(const QString &key) const;
    std::shared_ptr<McpClient> runningClient(const QString &app) const;
    void applyFirstRunDefaults();

    QList<McpServerConfig> m_servers;
    bool m_loaded = false;
    QHash<QString, std::shared_ptr<McpClient>> m_clients;
    // Switches kept here while the settings box is not open (before start-up opened it).
    QStringList m_disabledFallback;
    QStringList m_seenFallback;
};

// The browser app web tasks go to: the "key" (else "name") of the first app whose
// "enabled" is not false and whose squeezed key holds "browseros" or "browserclaw".
std::optional<QString> preferredBrowserApp(const QVariantList &apps);

// What the agent is told about web tasks while a browser app is preferred.
QString browserGuidance();

} // namespace qm
