#include "utils/code_points.h"

namespace qm {

namespace {

// The UTF-16 index just after the code point that starts at `at`.
qsizetype codePointAfter(QStringView text, qsizetype at) {
    const bool pair = text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate();
    return at + (pair ? 2 : 1);
}

// The UTF-16 index just past the first `count` code points.
qsizetype codePointsEnd(QStringView text, qsizetype count) {
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count && end < text.size(); ++taken)
        end = codePointAfter(text, end);
    return end;
}

} // namespace

qsizetype codePointCount(QStringView text) {
    qsizetype count = 0;
    for (qsizetype at = 0; at < text.size(); at = codePointAfter(text, at))
        ++count;
    return count;
}

QString firstCodePoints(QStringView text, qsizetype count) { return text.left(codePointsEnd(text, count)).toString(); }

QString cutWithEllipsis(QStringView text, qsizetype limit) {
    if (codePointCount(text) <= limit)
        return text.toString();
    if (limit < 1)
        return {};
    QStringView kept = text.left(codePointsEnd(text, limit - 1));
    while (!kept.isEmpty() && kept.back().isSpace())
        kept.chop(1);
    return kept.toString() + QStringLiteral("…");
}

} // namespace qm
