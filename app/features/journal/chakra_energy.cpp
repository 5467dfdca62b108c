#include "features/journal/chakra_energy.h"

#include <QHash>

#include <cmath>

namespace qm::energy {

namespace {

double scoreOf(const Chakra &c) { return c.score.value_or(0.0); }

} // namespace

ChakraWaveMetrics ChakraWaveMetrics::compact(double s) {
    ChakraWaveMetrics m;
    m.rowHeight = std::nullopt;
    m.headerHeight = 26 * s;
    m.padTop = 10 * s;
    m.padBottom = 12 * s;
    m.labelWidth = 14 * s;
    m.valueWidth = 14 * s;
    m.labelGap = 0;
    m.valueGap = 0;
    m.labelFontSize = 8.8 * s;
    m.valueFontSize = 8.8 * s;
    m.axisFontSize = 7.5 * s;
    m.axisLabelDrop = 13 * s;
    m.axisOverhang = 10 * s;
    m.strokeScale = 0.72;
    m.headerPadX = 10 * s;
    m.headerPadTop = 7 * s;
    m.cornerRadius = 12 * s;
    m.isCompact = true;
    m.showLabels = false;
    m.showValues = false;
    m.showAxisLabels = false;
    m.glowLayers = 2;
    m.hoverCards = false;
    m.hoverable = false;
    return m;
}

QList<WavePoint> wavePoints(const QList<Chakra> &chakras, bool compact) {
    QList<WavePoint> points;
    points.reserve(chakras.size());
    for (int i = 0; i < chakras.size(); ++i) {
        const Chakra &c = chakras.at(i);
        WavePoint p;
        p.value = std::clamp(scoreOf(c), -1.0, 1.0);
        p.color = chakraColorFor(c.name);
        p.label = shortLabel(c.name, compact);
        p.name = c.name.value_or(QString());
        p.explanation = c.explanation.value_or(QString()).trimmed();
        p.engaged = isEngaged(c);
        p.index = i;
        points.append(p);
    }
    return sortedByChakra<WavePoint>(points, [](const WavePoint &p) { return std::optional<QString>(p.name); });
}

ChakraReading ChakraReading::fromPoints(const QList<WavePoint> &points) {
    ChakraReading r;
    r.total = int(points.size());
    double sum = 0;
    double lo = 0;
    double hi = 0;
    for (const WavePoint &p : points) {
        if (!p.engaged)
            continue;
        if (r.engagedCount == 0) {
            lo = p.value;
            hi = p.value;
        }
        lo = std::min(lo, p.value);
        hi = std::max(hi, p.value);
        sum += std::abs(p.value);
        ++r.engagedCount;
    }
    if (r.engagedCount > 0) {
        r.charge = sum / r.engagedCount;
        r.spread = hi - lo;
    }
    return r;
}

QString ChakraReading::chargeWord() const {
    if (charge >= 0.55)
        return QStringLiteral("loud");
    if (charge >= 0.3)
        return QStringLiteral("active");
    if (charge >= 0.15)
        return QStringLiteral("stirring");
    return QStringLiteral("settled");
}

std::optional<QString> ChakraReading::splitWord() const {
    if (spread >= 1.0)
        return QStringLiteral("pulled apart");
    if (spread >= 0.6)
        return QStringLiteral("divided");
    return std::nullopt;
}

QList<std::optional<double>> baselines(const QList<WavePoint> &points, const QVariantMap &averages,
                                       const QVariantMap &counts) {
    QList<std::optional<double>> out;
    out.reserve(points.size());
    for (const WavePoint &p : points) {
        const auto key = chakraDimKey(p.name);
        std::optional<double> base;
        if (key && counts.value(*key).toInt() >= kUsualMinSamples && averages.contains(*key)) {
            bool ok = false;
            const double v = averages.value(*key).toDouble(&ok);
            if (ok)
                base = v;
        }
        out.append(base);
    }
    return out;
}

double Geometry::x(double v) const {
    const double raw = midX() + (v / 0.5) * maxAmp();
    return std::clamp(raw, midX() - maxAmp(), midX() + maxAmp());
}

std::optional<int> Geometry::rowAt(double localY) const {
    if (h <= 0)
        return std::nullopt;
    const double row = std::floor((localY - metrics.padTop) / h);
    if (row < 0 || row >= n)
        return std::nullopt;
    return int(row);
}

double hoverCardLeft(double anchorX, double screenWidth, double cardWidth) {
    double left = anchorX + 16;
    if (left + cardWidth > screenWidth - 10) {
        left = anchorX - 16 - cardWidth;
        if (left < 10)
            left = 10;
    }
    return left;
}

ChakraDetail chakraDetail(const Chakra &chakra) {
    ChakraDetail d;
    d.name = chakra.name.value_or(QString()).trimmed();
    if (d.name.isEmpty())
        d.name = QStringLiteral("Dimension");
    d.score = signedScore(chakra.score.value_or(0.0));
    d.explanation = chakra.explanation.value_or(QString()).trimmed();
    if (d.explanation.isEmpty())
        d.explanation = QStringLiteral("This entry didn't say much about this one.");
    d.color = chakraColorFor(chakra.name);
    return d;
}

QVariantMap ChakraDetail::toMap() const {
    return {{QStringLiteral("name"), name},
            {QStringLiteral("score"), score},
            {QStringLiteral("explanation"), explanation},
            {QStringLiteral("color"), color}};
}

std::optional<QString> energyHeadline(const QList<Chakra> &chakras, const QVariantMap &averages,
                                      const QVariantMap &counts) {
    static const QHash<QString, std::pair<const char *, const char *>> phrases = {
        {QStringLiteral("root"), {"steadier and more grounded", "less settled"}},
        {QStringLiteral("sacral"), {"more playful and open", "flatter, less in flow"}},
        {QStringLiteral("solar"), {"more driven and sure of yourself", "less sure of your footing"}},
        {QStringLiteral("heart"), {"more open to people", "more closed off than usual"}},
        {QStringLiteral("throat"), {"more willing to say things out loud", "holding more back"}},
        {QStringLiteral("mind"), {"clearer than usual", "second-guessing more than usual"}},
        {QStringLiteral("crown"), {"more connected to why any of it matters", "further from the bigger picture"}},
    };
    int qualifying = 0;
    QString chosenKey;
    double chosenShift = 0;
    for (const Chakra &c : chakras) {
        const auto key = chakraDimKey(c.name);
        if (!key || !isEngaged(c))
            continue;
        if (counts.value(*key).toInt() < kUsualMinSamples || !averages.contains(*key))
            continue;
        const double shift = scoreOf(c) - averages.value(*key).toDouble();
        if (std::abs(shift) < 0.15)
            continue;
        ++qualifying;
        if (qualifying == 1 || std::abs(shift) > std::abs(chosenShift)) {
            chosenKey = *key;
            chosenShift = shift;
        }
    }
    if (qualifying == 0)
        return std::nullopt;
    const auto phrase = phrases.value(chosenKey);
    const QString words = QString::fromUtf8(chosenShift > 0 ? phrase.first : phrase.second);
    return QStringLiteral("Today you're ") + words +
           (qualifying == 1 ? QStringLiteral(".") : QStringLiteral(" — and a couple of other things shifted too."));
}

QList<Chakra> chakrasFromVariant(const QVariant &list) {
    QList<Chakra> out;
    for (const QVariant &item : list.toList()) {
        if (!item.canConvert<QVariantMap>())
            continue;
        try {
            out.append(Chakra::fromJson(item.toMap()));
        } catch (const AnalysisFormatError &) {
            // A reading that does not read is left out.
        }
    }
    return out;
}

} // namespace qm::energy
