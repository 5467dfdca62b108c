#include "features/main/view/search_agent/text/agent_chat_inline.h"

#include "foundation/async.h"
#include "services/app_links/item_link_router.h"

#include <QRegularExpression>

#include <QUrl>
#include <cctype>

namespace qm {

namespace {

// Tags already written are kept out of the later rewrites' way: each is replaced by a
// placeholder of private-use characters (a start mark, its number in digits made of
// private-use characters, an end mark) that no rewrite pattern can match into, and
// put back at the end. So an address, a "#" or a "_" inside a link's address is never
// rewritten, while "**" around a whole link still makes it bold.
constexpr char16_t kMaskStart = 0xE000;
constexpr char16_t kMaskDigit0 = 0xE001;
constexpr char16_t kMaskEnd = 0xE00B;

const QRegularExpression &tagPattern() {
    static const QRegularExpression re(QStringLiteral("<(/?)(\\w+)([^>]*)>"));
    return re;
}

class Masked {
public:
    QString keep(const QString &tag) {
        QString out{QChar(kMaskStart)};
        for (const QChar digit : QString::number(m_tags.size()))
            out += QChar(char16_t(kMaskDigit0 + (digit.unicode() - u'0')));
        out += QChar(kMaskEnd);
        m_tags.append(tag);
        return out;
    }

    // Every tag-shaped piece of text replaced by its placeholder.
    QString maskTags(const QString &text) {
        QString out;
        qsizetype last = 0;
        auto it = tagPattern().globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            out += text.mid(last, m.capturedStart() - last);
            out += keep(m.captured(0));
            last = m.capturedEnd();
        }
        out += text.mid(last);
        return out;
    }

    // The tag whose placeholder ends just before position `end`, or an empty text.
    QString tagEndingAt(const QString &text, qsizetype end) const {
        if (end <= 0 || text.at(end - 1) != QChar(kMaskEnd))
            return {};
        qsizetype start = end - 2;
        while (start >= 0 && text.at(start) != QChar(kMaskStart))
            --start;
        if (start < 0)
            return {};
        int index = 0;
        for (qsizetype i = start + 1; i < end - 1; ++i)
            index = index * 10 + (text.at(i).unicode() - kMaskDigit0);
        return index < m_tags.size() ? m_tags.at(index) : QString();
    }

    QString unmask(const QString &text) const {
        QString out;
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) != QChar(kMaskStart)) {
                out += text.at(i);
                continue;
            }
            int index = 0;
            qsizetype j = i + 1;
            while (j < text.size() && text.at(j) != QChar(kMaskEnd))
                index = index * 10 + (text.at(j++).unicode() - kMaskDigit0);
            if (index < m_tags.size())
                out += m_tags.at(index);
            i = j;
        }
        return out;
    }

private:
    QStringList m_tags;
};

// Every match of `re` replaced by what `make` gives for it.
template <class Make>
QString replaceEach(const QString &text, const QRegularExpression &re, Make make) {
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        out += make(m);
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

QString wrapped(Masked &masked, const QString &text, const QRegularExpression &re, const QString &element) {
    return replaceEach(text, re, [&](const QRegularExpressionMatch &m) {
        return masked.keep(QLatin1Char('<') + element + QLatin1Char('>')) + m.captured(1) +
               masked.keep(QStringLiteral("</") + element + QLatin1Char('>'));
    });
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

QString AgentChatUIElements::convertMarkdownToHtml(const QString &input) {
    Masked masked;
    QString text = masked.maskTags(input);

    static const QRegularExpression mdLink(QStringLiteral("\\[([^\\]]+)\\]\\((https?://[^)]+)\\)"));
    text = replaceEach(text, mdLink, [&](const QRegularExpressionMatch &m) {
        return masked.keep(QStringLiteral("<a href=\"") + attributeValue(m.captured(2)) + QStringLiteral("\">")) +
               m.captured(1) + masked.keep(QStringLiteral("</a>"));
    });

    // Bare addresses; the label of a link made above is left alone (it follows an
    // opening tag that ends in a quote and ">").
    static const QRegularExpression bare(QStringLiteral("https?://[^\\s<>\\)\\]\\x{E000}-\\x{E00B}]+"));
    static const QRegularExpression trailing(QStringLiteral("(\\*{1,2}|~~|[.,;:!?]+)$"));
    {
        QString out;
        qsizetype last = 0;
        auto it = bare.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            if (masked.tagEndingAt(text, m.capturedStart()).endsWith(QLatin1String("\">")))
                continue;
            out += text.mid(last, m.capturedStart() - last);
            QString address = m.captured(0);
            QString peeled;
            for (auto t = trailing.match(address); t.hasMatch() && !address.isEmpty(); t = trailing.match(address)) {
                peeled = t.captured(1) + peeled;
                address.chop(t.capturedLength(1));
            }
            QString open = QStringLiteral("<a href=\"") + attributeValue(address) + QLatin1Char('"');
            if (const auto platform = detectPlatform(address))
                open += QStringLiteral(" data-platform=\"") + *platform + QLatin1Char('"');
            open += QLatin1Char('>');
            out += masked.keep(open) + formatUrlDisplay(address) + masked.keep(QStringLiteral("</a>")) + peeled;
            last = m.capturedEnd();
        }
        out += text.mid(last);
        text = out;
    }

    static const QRegularExpression mention(
        QStringLiteral("(?<![a-zA-Z0-9_.@/])@([a-zA-Z_][a-zA-Z0-9_]{0,14})(?![a-zA-Z0-9_])"));
    {
        const QString plain = masked.unmask(text);
        text = replaceEach(text, mention, [&](const QRegularExpressionMatch &m) {
            const QString handle = m.captured(1);
            const QString platform = mentionPlatform(plain, handle);
            return masked.keep(QStringLiteral("<a href=\"") + profileAddress(platform, handle) +
                               QStringLiteral("\" data-platform=\"") + platform +
                               QStringLiteral("\" data-handle=\"true\">")) +
                   QLatin1Char('@') + handle + masked.keep(QStringLiteral("</a>"));
        });
    }

    static const QRegularExpression hashtag(
        QStringLiteral("(?<![a-zA-Z0-9_&#])#([a-zA-Z][a-zA-Z0-9_]{0,49})(?![a-zA-Z0-9_])"));
    text = replaceEach(text, hashtag, [&](const QRegularExpressionMatch &m) {
        const QString tag = m.captured(1);
        return masked.keep(QStringLiteral("<a href=\"https://twitter.com/search?q=%23") + tag +
                           QStringLiteral("\" data-hashtag=\"true\">")) +
               QLatin1Char('#') + tag + masked.keep(QStringLiteral("</a>"));
    });

    static const QRegularExpression bold(QStringLiteral("\\*\\*([^*]+)\\*\\*"));
    static const QRegularExpression italic(QStringLiteral("(?<!\\*)\\*([^*]+)\\*(?!\\*)"));
    static const QRegularExpression underscore(QStringLiteral("(?<![\\w])_([^_\\n]+?)_(?![\\w])"));
    static const QRegularExpression code(QStringLiteral("`([^`]+)`"));
    static const QRegularExpression strike(QStringLiteral("~~([^~]+)~~"));
    text = wrapped(masked, text, bold, QStringLiteral("strong"));
    text = wrapped(masked, text, italic, QStringLiteral("em"));
    text = wrapped(masked, text, underscore, QStringLiteral("em"));
    text = wrapped(masked, text, code, QStringLiteral("code"));
    text = wrapped(masked, text, strike, QStringLiteral("s"));
    return masked.unmask(text);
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
