#include "common/text/markdown_preview.h"

#include "common/text/commonmark.h"

#include <QRegularExpression>

#include <algorithm>

#include <cmark-gfm.h>

namespace qm {

namespace {

// White space as previews count it: Unicode's, with line breaks and U+FEFF.
#define QM_WS                                                                                                          \
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}"
#define QM_S "[" QM_WS "]"
#define QM_NS "[^" QM_WS "]"

// The first of three noncharacters that hold escaped marks through the parse.
constexpr char16_t kHeldBase = 0xFDD0;

QRegularExpression re(const char *pattern) { return QRegularExpression(QString::fromUtf8(pattern)); }

// A run of the text's words (not code): marks that opened nothing and closed nothing
// are left out, the pairs left by the parse at the edges of words too.
QString withoutStrayMarks(QString run) {
    static const QRegularExpression leftoverMarks = re("\\*{2,}|_{2,}|~{2,}");
    static const QRegularExpression leadingMark = re("(^|" QM_S ")[*_](?=" QM_NS ")");
    static const QRegularExpression trailingMark = re("(?<=" QM_NS ")[*_](?=" QM_S "|\\z)");
    run.replace(leftoverMarks, QString());
    run.replace(leadingMark, QStringLiteral("\\1"));
    run.replace(trailingMark, QString());
    return run;
}

} // namespace

QString markdownToPreview(const QString &markdown) {
    if (markdown.isEmpty())
        return QString();
    static const QRegularExpression whitespace = re(QM_S "+");

    // An escaped "*", "_" or "~" is a character of the text, never a stray mark: each is
    // held by a noncharacter through the parse (unless the text has those itself).
    static const QString kHeld = QStringLiteral("*_~");
    const bool holdEscapes = std::none_of(markdown.cbegin(), markdown.cend(), [](QChar c) {
        return c.unicode() >= kHeldBase && c.unicode() < kHeldBase + 3;
    });
    QString source = markdown;
    if (holdEscapes) {
        for (qsizetype i = 0; i < kHeld.size(); ++i)
            source.replace(QLatin1Char('\\') + kHeld.at(i), QChar(char16_t(kHeldBase + i)));
    }
    // In code the backslash was the text's own.
    const auto released = [&](QString literal, bool code) {
        if (!holdEscapes)
            return literal;
        for (qsizetype i = 0; i < kHeld.size(); ++i)
            literal.replace(QChar(char16_t(kHeldBase + i)),
                            code ? QLatin1Char('\\') + kHeld.at(i) : QString(kHeld.at(i)));
        return literal;
    };

    const CommonMarkTree tree = parseCommonMark(source.toUtf8(), 0, false);
    QString text;
    QString run; // words in a row, cleaned of stray marks together
    const auto flush = [&] {
        text += released(withoutStrayMarks(run), false);
        run.clear();
    };
    cmark_iter *iter = cmark_iter_new(tree.get());
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node *node = cmark_iter_get_node(iter);
        const cmark_node_type type = cmark_node_get_type(node);
        if (event == CMARK_EVENT_EXIT) {
            if ((type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK ||
                isCommonMarkExtensionNode(node, "table_cell")) {
                flush();
                text += QLatin1Char(' ');
            }
            continue;
        }
        switch (type) {
        case CMARK_NODE_TEXT:
            run += QString::fromUtf8(cmark_node_get_literal(node));
            break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            run += QLatin1Char(' ');
            break;
        case CMARK_NODE_CODE:
        case CMARK_NODE_HTML_INLINE:
            flush();
            text += released(QString::fromUtf8(cmark_node_get_literal(node)), true);
            break;
        case CMARK_NODE_CODE_BLOCK:
        case CMARK_NODE_HTML_BLOCK:
            flush();
            text +=
                QLatin1Char(' ') + released(QString::fromUtf8(cmark_node_get_literal(node)), true) + QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    cmark_iter_free(iter);
    flush();

    text.replace(whitespace, QStringLiteral(" "));
    if (text.startsWith(u' '))
        text.remove(0, 1);
    if (text.endsWith(u' '))
        text.chop(1);
    return text;
}

} // namespace qm
