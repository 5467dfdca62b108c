#pragma once
// The resident size of this process, whole and by what is mapped: the memory figures
// of the scenario program, of the bare window beside it and of the tests that watch
// memory being given back.

#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <functional>
#include <utility>

namespace qm::test {

// VmRSS from /proc/self/status, in kB (-1 when unreadable).
inline qint64 residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The memory no other process shares (Private_Clean + Private_Dirty of
// /proc/self/smaps_rollup), in kB (-1 when unreadable): what this process alone costs.
inline qint64 privateKb() {
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    qint64 kb = 0;
    bool seen = false;
    for (const QByteArray &line : rollup.readAll().split('\n')) {
        if (line.startsWith("Private_Clean:") || line.startsWith("Private_Dirty:")) {
            kb += line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
            seen = true;
        }
    }
    return seen ? kb : -1;
}

// The resident size by what is mapped (each shared library, the heap, anonymous
// memory), largest first, with the private part of each beside it, from
// /proc/self/smaps: where the memory goes.
inline QString residentByMapping() {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QHash<QString, qint64> kb;
    QHash<QString, qint64> privateKb;
    QString current;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        if (line.startsWith("Rss:")) {
            kb[current] += line.mid(4).trimmed().split(' ').value(0).toLongLong();
        } else if (line.startsWith("Private_Clean:") || line.startsWith("Private_Dirty:")) {
            privateKb[current] += line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
        } else if (!line.contains(':') || line.indexOf(' ') < line.indexOf(':')) {
            // A mapping's first line: address perms offset dev inode [path].
            const QList<QByteArray> fields = line.simplified().split(' ');
            current = fields.size() >= 6 ? QString::fromUtf8(fields.mid(5).join(' ')) : QStringLiteral("[anonymous]");
        }
    }
    QList<std::pair<qint64, QString>> rows;
    for (auto it = kb.cbegin(); it != kb.cend(); ++it)
        rows.append({it.value(), it.key()});
    std::sort(rows.begin(), rows.end(), std::greater<>());
    QString text;
    for (const auto &[size, name] : rows)
        text += QStringLiteral("%1 kB %2 kB private  %3\n").arg(size, 8).arg(privateKb.value(name), 8).arg(name);
    return text;
}

} // namespace qm::test
