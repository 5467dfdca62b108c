#pragma once
// Lengths and cuts of text counted in characters as a person sees them (Unicode code
// points), not in UTF-16 units: a cut never splits a surrogate pair, so an emoji or
// another character outside the basic plane is kept whole or left out whole.

#include <QString>

namespace qm {

// The number of code points of the text (a lone surrogate counts as one).
qsizetype codePointCount(const QString &text);

// The first `count` code points of the text; the whole text when it has no more; empty
// for a count below 1.
QString firstCodePoints(const QString &text, qsizetype count);

} // namespace qm
