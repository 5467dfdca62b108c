#include "models/journal/energy_rows.h"

#include "foundation/values.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qm::energy {

namespace {

struct Dimension {
    const char *word;
    const char *key;
    const char *label;
    const char *compact;
    QRgb color;
};

// In row order, crown at the top.
const Dimension kDimensions[] = {
    {"crown", "crown", "Crown", "Crown", 0xFF8E4EC6},
    {"third eye", "mind", "Third eye", "3rd eye", 0xFF5B5BD6},
    {"throat", "throat", "Throat", "Throat", 0xFF0091FF},
    {"heart", "heart", "Heart", "Heart", 0xFF30A46C},
    {"solar", "solar", "Solar plexus", "Solar", 0xFFF5D90A},
    {"sacral", "sacral", "Sacral", "Sacral", 0xFFF76B15},
    {"root", "root", "Root", "Root", 0xFFE5484D},
};
constexpr QRgb kUnknownColor = 0xFF6B7684;

// The analysis also names the centres by their frequency ("Primal Frequency" is the
// root): those names take the centre's colour.
const std::pair<const char *, const char *> kFrequencyWords[] = {
    {"primal frequency", "root"},         {"creative frequency", "sacral"}, {"power frequency", "solar"},
    {"love frequency", "heart"},          {"truth frequency", "throat"},    {"perception frequency", "third eye"},
    {"enlightenment frequency", "crown"},
};

// The first dimension whose word the name holds, testing in the given order.
const Dimension *match(const QString &lowered, bool rootFirst) {
    const int n = int(std::size(kDimensions));
    for (int i = 0; i < n; ++i) {
        const Dimension &d = kDimensions[rootFirst ? n - 1 - i : i];
        if (lowered.contains(QLatin1String(d.word)))
            return &d;
    }
    return nullptr;
}

} // namespace

QColor chakraColorFor(const std::optional<QString> &name) {
    if (!name)
        return QColor::fromRgba(kUnknownColor);
    const QString lowered = name->trimmed().toLower();
    const Dimension *d = match(lowered, true);
    for (const auto &[frequency, word] : kFrequencyWords) {
        if (!d && lowered.contains(QLatin1String(frequency)))
            d = match(QLatin1String(word), true);
    }
    return QColor::fromRgba(d ? d->color : kUnknownColor);
}

QColor energyDotColor(const std::optional<QString> &name, bool dark) {
    // Each centre by its two exact names, in the row order of kDimensions.
    static const std::pair<const char *, const char *> kNames[] = {
        {"Enlightenment Frequency", "Crown Chakra"}, {"Perception Frequency", "Third Eye Chakra"},
        {"Truth Frequency", "Throat Chakra"},        {"Love Frequency", "Heart Chakra"},
        {"Power Frequency", "Solar Plexus Chakra"},  {"Creative Frequency", "Sacral Chakra"},
        {"Primal Frequency", "Root Chakra"},
    };
    if (name) {
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (*name == QLatin1String(kNames[i].first) || *name == QLatin1String(kNames[i].second))
                return QColor::fromRgba(kDimensions[i].color);
        }
    }
    return dark ? QColor::fromRgbF(1, 1, 1, 0.7) : QColor(0x5F, 0x63, 0x68);
}

std::optional<QString> chakraDimKey(const std::optional<QString> &name) {
    if (!name)
        return std::nullopt;
    const Dimension *d = match(name->trimmed().toLower(), false);
    if (!d)
        return std::nullopt;
    return QString::fromLatin1(d->key);
}

int chakraRank(const std::optional<QString> &name) {
    const Dimension *d = match(name.value_or(QString()).toLower().trimmed(), false);
    return d ? int(d - kDimensions) : 7;
}

QString shortLabel(const std::optional<QString> &name, bool compact) {
    const Dimension *d = match(name.value_or(QString()).toLower(), false);
    if (!d)
        return name.value_or(QString());
    return QString::fromLatin1(compact ? d->compact : d->label);
}

bool isEngaged(const Chakra &reading) {
    if (reading.engaged)
        return *reading.engaged;
    return std::abs(reading.score.value_or(0.0)) >= kEngagedFrom;
}

QString signedScore(double x) {
    const double rounded = std::round(x * 100.0) / 100.0;
    if (rounded == 0.0 || std::isnan(rounded))
        return QStringLiteral("0.00");
    const QString digits = QString::number(rounded, 'f', 2);
    return rounded > 0 ? QStringLiteral("+") + digits : digits;
}

QList<Row> rowsOf(const QList<Chakra> &readings, bool compact) {
    QList<Row> rows;
    for (int i = 0; i < readings.size(); ++i) {
        const Chakra &c = readings.at(i);
        Row row;
        row.value = std::clamp(c.score.value_or(0.0), -1.0, 1.0);
        row.color = chakraColorFor(c.name);
        row.label = shortLabel(c.name, compact);
        row.name = c.name.value_or(QString());
        row.dimKey = chakraDimKey(c.name);
        row.explanation = c.explanation.value_or(QString()).trimmed();
        row.engaged = isEngaged(c);
        row.index = i;
        rows.append(row);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row &a, const Row &b) { return chakraRank(a.name) < chakraRank(b.name); });
    return rows;
}

QList<std::optional<double>> baselinesOf(const QList<Row> &rows, const QVariantMap &averages,
                                         const QVariantMap &counts) {
    QList<std::optional<double>> out;
    for (const Row &row : rows) {
        std::optional<double> baseline;
        if (row.dimKey && toInt(counts.value(*row.dimKey)).value_or(0) >= kUsualFromSamples &&
            averages.contains(*row.dimKey))
            baseline = toDouble(averages.value(*row.dimKey));
        out.append(baseline);
    }
    return out;
}

Reading readingOf(const QList<Row> &rows) {
    Reading r;
    r.total = int(rows.size());
    double sum = 0;
    std::optional<double> lo;
    std::optional<double> hi;
    for (const Row &row : rows) {
        if (!row.engaged)
            continue;
        ++r.engagedCount;
        sum += std::abs(row.value);
        lo = std::min(lo.value_or(row.value), row.value);
        hi = std::max(hi.value_or(row.value), row.value);
    }
    if (r.engagedCount > 0) {
        r.charge = sum / r.engagedCount;
        r.spread = *hi - *lo;
    }
    return r;
}

QVariantMap Row::toMap() const {
    return {{QStringLiteral("value"), value},
            {QStringLiteral("color"), color.name(QColor::HexArgb)},
            {QStringLiteral("label"), label},
            {QStringLiteral("name"), name},
            {QStringLiteral("dimKey"), dimKey ? QVariant(*dimKey) : QVariant()},
            {QStringLiteral("explanation"), explanation},
            {QStringLiteral("engaged"), engaged},
            {QStringLiteral("index"), index},
            {QStringLiteral("valueText"), engaged ? signedScore(value) : QStringLiteral("\u2014")}};
}

QVariantMap Reading::toMap() const {
    return {{QStringLiteral("charge"), charge},
            {QStringLiteral("spread"), spread},
            {QStringLiteral("engagedCount"), engagedCount},
            {QStringLiteral("total"), total}};
}

} // namespace qm::energy
