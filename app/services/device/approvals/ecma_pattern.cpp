#include "services/device/approvals/ecma_pattern.h"

namespace qm {

namespace {

// The characters ECMAScript's \s adds to the ASCII white space PCRE knows.
const QString kUnicodeSpaces = QStringLiteral("\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}"
                                              "\\x{202f}\\x{205f}\\x{3000}\\x{feff}");

} // namespace

QString ecmaToPcre(const QString &source) {
    QString out;
    out.reserve(source.size() + 32);
    bool inClass = false;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source.at(i);
        if (c == u'\\' && i + 1 < source.size()) {
            const QChar next = source.at(i + 1);
            ++i;
            if (next == u's') {
                out +=
                    inClass ? QStringLiteral("\\s") + kUnicodeSpaces : QStringLiteral("[\\s") + kUnicodeSpaces + u']';
            } else if (next == u'S' && !inClass) {
                out += QStringLiteral("[^\\s") + kUnicodeSpaces + u']';
            } else {
                out += c;
                out += next;
            }
            continue;
        }
        if (inClass) {
            if (c == u']')
                inClass = false;
            out += c;
            continue;
        }
        if (c == u'[') {
            inClass = true;
            out += c;
            // A ']' right after '[' or '[^' is a literal in PCRE but closes an empty
            // class in ECMAScript; none of our rules use either form.
            continue;
        }
        if (c == u'$') {
            out += QStringLiteral("\\z");
            continue;
        }
        if (c == u'.') {
            out += QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]");
            continue;
        }
        out += c;
    }
    return out;
}

QRegularExpression compileEcma(const QString &ecmaSource, CaseMode mode) {
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (mode == CaseMode::Insensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    QRegularExpression re(ecmaToPcre(ecmaSource), options);
    re.optimize();
    return re;
}

} // namespace qm
