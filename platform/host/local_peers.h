#pragma once
// Who is at the other end of a connection on this computer. A loopback port or a socket
// file can be taken by any local account (or by whoever comes first after a program
// ends), so before a secret travels to a local peer the peer is proved: a Unix socket's
// peer by its user id (SO_PEERCRED), a TCP port by the owner of the listening socket
// (/proc/net/tcp and tcp6) and by the process holding it (the socket's inode among the
// open files of that process).

#include <QtGlobal>

#include <optional>

#include <sys/types.h>

namespace qm::platform {

// The user id of the process at the other end of a connected Unix socket, or none.
std::optional<uid_t> unixPeerUid(int fd);

// True when something listens on TCP port (any local address, IPv4 or IPv6) and every
// socket listening on it belongs to this user and is open in process pid. False when
// nothing listens, when another account or another process holds a listening socket on
// the port, or when the process cannot be looked at.
bool portHeldByOwnProcess(quint16 port, qint64 pid);

} // namespace qm::platform
