#pragma once
// How large a value's compact JSON (json::encodeInto's bytes) is at most, measured
// without writing it: what a buffer is reserved for once before a long value is written
// into it, rather than grown in doubling steps as it is written.

#include <QStringView>
#include <QVariant>

namespace qm::json {

// At least as many bytes as encodeInto adds for the value; exactly as many for texts
// (but for a lone half of a pair, counted as its longest escape) and for lists and maps
// of them. Texts are measured character by character (escapes, UTF-8), numbers count
// the longest they may take, and the rare other values (times, bytes) are encoded to be
// measured.
qsizetype encodedSizeAtMost(const QVariant &value);

// The bytes a text's JSON string contents take, without its quotes: two for the short
// escapes, six for the other control characters and for a lone half of a pair (written
// as \uXXXX), the UTF-8 of the rest.
qsizetype stringContentsSize(QStringView text);

} // namespace qm::json
