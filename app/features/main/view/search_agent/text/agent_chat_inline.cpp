#include "features/main/view/search_agent/text/agent_chat_inline.h"

#include "common/text/commonmark.h"
#include "foundation/async.h"
#include "services/app_links/item_link_router.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <cmark-gfm.h>

#include <cctype>
#include <utility>

namespace qm {

namespace {

const QRegularExpression &tagPattern() {
    static const QRegularExpression re(QStringLiteral("<(/?)(\\w+)([^>]*)>"));
    return re;
}

QString attributeValue(const QString &value) {
    // Values are written in double quotes; a quote inside one would end it early.
    QString v = value;
    return v.replace(QLatin1Char('"'), QStringLiteral("%22"));
}

struct Platform {
    const char *key;
    QStringList domains;
    QRgb color;
};

const QList<Platform> &platforms() {
    static const QList<Platform> table = {
        {"twitter", {QStringLiteral("twitter.com"), QStringLiteral("x.com")}, 0xFF1DA1F2},
        {"instagram", {QStringLiteral("instagram.com")}, 0xFFE4405F},
        {"facebook", {QStringLiteral("facebook.com"), QStringLiteral("fb.com")}, 0xFF1877F2},
        {"linkedin", {QStringLiteral("linkedin.com")}, 0xFF0A66C2},
        {"youtube", {QStringLiteral("youtube.com"), QStringLiteral("youtu.be")}, 0xFFFF0000},
        {"tiktok", {QStringLiteral("tiktok.com")}, 0xFF00F2EA},
        {"reddit", {QStringLiteral("reddit.com")}, 0xFFFF4500},
        {"threads", {QStringLiteral("threads.net")}, 0xFF000000},
        {"pinterest", {QStringLiteral("pinterest.com")}, 0xFFBD081C},
        {"snapchat", {QStringLiteral("snapchat.com")}, 0xFFFFFC00},
        {"discord", {QStringLiteral("discord.gg"), QStringLiteral("discord.com")}, 0xFF5865F2},
        {"twitch", {QStringLiteral("twitch.tv")}, 0xFF9146FF},
        {"spotify", {QStringLiteral("spotify.com")}, 0xFF1DB954},
    };
    return table;
}

constexpr QRgb kNoPlatformColor = 0xFF8B7BF7;

QString profileAddress(const QString &platform, const QString &handle) {
    if (platform == QLatin1String("instagram"))
        return QStringLiteral("https://www.instagram.com/") + handle;
    if (platform == QLatin1String("tiktok"))
        return QStringLiteral("https://www.tiktok.com/@") + handle;
    if (platform == QLatin1String("youtube"))
        return QStringLiteral("https://www.youtube.com/@") + handle;
    if (platform == QLatin1String("threads"))
        return QStringLiteral("https://www.threads.net/@") + handle;
    return QStringLiteral("https://twitter.com/") + handle;
}

// The platform of a mention, from the words before the handle's first appearance.
QString mentionPlatform(const QString &text, const QString &handle) {
    const qsizetype at = text.indexOf(QLatin1Char('@') + handle);
    if (at <= 0)
        return QStringLiteral("twitter");
    const QString before = text.mid(std::max<qsizetype>(0, at - 100), std::min<qsizetype>(at, 100)).toLower();
    if (before.contains(QLatin1String("instagram")) || before.contains(QLatin1String("insta")) ||
        before.contains(QLatin1String("ig:")))
        return QStringLiteral("instagram");
    if (before.contains(QLatin1String("tiktok")) || before.contains(QLatin1String("tik tok")))
        return QStringLiteral("tiktok");
    if (before.contains(QLatin1String("youtube")) || before.contains(QLatin1String("yt:")))
        return QStringLiteral("youtube");
    if (before.contains(QLatin1String("threads")))
        return QStringLiteral("threads");
    return QStringLiteral("twitter");
}

std::optional<QString> firstAttribute(const QString &attributes, const QString &name) {
    const QRegularExpression re(QRegularExpression::escape(name) + QStringLiteral("=\"([^\"]*)\""));
    const auto m = re.match(attributes);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

QString cssColor(const QColor &color) { return color.name(QColor::HexArgb); }

QString escapedText(const QString &text) {
    QString out = text.toHtmlEscaped();
    out.replace(QStringLiteral("  "), QStringLiteral(" &nbsp;"));
    out.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    return out;
}

QString cssOf(const InlineStyle &style, const InlineTheme &theme) {
    QString css = QStringLiteral("font-weight:") + QString::number(style.weight) + QLatin1Char(';');
    if (style.italic)
        css += QStringLiteral("font-style:italic;");
    switch (style.line) {
    case InlineStyle::Line::underline:
        css += QStringLiteral("text-decoration:underline;");
        break;
    case InlineStyle::Line::lineThrough:
        css += QStringLiteral("text-decoration:line-through;");
        break;
    case InlineStyle::Line::none:
        css += QStringLiteral("text-decoration:none;");
        break;
    }
    if (style.monospace)
        css += QStringLiteral("font-family:'") + theme.monospaceFamily + QStringLiteral("';");
    if (style.color.isValid())
        css += QStringLiteral("color:") + cssColor(style.color) + QLatin1Char(';');
    if (style.background.isValid())
        css += QStringLiteral("background-color:") + cssColor(style.background) + QLatin1Char(';');
    return css;
}

} // namespace

namespace {

// Each line of a block's inline text is read as the words of one paragraph, never as a
// block of its own ("1. Setup" in a heading stays those words): every line is begun
// with a no-break space, which no block starts with and which counts as white space
// before a mark, and which is dropped again from the line's first words.
const QByteArray kLineGuard = QStringLiteral("\u00A0").toUtf8();
constexpr char16_t kLineGuardChar = 0x00A0;

// Bare addresses are found by the parser's bare-link extension, whose time grows with
// the square of a long line: a text longer than this keeps its bare addresses as text.
constexpr qsizetype kBareLinkLimit = 16 * 1024;

QString markupEscaped(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

QString hrefValue(const QString &address) {
    QString v = attributeValue(address);
    v.replace(QLatin1Char('<'), QStringLiteral("%3C"));
    v.replace(QLatin1Char('>'), QStringLiteral("%3E"));
    return v;
}

bool isWebAddress(const QString &address) {
    return address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// The markup of one text from its CommonMark parse, the rules of the chat's inline
// text on top: links only to web addresses, bare web addresses with their short label
// and platform, @-mentions and #-hashtags in the words outside links and code.
class InlineMarkupWriter {
public:
    InlineMarkupWriter(const QString &plain, QList<QByteArray> lines) : m_plain(plain), m_lines(std::move(lines)) {}

    QString write(cmark_node *root) {
        cmark_iter *iter = cmark_iter_new(root);
        for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
            cmark_node *node = cmark_iter_get_node(iter);
            if (m_skipping) {
                if (node == m_skipping && event == CMARK_EVENT_EXIT)
                    m_skipping = nullptr;
                continue;
            }
            if (event == CMARK_EVENT_EXIT)
                leave(node);
            else
                enter(node);
        }
        cmark_iter_free(iter);
        flush();
        while (m_out.endsWith(QLatin1Char('\n')))
            m_out.chop(1);
        return m_out;
    }

private:
    void enter(cmark_node *node) {
        const cmark_node_type type = cmark_node_get_type(node);
        switch (type) {
        case CMARK_NODE_TEXT:
            text(node);
            return;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            m_words += QLatin1Char('\n');
            return;
        case CMARK_NODE_CODE:
            flush();
            m_out += QStringLiteral("<code>") + markupEscaped(literal(node)) + QStringLiteral("</code>");
            return;
        case CMARK_NODE_HTML_INLINE:
        case CMARK_NODE_HTML_BLOCK:
            // The agent's own markup is read by the next stage, as its own is.
            flush();
            m_out += literal(node);
            return;
        case CMARK_NODE_CODE_BLOCK:
            flush();
            m_out += markupEscaped(literal(node));
            return;
        case CMARK_NODE_EMPH:
            open(QStringLiteral("em"));
            return;
        case CMARK_NODE_STRONG:
            open(QStringLiteral("strong"));
            return;
        case CMARK_NODE_LINK:
        case CMARK_NODE_IMAGE:
            link(node, type == CMARK_NODE_IMAGE);
            return;
        default:
            if (isCommonMarkExtensionNode(node, "strikethrough"))
                open(QStringLiteral("s"));
            return;
        }
    }

    void leave(cmark_node *node) {
        const cmark_node_type type = cmark_node_get_type(node);
        if (type == CMARK_NODE_EMPH) {
            close(QStringLiteral("em"));
        } else if (type == CMARK_NODE_STRONG) {
            close(QStringLiteral("strong"));
        } else if (type == CMARK_NODE_LINK || type == CMARK_NODE_IMAGE) {
            flush();
            if (m_linkDepth > 0)
                --m_linkDepth;
            if (m_openedLinks.contains(node))
                m_out += QStringLiteral("</a>");
        } else if (isCommonMarkExtensionNode(node, "strikethrough")) {
            close(QStringLiteral("s"));
        } else if ((type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK && type != CMARK_NODE_DOCUMENT) {
            flush();
            m_out += QLatin1Char('\n');
        }
    }

    void open(const QString &element) {
        flush();
        m_out += QLatin1Char('<') + element + QLatin1Char('>');
    }
    void close(const QString &element) {
        flush();
        m_out += QStringLiteral("</") + element + QLatin1Char('>');
    }

    static QString literal(cmark_node *node) { return QString::fromUtf8(cmark_node_get_literal(node)); }

    // A text node: words the rules read. Its source (as written) is kept beside them, so
    // that a mention or hashtag is made only of what was written as one: "&#35;x" or
    // "\\#x" is never a hashtag.
    void text(cmark_node *node) {
        const QByteArray bytes = cmark_node_get_literal(node);
        const int line = cmark_node_get_start_line(node);
        const int from = cmark_node_get_start_column(node);
        QString words = QString::fromUtf8(bytes);
        if (from == 1 && words.startsWith(QChar(kLineGuardChar)))
            words.remove(0, 1);
        m_words += words;
        if (line >= 1 && line <= m_lines.size() && line == cmark_node_get_end_line(node) && from >= 1)
            m_written += QString::fromUtf8(
                m_lines.at(line - 1).mid(from - 1, std::max(0, cmark_node_get_end_column(node) - from + 1)));
        else
            m_written += words;
    }

    void link(cmark_node *node, bool image) {
        flush();
        const QString address = QString::fromUtf8(cmark_node_get_url(node));
        cmark_node *child = cmark_node_first_child(node);
        const bool bare = !image && child && !cmark_node_next(child) && cmark_node_get_type(child) == CMARK_NODE_TEXT;
        const QString label = bare ? literal(child) : QString();
        if (bare && (label == address || QStringLiteral("mailto:") + label == address ||
                     QStringLiteral("http://") + label == address)) {
            // A bare address: a web one gets its short label and platform; others (mail,
            // "www." without a scheme) stay text, as written.
            m_skipping = node;
            if (!isWebAddress(label)) {
                m_out += markupEscaped(label);
                return;
            }
            QString open = QStringLiteral("<a href=\"") + hrefValue(address) + QLatin1Char('"');
            if (const auto platform = AgentChatUIElements::detectPlatform(address))
                open += QStringLiteral(" data-platform=\"") + *platform + QLatin1Char('"');
            m_out += open + QLatin1Char('>') + markupEscaped(AgentChatUIElements::formatUrlDisplay(address)) +
                     QStringLiteral("</a>");
            return;
        }
        if (!isWebAddress(address)) {
            // A link to any other kind of address is its text as written.
            m_skipping = node;
            m_out += markupEscaped(source(node));
            return;
        }
        // An image is shown as a link to it, its description the link's words.
        ++m_linkDepth;
        m_openedLinks.insert(node);
        m_out += QStringLiteral("<a href=\"") + hrefValue(address) + QStringLiteral("\">");
    }

    // The source of an inline node as written (without the line guards).
    QString source(cmark_node *node) const {
        const int first = cmark_node_get_start_line(node);
        const int last = cmark_node_get_end_line(node);
        if (first < 1 || last < first || last > m_lines.size())
            return {};
        QStringList out;
        for (int l = first; l <= last; ++l) {
            QByteArray line = m_lines.at(l - 1);
            if (l == last)
                line.truncate(cmark_node_get_end_column(node));
            if (l == first)
                line = line.mid(std::max(0, cmark_node_get_start_column(node) - 1));
            if (line.startsWith(kLineGuard))
                line = line.mid(kLineGuard.size());
            out.append(QString::fromUtf8(line));
        }
        return out.join(QLatin1Char('\n'));
    }

    // The words since the last element: mentions and hashtags outside links become
    // links; the rest is text.
    void flush() {
        if (m_words.isEmpty())
            return;
        const QString words = std::exchange(m_words, QString());
        const QString written = std::exchange(m_written, QString());
        if (m_linkDepth > 0) {
            m_out += markupEscaped(words);
            return;
        }
        static const QRegularExpression tags(
            QStringLiteral("(?<![a-zA-Z0-9_.@/])@([a-zA-Z_][a-zA-Z0-9_]{0,14})(?![a-zA-Z0-9_])|"
                           "(?<![a-zA-Z0-9_&#])#([a-zA-Z][a-zA-Z0-9_]{0,49})(?![a-zA-Z0-9_])"));
        // What the rules find in the source as written, a "\\" before it not counted.
        QSet<QString> asWritten;
        for (auto w = tags.globalMatch(written); w.hasNext();) {
            const auto m = w.next();
            if (m.capturedStart() == 0 || written.at(m.capturedStart() - 1) != QLatin1Char('\\'))
                asWritten.insert(m.captured(0));
        }
        qsizetype last = 0;
        auto it = tags.globalMatch(words);
        while (it.hasNext()) {
            const auto m = it.next();
            if (!asWritten.contains(m.captured(0)))
                continue;
            m_out += markupEscaped(words.mid(last, m.capturedStart() - last));
            if (m.capturedLength(1) > 0) {
                const QString handle = m.captured(1);
                const QString platform = mentionPlatform(m_plain, handle);
                m_out += QStringLiteral("<a href=\"") + profileAddress(platform, handle) +
                         QStringLiteral("\" data-platform=\"") + platform +
                         QStringLiteral("\" data-handle=\"true\">@") + handle + QStringLiteral("</a>");
            } else {
                const QString tag = m.captured(2);
                m_out += QStringLiteral("<a href=\"https://twitter.com/search?q=%23") + tag +
                         QStringLiteral("\" data-hashtag=\"true\">#") + tag + QStringLiteral("</a>");
            }
            last = m.capturedEnd();
        }
        m_out += markupEscaped(words.mid(last));
    }

    const QString &m_plain;
    QList<QByteArray> m_lines;
    QString m_out;
    QString m_words;
    QString m_written; // the source of m_words
    int m_linkDepth = 0;
    QSet<cmark_node *> m_openedLinks;
    cmark_node *m_skipping = nullptr;
};

} // namespace

QString AgentChatUIElements::convertMarkdownToHtml(const QString &input) {
    QList<QByteArray> lines;
    QByteArray guarded;
    for (const QString &line : input.split(QLatin1Char('\n'))) {
        QString own = line;
        if (own.endsWith(QLatin1Char('\r')))
            own.chop(1);
        own.replace(QLatin1Char('\r'), QLatin1Char(' '));
        lines.append(kLineGuard + own.toUtf8());
        guarded += lines.last();
        guarded += '\n';
    }
    const CommonMarkTree tree = parseCommonMark(guarded, CMARK_OPT_SOURCEPOS, input.size() <= kBareLinkLimit);
    return InlineMarkupWriter(input, std::move(lines)).write(tree.get());
}

QString AgentChatUIElements::decodeEntities(const QString &text) {
    if (!text.contains(QLatin1Char('&')))
        return text;
    static const QList<std::pair<QString, QString>> named = {
        {QStringLiteral("&nbsp;"), QStringLiteral(" ")},  {QStringLiteral("&lt;"), QStringLiteral("<")},
        {QStringLiteral("&gt;"), QStringLiteral(">")},    {QStringLiteral("&amp;"), QStringLiteral("&")},
        {QStringLiteral("&quot;"), QStringLiteral("\"")}, {QStringLiteral("&apos;"), QStringLiteral("'")},
    };
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) != QLatin1Char('&')) {
            out += text.at(i++);
            continue;
        }
        if (text.mid(i, 2) == QLatin1String("&#")) {
            const bool hex = i + 2 < text.size() && (text.at(i + 2) == QLatin1Char('x'));
            qsizetype j = i + (hex ? 3 : 2);
            const qsizetype digitsStart = j;
            while (j < text.size() && (hex ? isxdigit(text.at(j).unicode()) : text.at(j).isDigit()) &&
                   text.at(j).unicode() < 128)
                ++j;
            if (j > digitsStart && j < text.size() && text.at(j) == QLatin1Char(';')) {
                bool ok = false;
                const uint code = text.mid(digitsStart, j - digitsStart).toUInt(&ok, hex ? 16 : 10);
                const bool valid = ok && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
                if (valid) {
                    const char32_t c = char32_t(code);
                    out += QString::fromUcs4(&c, 1);
                    i = j + 1;
                    continue;
                }
            }
            out += text.at(i++);
            continue;
        }
        bool matched = false;
        for (const auto &[entity, character] : named) {
            if (QStringView(text).mid(i).startsWith(entity)) {
                out += character;
                i += entity.size();
                matched = true;
                break;
            }
        }
        if (!matched)
            out += text.at(i++);
    }
    return out;
}

InlineStyle AgentChatUIElements::styleForTags(const QStringList &open, const InlineTheme &theme,
                                              const std::optional<QString> &href,
                                              const QMap<QString, QString> &attributes) {
    InlineStyle style;
    for (const QString &name : open) {
        if (name == QLatin1String("strong") || name == QLatin1String("b")) {
            style.weight = 700;
        } else if (name == QLatin1String("em") || name == QLatin1String("i")) {
            style.italic = true;
        } else if (name == QLatin1String("u")) {
            style.line = InlineStyle::Line::underline;
        } else if (name == QLatin1String("code")) {
            style.monospace = true;
            style.background = QColor(0x9E, 0x9E, 0x9E, 51);
        } else if (name == QLatin1String("s") || name == QLatin1String("strike")) {
            style.line = InlineStyle::Line::lineThrough;
        } else if (name == QLatin1String("a")) {
            QColor c = href ? platformColor(detectPlatform(*href)) : QColor::fromRgba(kNoPlatformColor);
            if (attributes.value(QStringLiteral("data-handle")) == QLatin1String("true")) {
                const QString platform = attributes.value(QStringLiteral("data-platform"));
                c = platformColor(platform.isEmpty() ? std::nullopt : std::optional<QString>(platform));
            } else if (attributes.value(QStringLiteral("data-hashtag")) == QLatin1String("true")) {
                c = QColor::fromRgba(0xFF1DA1F2);
            }
            if (href && ItemLinkRouter::kindOf(*href)) {
                style.color = theme.accent;
                QColor background = theme.accent;
                background.setAlpha(31);
                style.background = background;
                style.weight = 600;
                style.line = InlineStyle::Line::none;
            } else {
                style.color = c;
                style.line = InlineStyle::Line::underline;
                QColor underline = c;
                underline.setAlpha(128);
                style.underlineColor = underline;
                style.weight = 500;
            }
        }
    }
    return style;
}

QList<InlineRun> AgentChatUIElements::parseHtmlToRuns(const QString &markup, const InlineTheme &theme) {
    QList<InlineRun> runs;
    if (!markup.contains(QLatin1Char('<'))) {
        runs.append({decodeEntities(markup), {}, {}, false, false});
        return runs;
    }
    QStringList open;
    QList<std::optional<QString>> links;
    QList<QMap<QString, QString>> attributes;
    bool freshLink = false;

    auto emitText = [&](const QString &raw) {
        if (raw.isEmpty())
            return;
        const QString text = decodeEntities(raw);
        // A link without an address, or one that cannot be opened, is not drawn as a
        // link: its words keep the look of the other elements around them.
        const bool linked = !links.isEmpty() && links.last() && open.contains(QStringLiteral("a"));
        if (!linked || !isOpenableLink(*links.last())) {
            QStringList others = open;
            others.removeAll(QStringLiteral("a"));
            runs.append({text, styleForTags(others, theme), {}, false, false});
            if (linked)
                freshLink = false;
            return;
        }
        const QString href = *links.last();
        const InlineStyle style = styleForTags(open, theme, href, attributes.last());
        if (const auto kind = ItemLinkRouter::kindOf(href); kind && freshLink) {
            InlineStyle glyphStyle = style;
            glyphStyle.weight = 400;
            runs.append({itemLinkIcon(*kind) + QChar(0x2009), glyphStyle, href, true, true});
        }
        runs.append({text, style, href, true, false});
        freshLink = false;
    };

    qsizetype last = 0;
    auto it = tagPattern().globalMatch(markup);
    while (it.hasNext()) {
        const auto m = it.next();
        emitText(markup.mid(last, m.capturedStart() - last));
        last = m.capturedEnd();
        const bool closing = !m.captured(1).isEmpty();
        const QString name = m.captured(2).toLower();
        if (closing) {
            const qsizetype at = open.indexOf(name);
            if (at >= 0) {
                open.removeAt(at);
                if (name == QLatin1String("a")) {
                    if (!links.isEmpty())
                        links.removeLast();
                    if (!attributes.isEmpty())
                        attributes.removeLast();
                }
            }
            continue;
        }
        open.append(name);
        if (name == QLatin1String("a")) {
            const QString attributeText = m.captured(3);
            const auto href = firstAttribute(attributeText, QStringLiteral("href"));
            links.append(href ? std::optional<QString>(decodeEntities(*href)) : std::nullopt);
            QMap<QString, QString> found;
            for (const QString &key :
                 {QStringLiteral("data-platform"), QStringLiteral("data-handle"), QStringLiteral("data-hashtag")}) {
                if (const auto value = firstAttribute(attributeText, key))
                    found.insert(key, *value);
            }
            attributes.append(found);
            freshLink = true;
        }
    }
    const QString rest = markup.mid(last);
    if (!rest.isEmpty())
        runs.append({decodeEntities(rest), styleForTags(open, theme), {}, false, false});
    return runs;
}

QString AgentChatUIElements::runsToRichText(const QList<InlineRun> &runs, const InlineTheme &theme) {
    QString html;
    for (const InlineRun &run : runs) {
        QString css = cssOf(run.style, theme);
        if (run.glyph && !theme.glyphFamily.isEmpty())
            css += QStringLiteral("font-family:'") + theme.glyphFamily + QStringLiteral("';");
        const QString span = QStringLiteral("<span style=\"") + css + QStringLiteral("\">") + escapedText(run.text) +
                             QStringLiteral("</span>");
        if (run.openable)
            html += QStringLiteral("<a href=\"") + run.href.toHtmlEscaped() + QStringLiteral("\">") + span +
                    QStringLiteral("</a>");
        else
            html += span;
    }
    return html;
}

QString AgentChatUIElements::buildHtmlText(const QString &text, const InlineTheme &theme) {
    return runsToRichText(parseHtmlToRuns(convertMarkdownToHtml(text), theme), theme);
}

std::optional<QString> AgentChatUIElements::detectPlatform(const QString &address) {
    const QString lower = address.toLower();
    for (const Platform &p : platforms()) {
        for (const QString &domain : p.domains) {
            if (lower.contains(domain))
                return QString::fromLatin1(p.key);
        }
    }
    return std::nullopt;
}

QColor AgentChatUIElements::platformColor(const std::optional<QString> &platform) {
    if (platform) {
        for (const Platform &p : platforms()) {
            if (*platform == QLatin1String(p.key))
                return QColor::fromRgba(p.color);
        }
    }
    return QColor::fromRgba(kNoPlatformColor);
}

QString AgentChatUIElements::formatUrlDisplay(const QString &address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        if (address.size() <= 40)
            return address;
        return address.left(37) + QStringLiteral("...");
    }
    QString host = url.host();
    if (host.startsWith(QLatin1String("www.")))
        host = host.mid(4);
    const std::optional<QString> platform = detectPlatform(address);
    const QString path = url.path();
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString key = platform.value_or(QString());
    const bool hasPath = !path.isEmpty() && path != QLatin1String("/");

    if (key == QLatin1String("twitter") && hasPath) {
        if (segments.isEmpty())
            return host;
        if (segments.size() == 1)
            return QLatin1Char('@') + segments.at(0);
        if (segments.at(1) == QLatin1String("status"))
            return segments.at(0) + QStringLiteral("'s post");
        return host;
    }
    if (key == QLatin1String("instagram") && hasPath) {
        if (segments.isEmpty())
            return host;
        if (segments.at(0) == QLatin1String("p") && segments.size() >= 2)
            return QStringLiteral("Instagram post");
        if (segments.at(0) == QLatin1String("reel") && segments.size() >= 2)
            return QStringLiteral("Instagram reel");
        return QLatin1Char('@') + segments.at(0);
    }
    if (key == QLatin1String("youtube")) {
        if (path.contains(QLatin1String("/watch")) || address.contains(QLatin1String("youtu.be")))
            return QStringLiteral("YouTube video");
        if (path.startsWith(QLatin1String("/@")))
            return path.mid(1);
        if (path.startsWith(QLatin1String("/c/")) || path.startsWith(QLatin1String("/channel/")))
            return QStringLiteral("YouTube channel");
        return host;
    }
    if (key == QLatin1String("tiktok") && !path.isEmpty()) {
        if (!segments.isEmpty() && segments.at(0).startsWith(QLatin1Char('@'))) {
            if (segments.size() >= 3 && segments.at(1) == QLatin1String("video"))
                return QStringLiteral("TikTok video");
            return segments.at(0);
        }
        return host;
    }
    if (key == QLatin1String("linkedin") && !path.isEmpty()) {
        if (const qsizetype at = path.indexOf(QLatin1String("/in/")); at >= 0) {
            const QString name = path.mid(at + 4).section(QLatin1Char('/'), 0, 0);
            return name.isEmpty() ? host : QStringLiteral("LinkedIn: ") + name;
        }
        if (path.contains(QLatin1String("/posts/")))
            return QStringLiteral("LinkedIn post");
        return host;
    }
    if (key == QLatin1String("reddit") && !path.isEmpty()) {
        if (path.startsWith(QLatin1String("/r/")) && segments.size() >= 2)
            return QStringLiteral("r/") + segments.at(1);
        if (path.startsWith(QLatin1String("/u/")) && segments.size() >= 2)
            return QStringLiteral("u/") + segments.at(1);
        return host;
    }
    return host;
}

QString AgentChatUIElements::itemLinkIcon(const QString &kind) {
    // Font Awesome code points: gauge, file-lines, image, film, music, calendar-check,
    // comment, file.
    char16_t glyph = 0xf15b;
    if (kind == QLatin1String("board"))
        glyph = 0xf624;
    else if (kind == QLatin1String("doc"))
        glyph = 0xf15c;
    else if (kind == QLatin1String("image"))
        glyph = 0xf03e;
    else if (kind == QLatin1String("video"))
        glyph = 0xf008;
    else if (kind == QLatin1String("music"))
        glyph = 0xf001;
    else if (kind == QLatin1String("activity"))
        glyph = 0xf274;
    else if (kind == QLatin1String("chat"))
        glyph = 0xf075;
    return QString(QChar(glyph));
}

bool AgentChatUIElements::isOpenableLink(const QString &address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool AgentChatText::openLink(const QString &address) {
    if (!AgentChatUIElements::isOpenableLink(address))
        return false;
    spawn(ItemLinkRouter::open(address.trimmed()));
    return true;
}

QString AgentChatText::inlineHtml(const QString &text, const QColor &accent) {
    InlineTheme theme;
    if (accent.isValid())
        theme.accent = accent;
    return AgentChatUIElements::buildHtmlText(text, theme);
}

} // namespace qm
