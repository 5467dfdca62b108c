#pragma once
// The rows of the energy wave: one per energy centre of an entry's readings, in the
// order crown, third eye, throat, heart, solar plexus, sacral, root (unknown names
// last), each with its signed value, colour, label and the key under which the
// person's usual level of that dimension is kept ("mind" for the third eye); the
// usual level per row (only from 5 samples); and the summary of a reading.

#include "models/journal/journal_analysis.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace qm::energy {

inline constexpr double kEngagedFrom = 0.16;
inline constexpr int kUsualFromSamples = 5;
inline constexpr int kRowHeight = 52;
// The header (56) and the space above (14) and below (14) the rows.
inline constexpr int kWaveChrome = 84;

struct Row {
    double value = 0; // the score clamped to -1..1 (none: 0)
    QColor color;
    QString label;
    QString name;
    std::optional<QString> dimKey;
    QString explanation; // trimmed
    bool engaged = false;
    int index = 0; // position in the readings as given
    QVariantMap toMap() const;
};

struct Reading {
    double charge = 0; // mean |value| of the engaged rows
    double spread = 0; // largest minus smallest value of the engaged rows
    int engagedCount = 0;
    int total = 0;
    QVariantMap toMap() const;
};

QColor chakraColorFor(const std::optional<QString> &name);
// The colour of an entry card's energy dot: only the exact names of the seven centres
// ("Root Chakra", "Primal Frequency", ...) take their centre's colour; any other name is
// a dark grey, or in dark mode white at 70 %.
QColor energyDotColor(const std::optional<QString> &name, bool dark);
std::optional<QString> chakraDimKey(const std::optional<QString> &name);
// 0..6 by the row order, 7 for an unknown name.
int chakraRank(const std::optional<QString> &name);
QString shortLabel(const std::optional<QString> &name, bool compact = false);
// Its flag when given, else |score| >= 0.16 (no score: 0).
bool isEngaged(const Chakra &reading);
// x to two decimals with its sign: "+0.40", "-0.30", "0.00" (never a signed zero).
QString signedScore(double x);

QList<Row> rowsOf(const QList<Chakra> &readings, bool compact = false);
// The usual level of each row: the average under its key when its count is at least
// 5 (none when the averages lack the key), else none.
QList<std::optional<double>> baselinesOf(const QList<Row> &rows, const QVariantMap &averages,
                                         const QVariantMap &counts);
Reading readingOf(const QList<Row> &rows);
// The height a wave of n rows takes on the desktop page.
inline int heightFor(int n) { return n * kRowHeight + kWaveChrome; }

} // namespace qm::energy
