#pragma once
// Cutting card texts to a length without breaking a character: lengths count code
// points, so a cut never leaves half of a surrogate pair (an emoji, say) behind.

#include <QString>
#include <QStringView>

namespace qm {

// The number of code points of the text (a surrogate pair counts once).
qsizetype codePointCount(QStringView text);
// The first `count` code points of the text (the whole text when it is not longer;
// empty for a count below 1).
QString firstCodePoints(QStringView text, qsizetype count);
// The text when it has at most `limit` code points; else its first `limit - 1` code
// points, their end trimmed, and "…", so the result has at most `limit` code points.
QString cutWithEllipsis(QStringView text, qsizetype limit);

} // namespace qm
