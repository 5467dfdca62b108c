#pragma once
// Which processes listen on TCP, read from /proc as another account would see it: the
// listening sockets of /proc/net/tcp and tcp6 (their inode, local address and port), the
// socket inodes a process holds open, and the processes descended from one.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace qm::test {

struct ListeningSocket {
    quint64 inode = 0;
    QString localAddress; // as the table writes it: hexadecimal, "0100007F" is 127.0.0.1
    quint16 port = 0;
};

inline QList<ListeningSocket> listeningTcpSockets() {
    QList<ListeningSocket> found;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
            if (fields.size() < 10 || fields[3] != "0A")
                continue;
            const QList<QByteArray> local = fields[1].split(':');
            if (local.size() != 2)
                continue;
            found.append(ListeningSocket{fields[9].toULongLong(), QString::fromLatin1(local[0]),
                                         static_cast<quint16>(local[1].toUInt(nullptr, 16))});
        }
    }
    return found;
}

inline QSet<quint64> socketInodesOf(qint64 pid) {
    QSet<quint64> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        const QString name = QFileInfo(target).fileName();
        if (name.startsWith(QLatin1String("socket:[")) && name.endsWith(QLatin1Char(']')))
            inodes.insert(name.mid(8, name.size() - 9).toULongLong());
    }
    return inodes;
}

// Every process whose chain of parents reaches pid (pid itself not included).
inline QList<qint64> descendantsOf(qint64 pid) {
    QHash<qint64, qint64> parentOf;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 child = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');
        if (close < 0 || rest.size() < 2)
            continue;
        parentOf.insert(child, rest[1].toLongLong());
    }
    QList<qint64> found;
    for (auto it = parentOf.begin(); it != parentOf.end(); ++it) {
        qint64 up = it.value();
        for (int depth = 0; up > 1 && depth < 64; ++depth) {
            if (up == pid) {
                found.append(it.key());
                break;
            }
            up = parentOf.value(up, 0);
        }
    }
    return found;
}

} // namespace qm::test
