#pragma once
// Reading the machine's process table in tests: whether processes have ended, and the
// processes inside a sandbox this program made.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <csignal>

#include <unistd.h>

namespace qm::test {

inline bool processAlive(qint64 pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }

inline QByteArray statOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
}

// Gone, or a zombie (it has ended; only its parent's reaping is left).
inline bool ended(qint64 pid) {
    const QByteArray stat = statOf(pid);
    return stat.isEmpty() || stat.contains(") Z ");
}

inline bool allEnded(const QList<qint64> &pids) {
    return std::all_of(pids.cbegin(), pids.cend(), [](qint64 pid) { return ended(pid); });
}

inline QList<qint64> processesOnTheMachine() {
    QList<qint64> pids;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number)
            pids << pid;
    }
    return pids;
}

inline QByteArray processTableOf(qint64 pid) {
    char target[128] = {};
    const QByteArray link = QStringLiteral("/proc/%1/ns/pid").arg(pid).toLatin1();
    const ssize_t size = ::readlink(link.constData(), target, sizeof target - 1);
    return size > 0 ? QByteArray(target, size) : QByteArray();
}

// The live processes of the sandbox a bwrap of this program made: those of the process
// table of bwrap's child, the sandbox's first process.
inline QList<qint64> insideSandbox(qint64 bwrap) {
    QByteArray table;
    for (const qint64 pid : processesOnTheMachine()) {
        const QByteArray stat = statOf(pid);
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == bwrap)
            table = processTableOf(pid);
    }
    QList<qint64> inside;
    for (const qint64 pid : processesOnTheMachine()) {
        if (!table.isEmpty() && processTableOf(pid) == table && !ended(pid))
            inside << pid;
    }
    return inside;
}

inline QString describe(const QList<qint64> &pids) {
    QStringList lines;
    for (const qint64 pid : pids) {
        if (!ended(pid))
            lines << QString::fromLatin1(statOf(pid).left(80));
    }
    return lines.join(u'\n');
}

} // namespace qm::test
