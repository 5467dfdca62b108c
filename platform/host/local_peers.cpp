#include "platform/host/local_peers.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QSet>
#include <QThread>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace qm::platform {

namespace {

struct Listener {
    quint64 inode = 0;
    uid_t uid = 0;
};

// The listening sockets on port in one of the kernel's TCP tables. Its lines read
// "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...", the
// address as hex "ADDR:PORT" and the state 0A for listening.
QList<Listener> listenersInText(const QByteArray &table, quint16 port) {
    QList<Listener> out;
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 10 || fields[3] != "0A")
            continue;
        const QByteArray &local = fields[1];
        const qsizetype colon = local.lastIndexOf(':');
        bool ok = false;
        if (colon < 0 || local.mid(colon + 1).toUInt(&ok, 16) != port || !ok)
            continue;
        bool uidOk = false;
        bool inodeOk = false;
        Listener listener;
        listener.uid = static_cast<uid_t>(fields[7].toULong(&uidOk));
        listener.inode = fields[9].toULongLong(&inodeOk);
        if (uidOk && inodeOk)
            out.append(listener);
    }
    return out;
}

std::atomic<int> appThreadTableReads{0};

// One of the kernel's TCP tables, or none when it cannot be opened.
std::optional<QByteArray> readTable(const char *table) {
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        ++appThreadTableReads;
    QFile file(QString::fromLatin1(table));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QList<Listener> listenersIn(const char *table, quint16 port) {
    const std::optional<QByteArray> text = readTable(table);
    return text ? listenersInText(*text, port) : QList<Listener>();
}

// The inodes of the sockets process pid holds open; none when its files cannot be read.
std::optional<QSet<quint64>> socketInodesOf(qint64 pid) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return std::nullopt;
    QSet<quint64> inodes;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        char target[64];
        const std::string link = folder + '/' + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = '\0';
        // "socket:[12345]"
        if (std::strncmp(target, "socket:[", 8) != 0)
            continue;
        bool ok = false;
        const quint64 inode = QByteArray(target + 8, n - 9).toULongLong(&ok);
        if (ok)
            inodes.insert(inode);
    }
    ::closedir(dir);
    return inodes;
}

} // namespace

std::optional<ProcessStat> processStat(qint64 pid) {
    if (pid <= 0)
        return std::nullopt;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "pid (comm) state ppid ...": the fields are read after the command name, which may
    // itself hold spaces and parentheses.
    const QByteArray text = file.read(4096);
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    // fields[0] is the state (field 3), fields[1] the parent, fields[19] the start (field 22).
    if (fields.size() < 20 || fields.at(0).isEmpty())
        return std::nullopt;
    return ProcessStat{fields.at(0).at(0), fields.at(1).toLongLong(), QString::fromLatin1(fields.at(19))};
}

bool processRuns(qint64 pid) {
    if (pid <= 0)
        return false;
    if (const auto stat = processStat(pid))
        return !stat->ended();
    // Without a readable entry: gone, or /proc is not shown here, which the kernel tells.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool isPrivateFolder(const QString &folder) {
    struct stat info {};
    if (folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::optional<uid_t> unixPeerUid(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return std::nullopt;
    return cred.uid;
}

bool portHeldByOwnProcess(quint16 port, qint64 pid) {
    if (port == 0 || pid <= 0)
        return false;
    const QList<Listener> listeners = listenersIn("/proc/net/tcp", port) + listenersIn("/proc/net/tcp6", port);
    if (listeners.isEmpty())
        return false;
    const std::optional<QSet<quint64>> held = socketInodesOf(pid);
    if (!held)
        return false;
    const uid_t self = ::geteuid();
    for (const Listener &listener : listeners) {
        if (listener.uid != self || !held->contains(listener.inode))
            return false;
    }
    return true;
}

PortOwner portOwnerIn(const QList<QByteArray> &tables, quint16 port, uid_t self) {
    if (port == 0)
        return PortOwner::nobody;
    QList<Listener> listeners;
    for (const QByteArray &table : tables)
        listeners += listenersInText(table, port);
    if (listeners.isEmpty())
        return PortOwner::nobody;
    for (const Listener &listener : listeners) {
        if (listener.uid != self)
            return PortOwner::otherUser;
    }
    return PortOwner::thisUser;
}

PortOwner portOwner(quint16 port) {
    QList<QByteArray> tables;
    for (const char *name : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        if (std::optional<QByteArray> text = readTable(name))
            tables << *text;
    }
    return portOwnerIn(tables, port, ::geteuid());
}

int tableReadsOnAppThread() { return appThreadTableReads.load(); }

} // namespace qm::platform
