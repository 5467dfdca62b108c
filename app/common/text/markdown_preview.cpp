#include "common/text/markdown_preview.h"

#include <QRegularExpression>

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

} // namespace

QString markdownToPreview(const QString &markdown) {
    if (markdown.isEmpty())
        return QString();

    static const QRegularExpression escape = re("\\\\([\\\\`*_{}\\[\\]()#+\\-.!>~|])");
    static const QRegularExpression fence = re("```" QM_DOT "*\\n?");
    static const QRegularExpression image = re("!\\[([^\\]\\n]*)\\]\\([^)" QM_WS "]*(?:" QM_S "+\"[^\"]*\")?\\)?");
    static const QRegularExpression link = re("\\[([^\\]\\n]+)\\]\\([^)" QM_WS "]*(?:" QM_S "+\"[^\"]*\")?\\)?");
    static const QRegularExpression refLink = re("\\[([^\\]\\n]+)\\]\\[[^\\]\\n]*\\]");
    static const QRegularExpression autoLink = re("<((?i:https?)://[^" QM_WS ">]+)>");
    static const QRegularExpression heading = re(QM_LINE_START "[ \\t]{0,3}#{1,6}[ \\t]+");
    static const QRegularExpression quote = re(QM_LINE_START "[ \\t]*>+[ \\t]?");
    static const QRegularExpression bullet = re(QM_LINE_START "[ \\t]*[-*+][ \\t]+");
    static const QRegularExpression rule = re(QM_LINE_START "[ \\t]*([-*_])(?:[ \\t]*\\1){2,}[ \\t]*" QM_LINE_END);
    static const QRegularExpression bold = re("(\\*\\*|__)(?=" QM_NS ")(" QM_DOT "+?)(?<=" QM_NS ")\\1");
    static const QRegularExpression strike = re("~~(?=" QM_NS ")(" QM_DOT "+?)(?<=" QM_NS ")~~");
    static const QRegularExpression italicStar =
        re("(?<![A-Za-z0-9_*])\\*(?=[^" QM_WS "*])(" QM_DOT "+?)(?<=[^" QM_WS "*])\\*(?![A-Za-z0-9_*])");
    static const QRegularExpression italicUnderscore =
        re("(?<![A-Za-z0-9_])_(?=[^" QM_WS "_])(" QM_DOT "+?)(?<=[^" QM_WS "_])_(?![A-Za-z0-9_])");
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
    replaceAll(text, image, QStringLiteral("\\1"));
    replaceAll(text, link, QStringLiteral("\\1"));
    replaceAll(text, refLink, QStringLiteral("\\1"));
    replaceAll(text, autoLink, QStringLiteral("\\1"));
    replaceAll(text, heading, QString());
    replaceAll(text, quote, QString());
    replaceAll(text, bullet, QString());
    replaceAll(text, rule, QStringLiteral(" "));
    replaceAll(text, bold, QStringLiteral("\\2"));
    replaceAll(text, strike, QStringLiteral("\\1"));
    replaceAll(text, italicStar, QStringLiteral("\\1"));
    replaceAll(text, italicUnderscore, QStringLiteral("\\1"));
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
