#include "features/loops/model/text_cut.h"

namespace qm {

namespace {

// The index in UTF-16 units just past the first `count` code points.
qsizetype textCutEnd(QStringView text, qsizetype count) {
    qsizetype at = 0;
    for (qsizetype taken = 0; taken < count && at < text.size(); ++taken) {
        const bool pair = at + 1 < text.size() && text.at(at).isHighSurrogate() && text.at(at + 1).isLowSurrogate();
        at += pair ? 2 : 1;
    }
    return at;
}

} // namespace

qsizetype codePointCount(QStringView text) {
    qsizetype count = 0;
    for (qsizetype at = 0; at < text.size(); ++count)
        at += (at + 1 < text.size() && text.at(at).isHighSurrogate() && text.at(at + 1).isLowSurrogate()) ? 2 : 1;
    return count;
}

QString firstCodePoints(QStringView text, qsizetype count) {
    if (count < 1)
        return {};
    return text.left(textCutEnd(text, count)).toString();
}

QString cutWithEllipsis(QStringView text, qsizetype limit) {
    if (codePointCount(text) <= limit)
        return text.toString();
    if (limit < 1)
        return {};
    QStringView kept = text.left(textCutEnd(text, limit - 1));
    while (!kept.isEmpty() && kept.back().isSpace())
        kept.chop(1);
    return kept.toString() + QStringLiteral("…");
}

} // namespace qm
