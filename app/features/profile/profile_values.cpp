#include "features/profile/profile_values.h"

#include "features/main/view/music/library/hero_palette.h"
#include "foundation/clock.h"

#include <algorithm>
#include <cmath>

namespace qm::profile {

qint64 asInt(const QVariant &value, qint64 fallback) {
    if (!value.isValid() || value.isNull())
        return fallback;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return fallback;
        return static_cast<qint64>(std::trunc(d));
    }
    case QMetaType::QString: {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        return ok ? parsed : fallback;
    }
    default:
        return fallback;
    }
}

QString formatCount(qint64 n) {
    auto oneDecimal = [](qint64 v, double unit, const char *suffix) {
        return QString::number(double(v) / unit, 'f', 1) + QLatin1String(suffix);
    };
    auto whole = [](qint64 v, double unit, const char *suffix) {
        return QString::number(std::llround(double(v) / unit)) + QLatin1String(suffix);
    };
    if (n < 1'000)
        return QString::number(n);
    if (n < 10'000)
        return oneDecimal(n, 1e3, "K");
    if (n < 1'000'000)
        return whole(n, 1e3, "K");
    if (n < 10'000'000)
        return oneDecimal(n, 1e6, "M");
    if (n < 1'000'000'000)
        return whole(n, 1e6, "M");
    if (n < 10'000'000'000LL)
        return oneDecimal(n, 1e9, "B");
    if (n < 1'000'000'000'000LL)
        return whole(n, 1e9, "B");
    if (n < 10'000'000'000'000LL)
        return oneDecimal(n, 1e12, "T");
    return whole(n, 1e12, "T");
}

namespace {

struct Target {
    double minSat, targetSat, maxSat;
    double minLight, targetLight, maxLight;
};

// The usual targets of palette extraction (saturation and lightness in HSL).
constexpr Target kVibrant{0.35, 1.0, 1.0, 0.3, 0.5, 0.7};
constexpr Target kLightVibrant{0.35, 1.0, 1.0, 0.55, 0.74, 1.0};
constexpr Target kDarkVibrant{0.35, 1.0, 1.0, 0.0, 0.26, 0.45};
constexpr Target kMuted{0.0, 0.3, 0.4, 0.3, 0.5, 0.7};
constexpr Target kLightMuted{0.0, 0.3, 0.4, 0.55, 0.74, 1.0};
constexpr Target kDarkMuted{0.0, 0.3, 0.4, 0.0, 0.26, 0.45};

std::optional<QColor> pick(const QList<std::pair<QColor, int>> &colours, const Target &target, QList<int> &used,
                           int maxPopulation) {
    int best = -1;
    double bestScore = -1;
    for (int i = 0; i < colours.size(); ++i) {
        if (used.contains(i))
            continue;
        const QColor c = colours.at(i).first;
        const double s = std::max(0.0, double(c.hslSaturationF()));
        const double l = c.lightnessF();
        if (s < target.minSat || s > target.maxSat || l < target.minLight || l > target.maxLight)
            continue;
        const double score = 0.24 * (1 - std::abs(s - target.targetSat)) +
                             0.52 * (1 - std::abs(l - target.targetLight)) +
                             0.24 * (double(colours.at(i).second) / std::max(1, maxPopulation));
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    if (best < 0)
        return std::nullopt;
    used << best;
    return colours.at(best).first;
}

double linear(double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

Swatches swatchesOf(const QImage &image, int maxColours) {
    Swatches out;
    if (image.isNull())
        return out;
    const QImage sample = image.scaled(HeroPalette::kSampleEdge, HeroPalette::kSampleEdge, Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation);
    const QList<std::pair<QColor, int>> colours = HeroPalette::quantise(sample, maxColours);
    if (colours.isEmpty())
        return out;
    out.dominant = colours.first().first;
    const int maxPopulation = colours.first().second;
    QList<int> used;
    out.vibrant = pick(colours, kVibrant, used, maxPopulation);
    out.lightVibrant = pick(colours, kLightVibrant, used, maxPopulation);
    out.darkVibrant = pick(colours, kDarkVibrant, used, maxPopulation);
    out.muted = pick(colours, kMuted, used, maxPopulation);
    out.lightMuted = pick(colours, kLightMuted, used, maxPopulation);
    out.darkMuted = pick(colours, kDarkMuted, used, maxPopulation);
    return out;
}

double relativeLuminance(const QColor &colour) {
    const QColor c = colour.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

std::optional<double> coverLuminance(const Swatches &s) {
    double sum = 0;
    int count = 0;
    for (const std::optional<QColor> &c :
         {s.dominant, s.vibrant, s.muted, s.lightVibrant, s.darkVibrant, s.lightMuted, s.darkMuted}) {
        if (c) {
            sum += relativeLuminance(*c);
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return sum / count;
}

bool prefersDarkForeground(const QString &coverUrl, std::optional<double> luminance) {
    return !coverUrl.isEmpty() && luminance.value_or(0.0) >= kDarkForegroundLuminance;
}

namespace {
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}
const QColor kPurple(0x7C, 0x4D, 0xFF);
const QColor kCyan(0x00, 0xE5, 0xFF);
} // namespace

Halo haloFallback() { return Halo{withAlpha(kPurple, 0.5), withAlpha(kCyan, 0.2)}; }
Halo haloFailed() { return Halo{kPurple, kCyan}; }

Halo haloOf(const Swatches &s) {
    const QColor first = s.vibrant ? *s.vibrant : s.dominant ? *s.dominant : kPurple;
    const QColor second = s.darkMuted ? *s.darkMuted : s.muted ? *s.muted : kCyan;
    return Halo{withAlpha(first, 0.5), withAlpha(second, 0.2)};
}

EngagementTotals sumEngagement(const QList<QVariantMap> &music, const QList<QVariantMap> &videos,
                               const QList<QVariantMap> &journals, qint64 nowUs) {
    EngagementTotals t;
    for (const QList<QVariantMap> *list : {&music, &videos}) {
        for (const QVariantMap &doc : *list) {
            t.plays += asInt(doc.value(QStringLiteral("viewCount")));
            t.likes += asInt(doc.value(QStringLiteral("likeCount")));
        }
    }
    for (const QVariantMap &doc : journals)
        t.likes += asInt(doc.value(QStringLiteral("likesCount")));
    t.content = music.size() + videos.size() + journals.size();
    t.computedAtUs = nowUs;
    return t;
}

namespace {
QHash<QString, EngagementTotals> &engagementCache() {
    static QHash<QString, EngagementTotals> cache;
    return cache;
}
} // namespace

std::optional<EngagementTotals> freshEngagement(const QString &avatarId) {
    const auto it = engagementCache().constFind(avatarId);
    if (it == engagementCache().cend())
        return std::nullopt;
    const qint64 age = Clock::instance().nowUs() - it->computedAtUs;
    if (age >= kEngagementFreshUs)
        return std::nullopt;
    return *it;
}

void rememberEngagement(const QString &avatarId, const EngagementTotals &totals) {
    engagementCache().insert(avatarId, totals);
}

void forgetEngagementForTests() { engagementCache().clear(); }

QVariantMap ProfileSnapshot::toMap() const {
    return QVariantMap{
        {QStringLiteral("avatarId"), avatarId},
        {QStringLiteral("avatarName"), avatarName},
        {QStringLiteral("avatarImageUrl"), avatarImageUrl},
        {QStringLiteral("coverImageUrl"), coverImageUrl},
        {QStringLiteral("avatarDescription"), avatarDescription},
        {QStringLiteral("followers"), followers},
        {QStringLiteral("following"), following},
        {QStringLiteral("publishedSongs"), publishedSongs},
        {QStringLiteral("publishedLoops"), publishedLoops},
        {QStringLiteral("unpublishedSongs"), unpublishedSongs},
        {QStringLiteral("unpublishedLoops"), unpublishedLoops},
    };
}

ProfileSnapshot ProfileSnapshot::fromMap(const QVariantMap &m) {
    auto text = [&m](const char *key) {
        const QVariant v = m.value(QLatin1String(key));
        return v.typeId() == QMetaType::QString ? v.toString() : QString();
    };
    auto number = [&m](const char *key) { return asInt(m.value(QLatin1String(key))); };
    ProfileSnapshot s;
    s.avatarId = text("avatarId");
    s.avatarName = text("avatarName");
    s.avatarImageUrl = text("avatarImageUrl");
    s.coverImageUrl = text("coverImageUrl");
    s.avatarDescription = text("avatarDescription");
    s.followers = number("followers");
    s.following = number("following");
    s.publishedSongs = number("publishedSongs");
    s.publishedLoops = number("publishedLoops");
    s.unpublishedSongs = number("unpublishedSongs");
    s.unpublishedLoops = number("unpublishedLoops");
    return s;
}

QString asText(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return value.toString();
}

std::optional<QDateTime> dateOf(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime t = value.toDateTime();
        return t.isValid() ? std::optional<QDateTime>(t) : std::nullopt;
    }
    if (value.typeId() == QMetaType::QString) {
        const QDateTime t = QDateTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
        if (t.isValid())
            return t;
        const QDateTime plain = QDateTime::fromString(value.toString().trimmed(), Qt::ISODate);
        return plain.isValid() ? std::optional<QDateTime>(plain) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace qm::profile
