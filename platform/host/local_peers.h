#pragma once
// Who is at the other end of a connection on this computer. A loopback port or a socket
// file can be taken by any local account (or by whoever comes first after a program
// ends), so before a secret travels to a local peer the peer is proved: a Unix socket's
// peer by its user id (SO_PEERCRED), a TCP port by the owner of the listening socket
// (/proc/net/tcp and tcp6) and by the process holding it (the socket's inode among the
// open files of that process).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

#include <sys/types.h>

namespace qm::platform {

// What /proc/<pid>/stat tells of a process: its state letter, its parent and its start
// time (clock ticks since the boot, as the kernel writes it); none when it cannot be read.
struct ProcessStat {
    char state = '?';
    qint64 parent = -1;
    QString startTicks;
    // Ended but not yet waited for by its parent (a zombie), or being reaped.
    bool ended() const { return state == 'Z' || state == 'X'; }
};
std::optional<ProcessStat> processStat(qint64 pid);

// Whether process pid runs: one that has ended but that its parent has not yet waited
// for (a zombie) does not, though the kernel still answers kill(pid, 0) for it.
bool processRuns(qint64 pid);

// True when folder is a real folder (not a link) of this user that gives group and
// others no access at all: the only kind of folder in which a socket, a lock or a file
// naming a port is believed.
bool isPrivateFolder(const QString &folder);

// The user id of the process at the other end of a connected Unix socket, or none.
std::optional<uid_t> unixPeerUid(int fd);

// True when something listens on TCP port (any local address, IPv4 or IPv6) and every
// socket listening on it belongs to this user and is open in process pid. False when
// nothing listens, when another account or another process holds a listening socket on
// the port, or when the process cannot be looked at.
bool portHeldByOwnProcess(quint16 port, qint64 pid);

// Who holds the listening sockets of a TCP port: nobody, only this user, or (also)
// another account. A peer whose process this program did not start (a helper started by
// an earlier run) is trusted with a secret only while the port is this user's alone.
enum class PortOwner { nobody, thisUser, otherUser };
PortOwner portOwner(quint16 port);
// The same reading over the text of kernel TCP tables (the lines of /proc/net/tcp and
// tcp6) for the user id self.
PortOwner portOwnerIn(const QList<QByteArray> &tables, quint16 port, uid_t self);

// The two readings above read whole kernel tables, which take milliseconds on a busy
// machine: they run on a worker, never on the application's own thread (the window's).
// How many tables this process has read on that thread so far, for the checks that
// keep it so.
int tableReadsOnAppThread();

} // namespace qm::platform
