#include "models/agent/coding_records.h"

#include <QRegularExpression>

namespace qm {

QSet<QString> CodeProject::terms() const {
    static const QRegularExpression separators(QStringLiteral("[-_.]+"));
    static const QRegularExpression pieces(QStringLiteral("[-_.\\s]+"));
    const QString lower = name.toLower();
    QSet<QString> out{lower, QString(lower).replace(separators, QStringLiteral(" "))};
    for (const QString &piece : lower.split(pieces, Qt::SkipEmptyParts))
        out.insert(piece);
    return out;
}

QString readableBytes(qint64 bytes) {
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = -1;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    // One decimal below 100, whole numbers above.
    const QString number = value < 100.0 ? QString::number(value, 'f', 1) : QString::number(qRound64(value));
    return number + QLatin1Char(' ') + QString::fromLatin1(units[unit]);
}

bool CleanupReport::didAnything() const { return processesStopped > 0 || bytesFreed > 0 || !removed.isEmpty(); }

QString CleanupReport::freedHuman() const {
    if (bytesFreed < 1)
        return QStringLiteral("0 MB");
    const double mb = double(bytesFreed) / 1048576.0;
    if (mb >= 1024.0)
        return QString::number(mb / 1024.0, 'f', 2) + QStringLiteral(" GB");
    return QString::number(mb, 'f', mb < 10.0 ? 1 : 0) + QStringLiteral(" MB");
}

QString CleanupReport::summary() const {
    if (!didAnything())
        return QStringLiteral("Nothing to clean up.");
    QStringList parts;
    if (processesStopped > 0)
        parts << QStringLiteral("stopped %1 leftover process%2")
                     .arg(processesStopped)
                     .arg(processesStopped == 1 ? QString() : QStringLiteral("es"));
    if (bytesFreed > 0)
        parts << QStringLiteral("freed ") + freedHuman();
    else if (!removed.isEmpty())
        parts << QStringLiteral("removed %1 item%2")
                     .arg(removed.size())
                     .arg(removed.size() == 1 ? QString() : QStringLiteral("s"));
    return parts.join(QStringLiteral(" and ")) + QLatin1Char('.');
}

QVariantMap CleanupReport::toJson() const {
    QVariantMap map{{QStringLiteral("processes_killed"), processesStopped},
                    {QStringLiteral("freed"), freedHuman()},
                    {QStringLiteral("bytes_freed"), bytesFreed}};
    if (!removed.isEmpty())
        map.insert(QStringLiteral("removed"), removed);
    if (!kept.isEmpty())
        map.insert(QStringLiteral("kept"), kept);
    if (!problems.isEmpty())
        map.insert(QStringLiteral("problems"), problems);
    return map;
}

} // namespace qm
