#pragma once
// Texts of the short-video feed: counts as the action column shows them and the
// clean-up of creator names, captions and soundtrack titles that arrive with HTML
// references, escapes or mis-decoded UTF-8.

#include <QString>

namespace qm::reels {

// 999 -> "999", 1500 -> "1.5K", 2345678 -> "2.3M"; negative counts as plain integers.
QString formatCount(qint64 n);

// Numeric and named references, \uXXXX escapes, literal \n \t \r, and text that was
// decoded as Latin-1 although it was UTF-8 (repaired only when its bytes are valid
// UTF-8, so correctly stored accented text is never turned into U+FFFD).
QString decodeText(const QString &text);

// A caption longer than this shows collapsed with " ..." until tapped.
inline constexpr int kLongDescription = 80;

} // namespace qm::reels
