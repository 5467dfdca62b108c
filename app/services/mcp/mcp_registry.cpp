#include "services/mcp/mcp_registry.h"

#include "core/settings_lists.h"
#include "foundation/async.h"
#include "foundation/ordered_map.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/mcp/mcp_host.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace qm {

namespace {

// The two spellings of this program's own developer-tooling server.
const QStringList &devToolingNames() {
    static const QStringList names{QStringLiteral("quillmere-devtools"), QStringLiteral("quillmere_devtools")};
    return names;
}

QString squeezed(const QString &key) {
    static const QRegularExpression notWord(QStringLiteral("[^a-z0-9]+"));
    return key.toLower().remove(notWord);
}

using settings::storedList;
using settings::storeList;

QVariantMap failed(const QString &error) { return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}}; }

QString notConfigured(const QString &app) {
    return QStringLiteral("No app called \"") + app + QStringLiteral("\" is configured on this computer.");
}

// The reason of a failed call, from what the server answered.
QString errorTextOf(const QString &tool, const QVariantMap &result) {
    const QVariant content = result.value(QStringLiteral("content"));
    if (isList(content)) {
        QStringList texts;
        for (const QVariant &item : content.toList()) {
            if (!isMap(item))
                continue;
            const QString text = scalarText(item.toMap().value(QStringLiteral("text")));
            if (!text.trimmed().isEmpty())
                texts << text;
        }
        const QString joined = texts.join(QLatin1Char('\n')).trimmed();
        if (!joined.isEmpty())
            return joined.size() > 1200 ? joined.left(1200) + QString::fromUtf8("\u2026") : joined;
    }
    const QString error = textForm(result.value(QStringLiteral("error"))).trimmed();
    if (!isNull(result.value(QStringLiteral("error"))) && !error.isEmpty())
        return error;
    return QLatin1Char('"') + tool + QStringLiteral("\" failed and the app gave no reason");
}

bool isOwnSource(const QString &source) {
    return source == QLatin1String("quillmere") ||
           QFileInfo(source).absoluteFilePath() == QFileInfo(McpConfig::quillmereConfigFile()).absoluteFilePath();
}

} // namespace

McpRegistry &McpRegistry::instance() {
    return StaticService<McpRegistry>::instance([] { return new McpRegistry(); });
}

McpRegistry::~McpRegistry() { reset(); }

bool McpRegistry::isBrowserApp(const QString &key) {
    const QString s = squeezed(key);
    return s.contains(QLatin1String("browseros")) || s.contains(QLatin1String("browserclaw"));
}

bool McpRegistry::isDevTooling(const QString &key) {
    const QString lower = key.toLower();
    for (const QString &name : devToolingNames()) {
        if (lower.contains(name))
            return true;
    }
    return false;
}

bool McpRegistry::isOffByDefault(const QString &key) {
    const QString lower = key.toLower();
    for (const char *word : {"playwright", "puppeteer", "browsermcp", "browser-use", "chrome-devtools"}) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    return isDevTooling(key);
}

QCoro::Task<void> McpRegistry::load() {
    QList<McpServerConfig> servers = McpConfig::discover();
    try {
        auto finding = McpHost::computerServer();
        const std::optional<McpServerConfig> computer = co_await std::move(finding);
        bool listed = false;
        for (const McpServerConfig &config : std::as_const(servers))
            listed = listed || config.key == QLatin1String(kComputerKey);
        if (computer && !listed)
            servers << *computer;
    } catch (const std::exception &) {
        // Computer use whose state cannot be read is simply left out.
    }
    m_servers = servers;
    applyFirstRunDefaults();
    QSet<QString> keys;
    for (const McpServerConfig &config : std::as_const(m_servers))
        keys.insert(config.key);
    const QStringList clientKeys = m_clients.keys();
    for (const QString &clientKey : clientKeys) {
        if (keys.contains(clientKey))
            continue;
        // Lane clients ("key#lane") never match a key: every reload stops them.
        const std::shared_ptr<McpClient> client = m_clients.take(clientKey);
        client->stop();
    }
    m_loaded = true;
    Q_EMIT changed();
}

QCoro::Task<void> McpRegistry::ensureLoaded() {
    if (m_loaded)
        co_return;
    auto loading = load();
    co_await std::move(loading);
}

void McpRegistry::applyFirstRunDefaults() {
    QStringList seen = storedList(kSeenKey, m_seenFallback);
    QStringList disabled = storedList(kDisabledKey, m_disabledFallback);
    bool changedAny = false;
    for (const McpServerConfig &config : std::as_const(m_servers)) {
        if (seen.contains(config.key))
            continue;
        seen << config.key;
        changedAny = true;
        // Low-level browser servers, and servers another program's file lists, wait for
        // the person to switch them on; a key seen once is never switched off here again.
        if ((isOffByDefault(config.key) || !isOwnSource(config.source)) && !disabled.contains(config.key))
            disabled << config.key;
    }
    if (changedAny) {
        storeList(kSeenKey, seen, m_seenFallback);
        storeList(kDisabledKey, disabled, m_disabledFallback);
    }
}

QStringList McpRegistry::configuredKeys() const {
    QStringList keys;
    for (const McpServerConfig &config : m_servers)
        keys << config.key;
    return keys;
}

bool McpRegistry::isEnabled(const QString &key) const {
    return !storedList(kDisabledKey, m_disabledFallback).contains(key);
}

void McpRegistry::setEnabled(const QString &key, bool enabled) {
    QStringList disabled = storedList(kDisabledKey, m_disabledFallback);
    disabled.removeAll(key);
    if (!enabled) {
        disabled << key;
        // Lane clients stay until their lane is released or the next reload; no call
        // reaches them, since a switched-off app has no client.
        if (const std::shared_ptr<McpClient> client = m_clients.take(key))
            client->stop();
    }
    storeList(kDisabledKey, disabled, m_disabledFallback);
    Q_EMIT changed();
}

std::optional<QString> McpRegistry::defaultOffReason(const QString &key) const {
    if (isOffByDefault(key))
        return QString::fromUtf8("Off by default \u2014 Quillmere uses its own browser control, which works from a "
                                 "plain-words goal in your signed-in Chrome. Turn this on if you want low-level, "
                                 "step-by-step control.");
    const std::optional<McpServerConfig> config = server(key);
    if (config && !isOwnSource(config->source))
        return QStringLiteral("Found in ") + config->source +
               QStringLiteral(", the settings of another program. Quillmere starts it only after you switch it on.");
    return std::nullopt;
}

std::optional<McpServerConfig> McpRegistry::server(const QString &key) const {
    for (const McpServerConfig &config : m_servers) {
        if (config.key == key)
            return config;
    }
    return std::nullopt;
}

QCoro::Task<std::shared_ptr<McpClient>> McpRegistry::clientFor(QString app, QString lane) {
    auto loading = ensureLoaded();
    co_await std::move(loading);
    if (!isEnabled(app))
        co_return std::shared_ptr<McpClient>();
    const QString clientKey = isBrowserApp(app) && !lane.isEmpty() ? app + QLatin1Char('#') + lane : app;
    if (std::shared_ptr<McpClient> existing = m_clients.value(clientKey))
        co_return existing;
    const std::optional<McpServerConfig> config = server(app);
    if (!config)
        co_return std::shared_ptr<McpClient>();
    auto client = std::make_shared<McpClient>(*config);
    m_clients.insert(clientKey, client);
    co_return client;
}

std::shared_ptr<McpClient> McpRegistry::runningClient(const QString &app) const {
    const std::shared_ptr<McpClient> client = m_clients.value(app);
    return client && client->holdsTransport() && client->running() ? client : nullptr;
}

QCoro::Task<QVariantList> McpRegistry::advertisedApps() {
    auto loading = ensureLoaded();
    co_await std::move(loading);
    QVariantList out;
    for (const McpServerConfig &config : std::as_const(m_servers)) {
        if (!isEnabled(config.key) || isDevTooling(config.key))
            continue;
        QVariantMap app{{QStringLiteral("key"), config.key}};
        const std::shared_ptr<McpClient> client = runningClient(config.key);
        app.insert(QStringLiteral("running"), client != nullptr);
        if (client)
            app.insert(QStringLiteral("toolCount"), client->tools().size());
        out << app;
    }
    co_return out;
}

QCoro::Task<QVariantMap> McpRegistry::toolsFor(QString app) {
    auto finding = clientFor(app);
    const std::shared_ptr<McpClient> client = co_await std::move(finding);
    if (!client)
        co_return failed(notConfigured(app));
    if (!client->holdsTransport() || !client->running()) {
        auto starting = client->start();
        const bool started = co_await std::move(starting);
        if (!started) {
            QVariantMap answer =
                failed(QStringLiteral("Could not start \"") + app + QStringLiteral("\": ") +
                       (client->lastError().isEmpty() ? QStringLiteral("unknown") : client->lastError()));
            const QString tail = client->stderrTail();
            if (!tail.isEmpty())
                answer.insert(QStringLiteral("details"), tail);
            co_return answer;
        }
        Q_EMIT changed();
    }
    QVariantList tools = client->tools();
    if (app == QLatin1String(kComputerKey)) {
        QVariantList offered;
        for (const QVariant &tool : std::as_const(tools)) {
            if (McpHost::isComputerAgentTool(tool.toMap().value(QStringLiteral("name")).toString()))
                offered << tool;
        }
        tools = offered;
    }
    co_return QVariantMap{{QStringLiteral("ok"), true}, {QStringLiteral("app"), app}, {QStringLiteral("tools"), tools}};
}

QCoro::Task<QVariantMap> McpRegistry::callTool(QString app, QString tool, QVariantMap arguments, QString lane) {
    auto finding = clientFor(app, lane);
    const std::shared_ptr<McpClient> client = co_await std::move(finding);
    if (!client)
        co_return failed(notConfigured(app));
    if (const std::optional<QString> refusal = refusalOf(app, tool))
        co_return failed(*refusal);
    auto calling = client->callTool(tool, arguments);
    const QVariantMap result = co_await std::move(calling);
    const QVariant isError = result.value(QStringLiteral("isError"));
    if (isError.typeId() == QMetaType::Bool && isError.toBool())
        co_return failed(errorTextOf(tool, result));
    co_return QVariantMap{{QStringLiteral("ok"), true},
                          {QStringLiteral("app"), app},
                          {QStringLiteral("tool"), tool},
                          {QStringLiteral("result"), result}};
}

std::optional<QString> McpRegistry::refusalOf(const QString &app, const QString &tool) {
    if (app != QLatin1String(kComputerKey) || McpHost::isComputerAgentTool(tool))
        return std::nullopt;
    return QStringLiteral("The Computer app does not offer \"") + tool +
           QString::fromUtf8("\" to the agent. For anything on a web page use the browser instead \u2014 it is "
                             "signed into the user's accounts, which this is not. Managing the driver itself "
                             "(updates, telemetry, recording) belongs to Quillmere, not to a task. Call "
                             "mcp_tools(\"Computer\") for what IS available.");
}

QString McpRegistry::descriptionFor(const QString &app, const QString &tool) const {
    const std::shared_ptr<McpClient> client = runningClient(app);
    if (!client)
        return {};
    for (const QVariant &item : client->tools()) {
        const QVariantMap entry = item.toMap();
        if (entry.value(QStringLiteral("name")).toString() == tool)
            return scalarText(entry.value(QStringLiteral("description")));
    }
    return {};
}

std::optional<QVariantMap> McpRegistry::annotationsFor(const QString &app, const QString &tool) const {
    const std::shared_ptr<McpClient> client = runningClient(app);
    if (!client)
        return std::nullopt;
    for (const QVariant &item : client->tools()) {
        const QVariantMap entry = item.toMap();
        if (entry.value(QStringLiteral("name")).toString() != tool)
            continue;
        if (isMap(entry.value(QStringLiteral("annotations"))))
            return entry.value(QStringLiteral("annotations")).toMap();
        return std::nullopt;
    }
    return std::nullopt;
}

QCoro::Task<QVariantList> McpRegistry::status() {
    auto loading = ensureLoaded();
    co_await std::move(loading);
    const QList<McpServerConfig> servers = m_servers;
    // Every running server is checked at the same time.
    QHash<QString, Completer<bool>> checks;
    for (const McpServerConfig &config : servers) {
        const std::shared_ptr<McpClient> client = runningClient(config.key);
        if (!client)
            continue;
        Completer<bool> alive;
        checks.insert(config.key, alive);
        auto checking = [](std::shared_ptr<McpClient> c, Completer<bool> done) -> QCoro::Task<void> {
            auto asking = c->checkAlive();
            const bool ok = co_await std::move(asking);
            done.complete(ok);
        };
        spawn(checking(client, alive));
    }
    QVariantList out;
    for (const McpServerConfig &config : servers) {
        bool running = false;
        if (checks.contains(config.key)) {
            const Completer<bool> check = checks.value(config.key);
            running = co_await check;
        }
        const std::shared_ptr<McpClient> client = m_clients.value(config.key);
        const bool enabled = isEnabled(config.key);
        QVariantMap row{{QStringLiteral("key"), config.key},
                        {QStringLiteral("transport"), config.transport},
                        {QStringLiteral("source"), config.source},
                        {QStringLiteral("enabled"), enabled},
                        {QStringLiteral("running"), running},
                        {QStringLiteral("toolCount"), running && client ? client->tools().size() : 0}};
        if (client)
            row.insert(QStringLiteral("error"), client->lastError().isEmpty() ? QVariant() : client->lastError());
        if (!enabled) {
            if (const std::optional<QString> reason = defaultOffReason(config.key))
                row.insert(QStringLiteral("offReason"), *reason);
        }
        out << row;
    }
    co_return out;
}

QCoro::Task<QVariantMap> McpRegistry::importFrom(QString path) {
    if (!QFileInfo(path).isFile())
        co_return failed(QStringLiteral("No file at ") + path);
    const QList<McpServerConfig> imported = McpConfig::parse(path);
    if (imported.isEmpty())
        co_return failed(QStringLiteral("No \"mcpServers\" entries found in that file."));
    QStringList keys;
    for (const McpServerConfig &config : imported)
        keys << config.key;
    QString error;
    try {
        auto writing = McpConfig::updateOwnFile([imported](OrderedMap &root) {
            OrderedMap servers = McpConfig::serversOf(root);
            for (const McpServerConfig &config : imported)
                servers.insert(config.key, QVariant::fromValue(McpConfig::entryFor(config)));
            root.insert(QStringLiteral("mcpServers"), QVariant::fromValue(servers));
        });
        co_await std::move(writing);
    } catch (const std::exception &caught) {
        error = QString::fromUtf8(caught.what());
    }
    if (!error.isEmpty())
        co_return failed(QStringLiteral("Could not import: ") + error);
    auto loading = load();
    co_await std::move(loading);
    // The person chose these servers by importing them.
    for (const QString &key : std::as_const(keys))
        setEnabled(key, true);
    co_return QVariantMap{{QStringLiteral("ok"), true},
                          {QStringLiteral("imported"), keys},
                          {QStringLiteral("into"), McpConfig::quillmereConfigFile()}};
}

void McpRegistry::releaseLane(const QString &lane) {
    if (lane.isEmpty())
        return;
    const QString suffix = QLatin1Char('#') + lane;
    const QStringList clientKeys = m_clients.keys();
    for (const QString &clientKey : clientKeys) {
        if (clientKey.endsWith(suffix))
            m_clients.take(clientKey)->stop();
    }
}

void McpRegistry::reset() {
    for (const auto &client : std::as_const(m_clients))
        client->stop();
    m_clients.clear();
    m_servers.clear();
    m_loaded = false;
    m_disabledFallback.clear();
    m_seenFallback.clear();
}

std::optional<QString> preferredBrowserApp(const QVariantList &apps) {
    for (const QVariant &item : apps) {
        const QVariantMap app = item.toMap();
        const QVariant enabled = app.value(QStringLiteral("enabled"));
        if (enabled.typeId() == QMetaType::Bool && !enabled.toBool())
            continue;
        QString key = scalarText(app.value(QStringLiteral("key")));
        if (key.isEmpty())
            key = scalarText(app.value(QStringLiteral("name")));
        if (McpRegistry::isBrowserApp(key))
            return key;
    }
    return std::nullopt;
}

QString browserGuidance() {
    return QStringLiteral(
        "For web tasks, use the enabled BrowserOS integration: load its tools with mcp_tools and call them with "
        "mcp_call; prefer its run tool. Name the session after the task, reuse the task's tabs (at most five), leave "
        "the user's tabs and saved results alone, and observe, act, then verify. If BrowserOS is disconnected, report "
        "it; do not fall back to browse, Chrome or Playwright. Quillmere editors are not web tasks: open and drive "
        "them only with open_editor / ask_editor (Quillmere places them in BrowserOS or its own managed browser "
        "automatically), and keep an existing editor job in its owning runtime.");
}

} // namespace qm
