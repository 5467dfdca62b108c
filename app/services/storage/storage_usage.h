#pragma once
// The account's cloud storage as the storage usage card shows it: the bytes used, the
// limit when there is one, the sizes by category and the outcome of a clean-up, with
// their formats and the colours of the chart.

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

struct StorageCategory {
    QString key;
    qint64 bytes = 0;

    // "video_renders" reads "Video Renders": "_" turned into blanks, empty words
    // dropped, each word's first character upper-cased.
    QString label() const;
};

struct StorageUsage {
    qint64 billedBytes = 0;
    qint64 quotaBytes = 0; // 0 or less: no limit to show
    qint64 availableBytes = 0;
    qint64 trashedBytes = 0;
    bool overQuota = false;
    bool softLimitReached = false;
    QList<StorageCategory> categories; // largest first, none of 0 bytes or less
    QString message;

    // The reply's "usage" object; nullopt when a byte count, "usage_ratio" or a flag
    // has the wrong kind of value.
    static std::optional<StorageUsage> fromJson(const QVariantMap &usage);

    // 1023 B, 1.0 KB, 1.0 MB, 1.00 GB.
    static QString formatBytes(qint64 bytes);
    QString formattedUsed() const { return formatBytes(billedBytes); }
    QString formattedAvailable() const { return formatBytes(availableBytes); }
    QString formattedTrashed() const { return formatBytes(trashedBytes); }
    // billed / quota clamped to 0..1; 0 without a limit.
    double barFraction() const;

    // The chart colour of each category by key: neighbours far apart on the palette, and
    // neighbours of nearly the same size at least 90 degrees of hue apart.
    QHash<QString, QColor> categoryColors() const;
    static const QList<QColor> &palette();
    // The hue distance of two colours on the 0-360 circle.
    static double hueDistance(const QColor &a, const QColor &b);
};

struct StorageCleanupResult {
    qint64 deletedCount = 0;
    qint64 freedBytes = 0;

    QString formattedFreed() const { return StorageUsage::formatBytes(freedBytes); }
};

} // namespace qm
