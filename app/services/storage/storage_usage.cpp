#include "services/storage/storage_usage.h"

#include <QMetaType>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

bool usageIsNumber(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

qint64 usageTruncated(const QVariant &value) {
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double number = value.toDouble();
        return std::isfinite(number) ? static_cast<qint64>(std::trunc(number)) : 0;
    }
    return value.toLongLong();
}

// A present byte count that is not a number makes the reply unreadable.
bool usageCount(const QVariantMap &usage, const char *key, qint64 &out) {
    const QVariant value = usage.value(QLatin1String(key));
    if (!value.isValid() || value.isNull())
        return true;
    if (!usageIsNumber(value))
        return false;
    out = usageTruncated(value);
    return true;
}

bool usageFlag(const QVariantMap &usage, const char *key, bool &out) {
    const QVariant value = usage.value(QLatin1String(key));
    if (!value.isValid() || value.isNull())
        return true;
    if (value.typeId() != QMetaType::Bool)
        return false;
    out = value.toBool();
    return true;
}

} // namespace

QString StorageCategory::label() const {
    QString spaced = key;
    spaced.replace(QLatin1Char('_'), QLatin1Char(' '));
    QStringList words;
    for (QString word : spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        word[0] = word[0].toUpper();
        words << word;
    }
    return words.join(QLatin1Char(' '));
}

std::optional<StorageUsage> StorageUsage::fromJson(const QVariantMap &usage) {
    StorageUsage result;
    if (!usageCount(usage, "billed_bytes", result.billedBytes) ||
        !usageCount(usage, "quota_bytes", result.quotaBytes) ||
        !usageCount(usage, "available_bytes", result.availableBytes) ||
        !usageCount(usage, "trashed_bytes", result.trashedBytes))
        return std::nullopt;
    const QVariant ratio = usage.value(QStringLiteral("usage_ratio"));
    if (ratio.isValid() && !ratio.isNull() && !usageIsNumber(ratio))
        return std::nullopt;
    if (!usageFlag(usage, "over_quota", result.overQuota) ||
        !usageFlag(usage, "soft_limit_reached", result.softLimitReached))
        return std::nullopt;
    const QVariant byCategory = usage.value(QStringLiteral("by_category"));
    if (byCategory.typeId() == QMetaType::QVariantMap) {
        const QVariantMap members = byCategory.toMap();
        for (auto it = members.cbegin(); it != members.cend(); ++it) {
            const qint64 bytes = usageIsNumber(it.value()) ? usageTruncated(it.value()) : 0;
            if (bytes > 0)
                result.categories.append({it.key(), bytes});
        }
        std::stable_sort(result.categories.begin(), result.categories.end(),
                         [](const StorageCategory &a, const StorageCategory &b) { return a.bytes > b.bytes; });
    }
    const QVariant message = usage.value(QStringLiteral("message"));
    if (message.isValid() && !message.isNull())
        result.message = message.toString();
    return result;
}

QString StorageUsage::formatBytes(qint64 n) {
    constexpr qint64 kKb = 1024;
    constexpr qint64 kMb = kKb * 1024;
    constexpr qint64 kGb = kMb * 1024;
    if (n >= kGb)
        return QString::number(static_cast<double>(n) / kGb, 'f', 2) + QStringLiteral(" GB");
    if (n >= kMb)
        return QString::number(static_cast<double>(n) / kMb, 'f', 1) + QStringLiteral(" MB");
    if (n >= kKb)
        return QString::number(static_cast<double>(n) / kKb, 'f', 1) + QStringLiteral(" KB");
    return QString::number(n) + QStringLiteral(" B");
}

double StorageUsage::barFraction() const {
    if (quotaBytes <= 0)
        return 0;
    const double fraction = static_cast<double>(billedBytes) / static_cast<double>(quotaBytes);
    if (!std::isfinite(fraction))
        return 0;
    return std::clamp(fraction, 0.0, 1.0);
}

const QList<QColor> &StorageUsage::palette() {
    static const QList<QColor> colors = {
        QColor(0x1D4ED8), QColor(0xDC2626), QColor(0x0F766E), QColor(0xD97706), QColor(0x7C3AED), QColor(0x16A34A),
        QColor(0xBE123C), QColor(0x0369A1), QColor(0xCA8A04), QColor(0x4F46E5), QColor(0xC2410C), QColor(0x0E7490),
    };
    return colors;
}

double StorageUsage::hueDistance(const QColor &a, const QColor &b) {
    double d = std::abs(a.hslHueF() * 360.0 - b.hslHueF() * 360.0);
    if (d > 180)
        d = 360 - d;
    return d;
}

QHash<QString, QColor> StorageUsage::categoryColors() const {
    static constexpr int kSpread[12] = {0, 6, 2, 8, 4, 10, 1, 7, 3, 9, 5, 11};
    auto colorFor = [](int b) { return palette().at((kSpread[b % 12] + b / 12) % 12); };
    QHash<QString, QColor> colors;
    int shift = 0;
    std::optional<QColor> previous;
    for (int i = 0; i < categories.size(); ++i) {
        QColor candidate = colorFor(i + shift);
        if (i > 0 && billedBytes > 0 && previous &&
            std::abs(static_cast<double>(categories[i - 1].bytes - categories[i].bytes)) / billedBytes < 0.02) {
            int tries = 0;
            while (hueDistance(*previous, candidate) < 90 && tries < 12) {
                ++shift;
                ++tries;
                candidate = colorFor(i + shift);
            }
        }
        colors.insert(categories[i].key, candidate);
        previous = candidate;
    }
    return colors;
}

} // namespace qm
