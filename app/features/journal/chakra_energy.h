#pragma once
// The seven energy dimensions of a journal entry's readings and what the journal's
// views compute from them: the palette, row order, labels and dimension keys, the
// signed score text, the rows and summary of the energy wave with its geometry, the
// place of the wave's hover card, and the one-sentence energy headline.
//
// A dimension is recognised by a word contained in the lower-cased reading name
// ("Heart Chakra" and "heart" are both the heart). Rows go from crown (top) to root
// (bottom); unrecognised names come last, grey, under their own name.

#include "models/journal/journal_analysis.h"

#include "models/journal/energy_rows.h"
#include <QColor>
#include <QList>

#include <QPointF>
#include <QString>
#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <optional>

namespace qm::energy {

// chakraColorFor, chakraDimKey, chakraRank, shortLabel (the row label), signedScore,
// isEngaged and heightFor (the height the desktop page keeps for n rows) come from
// models/energy_rows.h.

// The items ordered by the row of their names; equal rows keep their order.
template <class T>
QList<T> sortedByChakra(const QList<T> &items, const std::function<std::optional<QString>(const T &)> &nameOf) {
    QList<T> out = items;
    std::stable_sort(out.begin(), out.end(),
                     [&](const T &a, const T &b) { return chakraRank(nameOf(a)) < chakraRank(nameOf(b)); });
    return out;
}

// Sizes (logical pixels) and switches of the wave. The default is the desktop's; the
// compact one (scale s) sits inline beside an analysis and fills the height given.
struct ChakraWaveMetrics {
    std::optional<double> rowHeight = 52;
    double headerHeight = 56;
    double padTop = 14;
    double padBottom = 14;
    double labelWidth = 104;
    double valueWidth = 50;
    double labelGap = 12;
    double valueGap = 10;
    double labelFontSize = 11.5;
    double valueFontSize = 11;
    double axisFontSize = 9;
    double axisLabelDrop = 20;
    double axisOverhang = 16;
    double strokeScale = 1.0;
    double headerPadX = 16;
    double headerPadTop = 12;
    double cornerRadius = 12;
    bool isCompact = false;
    bool showLabels = true;
    bool showValues = true;
    bool showAxisLabels = true;
    int glowLayers = 3;
    bool hoverCards = true;
    bool hoverable = true;

    bool fills() const { return !rowHeight.has_value(); }
    static ChakraWaveMetrics compact(double s);
};

// One row of the wave.
struct WavePoint {
    double value = 0; // the score clamped to -1..1
    QColor color;
    QString label;
    QString name;
    QString explanation;
    bool engaged = false;
    int index = 0; // the position in the caller's list
};

// The rows of a reading list, in row order.
QList<WavePoint> wavePoints(const QList<Chakra> &chakras, bool compact = false);

// The summary of one reading.
struct ChakraReading {
    double charge = 0; // mean |value| of the engaged rows
    double spread = 0; // largest minus smallest engaged value
    int engagedCount = 0;
    int total = 0;

    static ChakraReading fromPoints(const QList<WavePoint> &points);
    // "loud", "active", "stirring" or "settled".
    QString chargeWord() const;
    // "pulled apart", "divided" or none.
    std::optional<QString> splitWord() const;
};

// The baseline of each row: the usual level of its dimension when at least 5 samples
// stand behind it.
QList<std::optional<double>> baselines(const QList<WavePoint> &points, const QVariantMap &averages,
                                       const QVariantMap &counts);
constexpr int kUsualMinSamples = 5;

// The layout of one paint of the plot.
struct Geometry {
    double width = 0;
    int n = 0;
    double h = 52;
    ChakraWaveMetrics metrics;

    double plotRight() const { return width - metrics.valueWidth; }
    double midX() const { return (metrics.labelWidth + plotRight()) / 2; }
    double maxAmp() const { return (width - metrics.valueWidth - metrics.labelWidth) / 2 * 0.88; }
    double x(double v) const;
    double y(int row) const { return metrics.padTop + row * h + h / 2; }
    std::optional<int> rowAt(double localY) const;
};

// The left edge of a hover card of the width at an anchor on a screen of the width.
double hoverCardLeft(double anchorX, double screenWidth, double cardWidth);
// The hover card's width on a screen of the width.
inline double hoverCardWidth(double screenWidth) { return std::min(screenWidth - 20, 320.0); }

// What moved most against the person's usual levels ("Today you're more open to
// people."), none when nothing moved by 0.15 in a dimension with 5 samples.
std::optional<QString> energyHeadline(const QList<Chakra> &chakras, const QVariantMap &averages,
                                      const QVariantMap &counts);

// What the detail card of one tapped dimension shows: its trimmed name ("Dimension"
// when it has none), its signed raw score (not clamped; none counts as 0), its trimmed
// explanation (a fixed line when it has none) and its colour.
struct ChakraDetail {
    QString name;
    QString score;
    QString explanation;
    QColor color;

    QVariantMap toMap() const;
};
ChakraDetail chakraDetail(const Chakra &chakra);

// Reading lists from the entry maps the views hold.
QList<Chakra> chakrasFromVariant(const QVariant &list);

} // namespace qm::energy
