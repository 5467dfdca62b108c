#pragma once
// A stand-in for BrowserOS in tests: a headless Chromium as its DevTools port (started
// with or without the three keep-alive flags), the tool server "browseros"
// (fake_browseros.py, MCP over streamable HTTP) beside it, and BrowserOS's
// configuration file ~/.config/BrowserOS/.browseros/config.json naming both ports.
//
//   qm::test::FakeBrowserOs browseros;
//   ASSERT_TRUE(browseros.start());          // Chromium with the keep-alive flags
//   browseros.configureApp();                // the "browseros" entry in ~/.quillmere/mcp.json
//   browseros.updateState([](QVariantMap &s) { s["profiles"] = ...; });
//   ... browseros.calls("tab_groups") ...
//
// Everything it starts runs in a process group of its own and is killed with it.

#include "foundation/values.h"
#include "platform/paths.h"
#include "services/sandbox/net_hosts.h"
#include "support/await.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace qm::test {

// A headless Chromium on a DevTools port of its own choosing.
class HeadlessChromium {
public:
    explicit HeadlessChromium(QStringList extraArguments = {}) : m_extra(std::move(extraArguments)) {}
    ~HeadlessChromium() { stop(); }

    static QString program() { return QStringLiteral("/usr/bin/chromium"); }
    static bool available() { return QFileInfo(program()).isExecutable(); }

    // Starts it and waits (up to 60 s) until it names its port.
    bool start() {
        m_profile = std::make_unique<QTemporaryDir>();
        QStringList args{QStringLiteral("--headless=new"),
                         QStringLiteral("--user-data-dir=") + m_profile->path(),
                         QStringLiteral("--remote-debugging-port=0"),
                         QStringLiteral("--no-first-run"),
                         QStringLiteral("--no-default-browser-check"),
                         QStringLiteral("--disable-gpu")};
        if (::geteuid() == 0)
            args << QStringLiteral("--no-sandbox");
        args << m_extra << QStringLiteral("about:blank");
        m_process = std::make_unique<QProcess>();
        m_process->setProgram(program());
        m_process->setArguments(args);
        // Chromium's console chatter (D-Bus, GPU) is not the test's.
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->setStandardErrorFile(QProcess::nullDevice());
        // A group of its own (stop() ends its helpers with it), and killed when the test
        // process ends without stopping it (a crash, CTest's time limit).
        m_process->setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        m_process->start();
        if (!m_process->waitForStarted(10000))
            return false;
        const QString portFile = QDir(m_profile->path()).filePath(QStringLiteral("DevToolsActivePort"));
        const bool named = waitUntil(
            [&] {
                QFile file(portFile);
                return file.open(QIODevice::ReadOnly) && file.readLine().trimmed().toInt() > 0;
            },
            60000);
        if (!named)
            return false;
        QFile file(portFile);
        file.open(QIODevice::ReadOnly);
        m_port = file.readLine().trimmed().toInt();
        return m_port > 0;
    }

    void stop() {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            ::kill(-static_cast<pid_t>(m_process->processId()), SIGKILL);
            m_process->waitForFinished(10000);
        }
        m_process.reset();
        m_port = 0;
    }

    int port() const { return m_port; }

private:
    QStringList m_extra;
    std::unique_ptr<QTemporaryDir> m_profile;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};

class FakeBrowserOs {
public:
    FakeBrowserOs() = default;
    ~FakeBrowserOs() { stop(); }

    static QStringList keepAliveFlags() {
        return {QStringLiteral("--disable-background-timer-throttling"),
                QStringLiteral("--disable-renderer-backgrounding"),
                QStringLiteral("--disable-backgrounding-occluded-windows")};
    }
    // BrowserOS's user data folder in the test's home.
    static QString userData() { return QDir(platform::homeDir()).filePath(QStringLiteral(".config/BrowserOS")); }
    static QString configFile() { return QDir(userData()).filePath(QStringLiteral(".browseros/config.json")); }
    static void writeConfig(const QVariantMap &config) {
        QDir().mkpath(QFileInfo(configFile()).absolutePath());
        QFile out(configFile());
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(json::encode(config));
    }
    // Removes BrowserOS's files and this program's MCP configuration from the test's home.
    static void clearHome() {
        QDir(userData()).removeRecursively();
        QDir(QDir(platform::homeDir()).filePath(QStringLiteral(".config/BrowserClaw"))).removeRecursively();
        QFile::remove(QDir(platform::homeDir()).filePath(QStringLiteral(".quillmere/mcp.json")));
    }

    // Starts Chromium (with the keep-alive flags unless told otherwise) and the tool
    // server, and writes the configuration file naming both ports.
    bool start(bool keepAlive = true) {
        if (!startChromium(keepAlive))
            return false;
        if (!startServer())
            return false;
        writePorts();
        return true;
    }

    bool startChromium(bool keepAlive) {
        m_chromium = std::make_unique<HeadlessChromium>(keepAlive ? keepAliveFlags() : QStringList());
        if (!m_chromium->start())
            return false;
        updateState([this](QVariantMap &state) { state.insert(QStringLiteral("cdp"), m_chromium->port()); });
        return true;
    }

    // The tool server alone (tests of the tools that need no browser).
    bool startServer() {
        m_server = std::make_unique<QProcess>();
        m_server->setProgram(QStringLiteral("python3"));
        m_server->setArguments({QString(QM_TEST_SUPPORT_DIR) + QStringLiteral("/fake_browseros.py")});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FAKE_BROWSEROS_STATE"), statePath());
        env.insert(QStringLiteral("FAKE_BROWSEROS_LOG"), logPath());
        env.insert(QStringLiteral("FAKE_BROWSEROS_PORT"), m_dir.filePath(QStringLiteral("port")));
        m_server->setProcessEnvironment(env);
        m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server->setChildProcessModifier([] { ::setpgid(0, 0); });
        m_server->start();
        if (!m_server->waitForStarted(10000))
            return false;
        const QString portFile = m_dir.filePath(QStringLiteral("port"));
        if (!waitUntil([&] { return QFile::exists(portFile); }, 30000))
            return false;
        QFile file(portFile);
        file.open(QIODevice::ReadOnly);
        m_mcpPort = file.readAll().trimmed().toInt();
        return m_mcpPort > 0;
    }

    // Writes config.json with the DevTools port as "cdp" and the tool server's as "server".
    void writePorts() {
        QVariantMap ports{{QStringLiteral("server"), m_mcpPort}};
        if (m_chromium)
            ports.insert(QStringLiteral("cdp"), m_chromium->port());
        writeConfig({{QStringLiteral("ports"), ports}});
    }

    // Another Chromium in place of the running one (a BrowserOS restarted by hand).
    bool restartChromium(bool keepAlive) {
        m_chromium.reset();
        if (!startChromium(keepAlive))
            return false;
        writePorts();
        return true;
    }

    // BrowserOS's program is fake_browseros_program.py (QUILLMERE_BROWSEROS): each start
    // is recorded, and the first starts a headless Chromium with the flags it was given
    // and writes its port into config.json and the tool server's state.
    void installProgram(bool failing = false) {
        qputenv("QUILLMERE_BROWSEROS", QByteArray(QM_TEST_SUPPORT_DIR) + "/fake_browseros_program.py");
        qputenv("FAKE_BROWSEROS_ARGS", m_dir.filePath(QStringLiteral("starts.jsonl")).toUtf8());
        qputenv("FAKE_BROWSEROS_CONFIG", configFile().toUtf8());
        qputenv("FAKE_BROWSEROS_STATE", statePath().toUtf8());
        qputenv("FAKE_BROWSEROS_PIDS", m_dir.filePath(QStringLiteral("pids")).toUtf8());
        if (failing)
            qputenv("FAKE_BROWSEROS_FAIL", "1");
        else
            qunsetenv("FAKE_BROWSEROS_FAIL");
        m_programInstalled = true;
    }
    // The arguments of every start of the program, in order.
    QList<QStringList> programStarts() const {
        QList<QStringList> out;
        QFile file(m_dir.filePath(QStringLiteral("starts.jsonl")));
        if (!file.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const std::optional<QVariant> args = json::decode(line);
            if (args)
                out << args->toStringList();
        }
        return out;
    }
    // The DevTools port config.json names now.
    static int configuredCdpPort() {
        QFile file(configFile());
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return json::decodeMap(file.readAll())
            .value_or(QVariantMap())
            .value(QStringLiteral("ports"))
            .toMap()
            .value(QStringLiteral("cdp"))
            .toInt();
    }

    void stop() {
        QFile pids(m_dir.filePath(QStringLiteral("pids")));
        if (pids.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : pids.readAll().split('\n')) {
                if (line.trimmed().toInt() > 0)
                    ::kill(-static_cast<pid_t>(line.trimmed().toInt()), SIGKILL);
            }
            pids.close();
            pids.remove();
        }
        if (m_programInstalled) {
            for (const char *name : {"QUILLMERE_BROWSEROS", "FAKE_BROWSEROS_ARGS", "FAKE_BROWSEROS_CONFIG",
                                     "FAKE_BROWSEROS_STATE", "FAKE_BROWSEROS_PIDS", "FAKE_BROWSEROS_FAIL"})
                qunsetenv(name);
            m_programInstalled = false;
        }
        if (m_server && m_server->state() != QProcess::NotRunning) {
            ::kill(-static_cast<pid_t>(m_server->processId()), SIGKILL);
            m_server->waitForFinished(10000);
        }
        m_server.reset();
        m_chromium.reset();
    }

    // The entry "<key>": {"type": "http", "url"} in ~/.quillmere/mcp.json.
    void configureApp(const QString &key = QStringLiteral("browseros")) {
        const QString file = QDir(platform::homeDir()).filePath(QStringLiteral(".quillmere/mcp.json"));
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(
            json::encode(QVariantMap{{QStringLiteral("mcpServers"),
                                      QVariantMap{{key, QVariantMap{{QStringLiteral("type"), QStringLiteral("http")},
                                                                    {QStringLiteral("url"), mcpUrl()}}}}}}));
        // The person allowed its host for it (the network gate's card, earlier).
        NetHosts::allow(QStringLiteral("server:") + key, QStringLiteral("127.0.0.1:%1").arg(m_mcpPort));
    }

    int cdpPort() const { return m_chromium ? m_chromium->port() : 0; }
    int mcpPort() const { return m_mcpPort; }
    QString mcpUrl() const { return QStringLiteral("http://127.0.0.1:%1/mcp").arg(m_mcpPort); }

    QVariantMap state() const {
        QFile file(statePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return json::decodeMap(file.readAll()).value_or(QVariantMap());
    }
    void setState(const QVariantMap &state) {
        QFile out(statePath() + QStringLiteral(".tmp"));
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(json::encode(state));
        out.close();
        QFile::remove(statePath());
        QFile::rename(statePath() + QStringLiteral(".tmp"), statePath());
    }
    void updateState(const std::function<void(QVariantMap &)> &change) {
        QVariantMap now = state();
        change(now);
        setState(now);
    }

    // The tool calls received ({"session", "tool", "arguments"}), of one tool when named.
    QVariantList calls(const QString &tool = {}) const {
        QVariantList out;
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const std::optional<QVariantMap> call = json::decodeMap(line);
            if (call && (tool.isEmpty() || call->value(QStringLiteral("tool")).toString() == tool))
                out << *call;
        }
        return out;
    }
    void clearCalls() { QFile::remove(logPath()); }

private:
    QString statePath() const { return m_dir.filePath(QStringLiteral("state.json")); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("calls.jsonl")); }

    QTemporaryDir m_dir;
    std::unique_ptr<HeadlessChromium> m_chromium;
    std::unique_ptr<QProcess> m_server;
    int m_mcpPort = 0;
    bool m_programInstalled = false;
};

} // namespace qm::test
