#include "platform/report/data_report.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"

#include <QDateTime>
#include <QFile>
#include <QMetaObject>
#include <QMutexLocker>

#include <algorithm>

namespace qm::platform {

DamagedFile unreadableFile(const char *kind, const QString &path, const QString &reason, bool diskFull,
                           const QString &verb) {
    DamagedFile d;
    d.kind = QString::fromLatin1(kind);
    d.file = path;
    d.damage = QStringLiteral("cannot be ") + verb + QStringLiteral(": ") + reason;
    d.keptAt = path;
    d.essential = true;
    d.unreadable = true;
    d.diskFull = diskFull;
    return d;
}

DataReport &DataReport::instance() {
    // Kept to the end of the process: stores destroyed at exit may still report.
    static auto *report = new DataReport();
    return *report;
}

void DataReport::report(DamagedFile damaged) {
    // The store that found the damage has logged it.
    {
        const QMutexLocker held(&m_lock);
        for (qsizetype i = 0; i < m_files.size(); ++i) {
            if (m_files[i].file == damaged.file) {
                m_files.removeAt(i);
                break;
            }
        }
        m_told.removeAll(damaged.file);
        m_files.append(std::move(damaged));
    }
    QMetaObject::invokeMethod(this, &DataReport::reported, Qt::QueuedConnection);
}

QList<DamagedFile> DataReport::files() const {
    const QMutexLocker held(&m_lock);
    return m_files;
}

QList<DamagedFile> DataReport::essential() const {
    const QMutexLocker held(&m_lock);
    QList<DamagedFile> out;
    for (const DamagedFile &f : m_files)
        if (f.essential)
            out.append(f);
    return out;
}

QList<DamagedFile> DataReport::takeUntold(bool withEssential) {
    const QMutexLocker held(&m_lock);
    QList<DamagedFile> out;
    for (const DamagedFile &f : m_files) {
        if ((f.essential && !withEssential) || m_told.contains(f.file))
            continue;
        m_told.append(f.file);
        out.append(f);
    }
    return out;
}

QString DataReport::asideName(const QString &path) {
    return path + QStringLiteral(".damaged-") +
           Clock::instance().now().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QString DataReport::startOver(const QString &file) {
    DamagedFile entry;
    {
        const QMutexLocker held(&m_lock);
        const auto it =
            std::find_if(m_files.begin(), m_files.end(), [&](const DamagedFile &f) { return f.file == file; });
        if (it == m_files.end())
            return QStringLiteral("nothing is known to be wrong with ") + file;
        entry = *it;
    }
    for (const QString &path : std::as_const(entry.setAsideOnStartOver)) {
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            const QString from = path + suffix;
            if (!QFile::exists(from))
                continue;
            QString to = asideName(path) + suffix;
            for (int n = 2; QFile::exists(to); ++n)
                to = asideName(path) + QLatin1Char('-') + QString::number(n) + suffix;
            if (!QFile::rename(from, to))
                return QStringLiteral("could not move %1 aside to %2").arg(from, to);
            qm::log::print(qm::log::tagged(QStringLiteral("damaged-data"),
                                           QStringLiteral("started over: %1 is kept as %2").arg(from, to)));
        }
    }
    const QMutexLocker held(&m_lock);
    m_files.erase(std::remove_if(m_files.begin(), m_files.end(), [&](const DamagedFile &f) { return f.file == file; }),
                  m_files.end());
    return {};
}

void DataReport::setStoreSize(qint64 bytes, qint64 limitBytes) {
    {
        const QMutexLocker held(&m_lock);
        m_storeBytes = bytes;
        m_storeLimit = limitBytes;
    }
    QMetaObject::invokeMethod(this, &DataReport::reported, Qt::QueuedConnection);
}

qint64 DataReport::storeBytes() const {
    const QMutexLocker held(&m_lock);
    return m_storeBytes;
}

qint64 DataReport::storeLimitBytes() const {
    const QMutexLocker held(&m_lock);
    return m_storeLimit;
}

void DataReport::clear() {
    const QMutexLocker held(&m_lock);
    m_files.clear();
    m_told.clear();
    m_storeBytes = 0;
    m_storeLimit = 0;
}

} // namespace qm::platform
