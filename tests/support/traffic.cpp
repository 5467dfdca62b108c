#include "traffic.h"

#include "foundation/async.h"
#include "foundation/services.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QNetworkReply>

#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <linux/sockios.h>
#include <linux/tcp.h>

#include <algorithm>
#include <optional>

namespace qm::test {

namespace {

std::vector<const TrafficSource *> &sources() {
    static std::vector<const TrafficSource *> list;
    return list;
}

// One TCP socket of this process, as the kernel sees it.
struct SocketState {
    int fd = -1;
    quint16 localPort = 0;
    quint16 peerPort = 0; // 0 for a listening socket
    bool listening = false;
    int unread = 0;
    quint64 bytesSent = 0;        // data bytes sent, retransmissions left out
    quint64 bytesReceived = 0;    // data bytes received
    quint32 msSinceSent = 0;      // since data was last sent
    quint32 msSinceReceived = 0;  // since data was last received (or the connection was made)
    quint32 segmentsSent = 0;     // data segments
    quint32 segmentsReceived = 0; // data segments
};

quint16 portOf(const sockaddr_storage &address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return 0;
}

std::optional<SocketState> readSocket(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
        return std::nullopt;
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return std::nullopt;
    sockaddr_storage local{};
    length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0 ||
        (local.ss_family != AF_INET && local.ss_family != AF_INET6))
        return std::nullopt;
    SocketState s;
    s.fd = fd;
    s.localPort = portOf(local);
    int accepting = 0;
    length = sizeof accepting;
    s.listening = getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) == 0 && accepting != 0;
    if (s.listening)
        return s;
    sockaddr_storage peer{};
    length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return s; // not connected (yet, or any more)
    s.peerPort = portOf(peer);
    int unread = 0;
    if (ioctl(fd, SIOCINQ, &unread) == 0)
        s.unread = unread;
    tcp_info tcp{};
    length = sizeof tcp;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &tcp, &length) == 0) {
        s.bytesSent = tcp.tcpi_bytes_sent - tcp.tcpi_bytes_retrans;
        s.bytesReceived = tcp.tcpi_bytes_received;
        s.msSinceSent = tcp.tcpi_last_data_sent;
        s.msSinceReceived = tcp.tcpi_last_data_recv;
        s.segmentsSent = tcp.tcpi_data_segs_out;
        s.segmentsReceived = tcp.tcpi_data_segs_in;
    }
    return s;
}

// The TCP sockets of this process with an end on one of ports, or all of them
// without ports (every thread's: the network manager reads and writes on a thread
// of its own).
std::vector<SocketState> socketsTouching(const QList<quint16> &ports) {
    std::vector<SocketState> out;
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return out;
    const int own = dirfd(dir);
    while (dirent *entry = readdir(dir)) {
        bool ok = false;
        const int fd = QByteArray(entry->d_name).toInt(&ok);
        if (!ok || fd == own)
            continue;
        std::optional<SocketState> s = readSocket(fd);
        if (s && (ports.isEmpty() || ports.contains(s->localPort) || (s->peerPort != 0 && ports.contains(s->peerPort))))
            out.push_back(*s);
    }
    closedir(dir);
    return out;
}

// Bytes the kernel still holds for the sockets of the fake servers and their
// clients: unread, or sent by one end of a connection and not yet received by the
// other (when both ends are in this process), or connections not yet accepted.
QString kernelBusy(const std::vector<SocketState> &sockets) {
    QHash<QPair<quint16, quint16>, const SocketState *> byEnds;
    for (const SocketState &s : sockets)
        if (!s.listening && s.peerPort != 0)
            byEnds.insert({s.localPort, s.peerPort}, &s);
    for (const SocketState &s : sockets) {
        if (s.listening) {
            pollfd p{s.fd, POLLIN, 0};
            if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN))
                return QStringLiteral("a connection to port %1 waits to be accepted").arg(s.localPort);
            continue;
        }
        if (s.unread > 0)
            return QStringLiteral("%1 unread bytes on %2 -> %3").arg(s.unread).arg(s.peerPort).arg(s.localPort);
        if (const SocketState *peer = byEnds.value({s.peerPort, s.localPort});
            peer && peer->bytesSent > s.bytesReceived)
            return QStringLiteral("%1 bytes on their way %2 -> %3")
                .arg(peer->bytesSent - s.bytesReceived)
                .arg(s.peerPort)
                .arg(s.localPort);
    }
    return {};
}

QString kernelBusy(const QList<quint16> &ports) { return kernelBusy(socketsTouching(ports)); }

// The server ends of the servers this process runs that are not fake servers (an
// embedded service a test starts on loopback). Nothing tells the tests what such a
// server holds, so only the kernel's view of the server's side counts: a connection
// not yet accepted, a request not yet read. Its clients' ends are left out: a client
// may leave an answer unread on purpose for as long as it likes (a paused player).
std::vector<SocketState> ownServerSockets(const QList<quint16> &fakePorts) {
    std::vector<SocketState> all = socketsTouching({});
    QSet<quint16> served;
    for (const SocketState &s : all)
        if (s.listening && !fakePorts.contains(s.localPort))
            served.insert(s.localPort);
    std::vector<SocketState> out;
    for (const SocketState &s : all)
        if (served.contains(s.localPort))
            out.push_back(s);
    return out;
}

// A program outside this process (a headless browser, a script standing in for
// one) that was asked something over TCP and has not answered yet: the last data on
// the connection went out from here, less than kPeerGraceMs ago. The test support
// cannot see such a peer at work, so virtual time waits for it a while; a peer
// silent for longer counts as quiet, so a time-out on it still fires.
constexpr quint32 kPeerGraceMs = 5000;

// Whether the last data on a connection went out from here. The kernel keeps the
// times in clock ticks (4 ms on many machines), and a request written right after
// the previous answer was read (a WebSocket command after its handshake) often
// lands in the same tick. Then the data segments decide: in a request-and-answer
// exchange, more segments out than in means the last request is still unanswered.
bool lastDataWentOut(const SocketState &s) {
    if (s.msSinceSent != s.msSinceReceived)
        return s.msSinceSent < s.msSinceReceived;
    return s.segmentsSent > s.segmentsReceived;
}

QString outsidePeerAnswering() {
    const std::vector<SocketState> sockets = socketsTouching({});
    QSet<quint16> ownPorts;
    for (const SocketState &s : sockets)
        ownPorts.insert(s.localPort);
    for (const SocketState &s : sockets) {
        if (s.listening || s.peerPort == 0 || ownPorts.contains(s.peerPort))
            continue;
        // The answer is in: the last data came in, but this process has not read it
        // yet. Its read is a moment away (the event loop may just have looked and found
        // nothing), and a time-out must not overtake it. A socket left unread for longer
        // than the grace counts as quiet.
        if (s.unread > 0 && s.msSinceReceived < kPeerGraceMs)
            return QStringLiteral("%1 bytes from port %2 (outside this process) not read yet")
                .arg(s.unread)
                .arg(s.peerPort);
        if (s.bytesSent == 0)
            continue;
        if (lastDataWentOut(s) && s.msSinceSent < kPeerGraceMs)
            return QStringLiteral("port %1 (outside this process) has not answered for %2 ms")
                .arg(s.peerPort)
                .arg(s.msSinceSent);
    }
    return {};
}

// A network manager's thread (Qt names it "QNetworkAccessManager thread"; the
// kernel keeps 15 characters) that is running or ready to run: it is reading or
// writing a socket, or handing what it read to a reply. Asleep, it waits for the
// next socket event or request.
bool networkThreadAtWork() {
    DIR *dir = opendir("/proc/self/task");
    if (!dir)
        return false;
    bool atWork = false;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const QByteArray task = QByteArray("/proc/self/task/") + entry->d_name;
        QFile comm(QString::fromLatin1(task + "/comm"));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("QNetworkAccessM"))
            continue;
        QFile stat(QString::fromLatin1(task + "/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "tid (name) S ...": the state follows the name's closing parenthesis.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close >= 0 && close + 2 < line.size() && line[close + 2] == 'R') {
            atWork = true;
            break;
        }
    }
    closedir(dir);
    return atWork;
}

} // namespace

namespace traffic {

void add(const TrafficSource *source) { sources().push_back(source); }

void remove(const TrafficSource *source) {
    auto &list = sources();
    list.erase(std::remove(list.begin(), list.end(), source), list.end());
}

bool quiet(QString *why) {
    auto report = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (const int jobs = qm::workerJobsRunning(); jobs > 0)
        return report(QStringLiteral("%1 worker jobs running").arg(jobs));
    if (const QString peer = outsidePeerAnswering(); !peer.isEmpty())
        return report(peer);
    const auto &list = sources();
    QList<quint16> ports;
    for (const TrafficSource *source : list)
        ports.append(source->trafficPort());

    for (const TrafficSource *source : list) {
        const ServerTraffic t = source->traffic();
        if (!t.busy.isEmpty())
            return report(t.busy);
        // Every request running towards this server is held there.
        for (TrackingNetworkManager *manager : TrackingNetworkManager::all()) {
            for (const auto &r : manager->running()) {
                if (r.port == source->trafficPort() && !t.held.contains(r.call))
                    return report(QStringLiteral("request %1 to port %2 on its way").arg(r.call).arg(r.port));
            }
        }
    }
    // A request just made waits for the network manager's thread to send it, with or
    // without a fake server to go to (an embedded server answers on loopback too).
    if (networkThreadAtWork())
        return report(QStringLiteral("a network manager thread is at work"));
    if (const QString own = kernelBusy(ownServerSockets(ports)); !own.isEmpty())
        return report(own);
    // (No ports would mean every socket of the process.)
    if (ports.isEmpty())
        return true;
    if (const QString kernel = kernelBusy(ports); !kernel.isEmpty())
        return report(kernel);
    return true;
}

bool delivered(QString *why) {
    QList<quint16> ports;
    for (const TrafficSource *source : sources())
        ports.append(source->trafficPort());
    const QString kernel = kernelBusy(ports);
    if (kernel.isEmpty())
        return true;
    if (why)
        *why = kernel;
    return false;
}

bool networkThreadsAsleep() { return !networkThreadAtWork(); }

bool readByPeer(qintptr descriptor) {
    const std::optional<SocketState> own = readSocket(static_cast<int>(descriptor));
    if (!own || own->peerPort == 0)
        return true;
    for (const SocketState &s : socketsTouching({own->peerPort})) {
        if (s.localPort == own->peerPort && s.peerPort == own->localPort)
            return s.unread == 0 && s.bytesReceived >= own->bytesSent;
    }
    return true; // the peer is not in this process
}

} // namespace traffic

// ---- TrackingNetworkManager -------------------------------------------------------

namespace {
std::vector<TrackingNetworkManager *> &managers() {
    static std::vector<TrackingNetworkManager *> list;
    return list;
}
quint64 g_nextCall = 1;
} // namespace

TrackingNetworkManager::TrackingNetworkManager(QObject *parent) : QNetworkAccessManager(parent) {
    setTransferTimeout(0); // as the product's manager: deadlines run on the process clock
    managers().push_back(this);
}

TrackingNetworkManager::~TrackingNetworkManager() {
    auto &list = managers();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

const std::vector<TrackingNetworkManager *> &TrackingNetworkManager::all() { return managers(); }

std::vector<TrackingNetworkManager::Running> TrackingNetworkManager::running() {
    std::vector<Running> out;
    auto gone = [](const std::shared_ptr<Running> &r) { return !r->reply || r->reply->isFinished(); };
    m_running.erase(std::remove_if(m_running.begin(), m_running.end(), gone), m_running.end());
    for (const auto &r : m_running)
        out.push_back(*r);
    return out;
}

namespace {
// A port nothing on a test machine listens on (tcpmux, never served).
constexpr int kRefusingPort = 1;

bool isLoopbackHost(const QString &host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
} // namespace

QNetworkReply *TrackingNetworkManager::createRequest(Operation op, const QNetworkRequest &request,
                                                     QIODevice *outgoingData) {
    const quint64 call = g_nextCall++;
    QNetworkRequest numbered(request);
    numbered.setRawHeader(kCallHeader, QByteArray::number(call));
    // Nothing a test runs reaches past this computer: a request for an outside host (a
    // built-in server address no test replaced) goes to a loopback port where nobody
    // listens, and fails at once.
    const QUrl url = request.url();
    const QString scheme = url.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !isLoopbackHost(url.host())) {
        QUrl refused(url);
        refused.setHost(QStringLiteral("127.0.0.1"));
        refused.setPort(kRefusingPort);
        numbered.setUrl(refused);
    }
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, numbered, outgoingData);
    auto entry = std::make_shared<Running>();
    entry->call = call;
    entry->reply = reply;
    entry->port =
        static_cast<quint16>(numbered.url().port(numbered.url().scheme() == QLatin1String("https") ? 443 : 80));
    connect(reply, &QNetworkReply::redirected, reply, [entry](const QUrl &to) {
        entry->port = static_cast<quint16>(to.port(to.scheme() == QLatin1String("https") ? 443 : 80));
    });
    m_running.push_back(entry);
    return reply;
}

void TrackingNetworkManager::installForTests() {
    qm::StaticService<QNetworkAccessManager>::install(std::make_shared<TrackingNetworkManager>());
    // The manager runs a thread of its own: it goes with the application object.
    qAddPostRoutine([] { qm::StaticService<QNetworkAccessManager>::drop(); });
}

} // namespace qm::test
