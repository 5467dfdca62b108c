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

QString CleanupReport::freedHuman() const { return readableBytes(bytesFreed); }

QVariantMap CleanupReport::toJson() const {
    return {{QStringLiteral("processes_stopped"), processesStopped},
            {QStringLiteral("bytes_freed"), bytesFreed},
            {QStringLiteral("freed"), freedHuman()},
            {QStringLiteral("removed"), removed},
            {QStringLiteral("kept"), kept},
            {QStringLiteral("problems"), problems}};
}

} // namespace qm
