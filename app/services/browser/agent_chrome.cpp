#include "services/browser/agent_chrome.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/desktop/window_stack.h"
#include "platform/file_write.h"
#include "platform/host/local_peers.h"
#include "platform/paths.h"
#include "platform/secret_environment.h"
#include "services/browser/browser_request_gate.h"
#include "services/browser/browseros/browseros_episodes.h"
#include "services/browser/browseros/browseros_host.h"
#include "services/browser/devtools_wire.h"
#include "services/local/quillmere_paths.h"
#include "utils/http_fetch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

#include <stdexcept>

#include <csignal>

#include <unistd.h>

namespace qm {

AgentChrome &AgentChrome::instance() { return StaticService<AgentChrome>::instance(); }

// The start under way; later callers wait for its answer.
struct AgentChrome::Start {
    Completer<std::optional<QString>> done;
};

namespace {

void note(const QString &message) { log::debug(QStringLiteral("agent-chrome"), message); }

// The website's address as the agent's browser opens it.
QUrl websiteBase() { return QUrl(EnvConfig::websiteBaseUrl()); }

int portOrDefault(const QUrl &url) { return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80); }

// Whether the address parses as an http(s) address on the website's origin.
std::optional<QUrl> onWebsite(const QString &address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.authority().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    const QUrl site = websiteBase();
    if (site.host().isEmpty() || scheme != site.scheme().toLower() ||
        url.host().compare(site.host(), Qt::CaseInsensitive) != 0 || portOrDefault(url) != portOrDefault(site))
        return std::nullopt;
    return url;
}

QString endpointBase(quint16 port) { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

// The relay's token: 64 lower-case hexadecimal digits.
bool isToken(const QString &text) {
    static const QRegularExpression token(QStringLiteral("^[0-9a-f]{64}$"));
    return token.match(text).hasMatch();
}

} // namespace

// ---- the host of one operation -----------------------------------------------------

QString EditorHost::browserKey() const {
    return onBrowserOs() ? QStringLiteral("browseros") : QStringLiteral("chrome");
}

QVariantMap EditorHost::inProfile() const {
    if (!onBrowserOs() || profileContext.isEmpty())
        return {};
    return QVariantMap{{QStringLiteral("browserContextId"), profileContext}};
}

QCoro::Task<std::optional<QString>> AgentChrome::baseOf(EditorHost host) {
    if (host.browserOsPort)
        co_return endpointBase(*host.browserOsPort);
    auto looking = endpointSoon();
    const std::optional<Endpoint> own = co_await std::move(looking);
    if (!own)
        co_return std::nullopt;
    co_return own->httpBase();
}

QString AgentChrome::Endpoint::httpBase() const {
    return token.isEmpty() ? endpointBase(port) : endpointBase(port) + QLatin1Char('/') + token;
}

QString AgentChrome::httpBaseOf(const QString &webSocketAddress) {
    QUrl url(webSocketAddress.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("ws") && scheme != QLatin1String("wss")))
        return QString();
    const QString path = url.path();
    const qsizetype devtools = path.indexOf(QLatin1String("/devtools/"));
    if (devtools < 0)
        return QString();
    url.setScheme(scheme == QLatin1String("wss") ? QStringLiteral("https") : QStringLiteral("http"));
    url.setPath(path.left(devtools));
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash)
        .toString(QUrl::FullyEncoded);
}

QCoro::Task<EditorHost> AgentChrome::hostFor(QString browser) {
    EditorHost host;
    if (browser.trimmed() == QLatin1String("browseros")) {
        auto asking = browserOsReadyPort();
        host.browserOsPort = co_await std::move(asking);
    }
    co_return host;
}

QCoro::Task<std::optional<quint16>> AgentChrome::browserOsReadyPort() {
    try {
        auto asking = BrowserOsHost::instance().readyPort();
        const std::optional<int> port = co_await std::move(asking);
        if (port && *port > 0 && *port <= 65535)
            co_return static_cast<quint16>(*port);
    } catch (const std::exception &e) {
        note(QStringLiteral("BrowserOS readiness failed: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<QString> AgentChrome::browserOsProfileContext(QString avatarName) {
    try {
        auto asking = BrowserOsHost::instance().profileContextFor(avatarName);
        const std::optional<QString> context = co_await std::move(asking);
        co_return context.value_or(QString());
    } catch (const std::exception &e) {
        note(QStringLiteral("BrowserOS profile lookup failed: ") + QString::fromUtf8(e.what()));
    }
    co_return QString();
}

QCoro::Task<QVariantMap> AgentChrome::openInEpisodeWindow(EditorHost host, QString address, QString groupTitle,
                                                          QVariantMap memory) {
    if (!host.browserOsPort)
        throw std::runtime_error(BrowserOsEpisodes::kRefused);
    QVariantList entries;
    for (auto it = memory.begin(); it != memory.end(); ++it)
        entries.append(it.value());
    auto opening =
        BrowserOsEpisodes::_openInEpisodeWindow(*host.browserOsPort, host.profileContext, address, groupTitle, entries);
    const QVariantMap tab = co_await std::move(opening);
    co_return tab;
}

// ---- the program and its profile ---------------------------------------------------

const QStringList &AgentChrome::keepRunningFlags() {
    static const QStringList flags{QStringLiteral("--disable-background-timer-throttling"),
                                   QStringLiteral("--disable-renderer-backgrounding"),
                                   QStringLiteral("--disable-backgrounding-occluded-windows")};
    return flags;
}

QString AgentChrome::program() const {
    if (!m_program.isEmpty())
        return m_program;
    // A program named in the environment is the browser when it exists (a bare name is
    // looked up on the PATH); a named one that does not exist means no browser.
    const QString configured = qEnvironmentVariable("QUILLMERE_AGENT_CHROME").trimmed();
    if (!configured.isEmpty()) {
        if (QFileInfo(configured).isFile())
            return configured;
        if (!configured.contains(QLatin1Char('/')))
            return QStandardPaths::findExecutable(configured);
        return {};
    }
    for (const char *name : {"google-chrome", "chromium", "microsoft-edge", "brave-browser"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

QString AgentChrome::browserNameOf(const QString &programPath) {
    const QString path = programPath.toLower();
    if (path.contains(QLatin1String("edge")))
        return QStringLiteral("Microsoft Edge");
    if (path.contains(QLatin1String("brave")))
        return QStringLiteral("Brave");
    if (path.contains(QLatin1String("vivaldi")))
        return QStringLiteral("Vivaldi");
    if (path.contains(QLatin1String("chromium")))
        return QStringLiteral("Chromium");
    return QStringLiteral("Google Chrome");
}

std::optional<QString> AgentChrome::browserName() const {
    const QString located = program();
    if (located.isEmpty())
        return std::nullopt;
    return browserNameOf(located);
}

QString AgentChrome::profileFolder() {
    return QDir(QuillmerePaths::privateRoot())
        .filePath(QStringLiteral("browser/") + EnvConfig::agentChromeProfileName());
}

bool AgentChrome::prepareProfileFolder() {
    const QString profile = profileFolder();
    if (!platform::makePrivateFolder(profile))
        return false;
    // A folder left wider by an older run is narrowed; a link is left alone (and refused).
    platform::narrowToOwner(QFileInfo(profile).path());
    platform::narrowToOwner(profile);
    return platform::isPrivateFolder(profile);
}

namespace {

std::optional<QVariantMap> readLaunchRecord(const QString &profile) {
    QFile record(QDir(profile).filePath(QString::fromLatin1(AgentChrome::kLaunchRecord)));
    if (!record.open(QIODevice::ReadOnly))
        return std::nullopt;
    return json::decodeMap(record.read(64 * 1024));
}

} // namespace

std::optional<quint16> AgentChrome::debugPort() {
    const std::optional<Endpoint> own = endpoint();
    if (!own)
        return std::nullopt;
    return own->port;
}

QString AgentChrome::relayProgram() {
    const QString configured = qEnvironmentVariable("QUILLMERE_DEVTOOLS_RELAY").trimmed();
    const QString path =
        !configured.isEmpty()
            ? configured
            : QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kRelayProgram));
    const QFileInfo program(path);
    return program.isFile() && program.isExecutable() ? program.absoluteFilePath() : QString();
}

namespace {

std::optional<QVariantMap> readLaunchRecord() { return readLaunchRecord(AgentChrome::profileFolder()); }

// The endpoint named in the profile folder, while the recorded process holds its port.
std::optional<AgentChrome::Endpoint> endpointIn(const QString &profile);

} // namespace

std::optional<AgentChrome::Endpoint> AgentChrome::endpoint() { return endpointIn(profileFolder()); }

QCoro::Task<std::optional<AgentChrome::Endpoint>> AgentChrome::endpointSoon() {
    // The folder's name is read here, where the program's settings live; the files, the
    // process's sockets and the kernel's tables on the worker.
    auto job = [profile = profileFolder()] { return endpointIn(profile); };
    const std::optional<Endpoint> own = co_await runOnWorker(std::move(job));
    co_return own;
}

namespace {

std::optional<AgentChrome::Endpoint> endpointIn(const QString &profile) {
    // Only a folder no one else can write holds a port and a process we may believe.
    if (!platform::isPrivateFolder(profile))
        return std::nullopt;
    QFile active(QDir(profile).filePath(QString::fromLatin1(AgentChrome::kActivePortFile)));
    if (!active.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    // Its first line is the port; the second the browser's DevTools path, under the
    // relay's token.
    const uint port = active.readLine(16).trimmed().toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return std::nullopt;
    const QStringList path = QString::fromLatin1(active.readLine(256).trimmed()).split(QLatin1Char('/'));
    QString token;
    if (path.size() == 5 && path[0].isEmpty() && isToken(path[1]) && path[2] == QLatin1String("devtools"))
        token = path[1];
    else if (path.size() != 4 || !path[0].isEmpty() || path[1] != QLatin1String("devtools"))
        return std::nullopt;
    const std::optional<QVariantMap> launch = readLaunchRecord(profile);
    if (!launch || !isWholeNumber(launch->value(QStringLiteral("pid"))))
        return std::nullopt;
    const qint64 pid = launch->value(QStringLiteral("pid")).toLongLong();
    if (!platform::portHeldByOwnProcess(static_cast<quint16>(port), pid))
        return std::nullopt;
    return AgentChrome::Endpoint{static_cast<quint16>(port), token};
}

} // namespace

// ---- the website's addresses -------------------------------------------------------

bool AgentChrome::isOnWebsiteOrigin(const QString &address) { return onWebsite(address).has_value(); }

bool AgentChrome::isEditorWorkUrl(const QString &address) {
    const std::optional<QUrl> url = onWebsite(address);
    if (!url)
        return false;
    const QString path = url->path();
    if (path.startsWith(QLatin1String("/ai/")) && path.size() > 4)
        return true;
    if (path != QLatin1String("/ai") && path != QLatin1String("/ai/"))
        return false;
    const QUrlQuery query(*url);
    for (const char *key :
         {"board", "project", "resume", "fromSceneList", "new", "src", "aspect", "title", "mode", "focus"}) {
        if (query.hasQueryItem(QString::fromLatin1(key)))
            return true;
    }
    return false;
}

bool AgentChrome::isSignInWall(const QString &address) {
    const std::optional<QUrl> url = onWebsite(address);
    if (!url)
        return false;
    const QString path = url->path();
    return path != QLatin1String("/ai") && !path.startsWith(QLatin1String("/ai/"));
}

bool AgentChrome::isIdlePage(const QString &address) {
    const QString text = address.trimmed();
    if (text.isEmpty() || text == QLatin1String("about:blank") || text.startsWith(QLatin1String("chrome://newtab")) ||
        text.startsWith(QLatin1String("chrome://new-tab-page")) || text.startsWith(QLatin1String("edge://newtab")))
        return true;
    const std::optional<QUrl> url = onWebsite(text);
    if (!url || isEditorWorkUrl(text))
        return false;
    const QString path = url->path();
    return path.isEmpty() || path == QLatin1String("/") || path == QLatin1String("/ai") ||
           path == QLatin1String("/ai/") || path == QLatin1String("/product");
}

QString AgentChrome::browserIdOf(const QString &webSocketAddress) {
    const QUrl url(webSocketAddress.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return QString();
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return segments.isEmpty() ? QString() : segments.last();
}

// ---- reading the browser -----------------------------------------------------------

QCoro::Task<std::optional<QString>> AgentChrome::cdpUrl(EditorHost host) {
    auto basing = baseOf(host);
    const std::optional<QString> base = co_await std::move(basing);
    if (!base)
        co_return std::nullopt;
    try {
        auto asking = httpGet(QUrl(*base + QStringLiteral("/json/version")), kProbeTimeoutMs);
        const HttpFetchResult answer = co_await std::move(asking);
        if (answer.statusCode != 200)
            co_return std::nullopt;
        const std::optional<QVariantMap> version = json::decodeMap(answer.body);
        if (!version)
            co_return std::nullopt;
        const QString address = stringText(version->value(QStringLiteral("webSocketDebuggerUrl")));
        if (address.isEmpty())
            co_return std::nullopt;
        co_return address;
    } catch (const std::exception &) {
        // Nothing answers: the browser does not run.
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QVariantList>> AgentChrome::pages(EditorHost host) {
    auto basing = baseOf(host);
    const std::optional<QString> base = co_await std::move(basing);
    if (!base)
        co_return std::nullopt;
    try {
        auto asking = httpGet(QUrl(*base + QStringLiteral("/json/list")), kPageListTimeoutMs);
        const HttpFetchResult answer = co_await std::move(asking);
        if (answer.statusCode != 200)
            co_return std::nullopt;
        const std::optional<QVariant> targets = json::decode(answer.body);
        if (!targets || !isList(*targets))
            co_return std::nullopt;
        QVariantList found;
        for (const QVariant &target : targets->toList()) {
            if (isMap(target) && stringText(target.toMap().value(QStringLiteral("type"))) == QLatin1String("page"))
                found.append(target);
        }
        co_return found;
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

QCoro::Task<QVariantMap> AgentChrome::browserCommand(EditorHost host, QString method, QVariantMap params) {
    auto finding = cdpUrl(host);
    const std::optional<QString> address = co_await std::move(finding);
    if (!address)
        throw std::runtime_error("The editor browser disconnected");
    auto exchanging = devtoolsExchange(*address, method, params, kSocketOpenTimeoutMs, kReplyTimeoutMs);
    const QVariantMap reply = co_await std::move(exchanging);
    if (reply.contains(QStringLiteral("error"))) {
        const QString error = textForm(reply.value(QStringLiteral("error")));
        throw std::runtime_error(
            (QStringLiteral("Chrome refused ") + method + QStringLiteral(": ") + error).toStdString());
    }
    co_return readMap(reply, "result");
}

QCoro::Task<void> AgentChrome::activate(EditorHost host, QString targetId) {
    try {
        auto sending = browserCommand(host, QStringLiteral("Target.activateTarget"),
                                      QVariantMap{{QStringLiteral("targetId"), targetId}});
        co_await std::move(sending);
    } catch (const std::exception &e) {
        note(QStringLiteral("could not activate a tab: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<qint64> AgentChrome::browserPid(EditorHost host) {
    try {
        auto sending = browserCommand(host, QStringLiteral("SystemInfo.getProcessInfo"), QVariantMap());
        const QVariantMap result = co_await std::move(sending);
        for (const QVariant &entry : readList(result, "processInfo")) {
            const QVariantMap process = entry.toMap();
            if (stringText(process.value(QStringLiteral("type"))) == QLatin1String("browser"))
                co_return process.value(QStringLiteral("id")).toLongLong();
        }
    } catch (const std::exception &) {
    }
    co_return 0;
}

QCoro::Task<QVariantMap> AgentChrome::pageContexts(EditorHost host) {
    QVariantMap contexts;
    try {
        auto sending = browserCommand(host, QStringLiteral("Target.getTargets"), QVariantMap());
        const QVariantMap result = co_await std::move(sending);
        for (const QVariant &entry : readList(result, "targetInfos")) {
            const QVariantMap info = entry.toMap();
            if (stringText(info.value(QStringLiteral("type"))) != QLatin1String("page"))
                continue;
            contexts.insert(scalarText(info.value(QStringLiteral("targetId"))),
                            scalarText(info.value(QStringLiteral("browserContextId"))));
        }
    } catch (const std::exception &) {
        co_return QVariantMap();
    }
    co_return contexts;
}

QCoro::Task<QString> AgentChrome::openOutOfSight(EditorHost host, QString address) {
    auto listing = pages(host);
    const std::optional<QVariantList> before = co_await std::move(listing);
    const qsizetype count = before ? before->size() : 0;
    QVariantMap params{{QStringLiteral("url"), address},
                       {QStringLiteral("newWindow"), true},
                       {QStringLiteral("background"), true},
                       {QStringLiteral("left"), -30000},
                       {QStringLiteral("top"), -30000}};
    const QVariantMap profile = host.inProfile();
    for (auto it = profile.begin(); it != profile.end(); ++it)
        params.insert(it.key(), it.value());
    auto creating = browserCommand(host, QStringLiteral("Target.createTarget"), params);
    const QVariantMap created = co_await std::move(creating);
    const QString id = scalarText(created.value(QStringLiteral("targetId")));
    if (id.isEmpty())
        co_return QString();

    // Sink it below every other window without moving it or giving it the focus.
    auto asking = browserPid(host);
    const qint64 pid = co_await std::move(asking);
    // (Headless or without X11 there is no window to sink.)
    const bool sinkable = platform::windowStackAvailable();
    for (int attempt = 0; sinkable && pid >= 1 && attempt < kSinkAttempts; ++attempt) {
        if (platform::lowerOffscreenWindowsOf(pid) > 0)
            break;
        auto waiting = delay(kSinkAttemptMs);
        co_await std::move(waiting);
    }

    // Then on the screen, cascading with the number of pages, maximised behind the
    // person's windows.
    try {
        auto locating = browserCommand(host, QStringLiteral("Browser.getWindowForTarget"),
                                       QVariantMap{{QStringLiteral("targetId"), id}});
        const QVariantMap window = co_await std::move(locating);
        const QVariant windowId = window.value(QStringLiteral("windowId"));
        const int offset = static_cast<int>(24 + 24 * (count % 8));
        auto placing =
            browserCommand(host, QStringLiteral("Browser.setWindowBounds"),
                           QVariantMap{{QStringLiteral("windowId"), windowId},
                                       {QStringLiteral("bounds"), QVariantMap{{QStringLiteral("left"), offset},
                                                                              {QStringLiteral("top"), offset}}}});
        co_await std::move(placing);
        auto maximising =
            browserCommand(host, QStringLiteral("Browser.setWindowBounds"),
                           QVariantMap{{QStringLiteral("windowId"), windowId},
                                       {QStringLiteral("bounds"),
                                        QVariantMap{{QStringLiteral("windowState"), QStringLiteral("maximized")}}}});
        co_await std::move(maximising);
    } catch (const std::exception &e) {
        note(QStringLiteral("could not place a new window: ") + QString::fromUtf8(e.what()));
    }
    co_return id;
}

QCoro::Task<void> AgentChrome::ensureHomeWindow(EditorHost host) {
    try {
        auto listing = pages(host);
        const std::optional<QVariantList> list = co_await std::move(listing);
        if (!list)
            co_return;
        for (const QVariant &page : *list) {
            if (!isEditorWorkUrl(scalarText(page.toMap().value(QStringLiteral("url")))))
                co_return;
        }
        QUrl home = websiteBase();
        home.setPath(QStringLiteral("/ai"));
        auto opening = openOutOfSight(host, home.toString(QUrl::FullyEncoded));
        co_await std::move(opening);
    } catch (const std::exception &e) {
        note(QStringLiteral("could not open the editor home: ") + QString::fromUtf8(e.what()));
    }
}

// ---- starting ----------------------------------------------------------------------

QCoro::Task<std::shared_ptr<void>> AgentChrome::holdRequests(QString browserSocket, NetCaller caller) {
    auto holding = BrowserRequestGate::hold(std::move(browserSocket), std::move(caller));
    std::shared_ptr<void> held = co_await std::move(holding);
    co_return held;
}

QCoro::Task<bool> AgentChrome::isRunning() {
    auto asking = cdpUrl(EditorHost());
    const std::optional<QString> address = co_await std::move(asking);
    co_return address.has_value();
}

QCoro::Task<std::optional<QString>> AgentChrome::ensureRunning() {
    if (m_start) {
        const std::shared_ptr<Start> running = m_start;
        auto sharing = running->done.future();
        const std::optional<QString> shared = co_await std::move(sharing);
        co_return shared;
    }
    m_start = std::make_shared<Start>();
    const std::shared_ptr<Start> mine = m_start;
    std::optional<QString> endpoint;
    std::exception_ptr failure;
    try {
        auto starting = ensure();
        endpoint = co_await std::move(starting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (m_start == mine)
        m_start.reset();
    if (failure) {
        mine->done.completeError(failure);
        std::rethrow_exception(failure);
    }
    mine->done.complete(endpoint);
    co_return endpoint;
}

bool AgentChrome::launchedWithKeepAlive(const QString &address, const std::optional<Endpoint> &own) {
    const std::optional<QVariantMap> record = readLaunchRecord();
    if (!record)
        return false;
    const QString id = stringText(record->value(QStringLiteral("browser_id")));
    if (id.isEmpty() || id != browserIdOf(address) || !isList(record->value(QStringLiteral("flags"))))
        return false;
    // A browser on a debugging port of its own (an older version's) is relaunched through
    // the relay too.
    if (!own || own->token.isEmpty())
        return false;
    // A relay of an older version gave the browser no proxy of its own: its connections
    // cannot be held, so it is relaunched like a browser without the flags.
    if (record->value(QStringLiteral("connections_held")) != QVariant(true))
        return false;
    const QVariantList flags = record->value(QStringLiteral("flags")).toList();
    for (const QString &flag : keepRunningFlags()) {
        if (!flags.contains(QVariant(flag)))
            return false;
    }
    return true;
}

void AgentChrome::recordLaunch(const QString &address, qint64 pid) const {
    const QString path = QDir(profileFolder()).filePath(QString::fromLatin1(kLaunchRecord));
    const QVariantMap record{
        {QStringLiteral("browser_id"), browserIdOf(address)},
        // The relay started the browser with its proxy, which holds its connections.
        {QStringLiteral("connections_held"), true},
        {QStringLiteral("flags"), QVariant(QVariantList(keepRunningFlags().begin(), keepRunningFlags().end()))},
        {QStringLiteral("launched_at"), Clock::instance().now().toUTC().toString(Qt::ISODate)},
        // The process that holds the debugging port (the relay): its socket is proved
        // against it.
        {QStringLiteral("pid"), pid},
    };
    const platform::FileOutcome written = platform::writeFileDurably(path, json::encode(record));
    if (!written.ok())
        note(QStringLiteral("could not write the launch record: ") + written.reason);
}

QCoro::Task<bool> AgentChrome::everyPageIdle() {
    auto listing = pages(EditorHost());
    const std::optional<QVariantList> list = co_await std::move(listing);
    if (!list)
        co_return false;
    for (const QVariant &page : *list) {
        if (!isIdlePage(scalarText(page.toMap().value(QStringLiteral("url")))))
            co_return false;
    }
    co_return true;
}

QCoro::Task<bool> AgentChrome::closeForRelaunch() {
    try {
        auto closing = browserCommand(EditorHost(), QStringLiteral("Browser.close"), QVariantMap());
        co_await std::move(closing);
    } catch (const std::exception &) {
        // The browser may drop the connection before it answers.
    }
    for (int i = 0; i < kClosePolls; ++i) {
        auto waiting = delay(kClosePollMs);
        co_await std::move(waiting);
        auto probing = cdpUrl(EditorHost());
        const std::optional<QString> still = co_await std::move(probing);
        if (!still) {
            auto settling = delay(kAfterCloseMs);
            co_await std::move(settling);
            co_return true;
        }
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> AgentChrome::ensure() {
    auto probing = cdpUrl(EditorHost());
    const std::optional<QString> running = co_await std::move(probing);
    if (running) {
        auto looking = endpointSoon();
        const std::optional<Endpoint> own = co_await std::move(looking);
        m_keepAlive = launchedWithKeepAlive(*running, own);
        if (*m_keepAlive) {
            auto home = ensureHomeWindow(EditorHost());
            co_await std::move(home);
            co_return running;
        }
        auto checking = everyPageIdle();
        const bool idle = co_await std::move(checking);
        if (!idle)
            co_return running;
        auto closing = closeForRelaunch();
        const bool closed = co_await std::move(closing);
        if (!closed)
            co_return running;
        note(QStringLiteral("relaunching the browser with its keep-running flags"));
        m_keepAlive.reset();
    }
    auto launching = launch();
    const std::optional<QString> launched = co_await std::move(launching);
    co_return launched;
}

QCoro::Task<std::optional<QString>> AgentChrome::launch() {
    const QString browser = program();
    if (browser.isEmpty()) {
        note(QStringLiteral("no browser program on this computer"));
        co_return std::nullopt;
    }
    if (!QFileInfo(browser).isExecutable()) {
        note(QStringLiteral("could not start ") + browser);
        co_return std::nullopt;
    }
    const QString relay = relayProgram();
    if (relay.isEmpty()) {
        note(QStringLiteral("the DevTools relay is missing beside the program"));
        co_return std::nullopt;
    }
    if (!prepareProfileFolder())
        throw std::runtime_error("the agent browser's profile folder is not private to this user");
    const QDir profile(profileFolder());
    // The port of an earlier run is never read for this one.
    QFile::remove(profile.filePath(QString::fromLatin1(kActivePortFile)));
    // Fixed words and our own folder: nothing from outside reaches the arguments. The
    // browser speaks the protocol on the relay's pipe only; the relay picks a free port
    // and a token and names them in the private profile.
    QStringList arguments{QStringLiteral("--profile"),
                          profile.path(),
                          QStringLiteral("--"),
                          browser,
                          QStringLiteral("--remote-debugging-pipe"),
                          QStringLiteral("--user-data-dir=") + profile.path(),
                          QStringLiteral("--no-first-run"),
                          QStringLiteral("--no-default-browser-check")};
    // The browser's own traffic (updates of its lists and parts, field trials) would ask
    // the person on the gate's cards while a run holds it, for hosts no page named.
    arguments << QStringLiteral("--disable-background-networking") << QStringLiteral("--disable-component-update");
    arguments += keepRunningFlags();
    arguments.append(QStringLiteral("--no-startup-window"));
    // Chromium refuses to run as root inside its sandbox (containers, CI).
    if (::geteuid() == 0)
        arguments.append(QStringLiteral("--no-sandbox"));
    QProcess process;
    process.setProgram(relay);
    process.setArguments(arguments);
    process.setProcessEnvironment(platform::childEnvironment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid) || pid <= 0) {
        note(QStringLiteral("could not start ") + browser);
        co_return std::nullopt;
    }
    // The relay is named before its port is believed (the port must be its own).
    recordLaunch(QString(), pid);
    for (int i = 0; i < kStartPolls; ++i) {
        auto waiting = delay(kStartPollMs);
        co_await std::move(waiting);
        // The relay ends at once when the browser does not start.
        // (Started detached, it is the system's child: ended, it may wait unreaped.)
        if (!platform::processRuns(pid)) {
            note(QStringLiteral("the browser ended as it started: ") + browser);
            co_return std::nullopt;
        }
        auto probing = cdpUrl(EditorHost());
        const std::optional<QString> address = co_await std::move(probing);
        if (!address)
            continue;
        recordLaunch(*address, pid);
        m_keepAlive = true;
        auto home = ensureHomeWindow(EditorHost());
        co_await std::move(home);
        co_return address;
    }
    co_return std::nullopt;
}

} // namespace qm
