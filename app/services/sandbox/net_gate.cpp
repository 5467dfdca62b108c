#include "services/sandbox/net_gate.h"

#include "foundation/async.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QUrl>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

// The longest socket path a Unix socket takes (sun_path less its end).
constexpr qsizetype kSocketPathLimit = 100;

QByteArray answer(const QByteArray &status, const QByteArray &text) {
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(text.size()) +
           "\r\nConnection: close\r\n\r\n" + text;
}

bool privateFolder(const QString &folder) {
    struct stat info {};
    return ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 0077) == 0;
}

// The folder a private folder of the gates is made in.
QString baseFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && privateFolder(runtime) && runtime.size() < kSocketPathLimit - 40)
        return runtime;
    return QStringLiteral("/tmp");
}

// "host:port" (or "[v6]:port") of a CONNECT line.
std::optional<NetTarget> authorityTarget(const QByteArray &authority) {
    QString host;
    QByteArray port;
    if (authority.startsWith('[')) {
        const qsizetype end = authority.indexOf("]:");
        if (end < 0)
            return std::nullopt;
        host = QString::fromLatin1(authority.mid(1, end - 1));
        port = authority.mid(end + 2);
    } else {
        const qsizetype colon = authority.lastIndexOf(':');
        if (colon <= 0 || authority.indexOf(':') != colon)
            return std::nullopt;
        host = QString::fromLatin1(authority.left(colon));
        port = authority.mid(colon + 1);
    }
    bool ok = false;
    const uint number = port.toUInt(&ok);
    NetTarget target{NetGate::normalHost(host), quint16(number)};
    if (!ok || number == 0 || number > 65535 || target.host.isEmpty())
        return std::nullopt;
    return target;
}

bool isProxyField(const QByteArray &name) {
    const QByteArray lower = name.trimmed().toLower();
    return lower == "proxy-connection" || lower == "proxy-authorization" || lower == "connection" ||
           lower == "keep-alive";
}

} // namespace

// One client of the gate: its request head, the decision, then the bytes both ways.
class NetGate::Connection : public QObject {
public:
    Connection(NetGate *gate, QLocalSocket *client) : QObject(gate), m_gate(gate), m_client(client) {
        client->setParent(this);
        client->setReadBufferSize(kPendingLimit);
        connect(client, &QLocalSocket::readyRead, this, &Connection::clientReadable);
        connect(client, &QLocalSocket::bytesWritten, this, &Connection::upstreamReadable);
        connect(client, &QLocalSocket::disconnected, this, &Connection::clientGone);
        ++gate->m_open;
    }
    ~Connection() override { --m_gate->m_open; }

    void refuse(const QByteArray &status, const QByteArray &text) {
        m_state = State::closing;
        m_client->write(answer(status, text));
        m_client->disconnectFromServer();
        if (m_client->state() == QLocalSocket::UnconnectedState)
            deleteLater();
    }

    static QCoro::Task<void> decideThenGo(QPointer<Connection> self, Decide decide, NetTarget target) {
        bool allowed = false;
        try {
            auto deciding = decide(target);
            allowed = co_await std::move(deciding);
        } catch (...) {
            allowed = false;
        }
        if (self)
            self->decided(allowed);
    }

private:
    enum class State { head, deciding, connecting, passing, closing };

    void clientReadable() {
        if (m_state == State::head) {
            m_head += m_client->read(kHeadLimit + 1 - m_head.size());
            const qsizetype end = m_head.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_head.size() > kHeadLimit)
                    refuse("431 Request Header Fields Too Large", "The request head is too long.\n");
                return;
            }
            m_early = m_head.mid(end + 4);
            m_head.truncate(end + 4);
            QByteArray status;
            const std::optional<GateRequest> request = parseHead(m_head, &status);
            if (!request) {
                refuse(status, "Quillmere's network gate serves CONNECT and plain http:// requests.\n");
                return;
            }
            m_request = *request;
            m_state = State::deciding;
            spawn(decideThenGo(QPointer<Connection>(this), m_gate->m_decide, m_request.target));
            return;
        }
        pass(m_client, m_upstream);
    }

    void upstreamReadable() {
        if (m_state == State::passing)
            pass(m_upstream, m_client);
    }

    void clientReadableAgain() {
        if (m_state == State::passing)
            pass(m_client, m_upstream);
    }

    // Moves what from has to to, as long as to's queue is short.
    void pass(QIODevice *from, QIODevice *to) {
        if (m_state != State::passing || !from || !to)
            return;
        while (from->bytesAvailable() > 0 && to->bytesToWrite() < kPendingLimit) {
            const QByteArray chunk = from->read(64 * 1024);
            if (chunk.isEmpty())
                break;
            to->write(chunk);
        }
    }

    void decided(bool allowed) {
        if (m_state != State::deciding)
            return;
        if (!allowed) {
            QStringList &refused = m_gate->m_refused;
            if (!refused.contains(m_request.target.host) && refused.size() < kRefusedLimit)
                refused << m_request.target.host;
            refuse("403 Forbidden", "Quillmere's network gate did not allow " + m_request.target.host.toUtf8() + ".\n");
            return;
        }
        m_state = State::connecting;
        m_upstream = new QTcpSocket(this);
        m_upstream->setReadBufferSize(kPendingLimit);
        connect(m_upstream, &QTcpSocket::connected, this, &Connection::upstreamUp);
        connect(m_upstream, &QTcpSocket::readyRead, this, &Connection::upstreamReadable);
        connect(m_upstream, &QTcpSocket::bytesWritten, this, &Connection::clientReadableAgain);
        connect(m_upstream, &QTcpSocket::disconnected, this, &Connection::upstreamGone);
        connect(m_upstream, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            if (m_state == State::connecting)
                refuse("502 Bad Gateway", "Could not connect to " + m_request.target.host.toUtf8() + ".\n");
            else
                upstreamGone();
        });
        m_upstream->connectToHost(m_request.target.host, m_request.target.port);
    }

    void upstreamUp() {
        if (m_state != State::connecting)
            return;
        m_state = State::passing;
        if (m_request.tunnel)
            m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        else
            m_upstream->write(m_request.forwardHead);
        if (!m_early.isEmpty())
            m_upstream->write(std::exchange(m_early, QByteArray()));
        pass(m_client, m_upstream);
        pass(m_upstream, m_client);
    }

    void clientGone() {
        m_state = State::closing;
        if (m_upstream)
            m_upstream->abort();
        deleteLater();
    }

    void upstreamGone() {
        if (m_state == State::closing)
            return;
        if (m_upstream)
            m_client->write(m_upstream->readAll());
        m_state = State::closing;
        m_client->disconnectFromServer();
        if (m_client->state() == QLocalSocket::UnconnectedState)
            deleteLater();
    }

    NetGate *m_gate;
    QLocalSocket *m_client;
    QTcpSocket *m_upstream = nullptr;
    State m_state = State::head;
    QByteArray m_head;
    QByteArray m_early;
    GateRequest m_request;
};

NetGate::NetGate(Decide decide, QObject *parent) : QObject(parent), m_decide(std::move(decide)) {}

NetGate::~NetGate() {
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    // The connections (every child left) go before the gate: each counts itself out.
    const QObjectList connections = children();
    qDeleteAll(connections);
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

bool NetGate::open() {
    if (m_server)
        return true;
    const QString folder = runtimeFolder();
    if (folder.isEmpty())
        return false;
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name =
        QDir(folder).filePath(QStringLiteral("gate-") + QString::number(QRandomGenerator::system()->generate64(), 36) +
                              QStringLiteral(".sock"));
    if (!server->listen(name)) {
        delete server;
        return false;
    }
    m_server = server;
    m_path = server->fullServerName();
    m_insidePort = quint16(20000 + QRandomGenerator::system()->bounded(40000));
    connect(server, &QLocalServer::newConnection, this, &NetGate::onConnection);
    return true;
}

void NetGate::onConnection() {
    while (QLocalSocket *client = m_server->nextPendingConnection()) {
        auto *connection = new Connection(this, client);
        if (m_open > kConnectionLimit)
            connection->refuse("503 Service Unavailable", "Too many connections through the network gate.\n");
    }
}

QString NetGate::runtimeFolder() {
    static QString folder;
    if (!folder.isEmpty() && privateFolder(folder))
        return folder;
    QByteArray pattern = QFile::encodeName(QDir(baseFolder()).filePath(QStringLiteral("quillmere-gate-XXXXXX")));
    if (!::mkdtemp(pattern.data()))
        return {};
    ::chmod(pattern.constData(), 0700);
    folder = QFile::decodeName(pattern);
    return folder;
}

QString NetGate::normalHost(const QString &host) {
    QString out = host.trimmed().toLower();
    if (out.startsWith(u'[') && out.endsWith(u']'))
        out = out.mid(1, out.size() - 2);
    while (out.endsWith(u'.'))
        out.chop(1);
    if (out.isEmpty() || out.size() > 253)
        return {};
    for (const QChar c : std::as_const(out)) {
        const bool fine =
            (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u'.' || c == u':';
        if (!fine)
            return {};
    }
    return out;
}

std::optional<GateRequest> NetGate::parseHead(const QByteArray &head, QByteArray *status) {
    const auto fail = [status](const char *reason) -> std::optional<GateRequest> {
        if (status)
            *status = reason;
        return std::nullopt;
    };
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return fail("400 Bad Request");
    const QList<QByteArray> first = lines.first().split(' ');
    if (first.size() != 3 || !first.at(2).startsWith("HTTP/1."))
        return fail("400 Bad Request");
    const QByteArray &method = first.at(0);
    const QByteArray &target = first.at(1);
    GateRequest request;
    if (method == "CONNECT") {
        const std::optional<NetTarget> to = authorityTarget(target);
        if (!to)
            return fail("400 Bad Request");
        request.tunnel = true;
        request.target = *to;
        return request;
    }
    const QUrl url(QString::fromLatin1(target), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty())
        return fail(target.startsWith('/') ? "400 Bad Request" : "501 Not Implemented");
    request.target = {normalHost(url.host()), quint16(url.port(80))};
    if (request.target.host.isEmpty() || request.target.port == 0)
        return fail("400 Bad Request");
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray out = method + ' ' + path + ' ' + first.at(2) + "\r\n";
    bool hasHost = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return fail("400 Bad Request");
        const QByteArray name = line.left(colon);
        if (isProxyField(name))
            continue;
        if (name.trimmed().toLower() == "host")
            hasHost = true;
        out += line + "\r\n";
    }
    if (!hasHost)
        out += "Host: " + url.authority(QUrl::FullyEncoded).toLatin1() + "\r\n";
    out += "Connection: close\r\n\r\n";
    request.forwardHead = out;
    return request;
}

} // namespace qm
