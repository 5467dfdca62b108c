#include "common/text/html_utils.h"

#include "foundation/html_entities.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace qm {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool isHtmlSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == '\t' || u == '\n' || u == '\f' || u == '\r' || u == ' ';
}
bool isAsciiAlpha(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

QString decodeCharRefsIn(QStringView text) {
    const QString s = text.toString();
    QString out;
    out.reserve(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        if (s[i] == u'&') {
            i = html::decodeCharRef(s, i, out);
        } else {
            out += s[i];
            ++i;
        }
    }
    return out;
}

bool isOneOf(const QString &name, std::initializer_list<const char16_t *> names) {
    return std::any_of(names.begin(), names.end(), [&](const char16_t *n) { return name == QStringView(n); });
}

// Reads text as an HTML document the way an HTML5 parser does and collects the
// text content of its body: tags, comments and the document head are left out,
// character references are decoded, raw-text elements (script, style, textarea,
// ...) keep their text as written, and new lines are normalised to "\n".
class BodyTextReader {
public:
    explicit BodyTextReader(const QString &input) : m_s(input) {
        m_s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        m_s.replace(u'\r', u'\n');
    }

    std::optional<QString> read() {
        const qsizetype n = m_s.size();
        while (m_i < n && !m_frameset) {
            const QChar c = m_s[m_i];
            if (c == u'&') {
                QString decoded;
                m_i = html::decodeCharRef(m_s, m_i, decoded);
                characters(decoded);
            } else if (c == u'<') {
                markup();
            } else {
                qsizetype k = m_i;
                while (k < n && m_s[k] != u'&' && m_s[k] != u'<')
                    ++k;
                characters(QStringView(m_s).mid(m_i, k - m_i));
                m_i = k;
            }
        }
        if (m_frameset)
            return std::nullopt;
        return m_out;
    }

private:
    enum class Mode { BeforeBody, InBody };

    void characters(QStringView text) {
        if (text.isEmpty())
            return;
        if (m_skipNewline) {
            m_skipNewline = false;
            if (text.front() == u'\n')
                text = text.mid(1);
        }
        if (m_templateDepth > 0)
            return;
        if (m_mode == Mode::BeforeBody) {
            qsizetype k = 0;
            while (k < text.size() && isHtmlSpace(text[k]))
                ++k;
            text = text.mid(k);
            if (text.isEmpty())
                return;
            m_mode = Mode::InBody;
        }
        for (const QChar ch : text) {
            if (ch.unicode() == 0) {
                if (m_foreignDepth > 0)
                    m_out += QChar(kReplacement);
            } else {
                m_out += ch;
            }
        }
    }

    void skipToAfter(QChar end, qsizetype from) {
        const qsizetype at = m_s.indexOf(end, from);
        m_i = at < 0 ? m_s.size() : at + 1;
    }

    void markup() {
        m_skipNewline = false;
        const qsizetype n = m_s.size();
        const QChar next = m_i + 1 < n ? m_s[m_i + 1] : QChar();
        if (isAsciiAlpha(next)) {
            tag(false);
        } else if (next == u'/') {
            const QChar after = m_i + 2 < n ? m_s[m_i + 2] : QChar();
            if (isAsciiAlpha(after)) {
                tag(true);
            } else if (after == u'>') {
                m_i += 3;
            } else if (m_i + 2 >= n) {
                characters(u"</");
                m_i = n;
            } else {
                skipToAfter(u'>', m_i + 2);
            }
        } else if (next == u'!') {
            declaration();
        } else if (next == u'?') {
            skipToAfter(u'>', m_i + 1);
        } else {
            characters(u"<");
            ++m_i;
        }
    }

    void declaration() {
        const QStringView rest = QStringView(m_s).mid(m_i + 2);
        if (rest.startsWith(u"--")) {
            const qsizetype j = m_i + 4;
            if (j < m_s.size() && m_s[j] == u'>') {
                m_i = j + 1;
                return;
            }
            if (QStringView(m_s).mid(j).startsWith(u"->")) {
                m_i = j + 2;
                return;
            }
            const qsizetype close = m_s.indexOf(QStringLiteral("-->"), j);
            const qsizetype bang = m_s.indexOf(QStringLiteral("--!>"), j);
            if (close < 0 && bang < 0)
                m_i = m_s.size();
            else if (bang < 0 || (close >= 0 && close < bang))
                m_i = close + 3;
            else
                m_i = bang + 4;
            return;
        }
        if (rest.startsWith(u"[CDATA[") && m_foreignDepth > 0) {
            const qsizetype start = m_i + 9;
            const qsizetype end = m_s.indexOf(QStringLiteral("]]>"), start);
            const qsizetype stop = end < 0 ? m_s.size() : end;
            characters(QStringView(m_s).mid(start, stop - start));
            m_i = end < 0 ? m_s.size() : end + 3;
            return;
        }
        skipToAfter(u'>', m_i + 2);
    }

    // Reads a start or end tag at m_i; a tag cut off by the end of the text is dropped.
    void tag(bool endTag) {
        const qsizetype n = m_s.size();
        qsizetype j = m_i + (endTag ? 2 : 1);
        QString name;
        while (j < n && !isHtmlSpace(m_s[j]) && m_s[j] != u'/' && m_s[j] != u'>') {
            name += m_s[j].unicode() == 0 ? QChar(kReplacement) : m_s[j].toLower();
            ++j;
        }
        bool selfClosing = false;
        bool complete = false;
        while (j < n) {
            while (j < n && isHtmlSpace(m_s[j]))
                ++j;
            if (j >= n)
                break;
            if (m_s[j] == u'>') {
                ++j;
                complete = true;
                break;
            }
            if (m_s[j] == u'/') {
                ++j;
                if (j < n && m_s[j] == u'>') {
                    ++j;
                    selfClosing = true;
                    complete = true;
                    break;
                }
                continue;
            }
            ++j; // the first character of a name may be "="
            while (j < n && !isHtmlSpace(m_s[j]) && m_s[j] != u'/' && m_s[j] != u'>' && m_s[j] != u'=')
                ++j;
            while (j < n && isHtmlSpace(m_s[j]))
                ++j;
            if (j < n && m_s[j] == u'=') {
                ++j;
                while (j < n && isHtmlSpace(m_s[j]))
                    ++j;
                if (j < n && (m_s[j] == u'"' || m_s[j] == u'\'')) {
                    const qsizetype close = m_s.indexOf(m_s[j], j + 1);
                    if (close < 0) {
                        j = n;
                        break;
                    }
                    j = close + 1;
                } else {
                    while (j < n && !isHtmlSpace(m_s[j]) && m_s[j] != u'>')
                        ++j;
                }
            }
        }
        m_i = j;
        if (!complete)
            return;
        if (endTag)
            endTagToken(name);
        else
            startTagToken(name, selfClosing);
    }

    void startTagToken(const QString &name, bool selfClosing) {
        if (name == u"template") {
            ++m_templateDepth;
            return;
        }
        if (m_mode == Mode::BeforeBody) {
            if (isOneOf(name, {u"html", u"head", u"base", u"basefont", u"bgsound", u"link", u"meta"}))
                return;
            if (name == u"body") {
                m_mode = Mode::InBody;
                return;
            }
            if (name == u"frameset") {
                m_frameset = true;
                return;
            }
            if (name == u"title") {
                rawText(name, true, false);
                return;
            }
            if (isOneOf(name, {u"noframes", u"style", u"script", u"noscript"})) {
                rawText(name, false, false);
                return;
            }
            m_mode = Mode::InBody;
        }
        if (m_foreignDepth > 0) {
            if (!isOneOf(name, {u"b",       u"big",   u"blockquote", u"body",   u"br",     u"center", u"code", u"dd",
                                u"div",     u"dl",    u"dt",         u"em",     u"embed",  u"h1",     u"h2",   u"h3",
                                u"h4",      u"h5",    u"h6",         u"head",   u"hr",     u"i",      u"img",  u"li",
                                u"listing", u"menu",  u"meta",       u"nobr",   u"ol",     u"p",      u"pre",  u"ruby",
                                u"s",       u"small", u"span",       u"strong", u"strike", u"sub",    u"sup",  u"table",
                                u"tt",      u"u",     u"ul",         u"var"})) {
                if (!selfClosing && (name == u"svg" || name == u"math"))
                    ++m_foreignDepth;
                return;
            }
            m_foreignDepth = 0;
        }
        if (name == u"svg" || name == u"math") {
            if (!selfClosing)
                ++m_foreignDepth;
        } else if (name == u"textarea") {
            rawText(name, true, true, true);
        } else if (name == u"title") {
            rawText(name, true, true);
        } else if (isOneOf(name, {u"style", u"xmp", u"iframe", u"noembed", u"noframes", u"script"})) {
            rawText(name, false, true);
        } else if (name == u"plaintext") {
            QString rest = m_s.mid(m_i);
            rest.replace(QChar(0), QChar(kReplacement));
            if (m_templateDepth == 0)
                m_out += rest;
            m_i = m_s.size();
        } else if (name == u"pre" || name == u"listing") {
            m_skipNewline = true;
        }
    }

    void endTagToken(const QString &name) {
        if (name == u"template") {
            if (m_templateDepth > 0)
                --m_templateDepth;
            return;
        }
        if (m_mode == Mode::BeforeBody) {
            if (isOneOf(name, {u"body", u"html", u"br"}))
                m_mode = Mode::InBody;
            return;
        }
        if (m_foreignDepth > 0 && (name == u"svg" || name == u"math"))
            --m_foreignDepth;
    }

    // The text of a raw-text or RCDATA element up to its end tag (which the main
    // loop then reads). RCDATA decodes character references; raw text does not.
    void rawText(const QString &name, bool rcdata, bool keep, bool skipLeadingNewline = false) {
        const qsizetype n = m_s.size();
        const QString endOpen = QStringLiteral("</") + name;
        qsizetype end = n;
        for (qsizetype from = m_i;;) {
            const qsizetype at = m_s.indexOf(endOpen, from, Qt::CaseInsensitive);
            if (at < 0)
                break;
            const qsizetype after = at + endOpen.size();
            if (after < n && (isHtmlSpace(m_s[after]) || m_s[after] == u'/' || m_s[after] == u'>')) {
                end = at;
                break;
            }
            from = at + 1;
        }
        QString content = m_s.mid(m_i, end - m_i);
        m_i = end;
        if (rcdata)
            content = decodeCharRefsIn(content);
        content.replace(QChar(0), QChar(kReplacement));
        if (skipLeadingNewline && content.startsWith(u'\n'))
            content.remove(0, 1);
        if (keep && m_templateDepth == 0)
            m_out += content;
    }

    QString m_s;
    qsizetype m_i = 0;
    QString m_out;
    Mode m_mode = Mode::BeforeBody;
    bool m_frameset = false;
    bool m_skipNewline = false;
    int m_foreignDepth = 0;
    int m_templateDepth = 0;
};

struct Replacement {
    std::array<char16_t, 3> from;
    char16_t to;
};

// UTF-8 punctuation read as Windows-1252 (second byte shown as U+20AC) and as
// ISO 8859-1 (second byte a C1 control), with what it was meant to be.
constexpr std::array<Replacement, 17> kPunctuation = {{
    {{0x00E2, 0x20AC, 0x00A2}, 0x2022},
    {{0x00E2, 0x0080, 0x00A2}, 0x2022},
    {{0x00E2, 0x20AC, 0x201C}, 0x2013},
    {{0x00E2, 0x0080, 0x0093}, 0x2013},
    {{0x00E2, 0x20AC, 0x201D}, 0x2014},
    {{0x00E2, 0x0080, 0x0094}, 0x2014},
    {{0x00E2, 0x20AC, 0x00A6}, 0x2026},
    {{0x00E2, 0x0080, 0x00A6}, 0x2026},
    {{0x00E2, 0x20AC, 0x2122}, 0x0027},
    {{0x00E2, 0x0080, 0x0099}, 0x0027},
    {{0x00E2, 0x20AC, 0x02DC}, 0x0027},
    {{0x00E2, 0x0080, 0x0098}, 0x0027},
    {{0x00E2, 0x20AC, 0x0153}, 0x0022},
    {{0x00E2, 0x0080, 0x009C}, 0x0022},
    {{0x00E2, 0x20AC, 0x009D}, 0x0022},
    {{0x00E2, 0x0080, 0x009D}, 0x0022},
    {{0x00E2, 0x0153, 0x00A8}, 0x2728},
}};

} // namespace

QString HtmlUtils::replaceCommonEntities(const QString &text) {
    QString out = text;
    out.replace(QStringLiteral("&#x27;"), QStringLiteral("'"));
    out.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    out.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    out.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    out.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    out.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    out.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    return out;
}

std::optional<QString> HtmlUtils::htmlBodyText(const QString &html) { return BodyTextReader(html).read(); }

QString HtmlUtils::decodeHtmlEntities(const QString &text) {
    if (text.isEmpty())
        return text;
    static const QRegularExpression entityShape(QStringLiteral("&[#A-Za-z0-9_]+;"));
    if (!entityShape.match(text).hasMatch())
        return text;
    try {
        const std::optional<QString> body = htmlBodyText(text);
        return body ? *body : text;
    } catch (const std::exception &) {
        return replaceCommonEntities(text);
    }
}

QString HtmlUtils::repairUtf8Mojibake(const QString &text) {
    if (text.isEmpty())
        return text;
    bool shaped = false;
    for (qsizetype k = 0; k + 1 < text.size(); ++k) {
        const char16_t lead = text[k].unicode();
        const char16_t cont = text[k + 1].unicode();
        if (lead >= 0xC0 && lead <= 0xF4 && cont >= 0x80 && cont <= 0xBF) {
            shaped = true;
            break;
        }
    }
    if (!shaped)
        return text;
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return text;
    }
    try {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        const QString decoded = decoder.decode(text.toLatin1());
        if (decoder.hasError() || decoded.contains(QChar(kReplacement)))
            return text;
        return decoded;
    } catch (const std::exception &) {
        return text;
    }
}

QString HtmlUtils::normalizeDisplayText(const QString &text) {
    if (text.isEmpty())
        return text;
    QString out = repairUtf8Mojibake(decodeHtmlEntities(text));
    for (const Replacement &r : kPunctuation) {
        out.replace(QString(reinterpret_cast<const QChar *>(r.from.data()), 3), QString(QChar(r.to)));
    }
    out.remove(QChar(kReplacement));
    out.remove(QChar(0x00C2));
    out.removeIf([](QChar c) { return c.unicode() >= 0x80 && c.unicode() <= 0x9F; });
    return out;
}

} // namespace qm
