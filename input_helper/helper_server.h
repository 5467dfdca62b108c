#pragma once
// The input helper's server: one Unix socket (message-preserving, SOCK_SEQPACKET) of
// the login session, private to the user, serving only the desktop program: a client is
// accepted when it runs as the helper's own user (SO_PEERCRED) and its executable is
// the installed desktop program (its /proc/<pid>/exe), never on its file name alone.
// The check is bound to the connection: the process that connected is pinned with a
// pidfd at accept, and every message must come from that very process (its
// credentials travel with each message, SO_PASSCRED), still running and still the
// desktop program. A process that connects, hands the connection to another and then
// becomes the desktop program (exec) is not served.
// A request is a 32-bit count and that many 40-byte input records; the reply is one
// 32-bit number. Count 0 asks the protocol version (2), 0xFFFFFFFF asks whether the
// focused control takes text (1, 0, 2 for cannot tell), 1..1024 injects exactly that
// many mouse or keyboard records; anything else ends the connection without a reply.
// At most 8 connections are served at a time, each on a thread of its own.

#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace qm::helper {

class Injector {
public:
    virtual ~Injector() = default;
    // How many of the records were injected.
    virtual std::uint32_t inject(const unsigned char *records, std::uint32_t count) = 0;
    // 1 the focused control takes text, 0 it does not, 2 cannot tell.
    virtual std::uint32_t focusTakesText() { return 2; }
};

inline constexpr int kMaxConnections = 8;

// The reply to one request message, or none when the request breaks the rules and the
// connection ends.
std::optional<std::uint32_t> answerRequest(const unsigned char *message, std::size_t length, Injector &injector);

// Whether the peer of a connected socket runs as uid and from the executable file at
// allowedExe (compared after resolving links).
bool peerAllowed(int fd, uid_t uid, const std::string &allowedExe);

// The process admitted on a connection: its pid and a pidfd that pins it.
struct ConnectionPeer {
    pid_t pid = 0;
    int pidfd = -1;
};
// Admits the peer of an accepted connection (as peerAllowed, judged while the process is
// pinned) and asks for the sender's credentials on every message; none when refused.
std::optional<ConnectionPeer> admitPeer(int fd, uid_t uid, const std::string &allowedExe);
// Whether a message whose sender's credentials are given (null: none came) may be
// served on the connection of peer.
bool senderAllowed(const ConnectionPeer &peer, const ucred *sender, uid_t uid, const std::string &allowedExe);

class Server {
public:
    Server(Injector &injector, std::string allowedExe);
    ~Server();
    // Binds the socket (private to the user) at path, replacing a stale one; false on
    // failure.
    bool listen(const std::string &path);
    // Accepts clients until stop() is called.
    void run();
    // Ends the accept loop and every open connection.
    void stop();
    int liveConnections() const { return m_live.load(); }

private:
    void serveConnection(int fd, ConnectionPeer peer);
    Injector &m_injector;
    std::string m_allowedExe;
    std::string m_path;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<int> m_live{0};
    std::mutex m_connectionsLock;
    std::set<int> m_connections;
    std::atomic<bool> m_stopping{false};
};

enum class InstanceLock { Taken, HeldByAnother, Failed };
// Takes the session's single-instance lock beside the socket, held for the life of the
// process.
InstanceLock takeInstanceLock(const std::string &socketPath);

} // namespace qm::helper
