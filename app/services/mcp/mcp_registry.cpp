#include "services/mcp/mcp_registry.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/kv/settings_box.h"
#include "platform/paths.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <map>

namespace qm {

// One running server: a child process with newline-delimited JSON-RPC on its standard
// input and output. Answers are matched to requests by id; a server that ends fails
// every request still waiting.
class McpClient : public QObject {
public:
    explicit McpClient(McpServerConfig config) : m_config(std::move(config)) {}
    ~McpClient() override { stop(); }

    bool running() const { return m_running; }
    QVariantList tools() const { return m_tools; }
    QString lastError() const { return m_lastError; }

    QCoro::Task<bool> start() {
        if (m_running)
            co_return true;
        if (m_starting) {
            Completer<bool> shared = *m_starting;
            co_return co_await shared;
        }
        Completer<bool> attempt;
        m_starting = attempt;
        auto starting = doStart();
        const bool ok = co_await std::move(starting);
        m_starting.reset();
        attempt.complete(ok);
        co_return ok;
    }

    void stop() {
        m_running = false;
        failAll(QStringLiteral("the server was stopped"));
        if (m_process) {
            QProcess *process = m_process;
            m_process = nullptr;
            process->disconnect(this);
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(2000);
            }
            process->deleteLater();
        }
    }

    QCoro::Task<QVariantMap> request(QString method, QVariantMap params, qint64 timeoutMs) {
        if (!m_process)
            throw std::runtime_error("the server is not running");
        const qint64 id = m_nextId++;
        Completer<QVariantMap> answer;
        m_pending.emplace(id, answer);
        write(QVariantMap{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                          {QStringLiteral("id"), id},
                          {QStringLiteral("method"), method},
                          {QStringLiteral("params"), params}});
        const Clock::TimerId timer = Clock::instance().schedule(
            timeoutMs, [this, id, method] { fail(id, method + QStringLiteral(" got no answer in time")); });
        QVariantMap message;
        try {
            message = co_await answer;
        } catch (...) {
            Clock::instance().cancel(timer);
            throw;
        }
        Clock::instance().cancel(timer);
        if (message.contains(QStringLiteral("error"))) {
            const QVariantMap error = readMap(message, {QStringLiteral("error")});
            throw std::runtime_error(
                readString(error, {QStringLiteral("message")}, QStringLiteral("the server refused it")).toStdString());
        }
        co_return readMap(message, {QStringLiteral("result")});
    }

    QCoro::Task<QVariantList> refreshTools() {
        auto listing = request(QStringLiteral("tools/list"), {}, McpRegistry::kToolsTimeoutMs);
        const QVariantMap result = co_await std::move(listing);
        QVariantList tools;
        for (const QVariant &item : readList(result, {QStringLiteral("tools")})) {
            const QVariantMap tool = item.toMap();
            const QString name = readString(tool, {QStringLiteral("name")});
            if (name.isEmpty())
                continue;
            QVariantMap kept{{QStringLiteral("name"), name},
                             {QStringLiteral("description"), readString(tool, {QStringLiteral("description")})},
                             {QStringLiteral("input_schema"),
                              readMap(tool, {QStringLiteral("inputSchema"), QStringLiteral("input_schema")})}};
            if (isMap(tool.value(QStringLiteral("annotations"))))
                kept.insert(QStringLiteral("annotations"), tool.value(QStringLiteral("annotations")));
            tools << kept;
        }
        m_tools = tools;
        co_return tools;
    }

private:
    QCoro::Task<bool> doStart() {
        if (!m_config.isStdio()) {
            m_lastError = QStringLiteral("servers reached over HTTP are not supported on this computer");
            co_return false;
        }
        m_process = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = m_config.env.cbegin(); it != m_config.env.cend(); ++it)
            env.insert(it.key(), it.value());
        m_process->setProcessEnvironment(env);
        connect(m_process, &QProcess::readyReadStandardOutput, this, [this] { readOutput(); });
        connect(m_process, &QProcess::readyReadStandardError, this, [this] {
            if (!m_process)
                return;
            for (const QByteArray &line : m_process->readAllStandardError().split('\n')) {
                if (line.trimmed().isEmpty())
                    continue;
                m_stderrTail << QString::fromUtf8(line);
                while (m_stderrTail.size() > 40)
                    m_stderrTail.removeFirst();
            }
        });
        connect(m_process, &QProcess::finished, this, [this] {
            m_running = false;
            m_lastError = QStringLiteral("the server ended");
            if (!m_stderrTail.isEmpty())
                m_lastError += QStringLiteral(": ") + m_stderrTail.last();
            failAll(m_lastError);
        });
        connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                m_lastError = QStringLiteral("could not start ") + m_config.command;
                failAll(m_lastError);
            }
        });
        m_process->start(m_config.command, m_config.args);
        try {
            auto initialising = request(
                QStringLiteral("initialize"),
                {{QStringLiteral("protocolVersion"), QStringLiteral("2024-11-05")},
                 {QStringLiteral("capabilities"), QVariantMap()},
                 {QStringLiteral("clientInfo"), QVariantMap{{QStringLiteral("name"), QStringLiteral("quillmere")},
                                                            {QStringLiteral("version"), QStringLiteral("1")}}}},
                30'000);
            co_await std::move(initialising);
            write(QVariantMap{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                              {QStringLiteral("method"), QStringLiteral("notifications/initialized")}});
            m_running = true;
            auto listing = refreshTools();
            co_await std::move(listing);
        } catch (const std::exception &error) {
            m_lastError = QString::fromUtf8(error.what());
            stop();
            co_return false;
        }
        m_lastError.clear();
        co_return true;
    }

    void write(const QVariantMap &message) {
        if (m_process)
            m_process->write(json::encode(message) + '\n');
    }

    void readOutput() {
        if (!m_process)
            return;
        m_buffer += m_process->readAllStandardOutput();
        qsizetype end = 0;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end).trimmed();
            m_buffer.remove(0, end + 1);
            if (line.isEmpty())
                continue;
            const std::optional<QVariantMap> message = json::decodeMap(line);
            if (!message || !message->contains(QStringLiteral("id")) || message->contains(QStringLiteral("method")))
                continue; // notices and the server's own requests are not answered
            const qint64 id = message->value(QStringLiteral("id")).toLongLong();
            const auto it = m_pending.find(id);
            if (it == m_pending.end())
                continue;
            Completer<QVariantMap> answer = it->second;
            m_pending.erase(it);
            answer.complete(*message);
        }
    }

    void fail(qint64 id, const QString &why) {
        const auto it = m_pending.find(id);
        if (it == m_pending.end())
            return;
        Completer<QVariantMap> answer = it->second;
        m_pending.erase(it);
        answer.completeError(std::runtime_error(why.toStdString()));
    }

    void failAll(const QString &why) {
        std::map<qint64, Completer<QVariantMap>> pending;
        pending.swap(m_pending);
        for (auto &entry : pending)
            entry.second.completeError(std::runtime_error(why.toStdString()));
    }

    McpServerConfig m_config;
    QProcess *m_process = nullptr;
    QByteArray m_buffer;
    QStringList m_stderrTail;
    std::map<qint64, Completer<QVariantMap>> m_pending;
    qint64 m_nextId = 1;
    bool m_running = false;
    std::optional<Completer<bool>> m_starting;
    QVariantList m_tools;
    QString m_lastError;
};

namespace {

QMap<QString, QString> textMap(const QVariant &value) {
    QMap<QString, QString> out;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), textForm(it.value()));
    return out;
}

QString squeezed(const QString &key) {
    static const QRegularExpression notWord(QStringLiteral("[^a-z0-9]+"));
    return key.toLower().remove(notWord);
}

bool isBrowserKey(const QString &key) {
    const QString s = squeezed(key);
    return s.contains(QLatin1String("browseros")) || s.contains(QLatin1String("browserclaw"));
}

QStringList disabledKeys() {
    platform::SettingsBox &box = platform::Platform::instance().settings();
    if (!box.isOpen())
        return {};
    return box.get(QString::fromLatin1(McpRegistry::kDisabledKey)).toStringList();
}

} // namespace

QString McpConfig::quillmereConfigFile() {
    const QString folder = QDir(platform::homeDir()).filePath(QStringLiteral(".quillmere"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("mcp.json"));
}

QList<McpServerConfig> McpConfig::discover() {
    const QDir home(platform::homeDir());
    QList<McpServerConfig> out;
    for (const QString &file : {home.filePath(QStringLiteral(".claude.json")),
                                home.filePath(QStringLiteral(".claude/mcp.json")), quillmereConfigFile()}) {
        if (QFileInfo::exists(file))
            out << parse(file);
    }
    return out;
}

QList<McpServerConfig> McpConfig::parse(const QString &file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const std::optional<QVariantMap> root = json::decodeMap(in.readAll());
    if (!root)
        return {};
    const QVariantMap servers = readMap(*root, {QStringLiteral("mcpServers")});
    QList<McpServerConfig> out;
    for (auto it = servers.cbegin(); it != servers.cend(); ++it) {
        if (!isMap(it.value()))
            return {};
        const QVariantMap entry = it.value().toMap();
        McpServerConfig config;
        config.key = it.key();
        config.source = file;
        config.transport = readString(entry, {QStringLiteral("type")}, QStringLiteral("stdio")).trimmed().toLower();
        config.command = readString(entry, {QStringLiteral("command")}).trimmed();
        for (const QVariant &arg : readList(entry, {QStringLiteral("args")}))
            config.args << textForm(arg);
        config.env = textMap(entry.value(QStringLiteral("env")));
        config.url = readString(entry, {QStringLiteral("url")}).trimmed();
        config.headers = textMap(entry.value(QStringLiteral("headers")));
        if (config.isStdio() ? config.command.isEmpty() : config.url.isEmpty())
            return {};
        out << config;
    }
    return out;
}

McpRegistry &McpRegistry::instance() {
    return StaticService<McpRegistry>::instance([] { return new McpRegistry(); });
}

McpRegistry::~McpRegistry() { reset(); }

void McpRegistry::load() {
    m_servers = McpConfig::discover();
    m_loaded = true;
    QSet<QString> keys;
    for (const McpServerConfig &config : std::as_const(m_servers))
        keys.insert(config.key);
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        if (!keys.contains(it.key().section(QLatin1Char('#'), 0, 0))) {
            it.value()->stop();
            it = m_clients.erase(it);
        } else {
            ++it;
        }
    }
    Q_EMIT changed();
}

void McpRegistry::ensureLoaded() {
    if (!m_loaded)
        load();
}

bool McpRegistry::isEnabled(const QString &key) const { return !disabledKeys().contains(key); }

void McpRegistry::setEnabled(const QString &key, bool enabled) {
    platform::SettingsBox &box = platform::Platform::instance().settings();
    QStringList disabled = disabledKeys();
    disabled.removeAll(key);
    if (!enabled) {
        disabled << key;
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            if (it.key().section(QLatin1Char('#'), 0, 0) == key) {
                it.value()->stop();
                it = m_clients.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (box.isOpen())
        box.put(QString::fromLatin1(kDisabledKey), disabled);
    Q_EMIT changed();
}

void McpRegistry::reset() {
    for (const auto &client : std::as_const(m_clients))
        client->stop();
    m_clients.clear();
    m_servers.clear();
    m_loaded = false;
}

std::optional<McpServerConfig> McpRegistry::server(const QString &app) const {
    for (const McpServerConfig &config : m_servers) {
        if (config.key == app)
            return config;
    }
    return std::nullopt;
}

QCoro::Task<std::shared_ptr<McpClient>> McpRegistry::client(McpServerConfig config, QString lane) {
    const QString key = isBrowserKey(config.key) && !lane.isEmpty() ? config.key + QLatin1Char('#') + lane : config.key;
    std::shared_ptr<McpClient> client = m_clients.value(key);
    if (!client) {
        client = std::make_shared<McpClient>(config);
        m_clients.insert(key, client);
    }
    auto starting = client->start();
    const bool started = co_await std::move(starting);
    if (!started)
        throw std::runtime_error(
            (QStringLiteral("The app ") + config.key + QStringLiteral(" could not be started: ") + client->lastError())
                .toStdString());
    co_return client;
}

QCoro::Task<QVariantList> McpRegistry::advertisedApps() {
    ensureLoaded();
    QVariantList out;
    for (const McpServerConfig &config : std::as_const(m_servers)) {
        if (!isEnabled(config.key))
            continue;
        QVariantMap app{{QStringLiteral("key"), config.key}};
        const std::shared_ptr<McpClient> client = m_clients.value(config.key);
        const bool running = client && client->running();
        app.insert(QStringLiteral("running"), running);
        if (running)
            app.insert(QStringLiteral("toolCount"), client->tools().size());
        out << app;
    }
    co_return out;
}

QCoro::Task<QVariantMap> McpRegistry::toolsFor(QString app) {
    ensureLoaded();
    const std::optional<McpServerConfig> config = server(app);
    if (!config || !isEnabled(app))
        co_return QVariantMap{{QStringLiteral("ok"), false},
                              {QStringLiteral("error"), QStringLiteral("No app called \"") + app +
                                                            QStringLiteral("\" is set up and switched on here.")}};
    try {
        auto connecting = client(*config, QString());
        const std::shared_ptr<McpClient> c = co_await std::move(connecting);
        co_return QVariantMap{
            {QStringLiteral("ok"), true}, {QStringLiteral("app"), app}, {QStringLiteral("tools"), c->tools()}};
    } catch (const std::exception &error) {
        co_return QVariantMap{{QStringLiteral("ok"), false},
                              {QStringLiteral("error"), QString::fromUtf8(error.what())}};
    }
}

QCoro::Task<std::optional<QVariantMap>> McpRegistry::annotationsFor(QString app, QString tool) {
    auto listing = toolsFor(app);
    const QVariantMap tools = co_await std::move(listing);
    for (const QVariant &item : readList(tools, {QStringLiteral("tools")})) {
        const QVariantMap entry = item.toMap();
        if (entry.value(QStringLiteral("name")).toString() == tool && isMap(entry.value(QStringLiteral("annotations"))))
            co_return entry.value(QStringLiteral("annotations")).toMap();
    }
    co_return std::nullopt;
}

QCoro::Task<QString> McpRegistry::descriptionFor(QString app, QString tool) {
    auto listing = toolsFor(app);
    const QVariantMap tools = co_await std::move(listing);
    for (const QVariant &item : readList(tools, {QStringLiteral("tools")})) {
        const QVariantMap entry = item.toMap();
        if (entry.value(QStringLiteral("name")).toString() == tool)
            co_return entry.value(QStringLiteral("description")).toString();
    }
    co_return QString();
}

QCoro::Task<QVariantMap> McpRegistry::callTool(QString app, QString tool, QVariantMap args, QString lane) {
    ensureLoaded();
    const std::optional<McpServerConfig> config = server(app);
    if (!config || !isEnabled(app))
        co_return QVariantMap{{QStringLiteral("ok"), false},
                              {QStringLiteral("error"), QStringLiteral("No app called \"") + app +
                                                            QStringLiteral("\" is set up and switched on here.")}};
    auto connecting = client(*config, lane);
    const std::shared_ptr<McpClient> c = co_await std::move(connecting);
    auto calling = c->request(QStringLiteral("tools/call"),
                              {{QStringLiteral("name"), tool}, {QStringLiteral("arguments"), args}}, kCallTimeoutMs);
    const QVariantMap result = co_await std::move(calling);
    if (result.value(QStringLiteral("isError")).toBool()) {
        QStringList texts;
        for (const QVariant &item : readList(result, {QStringLiteral("content")}))
            texts << readString(item.toMap(), {QStringLiteral("text")});
        co_return QVariantMap{{QStringLiteral("ok"), false},
                              {QStringLiteral("app"), app},
                              {QStringLiteral("tool"), tool},
                              {QStringLiteral("error"), texts.join(QLatin1Char('\n')).trimmed()}};
    }
    co_return QVariantMap{{QStringLiteral("ok"), true},
                          {QStringLiteral("app"), app},
                          {QStringLiteral("tool"), tool},
                          {QStringLiteral("result"), result}};
}

std::optional<QString> preferredBrowserApp(const QVariantList &apps) {
    for (const QVariant &item : apps) {
        const QVariantMap app = item.toMap();
        const QVariant enabled = app.value(QStringLiteral("enabled"));
        if (enabled.typeId() == QMetaType::Bool && !enabled.toBool())
            continue;
        const QString key = readString(app, {QStringLiteral("key")});
        if (isBrowserKey(key))
            return key.isEmpty() ? readString(app, {QStringLiteral("name")}) : key;
    }
    return std::nullopt;
}

} // namespace qm
