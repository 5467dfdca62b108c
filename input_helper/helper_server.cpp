#include "helper_server.h"

#include "platform/remote/input_records.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace qm::helper {

std::optional<std::uint32_t> answerRequest(const unsigned char *message, std::size_t length, Injector &injector) {
    if (length < 4)
        return std::nullopt;
    const std::uint32_t count = input::detail::get32(message);
    if (count == input::kVersionQuery)
        return input::kHelperVersion;
    if (count == input::kFocusQuery)
        return injector.focusTakesText();
    if (count > input::kMaxRecords)
        return std::nullopt;
    if (length != 4 + std::size_t(count) * input::kRecordSize)
        return std::nullopt;
    std::vector<unsigned char> records(message + 4, message + length);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t type = input::recordType(records.data() + std::size_t(i) * input::kRecordSize);
        if (type != input::kTypeMouse && type != input::kTypeKeyboard)
            return std::nullopt;
    }
    return injector.inject(records.data(), count);
}

namespace {

std::string resolved(const std::string &path) {
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf))
        return {};
    return buf;
}

// Whether process pid runs the executable file at allowedExe.
bool runsExecutable(pid_t pid, const std::string &allowedExe) {
    const std::string want = resolved(allowedExe);
    if (want.empty() || pid <= 0)
        return false;
    char exe[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
    if (n <= 0)
        return false;
    // A program replaced on disk while it runs reads as "<path> (deleted)": not the
    // installed program any more.
    return want == std::string(exe, std::size_t(n));
}

std::optional<ucred> peerOf(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return std::nullopt;
    return cred;
}

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

// A pidfd of the process that connected: the kernel's own (SO_PEERPIDFD) where it gives
// one, else one opened on the connecting pid. Either pins that process: its pid cannot
// stand for another process while the pidfd is held and shows it alive.
int peerPidfd(int fd, pid_t pid) {
    int pidfd = -1;
    socklen_t len = sizeof pidfd;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &len) == 0 && pidfd >= 0)
        return pidfd;
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Whether the process of a pidfd still runs (a pidfd reads as readable once it ended).
bool stillRuns(int pidfd) {
    pollfd p{pidfd, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

} // namespace

bool peerAllowed(int fd, uid_t uid, const std::string &allowedExe) {
    const std::optional<ucred> cred = peerOf(fd);
    if (!cred || cred->uid != uid || cred->pid <= 0)
        return false;
    return runsExecutable(cred->pid, allowedExe);
}

std::optional<ConnectionPeer> admitPeer(int fd, uid_t uid, const std::string &allowedExe) {
    const std::optional<ucred> cred = peerOf(fd);
    if (!cred || cred->uid != uid || cred->pid <= 0)
        return std::nullopt;
    const int pidfd = peerPidfd(fd, cred->pid);
    if (pidfd < 0)
        return std::nullopt;
    // Judged while the process is pinned: the executable read is that process's own.
    if (!runsExecutable(cred->pid, allowedExe) || !stillRuns(pidfd)) {
        ::close(pidfd);
        return std::nullopt;
    }
    // Every message carries its sender's credentials from now on.
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        ::close(pidfd);
        return std::nullopt;
    }
    return ConnectionPeer{cred->pid, pidfd};
}

bool senderAllowed(const ConnectionPeer &peer, const ucred *sender, uid_t uid, const std::string &allowedExe) {
    // The sender is the process admitted at accept, still running and still the allowed
    // program; a process that was handed the connection, or that took over its pid, is not.
    return sender && sender->pid == peer.pid && sender->uid == uid && stillRuns(peer.pidfd) &&
           runsExecutable(peer.pid, allowedExe);
}

namespace {

// One request message and the credentials of the process that sent it (null when the
// message carried none); the message's full length, 0 at the end, -1 on failure.
ssize_t receiveRequest(int fd, std::vector<unsigned char> &buffer, ucred *sender, bool *hasSender) {
    iovec io{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &message, MSG_TRUNC | MSG_CMSG_CLOEXEC);
    *hasSender = false;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len == CMSG_LEN(sizeof(ucred))) {
            std::memcpy(sender, CMSG_DATA(c), sizeof(ucred));
            *hasSender = true;
        }
    }
    return n;
}

} // namespace

Server::Server(Injector &injector, std::string allowedExe) : m_injector(injector), m_allowedExe(std::move(allowedExe)) {
    if (pipe2(m_wake, O_CLOEXEC) != 0)
        m_wake[0] = m_wake[1] = -1;
}

Server::~Server() {
    stop();
    if (m_listen >= 0)
        ::close(m_listen);
    for (int fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
    }
    if (!m_path.empty())
        unlink(m_path.c_str());
    // Connections finish on their own threads; wait for them so none outlives the server.
    while (m_live.load() > 0)
        usleep(1000);
}

bool Server::listen(const std::string &path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    unlink(path.c_str());
    // The socket is made private to the user before anyone can connect to it.
    const mode_t old = umask(0177);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    umask(old);
    // The sender's credentials come with every message of every connection.
    const int on = 1;
    if (!bound || chmod(path.c_str(), 0600) != 0 || setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        ::listen(fd, 16) != 0) {
        ::close(fd);
        return false;
    }
    m_listen = fd;
    m_path = path;
    return true;
}

void Server::stop() {
    m_stopping = true;
    {
        std::lock_guard lock(m_connectionsLock);
        for (int fd : m_connections)
            shutdown(fd, SHUT_RDWR);
    }
    if (m_wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(m_wake[1], &byte, 1);
    }
}

void Server::run() {
    const uid_t uid = getuid();
    while (!m_stopping) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (m_stopping || (fds[1].revents & POLLIN))
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const std::optional<ConnectionPeer> peer = admitPeer(client, uid, m_allowedExe);
        if (!peer) {
            ::close(client);
            continue;
        }
        if (m_live.fetch_add(1) + 1 > kMaxConnections) {
            m_live.fetch_sub(1);
            ::close(peer->pidfd);
            ::close(client);
            continue;
        }
        {
            std::lock_guard lock(m_connectionsLock);
            m_connections.insert(client);
        }
        try {
            std::thread([this, client, peer = *peer] { serveConnection(client, peer); }).detach();
        } catch (...) {
            std::lock_guard lock(m_connectionsLock);
            m_connections.erase(client);
            m_live.fetch_sub(1);
            ::close(peer->pidfd);
            ::close(client);
        }
    }
}

void Server::serveConnection(int fd, ConnectionPeer peer) {
    const uid_t uid = getuid();
    std::vector<unsigned char> buffer(input::kMaxMessage + 1);
    for (;;) {
        // A message longer than the buffer arrives cut (MSG_TRUNC): that ends the
        // connection like any broken request.
        ucred sender{};
        bool hasSender = false;
        const ssize_t n = receiveRequest(fd, buffer, &sender, &hasSender);
        if (n <= 0 || std::size_t(n) > input::kMaxMessage)
            break;
        // Only the admitted process itself is served on its connection.
        if (!senderAllowed(peer, hasSender ? &sender : nullptr, uid, m_allowedExe))
            break;
        const std::optional<std::uint32_t> reply = answerRequest(buffer.data(), std::size_t(n), m_injector);
        if (!reply)
            break;
        unsigned char out[4];
        input::detail::put32(out, *reply);
        if (::send(fd, out, 4, MSG_NOSIGNAL) != 4)
            break;
    }
    {
        std::lock_guard lock(m_connectionsLock);
        m_connections.erase(fd);
    }
    ::close(peer.pidfd);
    ::close(fd);
    m_live.fetch_sub(1);
}

InstanceLock takeInstanceLock(const std::string &socketPath) {
    const std::string lockPath = socketPath + ".lock";
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return InstanceLock::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return InstanceLock::HeldByAnother;
    }
    return InstanceLock::Taken;
}

} // namespace qm::helper
