#include "utils/code_points.h"

namespace qm {

namespace {

// The UTF-16 index just after the code point that starts at `at`.
qsizetype codePointAfter(const QString &text, qsizetype at) {
    const bool pair = text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate();
    return at + (pair ? 2 : 1);
}

} // namespace

qsizetype codePointCount(const QString &text) {
    qsizetype count = 0;
    for (qsizetype at = 0; at < text.size(); at = codePointAfter(text, at))
        ++count;
    return count;
}

QString firstCodePoints(const QString &text, qsizetype count) {
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count && end < text.size(); ++taken)
        end = codePointAfter(text, end);
    return text.left(end);
}

} // namespace qm
