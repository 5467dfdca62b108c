#include "single_instance_guard.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/host/local_peers.h"
#include "platform/paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::platform {

namespace {

const QByteArray kRaiseRequest = QByteArrayLiteral("raise\n");
const QByteArray kRaisedReply = QByteArrayLiteral("raised\n");
const QByteArray kNoWindowReply = QByteArrayLiteral("no-window\n");
const QByteArray kNotReadyReply = QByteArrayLiteral("not-ready\n");
const QByteArray kUnknownReply = QByteArrayLiteral("unknown\n");
// Every answer is one short line.
constexpr qsizetype kMaxReplyBytes = 64;
const QByteArray kLinkPrefix = QByteArrayLiteral("link ");

// A client that connects and says nothing is dropped after this long.
constexpr qint64 kIdleClientMs = 2000;
// Unix socket paths hold at most 107 bytes.
constexpr qsizetype kMaxSocketPathBytes = 100;

QString safePart(const QString &text) {
    QString out = text;
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    out.replace(unsafe, QStringLiteral("_"));
    return out;
}

// "Local\X" and "Global\X" are session and machine namespaces of the name; the
// lock is always per user and per session here, so only X is kept.
QString baseName(const QString &guardName) {
    QString name = guardName;
    const qsizetype slash = name.indexOf(QLatin1Char('\\'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    name = safePart(name);
    return name.isEmpty() ? QStringLiteral("guard") : name;
}

QString sessionPart() {
    const QString session = qEnvironmentVariable("XDG_SESSION_ID");
    if (!session.isEmpty())
        return QStringLiteral("s") + safePart(session);
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (!wayland.isEmpty())
        return QStringLiteral("w") + safePart(wayland);
    const QString display = qEnvironmentVariable("DISPLAY");
    if (!display.isEmpty())
        return QStringLiteral("d") + safePart(display);
    return QStringLiteral("nosession");
}

// The session's runtime folder when it is private to this user (as the login manager
// makes it), else a folder of this user's own in the temporary folder.
QString guardFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(QDir::cleanPath(runtime)))
        return QDir::cleanPath(runtime);
    return QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/quillmere-u%1").arg(::geteuid());
}

// The folder of a guard file: used only when it is a private folder of this user; made
// 0700 when missing. A folder someone else made first, or one others may enter or
// write, is never used.
bool readyFolder(const QString &path) {
    const QString folder = QFileInfo(path).path();
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0)
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    return isPrivateFolder(folder);
}

bool peerIsThisUser(qintptr descriptor) {
    const std::optional<uid_t> peer = unixPeerUid(static_cast<int>(descriptor));
    return peer && *peer == ::geteuid();
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString &guardName, QObject *parent)
    : QObject(parent), m_names(namesFor(guardName)) {}

SingleInstanceGuard::~SingleInstanceGuard() { release(); }

SingleInstanceNames SingleInstanceGuard::namesFor(const QString &guardName) {
    const QString stem = QStringLiteral("%1-u%2-%3").arg(baseName(guardName)).arg(::getuid()).arg(sessionPart());
    const QString folder = guardFolder();
    SingleInstanceNames names;
    names.lockPath = folder + QLatin1Char('/') + stem + QStringLiteral(".lock");
    names.serverName = folder + QLatin1Char('/') + stem + QStringLiteral(".raise");
    if (names.serverName.toUtf8().size() > kMaxSocketPathBytes) {
        // A deep runtime folder: a short, still per-user and per-session name.
        const QByteArray digest = QCryptographicHash::hash(stem.toUtf8(), QCryptographicHash::Sha256).toHex().left(20);
        const QString shortName = QStringLiteral("qm-%1.raise").arg(QString::fromLatin1(digest));
        names.serverName = folder + QLatin1Char('/') + shortName;
        if (names.serverName.toUtf8().size() > kMaxSocketPathBytes)
            names.serverName =
                QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/quillmere-u%1/").arg(::geteuid()) + shortName;
    }
    return names;
}

SingleInstanceGuard::Acquire SingleInstanceGuard::acquire() {
    if (m_lockFd >= 0)
        return Acquire::First;
    if (!readyFolder(m_names.lockPath))
        return Acquire::Unavailable;
    const QByteArray path = QFile::encodeName(m_names.lockPath);
    // Never through a link: a link planted at the name would have the pid written into
    // whatever it points to.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Acquire::Unavailable;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return Acquire::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Acquire::AlreadyRunning : Acquire::Unavailable;
    }
    // The process id is only a note for people looking at the file; the lock itself
    // is what counts.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0) {
        const ssize_t written = ::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0);
        Q_UNUSED(written);
    }
    m_lockFd = fd;
    return Acquire::First;
}

bool SingleInstanceGuard::listen(RaiseHandler handler, LinkHandler links) {
    if (m_lockFd < 0)
        return false;
    m_handler = std::move(handler);
    m_linkHandler = std::move(links);
    if (m_server && m_server->isListening())
        return true;
    if (!readyFolder(m_names.serverName))
        return false;
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock means any socket file left at this name belongs to a copy
    // that is gone.
    QLocalServer::removeServer(m_names.serverName);
    if (!m_server->listen(m_names.serverName)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceGuard::onNewConnection);
    return true;
}

bool SingleInstanceGuard::isListening() const { return m_server && m_server->isListening(); }

void SingleInstanceGuard::onNewConnection() {
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            continue;
        // Only this user's own processes may ask.
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void SingleInstanceGuard::serve(QLocalSocket *socket) {
    auto *idle = new Timer(socket);
    connect(idle, &Timer::timeout, socket, [socket] { socket->abort(); });
    idle->start(kIdleClientMs);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    struct Request {
        QByteArray pending; // what came after the last whole line
        QStringList links;
        bool answered = false;
    };
    auto request = std::make_shared<Request>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, idle, request] {
        if (socket->state() != QLocalSocket::ConnectedState || request->answered)
            return;
        auto answer = [socket, idle, request](const QByteArray &reply) {
            request->answered = true;
            idle->stop();
            socket->write(reply);
            socket->disconnectFromServer();
        };
        request->pending.append(socket->readAll());
        for (;;) {
            const qsizetype newline = request->pending.indexOf('\n');
            if (newline < 0) {
                // A line that can be neither a link nor the raise, or an endless one, is cut off.
                const QByteArray &part = request->pending;
                const bool mayBeLink = part.startsWith(kLinkPrefix) ? part.size() <= kLinkPrefix.size() + kMaxLinkBytes
                                                                    : kLinkPrefix.startsWith(part);
                if (!mayBeLink && !kRaiseRequest.startsWith(part))
                    socket->abort();
                return;
            }
            const QByteArray line = request->pending.left(newline + 1);
            request->pending.remove(0, newline + 1);
            if (line.startsWith(kLinkPrefix) && line.size() <= kLinkPrefix.size() + kMaxLinkBytes + 1 &&
                request->links.size() < kMaxLinks) {
                request->links.append(QUrl::fromPercentEncoding(line.mid(kLinkPrefix.size()).chopped(1)));
                continue;
            }
            if (line != kRaiseRequest) {
                answer(kUnknownReply);
                return;
            }
            // Without a link handler the links are dropped, as they always were.
            if (!request->links.isEmpty() && m_linkHandler && !m_linkHandler(request->links)) {
                answer(kNotReadyReply);
                return;
            }
            const bool raised = m_handler && m_handler();
            answer(raised ? kRaisedReply : kNoWindowReply);
            return;
        }
    });
}

void SingleInstanceGuard::release() {
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_lockFd >= 0) {
        ::flock(m_lockFd, LOCK_UN);
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

namespace {

enum class TryReply { Nothing, NotReady, NoWindow, Raised };

// One try: connect, hand over the links, ask, read the one-line answer.
QCoro::Task<TryReply> tryRaiseOnce(QString serverName, qint64 timeoutMs, QByteArray request) {
    struct State {
        Completer<void> done;
        QByteArray reply;
        bool trusted = false; // the peer is a process of this user
    };
    auto state = std::make_shared<State>();
    auto *socket = new QLocalSocket;
    auto *timeout = new Timer(socket);
    // Completion is queued so that the try ends outside the socket's own signal.
    auto finish = [state, socket] {
        QMetaObject::invokeMethod(
            socket, [state] { state->done.complete(); }, Qt::QueuedConnection);
    };
    QObject::connect(timeout, &Timer::timeout, socket, finish);
    QObject::connect(socket, &QLocalSocket::connected, socket, [state, socket, finish, request] {
        // Whatever listens at the name must be a process of this user.
        if (!peerIsThisUser(socket->socketDescriptor())) {
            finish();
            return;
        }
        state->trusted = true;
        socket->write(request);
        socket->flush();
    });
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [state, socket, finish] {
        if (!state->trusted)
            return;
        state->reply.append(socket->readAll());
        // A reply is one short line; whoever answers with more is not the program.
        if (state->reply.contains('\n') || state->reply.size() > kMaxReplyBytes)
            finish();
    });
    auto ended = [state, socket, finish] {
        if (state->trusted && socket->isOpen())
            state->reply.append(socket->readAll());
        finish();
    };
    QObject::connect(socket, &QLocalSocket::disconnected, socket, ended);
    QObject::connect(socket, &QLocalSocket::errorOccurred, socket, ended);
    timeout->start(std::max<qint64>(1, timeoutMs));
    socket->connectToServer(serverName);

    co_await state->done;

    timeout->stop();
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();
    if (!state->trusted)
        co_return TryReply::Nothing;
    if (state->reply.startsWith(kRaisedReply))
        co_return TryReply::Raised;
    if (state->reply.startsWith(kNoWindowReply))
        co_return TryReply::NoWindow;
    if (state->reply.startsWith(kNotReadyReply))
        co_return TryReply::NotReady;
    co_return TryReply::Nothing;
}

} // namespace

QCoro::Task<SingleInstanceGuard::RaiseOutcome> SingleInstanceGuard::requestRaise(QStringList links) const {
    RaiseOutcome outcome;
    QByteArray linkLines;
    for (const QString &link : std::as_const(links).first(std::min<qsizetype>(links.size(), kMaxLinks))) {
        const QByteArray encoded = QUrl::toPercentEncoding(link);
        if (encoded.size() <= kMaxLinkBytes)
            linkLines += kLinkPrefix + encoded + '\n';
    }
    outcome.linksTaken = linkLines.isEmpty();
    const QString serverName = m_names.serverName;
    Clock &clock = Clock::instance();
    const qint64 started = clock.elapsedMs();
    while (outcome.tries < kRaiseTries) {
        const qint64 left = kRaiseBudgetMs - (clock.elapsedMs() - started);
        if (left <= 0)
            break;
        ++outcome.tries;
        const QByteArray request = (outcome.linksTaken ? QByteArray() : linkLines) + kRaiseRequest;
        const TryReply reply = co_await tryRaiseOnce(serverName, std::min(kRaiseTryTimeoutMs, left), request);
        if (reply == TryReply::Raised || reply == TryReply::NoWindow)
            outcome.linksTaken = true;
        if (reply == TryReply::Raised) {
            outcome.raised = true;
            co_return outcome;
        }
        co_await delay(kRaiseRetryMs);
    }
    co_return outcome;
}

} // namespace qm::platform
