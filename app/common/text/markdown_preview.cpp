#include "common/text/markdown_preview.h"

#include <QList>
#include <QRegularExpression>
#include <QStringView>

#include <vector>

namespace qm {

namespace {

// The patterns use the white space of ECMAScript regular expressions (Unicode
// spaces, line breaks and U+FEFF), "\w" as ASCII word characters, and "." that
// stops at line breaks.
#define QM_WS                                                                                                          \
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}"
#define QM_S "[" QM_WS "]"
#define QM_NS "[^" QM_WS "]"
#define QM_DOT "[^\\n\\r\\x{2028}\\x{2029}]"
#define QM_LINE_START "(?:^|(?<=[\\n\\r\\x{2028}\\x{2029}]))"
#define QM_LINE_END "(?=[\\n\\r\\x{2028}\\x{2029}]|\\z)"

constexpr char16_t kStashBase = 0xE000;
constexpr char16_t kPrivateUseLast = 0xF8FF;

QRegularExpression re(const char *pattern) { return QRegularExpression(QString::fromUtf8(pattern)); }

void replaceAll(QString &text, const QRegularExpression &pattern, const QString &with) { text.replace(pattern, with); }

// The steps below read links and emphasis as the patterns
//   image     !\[([^\]\n]*)\]\([^)WS]*(?:WS+"[^"]*")?\)?            -> \1
//   link      \[([^\]\n]+)\]\([^)WS]*(?:WS+"[^"]*")?\)?             -> \1
//   reference \[([^\]\n]+)\]\[[^\]\n]*\]                             -> \1
//   auto link <((?i:https?)://[^WS>]+)>                              -> \1
//   bold      (\*\*|__)(?=NS)(DOT+?)(?<=NS)\1                        -> \2
//   strike    ~~(?=NS)(DOT+?)(?<=NS)~~                               -> \1
//   italic    (?<![A-Za-z0-9_*])\*(?=[^WS*])(DOT+?)(?<=[^WS*])\*(?![A-Za-z0-9_*])  -> \1
//             (?<![A-Za-z0-9_])_(?=[^WS_])(DOT+?)(?<=[^WS_])_(?![A-Za-z0-9_])      -> \1
// would, leftmost first, but in one pass each: a regular expression engine tries every
// start again, which takes time growing with the square of the text for a line full of
// marks that never close.

bool isSpace(char16_t c) {
    switch (c) {
    case u'\t':
    case u'\n':
    case 0x0B:
    case u'\f':
    case u'\r':
    case u' ':
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool isLineBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }

bool isWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// next[i]: the first index from i on whose character stops(c) holds (size when none).
template <class Stops>
std::vector<qsizetype> nextWhere(QStringView text, Stops stops) {
    std::vector<qsizetype> next(size_t(text.size()) + 1);
    next[size_t(text.size())] = text.size();
    for (qsizetype i = text.size() - 1; i >= 0; --i)
        next[size_t(i)] = stops(text[i].unicode()) ? i : next[size_t(i) + 1];
    return next;
}

// Images (image true) or inline links: their text only.
QString withoutLinks(const QString &text, bool image) {
    const qsizetype n = text.size();
    const std::vector<qsizetype> stop = nextWhere(text, [](char16_t c) { return c == u']' || c == u'\n'; });
    const std::vector<qsizetype> quote = nextWhere(text, [](char16_t c) { return c == u'"'; });
    QString out;
    qsizetype last = 0;
    qsizetype i = 0;
    while (i < n) {
        const qsizetype open = image ? i + 1 : i;
        const bool opens = image ? text[i] == u'!' && open < n && text[open] == u'[' : text[i] == u'[';
        const qsizetype close = opens ? stop[size_t(open) + 1] : n;
        if (close >= n - 1 || text[close] != u']' || (!image && close == open + 1) || text[close + 1] != u'(') {
            ++i;
            continue;
        }
        qsizetype end = close + 2;
        while (end < n && text[end] != u')' && !isSpace(text[end].unicode()))
            ++end;
        if (end < n && isSpace(text[end].unicode())) {
            qsizetype title = end;
            while (title < n && isSpace(text[title].unicode()))
                ++title;
            if (title < n && text[title] == u'"' && quote[size_t(title) + 1] < n)
                end = quote[size_t(title) + 1] + 1;
        }
        if (end < n && text[end] == u')')
            ++end;
        out += QStringView(text).mid(last, i - last);
        out += QStringView(text).mid(open + 1, close - open - 1);
        last = i = end;
    }
    out += QStringView(text).mid(last);
    return out;
}

// Reference links ("[text][ref]") and automatic links ("<https://...>"): their text.
QString withoutReferencesAndAutoLinks(const QString &text, bool automatic) {
    const qsizetype n = text.size();
    const std::vector<qsizetype> stop = automatic ? nextWhere(text, [](char16_t c) { return c == u'>' || isSpace(c); })
                                                  : nextWhere(text, [](char16_t c) { return c == u']' || c == u'\n'; });
    QString out;
    qsizetype last = 0;
    for (qsizetype i = 0; i < n; ++i) {
        qsizetype from = i + 1; // where the text kept begins
        qsizetype to = -1;      // and ends; the match ends one past it
        qsizetype end = -1;
        if (automatic && text[i] == u'<') {
            qsizetype k = i + 1;
            if (QStringView(text).mid(k, 4).compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
                k += 4;
                if (k < n && (text[k] == u's' || text[k] == u'S' || text[k] == u'\u017F'))
                    ++k;
                if (QStringView(text).mid(k, 3) == QLatin1String("://") && k + 3 < n) {
                    const qsizetype stopAt = stop[size_t(k) + 3];
                    if (stopAt > k + 3 && stopAt < n && text[stopAt] == u'>') {
                        to = stopAt;
                        end = stopAt + 1;
                    }
                }
            }
        } else if (!automatic && text[i] == u'[') {
            const qsizetype close = stop[size_t(i) + 1];
            if (close > i + 1 && close < n - 1 && text[close] == u']' && text[close + 1] == u'[') {
                const qsizetype refEnd = stop[size_t(close) + 2];
                if (refEnd < n && text[refEnd] == u']') {
                    to = close;
                    end = refEnd + 1;
                }
            }
        }
        if (end < 0)
            continue;
        out += QStringView(text).mid(last, i - last);
        out += QStringView(text).mid(from, to - from);
        last = end;
        i = end - 1;
    }
    out += QStringView(text).mid(last);
    return out;
}

// Emphasis of one kind: a mark (of marks, tried in order), at least one character on
// its line, the same mark; the first and last of those characters not space (nor one
// of edges); with guard set, no character of guard just before the opening mark or
// just after the closing one. The closing mark is the first that fits. When one
// opening mark finds none on its line, no later one on that line can (each could only
// choose among the same closing marks, fewer of them), so the rest of the line is
// passed over for that mark.
QString withoutEmphasis(const QString &text, QList<QStringView> marks, QStringView edges, QStringView guard) {
    const qsizetype n = text.size();
    const auto guarded = [&](qsizetype at) {
        if (at < 0 || at >= n || guard.isEmpty())
            return false;
        const char16_t c = text[at].unicode();
        return isWordChar(c) || guard.contains(QChar(c));
    };
    const auto edge = [&](qsizetype at) {
        const char16_t c = text[at].unicode();
        return !isSpace(c) && !edges.contains(QChar(c));
    };
    std::vector<qsizetype> hopelessUntil(size_t(marks.size()), -1);
    QString out;
    qsizetype last = 0;
    for (qsizetype i = 0; i < n; ++i) {
        for (qsizetype m = 0; m < marks.size(); ++m) {
            const QStringView mark = marks[m];
            const qsizetype len = mark.size();
            if (i < hopelessUntil[size_t(m)] || QStringView(text).mid(i, len) != mark)
                continue;
            if (i + len >= n || !edge(i + len) || (!guard.isEmpty() && guarded(i - 1)))
                break;
            qsizetype close = -1;
            for (qsizetype j = i + len + 1; j <= n - len && !isLineBreak(text[j - 1].unicode()); ++j) {
                if (QStringView(text).mid(j, len) == mark && edge(j - 1) && !guarded(j + len)) {
                    close = j;
                    break;
                }
            }
            if (close < 0) {
                qsizetype lineEnd = i + len;
                while (lineEnd < n && !isLineBreak(text[lineEnd].unicode()))
                    ++lineEnd;
                hopelessUntil[size_t(m)] = lineEnd;
                break;
            }
            out += QStringView(text).mid(last, i - last);
            out += QStringView(text).mid(i + len, close - i - len);
            last = close + len;
            i = last - 1;
            break;
        }
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

QString markdownToPreview(const QString &markdown) {
    if (markdown.isEmpty())
        return QString();

    static const QRegularExpression escape = re("\\\\([\\\\`*_{}\\[\\]()#+\\-.!>~|])");
    static const QRegularExpression fence = re("```" QM_DOT "*\\n?");
    static const QRegularExpression heading = re(QM_LINE_START "[ \\t]{0,3}#{1,6}[ \\t]+");
    static const QRegularExpression quote = re(QM_LINE_START "[ \\t]*>+[ \\t]?");
    static const QRegularExpression bullet = re(QM_LINE_START "[ \\t]*[-*+][ \\t]+");
    static const QRegularExpression rule = re(QM_LINE_START "[ \\t]*([-*_])(?:[ \\t]*\\1){2,}[ \\t]*" QM_LINE_END);
    static const QRegularExpression inlineCode = re("`+([^`]+?)`+");
    static const QRegularExpression leftoverMarks = re("\\*{2,}|_{2,}|~{2,}|`+");
    static const QRegularExpression leadingMark = re("(^|" QM_S ")[*_](?=" QM_NS ")");
    static const QRegularExpression trailingMark = re("(?<=" QM_NS ")[*_](?=" QM_S "|\\z)");
    static const QRegularExpression whitespace = re(QM_S "+");

    QString text = markdown;

    // Escaped characters are put aside behind private-use characters so that no
    // later step reads them as marks.
    QString stash;
    {
        QString out;
        qsizetype last = 0;
        auto it = escape.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            out += QStringView(text).mid(last, m.capturedStart() - last);
            out += QChar(static_cast<char16_t>(kStashBase + stash.size()));
            stash += m.captured(1);
            last = m.capturedEnd();
        }
        out += QStringView(text).mid(last);
        text = out;
    }

    replaceAll(text, fence, QStringLiteral(" "));
    text = withoutLinks(text, true);
    text = withoutLinks(text, false);
    text = withoutReferencesAndAutoLinks(text, false);
    text = withoutReferencesAndAutoLinks(text, true);
    replaceAll(text, heading, QString());
    replaceAll(text, quote, QString());
    replaceAll(text, bullet, QString());
    replaceAll(text, rule, QStringLiteral(" "));
    text = withoutEmphasis(text, {u"**", u"__"}, {}, {});
    text = withoutEmphasis(text, {u"~~"}, {}, {});
    text = withoutEmphasis(text, {u"*"}, u"*", u"*");
    text = withoutEmphasis(text, {u"_"}, u"_", u"_");
    replaceAll(text, inlineCode, QStringLiteral("\\1"));
    replaceAll(text, leftoverMarks, QString());
    replaceAll(text, leadingMark, QStringLiteral("\\1"));
    replaceAll(text, trailingMark, QString());

    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u >= kStashBase && u <= kPrivateUseLast && u - kStashBase < stash.size())
            c = stash[u - kStashBase];
    }

    text.replace(whitespace, QStringLiteral(" "));
    if (text.startsWith(u' '))
        text.remove(0, 1);
    if (text.endsWith(u' '))
        text.chop(1);
    return text;
}

} // namespace qm
