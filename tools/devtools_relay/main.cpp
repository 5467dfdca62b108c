// quillmere_devtools_relay: starts the agent's browser with its DevTools protocol on a
// pipe, and offers that protocol to this account alone.
//
//   quillmere_devtools_relay --profile <folder> -- <browser> <arguments...>
//
// The browser is started as the relay's child with "--remote-debugging-pipe" (its file
// descriptors 3 and 4, NUL-separated JSON messages): it listens on no socket. The relay
// listens on a random loopback port and answers only requests whose path starts with a
// random token; the token reaches no command line and no environment, only the file
// "DevToolsActivePort" in the profile folder, which must be private to this user (0700):
// its first line is the port, its second the browser's path
// "/<token>/devtools/browser/<id>". Requests that carry an Origin (a web page) or name
// another host are refused.
//
// Under the token the relay answers as the browser's own endpoint does: GET /json/version,
// /json/list (and /json), /json/new?<address> (GET or PUT), /json/activate/<id>,
// /json/close/<id>, and WebSockets at /devtools/browser/<id> and /devtools/page/<target
// id>. Every connection has its own command ids; a page socket is a session attached to
// its page for as long as it is open, and the sessions a connection attached are
// detached when it closes.
//
// The browser reaches the network through the relay: it is started with the relay's SOCKS5
// proxy (a random loopback port, loopback addresses included; connections of other
// accounts are dropped) and with WebRTC kept off UDP that does not go through the proxy. Nothing holds a connection while no program asks; a
// browser connection that sends "Relay.holdConnections" is told of every new connection
// ("Relay.connectionPaused": connectionId, host, port) and answers each with
// "Relay.continueConnection" or "Relay.failConnection"; until then the connection waits
// and the host hears nothing. When no connection holds any more ("Relay.releaseConnections",
// or the last holder closed), the waiting connections are refused. This is how a page's
// WebSockets and WebRTC's TCP relays, which the browser's request interception does not
// see, are held too.
//
// The relay ends when the browser ends (removing its file), and the browser is asked to
// end when the relay does.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtEndian>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr qsizetype kMaxHead = 16 * 1024;
constexpr int kHeadTimeoutMs = 5'000;
constexpr int kFirstAnswerMs = 30'000;
constexpr int kTokenBytes = 32;
constexpr const char *kActivePortFile = "DevToolsActivePort";
// The proxy: a connection's SOCKS greeting and request within this time; how long a
// host may take to accept; how much of a tunnel's bytes wait in the relay per side.
constexpr int kProxyHeadTimeoutMs = 10'000;
constexpr int kUpstreamTimeoutMs = 30'000;
constexpr qint64 kTunnelBuffer = 1024 * 1024;

volatile sig_atomic_t g_browserPid = 0;

void forwardTermination(int) {
    if (g_browserPid > 0)
        ::kill(static_cast<pid_t>(g_browserPid), SIGTERM);
}

// A folder of this user that no one else may enter, not a link.
bool isPrivateFolder(const QString &path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

QString randomToken() {
    QByteArray bytes(kTokenBytes, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toHex());
}

// Equal texts, compared in a time that does not depend on where they differ.
bool sameSecret(const QByteArray &a, const QByteArray &b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Whether the loopback connection from peerPort to ownPort was opened by a process of
// this user: its socket's owner in the kernel's table of TCP sockets.
bool openedByThisUser(quint16 peerPort, quint16 ownPort) {
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            if (fields.size() < 8)
                continue;
            bool ok = false;
            const quint16 local = fields[1].mid(fields[1].lastIndexOf(':') + 1).toUShort(&ok, 16);
            const quint16 remote = fields[2].mid(fields[2].lastIndexOf(':') + 1).toUShort(nullptr, 16);
            if (!ok || local != peerPort || remote != ownPort)
                continue;
            return fields[7].toUInt(&ok) == ::geteuid() && ok;
        }
    }
    return false;
}

// Moves fd to a number of at least 10 (no close-on-exec); -1 on failure.
int lifted(int fd) { return ::fcntl(fd, F_DUPFD, 10); }

struct Request {
    QByteArray method;
    QByteArray target;
    QHash<QByteArray, QByteArray> headers; // lower-case names
};

std::optional<Request> parseHead(const QByteArray &head) {
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    if (first.size() != 3 || !first[2].startsWith("HTTP/1."))
        return std::nullopt;
    Request request{first[0], first[1], {}};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return request;
}

class Relay : public QObject {
public:
    Relay(QString profile, QStringList command) : m_profile(std::move(profile)), m_command(std::move(command)) {}

    bool start() {
        if (!listenProxy())
            return false;
        if (!startBrowser())
            return false;
        m_firstAnswer.setSingleShot(true);
        connect(&m_firstAnswer, &QTimer::timeout, this, [this] {
            std::fprintf(stderr, "quillmere_devtools_relay: the browser did not answer on its pipe\n");
            forwardTermination(0);
            finish(1);
        });
        m_firstAnswer.start(kFirstAnswerMs);
        command(QStringLiteral("Browser.getVersion"), {}, [this](const QJsonObject &reply) {
            m_firstAnswer.stop();
            if (!reply.contains(QLatin1String("result")) || !listen()) {
                forwardTermination(0);
                finish(1);
            }
        });
        return true;
    }

private:
    struct Pending {
        QPointer<QWebSocket> client;
        QJsonValue clientId;
        std::function<void(const QJsonObject &)> internal;
    };
    struct Client {
        bool page = false;
        QString targetId;
        QString session;        // a page socket's session, once attached
        QList<QString> waiting; // a page socket's messages before that
        // A browser-level connection that holds the browser's requests ("Fetch.enable"
        // without a session): the interception is the browser's own, shared by every
        // connection, so it is lifted when its last holder goes.
        bool intercepting = false;
        // A browser-level connection that holds the browser's connections through the
        // proxy ("Relay.holdConnections").
        bool holdingConnections = false;
    };
    // A connection of the browser to the proxy, its host named.
    struct Tunnel {
        QPointer<QTcpSocket> browser;
        QString host;
        quint16 port = 0;
    };

    // ---- the browser ---------------------------------------------------------------
    bool startBrowser() {
        int toBrowser[2];
        int fromBrowser[2];
        if (::pipe2(toBrowser, O_CLOEXEC) != 0 || ::pipe2(fromBrowser, O_CLOEXEC) != 0)
            return false;
        // Every connection of the browser through the proxy, loopback too; WebRTC sends
        // no UDP (its only way around a TCP proxy).
        QStringList command = m_command;
        command.insert(1, QStringLiteral("--proxy-server=socks5://127.0.0.1:%1").arg(m_proxy.serverPort()));
        command.insert(2, QStringLiteral("--proxy-bypass-list=<-loopback>"));
        command.insert(3, QStringLiteral("--force-webrtc-ip-handling-policy=disable_non_proxied_udp"));
        command.insert(4, QStringLiteral("--webrtc-ip-handling-policy=disable_non_proxied_udp"));
        std::vector<QByteArray> words;
        for (const QString &word : command)
            words.push_back(QFile::encodeName(word));
        std::vector<char *> argv;
        for (QByteArray &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            // The browser is asked to end when the relay ends, however it ends.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit(1);
            const int in = lifted(toBrowser[0]);
            const int out = lifted(fromBrowser[1]);
            if (in < 0 || out < 0 || ::dup2(in, 3) != 3 || ::dup2(out, 4) != 4)
                ::_exit(127);
            ::close(in);
            ::close(out);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(toBrowser[0]);
        ::close(fromBrowser[1]);
        m_toBrowser = toBrowser[1];
        m_fromBrowser = fromBrowser[0];
        m_browser = pid;
        g_browserPid = pid;
        ::fcntl(m_fromBrowser, F_SETFL, ::fcntl(m_fromBrowser, F_GETFL) | O_NONBLOCK);
        m_reading = new QSocketNotifier(m_fromBrowser, QSocketNotifier::Read, this);
        connect(m_reading, &QSocketNotifier::activated, this, [this] { readBrowser(); });
        return true;
    }

    void readBrowser() {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(m_fromBrowser, buffer, sizeof buffer);
            if (got > 0) {
                m_incoming.append(buffer, got);
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            // The browser closed its end: it has ended or is ending.
            m_reading->setEnabled(false);
            int status = 0;
            ::waitpid(m_browser, &status, 0);
            finish(0);
            return;
        }
        qsizetype start = 0;
        for (qsizetype end = m_incoming.indexOf('\0'); end >= 0; end = m_incoming.indexOf('\0', start)) {
            fromBrowser(m_incoming.mid(start, end - start));
            start = end + 1;
        }
        m_incoming.remove(0, start);
    }

    void toBrowser(const QJsonObject &message) {
        QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
        bytes.append('\0');
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t put = ::write(m_toBrowser, bytes.constData() + written, bytes.size() - written);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return; // the browser is gone; its end is noticed on the other pipe
            written += put;
        }
    }

    void command(const QString &method, const QJsonObject &params, std::function<void(const QJsonObject &)> done) {
        const qint64 id = m_nextId++;
        m_pending.insert(id, Pending{{}, {}, std::move(done)});
        toBrowser(QJsonObject{
            {QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}});
    }

    void fromBrowser(const QByteArray &text) {
        const QJsonObject message = QJsonDocument::fromJson(text).object();
        if (message.isEmpty())
            return;
        if (message.contains(QLatin1String("id"))) {
            const auto found = m_pending.find(message.value(QLatin1String("id")).toInteger());
            if (found == m_pending.end())
                return;
            const Pending pending = found.value();
            m_pending.erase(found);
            if (pending.internal) {
                pending.internal(message);
                return;
            }
            if (!pending.client || !m_clients.contains(pending.client.data()))
                return;
            QJsonObject reply = message;
            reply.insert(QStringLiteral("id"), pending.clientId);
            const Client &client = m_clients[pending.client.data()];
            if (client.page) {
                reply.remove(QStringLiteral("sessionId"));
            } else {
                // A session this connection attached is its own.
                const QString session =
                    reply.value(QLatin1String("result")).toObject().value(QLatin1String("sessionId")).toString();
                if (!session.isEmpty())
                    m_sessionOwner.insert(session, pending.client.data());
            }
            send(pending.client.data(), reply);
            return;
        }
        routeEvent(message);
    }

    void routeEvent(QJsonObject event) {
        const QString method = event.value(QLatin1String("method")).toString();
        const QJsonObject params = event.value(QLatin1String("params")).toObject();
        const QString session = event.value(QLatin1String("sessionId")).toString();
        QWebSocket *owner = session.isEmpty() ? nullptr : m_sessionOwner.value(session);
        // The relay's own attaching of page sockets is no news to anyone else.
        if (session.isEmpty() && method == QLatin1String("Target.attachedToTarget") &&
            m_attaching.contains(
                params.value(QLatin1String("targetInfo")).toObject().value(QLatin1String("targetId")).toString()))
            return;
        if (session.isEmpty() && method == QLatin1String("Target.detachedFromTarget") &&
            m_pageSessions.contains(params.value(QLatin1String("sessionId")).toString())) {
            forgetSession(params.value(QLatin1String("sessionId")).toString());
            return;
        }
        if (method == QLatin1String("Target.attachedToTarget") && owner && !m_clients[owner].page)
            m_sessionOwner.insert(params.value(QLatin1String("sessionId")).toString(), owner);
        if (method == QLatin1String("Target.detachedFromTarget"))
            forgetSession(params.value(QLatin1String("sessionId")).toString());
        if (method == QLatin1String("Target.targetDestroyed"))
            closePagesOf(params.value(QLatin1String("targetId")).toString());
        if (session.isEmpty() && method == QLatin1String("Fetch.requestPaused"))
            m_paused.insert(params.value(QLatin1String("requestId")).toString());
        if (owner) {
            if (m_clients[owner].page)
                event.remove(QStringLiteral("sessionId"));
            send(owner, event);
            return;
        }
        // Events of the browser itself, and of sessions no connection claims, go to every
        // browser-level connection.
        for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
            if (!it.value().page)
                send(it.key(), event);
        }
    }

    void forgetSession(const QString &session) {
        m_pageSessions.remove(session);
        QWebSocket *owner = m_sessionOwner.take(session);
        if (owner && m_clients.contains(owner) && m_clients[owner].page && m_clients[owner].session == session)
            owner->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("The page was detached"));
    }

    void closePagesOf(const QString &targetId) {
        for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
            if (it.value().page && it.value().targetId == targetId)
                it.key()->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("The page was closed"));
        }
    }

    // ---- the endpoint --------------------------------------------------------------
    bool listen() {
        m_token = randomToken();
        m_browserId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            return false;
        m_port = m_server.serverPort();
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                accept(socket);
        });
        connect(&m_sockets, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *socket = m_sockets.nextPendingConnection())
                opened(socket);
        });
        // Written only now that the browser answers: a reader of the file finds it ready.
        QSaveFile file(activePortPath());
        if (!file.open(QIODevice::WriteOnly))
            return false;
        m_portFileText = QByteArray::number(m_port) + '\n' + browserPath().toLatin1() + '\n';
        file.write(m_portFileText);
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return file.commit();
    }

    QString activePortPath() const { return QDir(m_profile).filePath(QString::fromLatin1(kActivePortFile)); }
    QString browserPath() const {
        return QLatin1Char('/') + m_token + QStringLiteral("/devtools/browser/") + m_browserId;
    }
    QString socketBase() const { return QStringLiteral("ws://127.0.0.1:%1/").arg(m_port) + m_token; }

    void accept(QTcpSocket *socket) {
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, deadline] { readHead(socket, deadline); });
        deadline->start(kHeadTimeoutMs);
        if (socket->bytesAvailable() > 0)
            readHead(socket, deadline);
    }

    void readHead(QTcpSocket *socket, QTimer *deadline) {
        // Peeked, not read: a WebSocket handshake is handed on whole.
        const QByteArray seen = socket->peek(kMaxHead + 4);
        const qsizetype end = seen.indexOf("\r\n\r\n");
        if (end < 0) {
            if (seen.size() > kMaxHead) {
                disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
                deadline->stop();
                answer(socket, 431, "text/plain", "Request header too large");
            }
            return;
        }
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        deadline->stop();
        const std::optional<Request> request = parseHead(seen.left(end));
        if (!request) {
            answer(socket, 400, "text/plain", "Bad request");
            return;
        }
        // Only this account's programs know the token; web pages send an Origin.
        const QByteArray prefix = '/' + m_token.toLatin1() + '/';
        const QByteArray host = request->headers.value("host");
        const bool ownHost =
            host == "127.0.0.1:" + QByteArray::number(m_port) || host == "localhost:" + QByteArray::number(m_port);
        if (!sameSecret(request->target.left(prefix.size()), prefix) || request->headers.contains("origin") ||
            !ownHost) {
            answer(socket, 403, "text/plain", "Forbidden");
            return;
        }
        const QByteArray rest = request->target.mid(prefix.size() - 1);
        if (request->headers.value("upgrade").toLower() == "websocket") {
            if (!socketTarget(rest)) {
                answer(socket, 404, "text/plain", "No such target");
                return;
            }
            // The WebSocket takes the connection over, and with it its end.
            disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            m_sockets.handleConnection(socket);
            return;
        }
        socket->read(end + 4);
        serveJson(socket, request->method, rest);
    }

    // What a WebSocket path names: {page?, target id}; none for anything else.
    std::optional<std::pair<bool, QString>> socketTarget(const QByteArray &path) const {
        const QString text = QString::fromLatin1(path);
        if (text == QStringLiteral("/devtools/browser/") + m_browserId)
            return std::pair{false, QString()};
        const QString pagePrefix = QStringLiteral("/devtools/page/");
        if (text.startsWith(pagePrefix) && text.size() > pagePrefix.size() &&
            !text.mid(pagePrefix.size()).contains('/'))
            return std::pair{true, text.mid(pagePrefix.size())};
        return std::nullopt;
    }

    void answer(QTcpSocket *socket, int status, const char *type, const QByteArray &body) {
        static const QHash<int, QByteArray> reasons{{200, "OK"},
                                                    {400, "Bad Request"},
                                                    {403, "Forbidden"},
                                                    {404, "Not Found"},
                                                    {405, "Method Not Allowed"},
                                                    {431, "Request Header Fields Too Large"},
                                                    {500, "Internal Server Error"}};
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasons.value(status, "Error") +
                          "\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                          "\r\nConnection: close\r\n\r\n";
        socket->write(head + body);
        socket->disconnectFromHost();
    }

    void answerJson(QPointer<QTcpSocket> socket, const QJsonValue &value) {
        if (!socket)
            return;
        const QByteArray body =
            value.isArray() ? QJsonDocument(value.toArray()).toJson() : QJsonDocument(value.toObject()).toJson();
        answer(socket, 200, "application/json; charset=UTF-8", body);
    }

    QJsonObject listEntry(const QJsonObject &info) const {
        const QString id = info.value(QLatin1String("targetId")).toString();
        QJsonObject entry{
            {QStringLiteral("description"), QString()},
            {QStringLiteral("id"), id},
            {QStringLiteral("title"), info.value(QLatin1String("title"))},
            {QStringLiteral("type"), info.value(QLatin1String("type"))},
            {QStringLiteral("url"), info.value(QLatin1String("url"))},
            {QStringLiteral("webSocketDebuggerUrl"), socketBase() + QStringLiteral("/devtools/page/") + id}};
        if (info.contains(QLatin1String("openerId")))
            entry.insert(QStringLiteral("openerId"), info.value(QLatin1String("openerId")));
        return entry;
    }

    void listTargets(std::function<void(const QJsonArray &)> done) {
        command(QStringLiteral("Target.getTargets"), {}, [this, done = std::move(done)](const QJsonObject &reply) {
            QJsonArray list;
            for (const QJsonValue &info :
                 reply.value(QLatin1String("result")).toObject().value(QLatin1String("targetInfos")).toArray()) {
                const QString type = info.toObject().value(QLatin1String("type")).toString();
                if (type != QLatin1String("browser") && type != QLatin1String("tab"))
                    list.append(listEntry(info.toObject()));
            }
            done(list);
        });
    }

    void serveJson(QTcpSocket *raw, const QByteArray &method, const QByteArray &target) {
        QPointer<QTcpSocket> socket(raw);
        const QUrl url(QStringLiteral("http://relay") + QString::fromLatin1(target));
        const QString path = url.path();
        if (method != "GET" && method != "PUT") {
            answer(raw, 405, "text/plain", "Only GET and PUT are served");
            return;
        }
        const auto refused = [this, socket](const QJsonObject &reply) {
            if (!reply.contains(QLatin1String("error")))
                return false;
            if (socket) {
                const QByteArray why =
                    reply.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString().toUtf8();
                answer(socket, 404, "text/plain", why);
            }
            return true;
        };
        if (path == QLatin1String("/json/version")) {
            command(QStringLiteral("Browser.getVersion"), {}, [this, socket, refused](const QJsonObject &reply) {
                if (refused(reply))
                    return;
                const QJsonObject v = reply.value(QLatin1String("result")).toObject();
                answerJson(socket,
                           QJsonObject{{QStringLiteral("Browser"), v.value(QLatin1String("product"))},
                                       {QStringLiteral("Protocol-Version"), v.value(QLatin1String("protocolVersion"))},
                                       {QStringLiteral("User-Agent"), v.value(QLatin1String("userAgent"))},
                                       {QStringLiteral("V8-Version"), v.value(QLatin1String("jsVersion"))},
                                       {QStringLiteral("WebKit-Version"), v.value(QLatin1String("revision"))},
                                       {QStringLiteral("webSocketDebuggerUrl"),
                                        QStringLiteral("ws://127.0.0.1:%1").arg(m_port) + browserPath()}});
            });
            return;
        }
        if (path == QLatin1String("/json/list") || path == QLatin1String("/json")) {
            listTargets([this, socket](const QJsonArray &list) { answerJson(socket, list); });
            return;
        }
        if (path == QLatin1String("/json/new")) {
            QString address = url.query(QUrl::FullyDecoded);
            if (address.isEmpty())
                address = QStringLiteral("about:blank");
            command(QStringLiteral("Target.createTarget"), QJsonObject{{QStringLiteral("url"), address}},
                    [this, socket, refused, address](const QJsonObject &reply) {
                        if (refused(reply))
                            return;
                        const QString id =
                            reply.value(QLatin1String("result")).toObject().value(QLatin1String("targetId")).toString();
                        listTargets([this, socket, id, address](const QJsonArray &list) {
                            for (const QJsonValue &entry : list) {
                                if (entry.toObject().value(QLatin1String("id")).toString() == id) {
                                    answerJson(socket, entry);
                                    return;
                                }
                            }
                            answerJson(socket, listEntry(QJsonObject{{QStringLiteral("targetId"), id},
                                                                     {QStringLiteral("type"), QStringLiteral("page")},
                                                                     {QStringLiteral("url"), address},
                                                                     {QStringLiteral("title"), address}}));
                        });
                    });
            return;
        }
        for (const auto &[prefix, methodName, done] :
             {std::tuple{QStringLiteral("/json/activate/"), QStringLiteral("Target.activateTarget"),
                         QByteArray("Target activated")},
              std::tuple{QStringLiteral("/json/close/"), QStringLiteral("Target.closeTarget"),
                         QByteArray("Target is closing")}}) {
            if (!path.startsWith(prefix))
                continue;
            const QString id = path.mid(prefix.size());
            command(methodName, QJsonObject{{QStringLiteral("targetId"), id}},
                    [this, socket, id, done = done](const QJsonObject &reply) {
                        if (!socket)
                            return;
                        if (reply.contains(QLatin1String("error")))
                            answer(socket, 404, "text/plain", "No such target id: " + id.toUtf8());
                        else
                            answer(socket, 200, "text/plain", done);
                    });
            return;
        }
        answer(raw, 404, "text/plain", "Unknown path");
    }

    // ---- WebSocket connections -----------------------------------------------------
    void opened(QWebSocket *socket) {
        const QString full = socket->requestUrl().path();
        const std::optional<std::pair<bool, QString>> what = socketTarget(full.mid(m_token.size() + 1).toLatin1());
        if (!what) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            socket->deleteLater();
            return;
        }
        Client client;
        client.page = what->first;
        client.targetId = what->second;
        m_clients.insert(socket, client);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString &text) { fromClient(socket, text); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { closed(socket); });
        if (!client.page)
            return;
        QPointer<QWebSocket> alive(socket);
        m_attaching.insert(client.targetId);
        command(QStringLiteral("Target.attachToTarget"),
                QJsonObject{{QStringLiteral("targetId"), client.targetId}, {QStringLiteral("flatten"), true}},
                [this, alive, targetId = client.targetId](const QJsonObject &reply) {
                    m_attaching.remove(targetId);
                    const QString session =
                        reply.value(QLatin1String("result")).toObject().value(QLatin1String("sessionId")).toString();
                    if (!session.isEmpty())
                        m_pageSessions.insert(session);
                    if (!alive || !m_clients.contains(alive.data())) {
                        if (!session.isEmpty())
                            command(QStringLiteral("Target.detachFromTarget"),
                                    QJsonObject{{QStringLiteral("sessionId"), session}}, [](const QJsonObject &) {});
                        return;
                    }
                    if (session.isEmpty()) {
                        alive->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("No such target"));
                        return;
                    }
                    Client &client = m_clients[alive.data()];
                    client.session = session;
                    m_sessionOwner.insert(session, alive.data());
                    const QList<QString> waiting = std::exchange(client.waiting, {});
                    for (const QString &text : waiting)
                        fromClient(alive.data(), text);
                });
    }

    void fromClient(QWebSocket *socket, const QString &text) {
        Client &client = m_clients[socket];
        if (client.page && client.session.isEmpty()) {
            client.waiting.append(text);
            return;
        }
        QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        const QJsonValue clientId = message.value(QLatin1String("id"));
        if (!clientId.isDouble() || !message.value(QLatin1String("method")).isString()) {
            send(socket,
                 QJsonObject{{QStringLiteral("id"), clientId.isDouble() ? clientId : QJsonValue(0)},
                             {QStringLiteral("error"),
                              QJsonObject{{QStringLiteral("code"), -32600},
                                          {QStringLiteral("message"),
                                           QStringLiteral("Message must have integer 'id' and string 'method'")}}}});
            return;
        }
        const QString method = message.value(QLatin1String("method")).toString();
        if (method.startsWith(QLatin1String("Relay."))) {
            relayCommand(socket, clientId, method, message.value(QLatin1String("params")).toObject());
            return;
        }
        const qint64 id = m_nextId++;
        m_pending.insert(id, Pending{socket, clientId, {}});
        message.insert(QStringLiteral("id"), id);
        if (client.page)
            message.insert(QStringLiteral("sessionId"), client.session);
        else if (!message.contains(QLatin1String("sessionId"))) {
            const QString method = message.value(QLatin1String("method")).toString();
            if (method == QLatin1String("Fetch.enable"))
                client.intercepting = true;
            else if (method == QLatin1String("Fetch.disable"))
                client.intercepting = false;
            else if (method.startsWith(QLatin1String("Fetch.")))
                m_paused.remove(
                    message.value(QLatin1String("params")).toObject().value(QLatin1String("requestId")).toString());
        }
        toBrowser(message);
    }

    void send(QWebSocket *socket, const QJsonObject &message) {
        socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }

    void closed(QWebSocket *socket) {
        for (auto it = m_sessionOwner.begin(); it != m_sessionOwner.end();) {
            if (it.value() != socket) {
                ++it;
                continue;
            }
            command(QStringLiteral("Target.detachFromTarget"), QJsonObject{{QStringLiteral("sessionId"), it.key()}},
                    [](const QJsonObject &) {});
            it = m_sessionOwner.erase(it);
        }
        const bool intercepted = m_clients.value(socket).intercepting;
        const bool heldConnections = m_clients.value(socket).holdingConnections;
        m_clients.remove(socket);
        if (heldConnections)
            connectionsReleased();
        socket->deleteLater();
        // A program that held the browser's requests and went (ended, crashed) must not
        // leave every page of the browser waiting for an answer that never comes, nor
        // let go what it had not decided on: those requests are refused, then the
        // interception is lifted.
        if (intercepted && std::none_of(m_clients.cbegin(), m_clients.cend(),
                                        [](const Client &other) { return other.intercepting; })) {
            for (const QString &requestId : std::exchange(m_paused, {}))
                command(QStringLiteral("Fetch.failRequest"),
                        QJsonObject{{QStringLiteral("requestId"), requestId},
                                    {QStringLiteral("errorReason"), QStringLiteral("BlockedByClient")}},
                        [](const QJsonObject &) {});
            command(QStringLiteral("Fetch.disable"), QJsonObject{}, [](const QJsonObject &) {});
        }
    }

    // ---- the relay's own commands --------------------------------------------------
    void relayCommand(QWebSocket *socket, const QJsonValue &clientId, const QString &method,
                      const QJsonObject &params) {
        Client &client = m_clients[socket];
        const QString tunnel = params.value(QLatin1String("connectionId")).toString();
        const auto reply = [&](const QJsonObject &result) {
            send(socket, QJsonObject{{QStringLiteral("id"), clientId}, {QStringLiteral("result"), result}});
        };
        if (client.page) {
            refuseCommand(socket, clientId, QStringLiteral("Not a page's command"));
        } else if (method == QLatin1String("Relay.holdConnections")) {
            client.holdingConnections = true;
            reply(QJsonObject{{QStringLiteral("proxyPort"), int(m_proxy.serverPort())}});
        } else if (method == QLatin1String("Relay.releaseConnections")) {
            client.holdingConnections = false;
            connectionsReleased();
            reply({});
        } else if (method == QLatin1String("Relay.continueConnection") ||
                   method == QLatin1String("Relay.failConnection")) {
            const bool go = method == QLatin1String("Relay.continueConnection");
            // The first answer decides; a later one finds nothing.
            if (const std::optional<Tunnel> waiting = takeWaiting(tunnel)) {
                if (go)
                    connectUpstream(*waiting);
                else
                    refuseTunnel(waiting->browser, 0x02);
            }
            reply({});
        } else {
            refuseCommand(socket, clientId, QStringLiteral("Unknown relay command"));
        }
    }

    void refuseCommand(QWebSocket *socket, const QJsonValue &clientId, const QString &why) {
        send(socket, QJsonObject{{QStringLiteral("id"), clientId},
                                 {QStringLiteral("error"),
                                  QJsonObject{{QStringLiteral("code"), -32601}, {QStringLiteral("message"), why}}}});
    }

    bool connectionsHeld() const {
        return std::any_of(m_clients.cbegin(), m_clients.cend(),
                           [](const Client &client) { return client.holdingConnections; });
    }

    // Nothing holds the connections any more: those still waiting are refused, never
    // sent on (their holder had not decided them).
    void connectionsReleased() {
        if (connectionsHeld())
            return;
        const QHash<QString, Tunnel> waiting = std::exchange(m_waiting, {});
        for (const Tunnel &tunnel : waiting)
            refuseTunnel(tunnel.browser, 0x02);
    }

    std::optional<Tunnel> takeWaiting(const QString &id) {
        const auto found = m_waiting.find(id);
        if (found == m_waiting.end())
            return std::nullopt;
        const Tunnel tunnel = found.value();
        m_waiting.erase(found);
        if (!tunnel.browser)
            return std::nullopt;
        return tunnel;
    }

    // ---- the browser's proxy (SOCKS5, RFC 1928: no authentication, CONNECT only) ---
    bool listenProxy() {
        if (!m_proxy.listen(QHostAddress::LocalHost, 0))
            return false;
        connect(&m_proxy, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_proxy.nextPendingConnection())
                acceptTunnel(socket);
        });
        return true;
    }

    void acceptTunnel(QTcpSocket *socket) {
        // The browser's proxy serves this account alone, as the endpoint does.
        if (!openedByThisUser(socket->peerPort(), socket->localPort())) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        socket->setReadBufferSize(kTunnelBuffer);
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        deadline->setObjectName(QStringLiteral("head"));
        connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readSocks(socket); });
        deadline->start(kProxyHeadTimeoutMs);
    }

    // The greeting, then the request; both are short and read whole.
    void readSocks(QTcpSocket *socket) {
        const QByteArray seen = socket->peek(600);
        const auto byte = [&seen](qsizetype at) { return static_cast<unsigned char>(seen.at(at)); };
        if (!socket->property("greeted").toBool()) {
            if (seen.size() < 2)
                return;
            if (byte(0) != 0x05) {
                socket->abort();
                return;
            }
            const qsizetype length = 2 + byte(1);
            if (seen.size() < length)
                return;
            const QByteArray methods = seen.mid(2, byte(1));
            socket->read(length);
            if (!methods.contains('\0')) {
                socket->write(QByteArray("\x05\xff", 2));
                socket->disconnectFromHost();
                return;
            }
            socket->setProperty("greeted", true);
            socket->write(QByteArray("\x05\x00", 2));
            if (socket->bytesAvailable() > 0)
                readSocks(socket);
            return;
        }
        if (seen.size() < 5)
            return;
        if (byte(0) != 0x05 || byte(2) != 0x00) {
            socket->abort();
            return;
        }
        qsizetype length = 0;
        QString host;
        switch (byte(3)) {
        case 0x01:
            length = 4 + 4 + 2;
            if (seen.size() >= length)
                host = QHostAddress(qFromBigEndian<quint32>(seen.constData() + 4)).toString();
            break;
        case 0x03:
            length = 4 + 1 + byte(4) + 2;
            if (seen.size() >= length)
                host = QString::fromLatin1(seen.mid(5, byte(4)));
            break;
        case 0x04:
            length = 4 + 16 + 2;
            if (seen.size() >= length)
                host = QHostAddress(reinterpret_cast<const quint8 *>(seen.constData() + 4)).toString();
            break;
        default:
            refuseTunnel(socket, 0x08);
            return;
        }
        if (seen.size() < length)
            return;
        const quint16 port = qFromBigEndian<quint16>(seen.constData() + length - 2);
        socket->read(length);
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        if (QTimer *deadline = socket->findChild<QTimer *>(QStringLiteral("head")))
            deadline->stop();
        // Only a connection to a host: no binding, no UDP.
        if (byte(1) != 0x01 || host.isEmpty() || port == 0) {
            refuseTunnel(socket, 0x07);
            return;
        }
        const Tunnel tunnel{socket, host, port};
        if (!connectionsHeld()) {
            connectUpstream(tunnel);
            return;
        }
        const QString id = QString::number(m_nextTunnel++);
        m_waiting.insert(id, tunnel);
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { m_waiting.remove(id); });
        const QJsonObject event{{QStringLiteral("method"), QStringLiteral("Relay.connectionPaused")},
                                {QStringLiteral("params"), QJsonObject{{QStringLiteral("connectionId"), id},
                                                                       {QStringLiteral("host"), host},
                                                                       {QStringLiteral("port"), int(port)}}}};
        for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
            if (it.value().holdingConnections)
                send(it.key(), event);
        }
    }

    // A SOCKS reply that refuses (2: not allowed, 4: unreachable, 5: refused, 7: command,
    // 8: address type), then the end.
    static void refuseTunnel(QTcpSocket *socket, char code) {
        if (!socket)
            return;
        socket->write(QByteArray("\x05", 1) + code + QByteArray("\x00\x01\x00\x00\x00\x00\x00\x00", 8));
        socket->disconnectFromHost();
    }

    void connectUpstream(const Tunnel &tunnel) {
        QPointer<QTcpSocket> browser = tunnel.browser;
        if (!browser)
            return;
        auto *upstream = new QTcpSocket(browser);
        upstream->setReadBufferSize(kTunnelBuffer);
        auto *deadline = new QTimer(upstream);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, upstream, [browser, upstream] {
            upstream->abort();
            refuseTunnel(browser, 0x04);
        });
        connect(upstream, &QTcpSocket::errorOccurred, browser, [browser, upstream](QAbstractSocket::SocketError) {
            if (upstream->property("open").toBool())
                return;
            refuseTunnel(browser, 0x05);
        });
        connect(upstream, &QTcpSocket::connected, browser, [this, browser, upstream, deadline] {
            deadline->stop();
            upstream->setProperty("open", true);
            browser->write(QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
            splice(browser, upstream);
        });
        deadline->start(kUpstreamTimeoutMs);
        upstream->connectToHost(tunnel.host, tunnel.port);
    }

    // Bytes both ways; a side reads only while the other has room, and the end of one
    // ends the other once what it had is written.
    void splice(QTcpSocket *a, QTcpSocket *b) {
        const auto pump = [](QTcpSocket *from, QTcpSocket *to) {
            while (from->bytesAvailable() > 0 && to->bytesToWrite() < kTunnelBuffer)
                to->write(from->read(64 * 1024));
        };
        for (auto [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
            connect(from, &QTcpSocket::readyRead, to, [from, to, pump] { pump(from, to); });
            connect(to, &QTcpSocket::bytesWritten, from, [from, to, pump] { pump(from, to); });
            connect(from, &QTcpSocket::disconnected, to, [from, to] {
                to->write(from->readAll());
                to->disconnectFromHost();
            });
        }
        pump(a, b);
        pump(b, a);
    }

    void finish(int code) {
        // The file is removed only while it is still this relay's.
        QFile file(activePortPath());
        if (!m_portFileText.isEmpty() && file.open(QIODevice::ReadOnly) && file.readAll() == m_portFileText) {
            file.close();
            file.remove();
        }
        QCoreApplication::exit(code);
    }

    QString m_profile;
    QStringList m_command;
    int m_toBrowser = -1;
    int m_fromBrowser = -1;
    pid_t m_browser = 0;
    QSocketNotifier *m_reading = nullptr;
    QByteArray m_incoming;
    qint64 m_nextId = 1;
    QHash<qint64, Pending> m_pending;
    QHash<QWebSocket *, Client> m_clients;
    QHash<QString, QWebSocket *> m_sessionOwner;
    QSet<QString> m_attaching;    // targets a page socket is being attached to
    QSet<QString> m_pageSessions; // sessions of page sockets, open or detaching
    QSet<QString> m_paused;       // the browser's own requests held and not answered yet
    QTimer m_firstAnswer;
    QTcpServer m_server;
    QTcpServer m_proxy;
    QHash<QString, Tunnel> m_waiting; // the browser's connections waiting on a holder's word
    qint64 m_nextTunnel = 1;
    QWebSocketServer m_sockets{QStringLiteral("quillmere-devtools-relay"), QWebSocketServer::NonSecureMode};
    QString m_token;
    QString m_browserId;
    quint16 m_port = 0;
    QByteArray m_portFileText;
};

} // namespace

int main(int argc, char **argv) {
    // Every file the relay writes is its owner's alone.
    ::umask(077);
    QCoreApplication app(argc, argv);
    const QStringList words = QCoreApplication::arguments();
    const qsizetype split = words.indexOf(QStringLiteral("--"));
    if (words.size() < 5 || words.at(1) != QLatin1String("--profile") || split != 3 || split + 1 >= words.size()) {
        std::fprintf(stderr, "usage: quillmere_devtools_relay --profile <folder> -- <browser> <arguments...>\n");
        return 2;
    }
    const QString profile = words.at(2);
    if (!isPrivateFolder(profile)) {
        std::fprintf(stderr, "quillmere_devtools_relay: the profile folder is not private to this user\n");
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = forwardTermination;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    Relay relay(profile, words.mid(split + 1));
    if (!relay.start()) {
        std::fprintf(stderr, "quillmere_devtools_relay: could not start the browser\n");
        return 1;
    }
    return app.exec();
}
