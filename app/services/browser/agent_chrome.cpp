#include "services/browser/agent_chrome.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/paths.h"
#include "utils/http_fetch.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace qm {

AgentChrome &AgentChrome::instance() { return StaticService<AgentChrome>::instance(); }

// The start under way; later callers wait for its answer.
struct AgentChrome::Start {
    Completer<std::optional<QString>> done;
};

int AgentChrome::debugPort() const { return m_debugPort > 0 ? m_debugPort : EnvConfig::agentChromeDebugPort(); }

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

QCoro::Task<std::optional<QByteArray>> AgentChrome::devtools(QString path) {
    // Only the loopback address is ever asked: the endpoint is this computer's own.
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(debugPort()) + path);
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

QCoro::Task<std::optional<QString>> AgentChrome::start() {
    const QString endpoint = QStringLiteral("http://127.0.0.1:%1").arg(debugPort());
    auto probing = isRunning();
    const bool running = co_await std::move(probing);
    if (running) {
        auto activating = activateWindow();
        co_await std::move(activating);
        co_return endpoint;
    }
    const QString browser = program();
    if (browser.isEmpty()) {
        log::debug(QStringLiteral("agent-chrome"), QStringLiteral("no browser program on this computer"));
        co_return std::nullopt;
    }
    const QString profile = profileFolder();
    QDir().mkpath(profile);
    // The arguments are fixed words and our own folder: nothing from outside reaches them.
    const QStringList arguments{QStringLiteral("--user-data-dir=") + profile,
                                QStringLiteral("--remote-debugging-port=%1").arg(debugPort()),
                                QStringLiteral("--remote-debugging-address=127.0.0.1"),
                                QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check")};
    if (!QProcess::startDetached(browser, arguments)) {
        log::debug(QStringLiteral("agent-chrome"), QStringLiteral("could not start ") + browser);
        co_return std::nullopt;
    }
    for (int i = 0; i < kStartPolls; ++i) {
        auto waiting = delay(kStartPollMs);
        co_await std::move(waiting);
        auto checking = isRunning();
        const bool up = co_await std::move(checking);
        if (up)
            co_return endpoint;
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
