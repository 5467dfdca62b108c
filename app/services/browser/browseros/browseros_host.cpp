#include "services/browser/browseros/browseros_host.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/host/local_peers.h"
#include "platform/paths.h"
#include "services/browser/browseros/browseros_devtools.h"
#include "services/mcp/mcp_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace qm {

namespace {

// $XDG_CONFIG_HOME, else ~/.config: where BrowserOS keeps its user data on Linux.
QString configHome() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME").trimmed();
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    const QString home = platform::homeDir();
    return home.isEmpty() ? QString() : QDir(home).filePath(QStringLiteral(".config"));
}

QString userDataOf(const QString &folderName) {
    const QString root = configHome();
    return root.isEmpty() ? QString() : QDir(root).filePath(folderName);
}

// The browser program of one folder name: "browserclaw" or "browseros" on the PATH;
// QUILLMERE_BROWSEROS names another program for BrowserOS.
QString programOf(const QString &folderName) {
    if (folderName == QLatin1String("BrowserOS")) {
        const QString configured = qEnvironmentVariable("QUILLMERE_BROWSEROS").trimmed();
        if (!configured.isEmpty())
            return QFileInfo(configured).isExecutable() ? configured : QString();
    }
    return QStandardPaths::findExecutable(folderName.toLower());
}

} // namespace

// The readiness check under way; later callers wait for its answer.
struct BrowserOsHost::Check {
    Completer<std::optional<int>> done;
};

BrowserOsHost &BrowserOsHost::instance() {
    return StaticService<BrowserOsHost>::instance([] { return new BrowserOsHost(); });
}

QStringList BrowserOsHost::folderNames() { return {QStringLiteral("BrowserClaw"), QStringLiteral("BrowserOS")}; }

QStringList BrowserOsHost::keepAliveFlags() {
    return {QStringLiteral("--disable-background-timer-throttling"), QStringLiteral("--disable-renderer-backgrounding"),
            QStringLiteral("--disable-backgrounding-occluded-windows")};
}

QStringList BrowserOsHost::groupColours() {
    return {QStringLiteral("blue"),   QStringLiteral("purple"), QStringLiteral("cyan"),
            QStringLiteral("green"),  QStringLiteral("orange"), QStringLiteral("pink"),
            QStringLiteral("yellow"), QStringLiteral("red"),    QStringLiteral("grey")};
}

// ---- files ----

QStringList BrowserOsHost::_configCandidates() {
    QStringList out;
    for (const QString &name : folderNames()) {
        const QString data = userDataOf(name);
        if (!data.isEmpty())
            out << QDir(data).filePath(QStringLiteral(".browseros/config.json"));
    }
    return out;
}

bool BrowserOsHost::isInstalled() {
    for (const QString &candidate : _configCandidates()) {
        if (QFileInfo(candidate).isFile())
            return true;
    }
    return false;
}

std::optional<QString> BrowserOsHost::executable() {
    for (const QString &name : folderNames()) {
        const QString program = programOf(name);
        if (!program.isEmpty())
            return program;
    }
    return std::nullopt;
}

std::optional<QString> BrowserOsHost::userDataDir() {
    for (const QString &name : folderNames()) {
        const QString data = userDataOf(name);
        if (!programOf(name).isEmpty() && !data.isEmpty() && QFileInfo(data).isDir())
            return data;
    }
    return std::nullopt;
}

std::optional<int> BrowserOsHost::_configuredCdpPort() {
    for (const QString &candidate : _configCandidates()) {
        QFile file(candidate);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const std::optional<QVariantMap> config = json::decodeMap(file.readAll());
        if (!config)
            continue;
        const QVariant ports = config->value(QStringLiteral("ports"));
        if (!isMap(ports))
            continue;
        const std::optional<qint64> cdp = truncatedNumber(mapOf(ports).value(QStringLiteral("cdp")));
        if (cdp && *cdp > 0 && *cdp <= 65535)
            return static_cast<int>(*cdp);
    }
    return std::nullopt;
}

// ---- DevTools ----

QCoro::Task<std::optional<QString>> BrowserOsHost::_versionSocket(int port) {
    auto asking = browseros::getJson(port, QStringLiteral("/json/version"), 2000);
    const std::optional<QVariant> version = co_await std::move(asking);
    if (!version || !isMap(*version))
        co_return std::nullopt;
    const QString address = stringText(mapOf(*version).value(QStringLiteral("webSocketDebuggerUrl")));
    if (address.isEmpty())
        co_return std::nullopt;
    co_return address;
}

QCoro::Task<std::optional<QString>> BrowserOsHost::cdpSocket() {
    const int port = _configuredCdpPort().value_or(kDefaultCdpPort);
    auto asking = _versionSocket(port);
    const std::optional<QString> address = co_await std::move(asking);
    co_return address;
}

QCoro::Task<QVariantMap> BrowserOsHost::_cdp(int port, QString method, QVariantMap params) {
    auto finding = _versionSocket(port);
    const std::optional<QString> address = co_await std::move(finding);
    if (!address)
        throw BrowserOsError(QStringLiteral("BrowserOS disconnected"));
    const QVariantMap message{
        {QStringLiteral("id"), 1}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    auto sending = browseros::exchange(*address, message, 3000, 5000);
    const QVariantMap reply = co_await std::move(sending);
    const QVariant error = reply.value(QStringLiteral("error"));
    if (error.isValid() && !isNull(error))
        throw BrowserOsError(method + QStringLiteral(": ") + textOrJson(error));
    co_return mapOf(reply.value(QStringLiteral("result")));
}

QCoro::Task<QString> BrowserOsHost::_evaluateIn(int port, QString targetId, QString expression) {
    auto listing = browseros::getJson(port, QStringLiteral("/json/list"), 3000);
    const std::optional<QVariant> pages = co_await std::move(listing);
    if (!pages)
        throw BrowserOsError(QStringLiteral("BrowserOS disconnected"));
    QString address;
    for (const QVariant &page : listOf(*pages)) {
        const QVariantMap map = mapOf(page);
        if (readString(map, "id") == targetId) {
            address = readString(map, "webSocketDebuggerUrl");
            break;
        }
    }
    if (address.isEmpty())
        co_return QString();
    const QVariantMap message{{QStringLiteral("id"), 1},
                              {QStringLiteral("method"), QStringLiteral("Runtime.evaluate")},
                              {QStringLiteral("params"), QVariantMap{{QStringLiteral("expression"), expression},
                                                                     {QStringLiteral("returnByValue"), true}}}};
    auto sending = browseros::exchange(address, message, 3000, 3000);
    const QVariantMap reply = co_await std::move(sending);
    const QVariant value = mapOf(mapOf(reply.value(QStringLiteral("result"))).value(QStringLiteral("result")))
                               .value(QStringLiteral("value"));
    co_return textForm(value);
}

QCoro::Task<bool> BrowserOsHost::_hasKeepAliveFlags(int port) {
    QString targetId;
    bool answer = false;
    try {
        const QVariantMap probe{{QStringLiteral("url"), QStringLiteral("chrome://version")},
                                {QStringLiteral("newWindow"), true},
                                {QStringLiteral("background"), true},
                                {QStringLiteral("left"), -30000},
                                {QStringLiteral("top"), -30000}};
        auto creating = _cdp(port, QStringLiteral("Target.createTarget"), probe);
        const QVariantMap created = co_await std::move(creating);
        targetId = textOrNumber(created.value(QStringLiteral("targetId")));
        if (!targetId.isEmpty()) {
            QString commandLine;
            for (int i = 0; i < 20 && commandLine.isEmpty(); ++i) {
                auto waiting = delay(150);
                co_await std::move(waiting);
                auto reading = _evaluateIn(
                    port, targetId, QStringLiteral("(document.getElementById('command_line')||{}).innerText||''"));
                commandLine = co_await std::move(reading);
            }
            answer = !commandLine.isEmpty();
            for (const QString &flag : keepAliveFlags())
                answer = answer && commandLine.contains(flag);
        }
    } catch (const std::exception &e) {
        log::debug(browseros::logTag(), QStringLiteral("keep-alive probe failed: ") + QString::fromUtf8(e.what()));
        answer = false;
    }
    if (!targetId.isEmpty()) {
        try {
            auto closing =
                _cdp(port, QStringLiteral("Target.closeTarget"), QVariantMap{{QStringLiteral("targetId"), targetId}});
            co_await std::move(closing);
        } catch (const std::exception &) {
            // The probe page may be gone already.
        }
    }
    co_return answer;
}

// ---- readiness ----

QCoro::Task<std::optional<int>> BrowserOsHost::readyPort() {
    const qint64 now = Clock::instance().nowMs();
    if (now - m_lastCheckMs < kReadyCacheMs)
        co_return std::optional<int>(m_lastReadyPort);
    if (m_check) {
        const std::shared_ptr<Check> running = m_check;
        auto sharing = running->done.future();
        const std::optional<int> shared = co_await std::move(sharing);
        co_return shared;
    }
    m_check = std::make_shared<Check>();
    const std::shared_ptr<Check> mine = m_check;
    auto checking = _check();
    const std::optional<int> port = co_await std::move(checking);
    if (m_check == mine)
        m_check.reset();
    mine->done.complete(port);
    co_return port;
}

QCoro::Task<std::optional<int>> BrowserOsHost::_check() {
    std::optional<int> port;
    try {
        auto evaluating = _evaluate();
        port = co_await std::move(evaluating);
    } catch (const std::exception &e) {
        m_lastReason = QStringLiteral("BrowserOS check failed: ") + QString::fromUtf8(e.what());
        port.reset();
    }
    m_lastReadyPort = port;
    m_lastCheckMs = Clock::instance().nowMs();
    co_return port;
}

QCoro::Task<std::optional<int>> BrowserOsHost::_evaluate() {
    auto listing = McpRegistry::instance().advertisedApps();
    const QVariantList apps = co_await std::move(listing);
    const std::optional<QString> app = preferredBrowserApp(apps);
    if (!app) {
        m_lastReason = QStringLiteral("BrowserOS is not enabled in Plugins");
        co_return std::nullopt;
    }
    m_appKey = *app;
    const int port = _configuredCdpPort().value_or(kDefaultCdpPort);
    auto finding = _versionSocket(port);
    const std::optional<QString> address = co_await std::move(finding);
    if (!address) {
        m_lastReason = QStringLiteral("BrowserOS is not running");
        co_return std::nullopt;
    }
    bool keepAlive = false;
    if (m_keepAlive.contains(*address)) {
        keepAlive = m_keepAlive.value(*address);
    } else {
        auto probing = _hasKeepAliveFlags(port);
        keepAlive = co_await std::move(probing);
        m_keepAlive.insert(*address, keepAlive);
    }
    if (!keepAlive) {
        m_lastReason = QStringLiteral("BrowserOS is running without the keep-alive flags, so an editor in it would "
                                      "stall unattended; restart BrowserOS from its shortcut (the launchers carry "
                                      "the flags)");
        co_return std::nullopt;
    }
    m_lastReason.clear();
    co_return port;
}

// ---- tools ----

QCoro::Task<std::optional<QString>> BrowserOsHost::preferredApp() {
    if (m_appKey)
        co_return std::optional<QString>(m_appKey);
    auto listing = McpRegistry::instance().advertisedApps();
    const QVariantList apps = co_await std::move(listing);
    co_return preferredBrowserApp(apps);
}

QCoro::Task<QVariantMap> BrowserOsHost::_tool(QString appKey, QString tool, QVariantMap arguments) {
    QVariantMap sent{{QStringLiteral("agentName"), QString::fromLatin1(kAgentName)}};
    if (m_session)
        sent.insert(QStringLiteral("session"), *m_session);
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it)
        sent.insert(it.key(), it.value());
    auto calling = callTool(appKey, tool, sent);
    const QVariantMap answer = co_await std::move(calling);
    const QVariantMap meta = mapOf(mapOf(answer.value(QStringLiteral("result"))).value(QStringLiteral("_meta")));
    const QString session = stringText(meta.value(QStringLiteral("com.browseros.neo/session")));
    if (!session.isEmpty())
        m_session = session;
    if (readBool(answer, "ok"))
        co_return answer;
    const QString error = textOrNumber(answer.value(QStringLiteral("error")));
    throw BrowserOsError(error.isEmpty() ? QStringLiteral("BrowserOS ") + tool + QStringLiteral(" failed") : error);
}

QCoro::Task<bool> BrowserOsHost::serverIsOwn(QString appKey) {
    for (const McpServerConfig &config : McpRegistry::instance().servers()) {
        if (config.key != appKey)
            continue;
        if (config.isStdio())
            co_return true;
        const QUrl url(config.url);
        const QString host = url.host();
        if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost") && host != QLatin1String("::1"))
            co_return true;
        const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
        if (port <= 0 || port > 65535)
            co_return false;
        auto job = [port] { return platform::portOwner(static_cast<quint16>(port)); };
        const platform::PortOwner owner = co_await runOnWorker(std::move(job));
        co_return owner != platform::PortOwner::otherUser;
    }
    co_return true;
}

QCoro::Task<QVariantMap> BrowserOsHost::callTool(QString appKey, QString tool, QVariantMap arguments, QString lane) {
    // BrowserOS's tool server drives the person's signed-in browser: a loopback port some
    // other account listens on gets none of its calls.
    auto checking = serverIsOwn(appKey);
    const bool own = co_await std::move(checking);
    if (!own)
        co_return QVariantMap{
            {QStringLiteral("ok"), false},
            {QStringLiteral("error"),
             QStringLiteral("BrowserOS's tool server port is held by another user of this computer")}};
    auto calling = McpRegistry::instance().callTool(appKey, tool, arguments, lane);
    const QVariantMap answer = co_await std::move(calling);
    co_return answer;
}

QString BrowserOsHost::_text(const QVariantMap &answer) {
    const QVariant result = answer.value(QStringLiteral("result"));
    if (!isMap(result))
        return {};
    const QVariant content = mapOf(result).value(QStringLiteral("content"));
    if (!isList(content))
        return {};
    QStringList parts;
    for (const QVariant &item : listOf(content)) {
        if (isMap(item))
            parts << stringText(mapOf(item).value(QStringLiteral("text")));
    }
    return parts.join(QLatin1Char('\n'));
}

// ---- tab groups ----

QString BrowserOsHost::colorFor(const QString &title) {
    const qsizetype dot = title.indexOf(QChar(0x00B7));
    const QString part = (dot < 0 ? title : title.left(dot)).trimmed().toLower();
    quint64 hash = 0;
    for (const QChar c : part)
        hash = (hash * 31 + c.unicode()) & 0x7fffffffULL;
    const QStringList colours = groupColours();
    return colours.at(static_cast<qsizetype>(hash % static_cast<quint64>(colours.size())));
}

QCoro::Task<std::optional<QString>>
BrowserOsHost::label(QString targetId, QString title, std::function<QCoro::Task<std::optional<QString>>()> currentUrl,
                     QString groupId) {
    const QString trimmed = title.trimmed();
    if (!m_appKey || trimmed.isEmpty())
        co_return std::nullopt;
    const QString app = *m_appKey;
    try {
        static const QRegularExpression tabLine(QStringLiteral("^\\[(\\d+)\\]\\s+(\\S+)"));
        std::optional<qint64> tabId;
        for (int look = 0; look < 8 && !tabId; ++look) {
            std::optional<QString> address;
            if (currentUrl) {
                auto reading = currentUrl();
                address = co_await std::move(reading);
            }
            const QString base = address.value_or(QString()).section(QLatin1Char('#'), 0, 0);
            if (!base.isEmpty()) {
                auto listing =
                    _tool(app, QStringLiteral("tabs"), QVariantMap{{QStringLiteral("action"), QStringLiteral("list")}});
                const QVariantMap tabs = co_await std::move(listing);
                for (const QString &raw : _text(tabs).split(QLatin1Char('\n'))) {
                    const QRegularExpressionMatch match = tabLine.match(raw.trimmed());
                    if (match.hasMatch() && match.captured(2).section(QLatin1Char('#'), 0, 0) == base)
                        tabId = match.captured(1).toLongLong();
                }
            }
            if (!tabId) {
                auto waiting = delay(1000);
                co_await std::move(waiting);
            }
        }
        if (!tabId) {
            log::debug(browseros::logTag(), QStringLiteral("could not find editor ") + targetId +
                                                QStringLiteral(" in BrowserOS to label it"));
            co_return std::nullopt;
        }
        const QVariantList pages{*tabId};
        if (!groupId.isEmpty()) {
            auto joining = _tool(app, QStringLiteral("tab_groups"),
                                 QVariantMap{{QStringLiteral("action"), QStringLiteral("create")},
                                             {QStringLiteral("pages"), pages},
                                             {QStringLiteral("groupId"), groupId}});
            const QVariantMap joined = co_await std::move(joining);
            if (!_text(joined).contains(QLatin1String("failed")))
                co_return groupId;
        }
        const QString name = trimmed.size() <= 40 ? trimmed : trimmed.left(39) + QString::fromUtf8("\u2026");
        auto creating = _tool(app, QStringLiteral("tab_groups"),
                              QVariantMap{{QStringLiteral("action"), QStringLiteral("create")},
                                          {QStringLiteral("pages"), pages},
                                          {QStringLiteral("title"), name}});
        const QVariantMap created = co_await std::move(creating);
        static const QRegularExpression groupPattern(QStringLiteral("\\[([0-9A-Fa-f]{16,})\\]"));
        const QRegularExpressionMatch found = groupPattern.match(_text(created));
        if (!found.hasMatch())
            co_return std::nullopt;
        const QString newId = found.captured(1);
        auto colouring = _tool(app, QStringLiteral("tab_groups"),
                               QVariantMap{{QStringLiteral("action"), QStringLiteral("update")},
                                           {QStringLiteral("groupId"), newId},
                                           {QStringLiteral("color"), colorFor(title)}});
        co_await std::move(colouring);
        co_return newId;
    } catch (const std::exception &e) {
        log::debug(browseros::logTag(), QStringLiteral("labelling editor failed: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

void BrowserOsHost::resetForTests() {
    m_lastReason.clear();
    m_lastReadyPort.reset();
    m_lastCheckMs = 0;
    m_keepAlive.clear();
    m_appKey.reset();
    m_session.reset();
    m_check.reset();
    m_profiles.reset();
    m_editorContexts.clear();
}

} // namespace qm
