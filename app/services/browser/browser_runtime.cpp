#include "services/browser/browser_runtime.h"

#include "core/api_client.h"
#include "core/network_reply.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "platform/secret_environment.h"
#include "services/local/quillmere_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkRequest>
#include <QProcess>

namespace qm {

namespace {

bool isLoopbackHost(const QString &host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

BrowserRuntime &BrowserRuntime::instance() { return StaticService<BrowserRuntime>::instance(); }

// The start under way; later callers wait for its answer.
struct BrowserRuntime::Start {
    Completer<bool> done;
};

QUrl BrowserRuntime::baseUrl() {
    const QString configured = qEnvironmentVariable("BROWSER_WORKER_URL").trimmed();
    QString base = configured.isEmpty() ? QStringLiteral("http://127.0.0.1:%1").arg(kDefaultPort) : configured;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base);
}

BrowserRuntime::Peer BrowserRuntime::peerNow() {
    const QUrl base = baseUrl();
    if (!base.isValid() || base.host().isEmpty())
        return Peer::nobody;
    // An address off this computer is the person's own setting; no local account can
    // take it.
    if (!isLoopbackHost(base.host()))
        return Peer::own;
    const int port = base.port(base.scheme() == QLatin1String("https") ? 443 : 80);
    switch (platform::portOwner(static_cast<quint16>(port))) {
    case platform::PortOwner::nobody:
        return Peer::nobody;
    case platform::PortOwner::thisUser:
        return Peer::own;
    case platform::PortOwner::otherUser:
        return Peer::foreign;
    }
    return Peer::nobody;
}

QCoro::Task<BrowserRuntime::Peer> BrowserRuntime::peerSoon() {
    auto job = [] { return peerNow(); };
    const Peer peer = co_await runOnWorker(std::move(job));
    instance().m_knownPeer = peer;
    co_return peer;
}

std::optional<BrowserRuntime::Peer> BrowserRuntime::knownPeer() {
    BrowserRuntime &runtime = instance();
    if (!runtime.m_knownPeer && !runtime.m_looking) {
        runtime.m_looking = true;
        spawn([]() -> QCoro::Task<void> {
            auto looking = peerSoon();
            co_await std::move(looking);
            instance().m_looking = false;
        }());
    }
    return runtime.m_knownPeer;
}

QString BrowserRuntime::foreignPortText() {
    const QUrl base = baseUrl();
    return QStringLiteral("Another account on this computer holds the browser helper's port (%1), so nothing was "
                          "sent to it and no browser was driven. Tell the person; it has to be freed first.")
        .arg(base.port(kDefaultPort));
}

QString BrowserRuntime::locateWorker() {
    const QString configured = qEnvironmentVariable("QUILLMERE_BROWSER_WORKER").trimmed();
    if (!configured.isEmpty() && QFileInfo(configured).isFile())
        return QFileInfo(configured).absoluteFilePath();
    const QDir here(QCoreApplication::applicationDirPath());
    const QString name = QString::fromLatin1(kProgramName);
    for (const QString &candidate : {here.filePath(QStringLiteral("data/browser_worker/") + name),
                                     here.filePath(QStringLiteral("browser_worker/") + name), here.filePath(name)}) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

QString BrowserRuntime::serverBase() {
    QString base = qEnvironmentVariable("QUILLMERE_SERVER_BASE_URL").trimmed();
    if (base.isEmpty())
        base = ServerAddresses::baseUrl(ServerAddresses::Server::Main);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QProcessEnvironment BrowserRuntime::workerEnvironment(const QString &idToken) {
    QProcessEnvironment env = platform::childEnvironment();
    env.insert(QStringLiteral("BROWSER_WORKER_PORT"), QString::number(baseUrl().port(kDefaultPort)));
    env.insert(QStringLiteral("BROWSER_WORKER_BASE_URL"), serverBase() + QString::fromLatin1(kModelPath));
    // The two secrets the worker needs, handed to it on purpose.
    env.insert(QStringLiteral("BROWSER_WORKER_API_KEY"), idToken);
    env.insert(QStringLiteral("BROWSER_WORKER_AUTH"), QuillmerePaths::browserWorkerAuthToken());
    env.insert(QStringLiteral("BROWSER_WORKER_LOG"), QuillmerePaths::browserWorkerLog());
    return env;
}

QCoro::Task<bool> BrowserRuntime::healthy() {
    // Health carries nothing secret, but an answer from a port someone else holds is not
    // this user's worker.
    auto looking = peerSoon();
    const Peer peer = co_await std::move(looking);
    if (peer != Peer::own)
        co_return false;
    QUrl url = baseUrl();
    url.setPath(url.path() + QStringLiteral("/health"));
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    net::ReplyWait wait(net::manager().get(request));
    auto waiting = wait.wait(kHealthTimeoutMs);
    const net::WaitEnd end = co_await std::move(waiting);
    QNetworkReply *reply = wait.reply();
    if (end != net::WaitEnd::Finished || !reply ||
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return false;
    const std::optional<QVariantMap> body = json::decodeMap(reply->readAll());
    const QVariant flag = body ? body->value(QStringLiteral("browser_use")) : QVariant();
    co_return flag.typeId() == QMetaType::Bool &&flag.toBool();
}

QCoro::Task<bool> BrowserRuntime::ensureRunning() {
    if (m_start) {
        const std::shared_ptr<Start> running = m_start;
        auto sharing = running->done.future();
        const bool shared = co_await std::move(sharing);
        co_return shared;
    }
    m_start = std::make_shared<Start>();
    const std::shared_ptr<Start> mine = m_start;
    bool up = false;
    try {
        auto starting = ensure();
        up = co_await std::move(starting);
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[browser-worker] start failed: ") + QString::fromUtf8(e.what()));
    }
    if (m_start == mine)
        m_start.reset();
    mine->done.complete(up);
    co_return up;
}

QCoro::Task<bool> BrowserRuntime::ensure() {
    auto probing = healthy();
    const bool already = co_await std::move(probing);
    if (already)
        co_return true;
    // A port held by something else (another account, or a program of ours that is not
    // the worker) is not taken over.
    auto looking = peerSoon();
    const Peer peer = co_await std::move(looking);
    if (peer != Peer::nobody) {
        log::debug(QStringLiteral("[browser-worker] the worker's port is held but does not answer as the worker"));
        co_return false;
    }
    const QString program = locateWorker();
    if (program.isEmpty())
        co_return false;
    auto &auth = platform::Platform::instance().auth();
    if (!auth.currentUser())
        co_return false;
    auto tokening = auth.idToken(false);
    const QString idToken = co_await std::move(tokening);
    if (idToken.isEmpty())
        co_return false;

    QProcess process;
    process.setProgram(program);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    process.setProcessEnvironment(workerEnvironment(idToken));
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        log::debug(QStringLiteral("[browser-worker] could not start ") + program);
        co_return false;
    }
    for (int probe = 0; probe < kStartProbes; ++probe) {
        auto pause = delay(kProbeEveryMs);
        co_await std::move(pause);
        auto asking = healthy();
        const bool up = co_await std::move(asking);
        if (up)
            co_return true;
    }
    co_return false;
}

} // namespace qm
