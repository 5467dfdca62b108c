#pragma once
// Lengths and cuts of text counted in characters as a person sees them (Unicode code
// points), not in UTF-16 units: a cut never splits a surrogate pair, so an emoji or
// another character outside the basic plane is kept whole or left out whole. Every cut
// to a length a person reads goes through these.

#include <QString>
#include <QStringView>

namespace qm {

// The number of code points of the text (a lone surrogate counts as one).
qsizetype codePointCount(QStringView text);

// The first `count` code points of the text; the whole text when it has no more; empty
// for a count below 1.
QString firstCodePoints(QStringView text, qsizetype count);

// The text when it has at most `limit` code points; else its first `limit - 1` code
// points, their end trimmed, and "…", so the result has at most `limit` code points.
QString cutWithEllipsis(QStringView text, qsizetype limit);

} // namespace qm
