#pragma once
// The network gate: the one way out of the sandbox. Every sandboxed process runs in a
// network of its own with nothing in it but its own loopback; the gate is an HTTP and
// HTTPS proxy of this program on a Unix socket (a random name in a private, owner-only
// folder of the program) that bubblewrap binds into the sandbox, where socat bridges
// it to 127.0.0.1:<port> and HTTP_PROXY, HTTPS_PROXY and ALL_PROXY name that port.
//
// One gate serves one caller (a command, a tool server, the coding agent) for as long
// as it runs. For each connection it reads one request head (CONNECT host:port, or a
// plain request with an absolute http:// address), asks its decider whether the host
// may be reached (NetHosts: the person's list, the hosts allowed in the conversation,
// else a card that names the host) and, when allowed, connects and passes the bytes
// both ways. Everything runs on the UI thread's event loop without blocking; a head is
// read up to kHeadLimit bytes and buffers are bounded.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QLocalServer;

namespace qm {

// Where one connection through the gate wants to go.
struct NetTarget {
    QString host; // lower case, no trailing dot, an IPv6 address without brackets
    quint16 port = 0;
    bool operator==(const NetTarget &) const = default;
};

// One request head read by the gate.
struct GateRequest {
    bool tunnel = false; // CONNECT: a tunnel, the client speaks TLS (or anything) through it
    NetTarget target;
    // A plain request: its head as the server gets it (origin form, "Connection: close",
    // no proxy fields); empty for a tunnel.
    QByteArray forwardHead;
};

class NetGate : public QObject {
    Q_OBJECT
public:
    using Decide = std::function<QCoro::Task<bool>(NetTarget)>;

    // The longest request head the gate reads; a longer one is refused (431).
    static constexpr qsizetype kHeadLimit = 16 * 1024;
    // Connections open at once through one gate; more are refused (503).
    static constexpr int kConnectionLimit = 64;
    // What one side may have waiting to be written before the other is read no more.
    static constexpr qint64 kPendingLimit = 1 << 20;
    // Where the gate's socket is inside the sandbox.
    static constexpr const char *kInsidePath = "/tmp/.quillmere-gate.sock";

    explicit NetGate(Decide decide, QObject *parent = nullptr);
    ~NetGate() override;

    // Listens on a fresh socket in runtimeFolder(); false when it cannot.
    bool open();
    QString socketPath() const { return m_path; }
    // The port the bridge listens on inside the sandbox (chosen at random per gate).
    quint16 insidePort() const { return m_insidePort; }
    // Connections open now.
    int connections() const { return m_open; }
    // The hosts this gate refused (each once, in the order refused, at most
    // kRefusedLimit), so that the caller can say why a program could not reach them.
    QStringList refusedHosts() const { return m_refused; }
    static constexpr int kRefusedLimit = 16;

    // The program's private folder for the gates' sockets: a folder of a random name,
    // mode 0700, in the runtime folder ($XDG_RUNTIME_DIR when it is this user's and
    // private, else the temporary folder); made on first use, empty when it cannot be.
    static QString runtimeFolder();

    // Parses a whole request head (through its blank line); none with error set to
    // the status line's reason when it is not one the gate serves.
    static std::optional<GateRequest> parseHead(const QByteArray &head, QByteArray *status);
    // host as a target host: trimmed, lower case, no trailing dot, no brackets; empty
    // when it holds anything but letters, digits, "-", "_", "." and ":".
    static QString normalHost(const QString &host);

private:
    class Connection;
    friend class Connection;
    void onConnection();

    Decide m_decide;
    QLocalServer *m_server = nullptr;
    QString m_path;
    quint16 m_insidePort = 0;
    int m_open = 0;
    QStringList m_refused;
};

} // namespace qm
