// Fuzz target: the chat's markdown as the model (or anyone it quotes) writes it: the
// block parser of the agent's answers and the one-line preview of conversation lists.
// The preview reads marks in one pass each; on short texts it must give exactly what
// the plain regular expressions of its rules give (kept here as the reference).

#include "common/text/markdown_preview.h"
#include "features/main/view/search_agent/text/agent_markdown.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

QString referencePreview(const QString &markdown) {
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QList<qm::MdBlock> blocks = qm::AgentMarkdown::parseBlocks(text);
    for (const qm::MdBlock &block : blocks) {
        qm::AgentMarkdown::isDraftMarkerBlock(block);
        qm::AgentMarkdown::cellsOf(block.content);
    }
    // Parsing resumed part way gives blocks too.
    const QStringList lines = text.split(QLatin1Char('\n'));
    qm::AgentMarkdown::parseLines(lines, int(lines.size() / 2), {});

    const QString preview = qm::markdownToPreview(text);
    if (text.size() <= 2048) {
        const QString expected = referencePreview(text);
        if (preview != expected) {
            std::fprintf(stderr, "preview:   %s\nreference: %s\n", qPrintable(preview), qPrintable(expected));
            std::abort();
        }
    }
    return 0;
}
