#pragma once
// The person's tool-server (MCP) apps on this computer: read from the configuration
// files that this program and the person's other AI tools keep, each reached through
// one client that runs the server as a child process and speaks JSON-RPC over its
// standard input and output (newline-delimited messages, protocol "2024-11-05").
//
// The registry offers what the device tools need: an app's tools, the description and
// annotations of one tool (which the approval rules read), a tool call, the apps to
// advertise and the switches that turn an app off. Servers reached over HTTP are read
// from the files but not started here yet: a call to one answers that it cannot be
// reached.

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct McpServerConfig {
    QString key;
    QString transport = QStringLiteral("stdio");
    QString source;
    QString command;
    QStringList args;
    QMap<QString, QString> env;
    QString url;
    QMap<QString, QString> headers;

    bool isStdio() const { return transport == QLatin1String("stdio"); }
};

class McpConfig {
public:
    // ~/.quillmere/mcp.json (the folder is made when missing, the file is not).
    static QString quillmereConfigFile();
    // The servers of every configuration file, in the order the files are read.
    static QList<McpServerConfig> discover();
    // The servers of one file; empty when anything about the file fails.
    static QList<McpServerConfig> parse(const QString &file);
};

class McpClient;

class McpRegistry : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kDisabledKey = "qm_mcp_disabled_servers";
    static constexpr qint64 kToolsTimeoutMs = 120'000;
    static constexpr qint64 kCallTimeoutMs = 600'000;

    static McpRegistry &instance();
    ~McpRegistry() override;

    // Reads the configuration files again; clients of servers that are gone stop.
    void load();
    void ensureLoaded();
    QList<McpServerConfig> servers() const { return m_servers; }
    bool isEnabled(const QString &key) const;
    void setEnabled(const QString &key, bool enabled);

    // {"key", "running", "toolCount" (when running)} per enabled app.
    QCoro::Task<QVariantList> advertisedApps();
    // {"ok": true, "app", "tools": [{"name", "description", "input_schema", "annotations"}]},
    // or {"ok": false, "error"}.
    QCoro::Task<QVariantMap> toolsFor(QString app);
    QCoro::Task<std::optional<QVariantMap>> annotationsFor(QString app, QString tool);
    QCoro::Task<QString> descriptionFor(QString app, QString tool);
    // {"ok": true, "app", "tool", "result"}; {"ok": false, "app", "tool", "error"} when the
    // tool reports an error; {"ok": false, "error"} for an app that is not configured.
    QCoro::Task<QVariantMap> callTool(QString app, QString tool, QVariantMap args, QString lane = {});

    // Stops every client and forgets the servers (tests, sign-out).
    void reset();

Q_SIGNALS:
    void changed();

private:
    McpRegistry() = default;
    friend struct StaticServiceAccess;
    std::optional<McpServerConfig> server(const QString &app) const;
    // The running client of an app and lane, started when needed; null when it cannot run.
    QCoro::Task<std::shared_ptr<McpClient>> client(McpServerConfig config, QString lane);

    QList<McpServerConfig> m_servers;
    bool m_loaded = false;
    QHash<QString, std::shared_ptr<McpClient>> m_clients;
};

// The browser app web tasks go to: the "key" (else "name") of the first app whose
// "enabled" is not false and whose squeezed key holds "browseros" or "browserclaw".
std::optional<QString> preferredBrowserApp(const QVariantList &apps);

} // namespace qm
