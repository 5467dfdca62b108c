#include "services/browser/agent_chrome.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/host/local_peers.h"
#include "platform/paths.h"
#include "utils/http_fetch.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace qm {

AgentChrome &AgentChrome::instance() { return StaticService<AgentChrome>::instance(); }

// The start under way; later callers wait for its answer.
struct AgentChrome::Start {
    Completer<std::optional<QString>> done;
};

QString AgentChrome::program() const {
    if (!m_program.isEmpty())
        return m_program;
    const QString configured = qEnvironmentVariable("QUILLMERE_AGENT_CHROME").trimmed();
    if (!configured.isEmpty())
        return configured;
    for (const char *name : {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

QString AgentChrome::profileFolder() {
    return QDir(platform::homeDir()).filePath(QStringLiteral(".quillmere/") + EnvConfig::agentChromeProfileName());
}

bool AgentChrome::prepareProfileFolder() {
    const QString profile = profileFolder();
    if (!platform::makePrivateFolder(profile))
        return false;
    // A folder left wider by an older run is narrowed; a link is left alone (and refused).
    platform::narrowToOwner(profile);
    return platform::isPrivateFolder(profile);
}

std::optional<quint16> AgentChrome::debugPort() {
    const QString profile = profileFolder();
    // Only a folder no one else can write holds a port and a process we may believe.
    if (!platform::isPrivateFolder(profile))
        return std::nullopt;
    QFile active(QDir(profile).filePath(QString::fromLatin1(kActivePortFile)));
    if (!active.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    // Its first line is the port; the second the browser's DevTools path.
    const uint port = active.readLine(16).trimmed().toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return std::nullopt;
    QFile record(QDir(profile).filePath(QString::fromLatin1(kLaunchRecord)));
    if (!record.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<QVariantMap> launch = json::decodeMap(record.read(4096));
    if (!launch || !isWholeNumber(launch->value(QStringLiteral("pid"))))
        return std::nullopt;
    const qint64 pid = launch->value(QStringLiteral("pid")).toLongLong();
    if (!platform::portHeldByOwnProcess(static_cast<quint16>(port), pid))
        return std::nullopt;
    return static_cast<quint16>(port);
}

QCoro::Task<std::optional<QByteArray>> AgentChrome::devtools(QString path) {
    const std::optional<quint16> port = debugPort();
    if (!port)
        co_return std::nullopt;
    // Only the loopback address is ever asked: the endpoint is this computer's own.
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(*port) + path);
    try {
        auto asking = httpGet(url, kProbeTimeoutMs);
        const HttpFetchResult answer = co_await std::move(asking);
        if (answer.statusCode == 200)
            co_return answer.body;
    } catch (const HttpFetchError &) {
        // Nothing answers: the browser does not run.
    }
    co_return std::nullopt;
}

QCoro::Task<bool> AgentChrome::isRunning() {
    auto asking = devtools(QStringLiteral("/json/version"));
    const std::optional<QByteArray> answer = co_await std::move(asking);
    co_return answer.has_value();
}

QCoro::Task<void> AgentChrome::activateWindow() {
    auto listing = devtools(QStringLiteral("/json/list"));
    const std::optional<QByteArray> list = co_await std::move(listing);
    if (!list)
        co_return;
    const std::optional<QVariant> targets = json::decode(*list);
    if (!targets)
        co_return;
    for (const QVariant &target : targets->toList()) {
        const QVariantMap page = target.toMap();
        const QString id = readString(page, "id");
        if (readString(page, "type") != QLatin1String("page") || id.isEmpty())
            continue;
        auto activating =
            devtools(QStringLiteral("/json/activate/") + QString::fromLatin1(QUrl::toPercentEncoding(id)));
        co_await std::move(activating);
        co_return;
    }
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
    try {
        auto starting = start();
        endpoint = co_await std::move(starting);
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("agent-chrome"), QString::fromUtf8(e.what()));
    }
    if (m_start == mine)
        m_start.reset();
    mine->done.complete(endpoint);
    co_return endpoint;
}

namespace {

QString endpointOf(quint16 port) { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

} // namespace

QCoro::Task<std::optional<QString>> AgentChrome::start() {
    auto probing = isRunning();
    const bool running = co_await std::move(probing);
    if (running) {
        auto activating = activateWindow();
        co_await std::move(activating);
        if (const std::optional<quint16> port = debugPort())
            co_return endpointOf(*port);
    }
    const QString browser = program();
    if (browser.isEmpty()) {
        log::debug(QStringLiteral("agent-chrome"), QStringLiteral("no browser program on this computer"));
        co_return std::nullopt;
    }
    if (!prepareProfileFolder()) {
        log::debug(QStringLiteral("agent-chrome"), QStringLiteral("the profile folder is not private to this user"));
        co_return std::nullopt;
    }
    const QDir profile(profileFolder());
    // The port of an earlier run is never read for this one.
    QFile::remove(profile.filePath(QString::fromLatin1(kActivePortFile)));
    // The arguments are fixed words and our own folder: nothing from outside reaches them.
    // Port 0: the browser takes a free port of its own and names it in its profile.
    const QStringList arguments{QStringLiteral("--user-data-dir=") + profile.path(),
                                QStringLiteral("--remote-debugging-port=0"),
                                QStringLiteral("--remote-debugging-address=127.0.0.1"),
                                QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check")};
    qint64 pid = 0;
    if (!QProcess::startDetached(browser, arguments, QString(), &pid) || pid <= 0) {
        log::debug(QStringLiteral("agent-chrome"), QStringLiteral("could not start ") + browser);
        co_return std::nullopt;
    }
    const QString recordPath = profile.filePath(QString::fromLatin1(kLaunchRecord));
    QFile record(recordPath);
    if (!platform::makePrivateFile(recordPath) || !record.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        record.write(json::encode(QVariantMap{
            {QStringLiteral("pid"), pid},
            {QStringLiteral("launched_at"), Clock::instance().now().toUTC().toString(Qt::ISODateWithMs)}})) < 0) {
        log::debug(QStringLiteral("agent-chrome"), QStringLiteral("could not record the browser's launch"));
        co_return std::nullopt;
    }
    record.close();
    for (int i = 0; i < kStartPolls; ++i) {
        auto waiting = delay(kStartPollMs);
        co_await std::move(waiting);
        auto checking = isRunning();
        const bool up = co_await std::move(checking);
        const std::optional<quint16> port = debugPort();
        if (up && port)
            co_return endpointOf(*port);
    }
    co_return std::nullopt;
}

QCoro::Task<QVariantMap> AgentChrome::ensureEditorTab(QString, QString, std::optional<BrowserHandoff>, QString, bool) {
    co_return QVariantMap{{QString::fromUtf8("ok"), false}};
}

QCoro::Task<QString> AgentChrome::avatarNameOf(QString) { co_return QString(); }

QCoro::Task<void> AgentChrome::bringToFront(QString, QString) { co_return; }

QString editorWindowIdentity(const QString &kind, const QString &documentId, const QString &accountId) {
    const QString id = documentId.trimmed();
    if (id.isEmpty())
        return QString();
    return accountId + QLatin1String(":doc:") + kind + QLatin1Char(':') + id;
}

QCoro::Task<QString> editorAvatarName(QVariantMap avatar) {
    const QString given = readString(avatar, "avatar_name").trimmed();
    if (!given.isEmpty())
        co_return given;
    const QString avatarId = readString(avatar, "avatar_id").trimmed();
    auto lookup = AgentChrome::instance().avatarNameOf(avatarId);
    const QString name = co_await std::move(lookup);
    co_return name;
}

} // namespace qm
