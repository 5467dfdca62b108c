#pragma once
// The resident size of this process, whole and by what is mapped: the memory figures
// of the scenario program, of the bare window beside it and of the tests that watch
// memory being given back.

#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstring>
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

// The private memory this process wrote (Private_Dirty of /proc/self/smaps_rollup), in
// kB (-1 when unreadable): its heap, stacks, textures and the like. Unlike privateKb it
// holds none of the pages of the libraries it maps, which count as private only while no
// other process maps the same library, so it does not move with what else runs.
inline qint64 writtenKb() {
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray &line : rollup.readAll().split('\n')) {
        if (line.startsWith("Private_Dirty:"))
            return line.mid(14).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The proportional set size (Pss of /proc/self/smaps_rollup), in kB (-1 when
// unreadable): the private memory plus this process's share of what it shares.
inline qint64 pssKb() {
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray &line : rollup.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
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

// The resident pages of every file mapped from a path that ends with one of suffixes,
// one line per mapping ("<path> <file offset> <pages> <bitmap> <perms>", the bitmap
// one character a page, '1' for resident), from /proc/self/maps and /proc/self/pagemap:
// which parts of a library's file this process has touched.
inline QString residentPagesOf(const QStringList &suffixes) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    QFile pagemap(QStringLiteral("/proc/self/pagemap"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text) || !pagemap.open(QIODevice::ReadOnly))
        return QString();
    constexpr quint64 kPage = 4096;
    QString text;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6)
            continue;
        const QString path = QString::fromUtf8(fields.mid(5).join(' '));
        if (std::none_of(suffixes.cbegin(), suffixes.cend(), [&](const QString &s) { return path.endsWith(s); }))
            continue;
        const QList<QByteArray> range = fields.at(0).split('-');
        const quint64 start = range.value(0).toULongLong(nullptr, 16);
        const quint64 end = range.value(1).toULongLong(nullptr, 16);
        const quint64 pages = (end - start) / kPage;
        if (!pagemap.seek(qint64(start / kPage * 8)))
            continue;
        const QByteArray entries = pagemap.read(qint64(pages * 8));
        QString bitmap;
        bitmap.reserve(qsizetype(pages));
        for (quint64 i = 0; i < pages; ++i) {
            quint64 entry = 0;
            if (qsizetype(i * 8 + 8) <= entries.size())
                std::memcpy(&entry, entries.constData() + i * 8, 8);
            bitmap += (entry >> 63) & 1 ? QLatin1Char('1') : QLatin1Char('0');
        }
        text += QStringLiteral("%1 %2 %3 %4 %5\n")
                    .arg(path, QString::fromLatin1(fields.at(2)), QString::number(pages), bitmap,
                         QString::fromLatin1(fields.at(1)));
    }
    return text;
}

// The written memory (Private_Dirty) of a copy of /proc/<pid>/smaps, by who owns it,
// in kB, in a fixed order (every owner listed, 0 when it holds none):
// - "main heap": the allocator's heap of the main thread ([heap]);
// - "thread heaps": the allocator's heaps of the other threads (glibc keeps each in an
//   anonymous mapping that starts on a 64 MiB boundary): the render thread's and the
//   workers';
// - "stacks": the threads' stacks (a mapping right above its 4 kB guard page, and
//   [stack]);
// - "QML engine": the JavaScript heap, stacks and compiled code (the engine's memfd
//   mappings);
// - "graphics driver": the data of Mesa's libraries and of LLVM, which compiles the
//   software rasteriser's shaders;
// - "program's libraries": the data of the libraries and programs under programFolder;
// - "other libraries": the data of every other mapped file;
// - "other anonymous": the rest: blocks the allocator maps apart (64 kB and more, as
//   pictures and textures), buffers the driver maps itself.
// The rows add up to the Private_Dirty of every mapping.
inline QList<std::pair<QString, qint64>> writtenByOwner(const QByteArray &smaps, const QString &programFolder) {
    static const char *const kOwners[] = {"main heap",       "thread heaps",    "stacks",
                                          "QML engine",      "graphics driver", "program's libraries",
                                          "other libraries", "other anonymous"};
    QHash<QString, qint64> kb;
    struct Mapping {
        quint64 start = 0;
        quint64 end = 0;
        QByteArray perms;
        QString path;
    };
    Mapping current;
    Mapping previous;
    QString owner;
    const QString folder = programFolder.endsWith(QLatin1Char('/')) || programFolder.isEmpty()
                               ? programFolder
                               : programFolder + QLatin1Char('/');
    const auto ownerOf = [&](const Mapping &m, const Mapping &before) -> QString {
        constexpr quint64 kArenaAlign = 64ull * 1024 * 1024;
        if (m.path == QLatin1String("[heap]"))
            return QStringLiteral("main heap");
        if (m.path == QLatin1String("[stack]"))
            return QStringLiteral("stacks");
        if (m.path.isEmpty()) {
            if (m.perms.startsWith("rw") && m.start % kArenaAlign == 0)
                return QStringLiteral("thread heaps");
            if (before.path.isEmpty() && before.perms.startsWith("---") && before.end == m.start &&
                before.end - before.start == 4096)
                return QStringLiteral("stacks");
            return QStringLiteral("other anonymous");
        }
        if (m.path.startsWith(QLatin1String("/memfd:")) && m.path.contains(QLatin1String(":QtQml")))
            return QStringLiteral("QML engine");
        if (m.path.startsWith(QLatin1Char('[')))
            return QStringLiteral("other anonymous");
        if (m.path.contains(QLatin1String("/dri/")) || m.path.contains(QLatin1String("/libLLVM")) ||
            m.path.contains(QLatin1String("/libgallium")) || m.path.contains(QLatin1String("/libglapi")) ||
            m.path.contains(QLatin1String("/libGL")) || m.path.contains(QLatin1String("/libEGL")))
            return QStringLiteral("graphics driver");
        if (!folder.isEmpty() && m.path.startsWith(folder))
            return QStringLiteral("program's libraries");
        return QStringLiteral("other libraries");
    };
    for (const QByteArray &line : smaps.split('\n')) {
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        const qsizetype space = line.indexOf(' ');
        if (space > 0 && (colon < 0 || space < colon)) {
            // A mapping's first line: start-end perms offset dev inode [path].
            const QList<QByteArray> fields = line.simplified().split(' ');
            const QList<QByteArray> range = fields.value(0).split('-');
            previous = current;
            current =
                Mapping{range.value(0).toULongLong(nullptr, 16), range.value(1).toULongLong(nullptr, 16),
                        fields.value(1), fields.size() >= 6 ? QString::fromUtf8(fields.mid(5).join(' ')) : QString()};
            owner = ownerOf(current, previous);
        } else if (line.startsWith("Private_Dirty:") && !owner.isEmpty()) {
            kb[owner] += line.mid(14).trimmed().split(' ').value(0).toLongLong();
        }
    }
    QList<std::pair<QString, qint64>> rows;
    for (const char *name : kOwners)
        rows.append({QString::fromLatin1(name), kb.value(QString::fromLatin1(name))});
    return rows;
}

// A copy of /proc/self/smaps in path, every mapping with its sizes.
inline bool copySmaps(const QString &path) {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    QFile copy(path);
    if (!smaps.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return copy.write(smaps.readAll()) >= 0;
}

} // namespace qm::test
