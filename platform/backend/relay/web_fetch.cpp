#include "platform/backend/relay/web_fetch.h"

#include "foundation/async.h"
#include "foundation/clock.h"

#include <QCoreApplication>
#include <QHash>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <utility>
#include <vector>

#include <gumbo.h>

namespace qm::platform {

// ---- Which addresses may be fetched --------------------------------------------------

namespace {

struct Ipv4Range {
    quint32 base;
    int bits;
};

// Everything that is not the public internet: this network, private ranges, shared
// address space, loopback, link-local, protocol assignments, documentation ranges,
// the 6to4 relay, benchmarking, multicast, reserved and broadcast.
constexpr std::array<Ipv4Range, 15> kRefusedIpv4 = {{
    {0x00000000u, 8},
    {0x0A000000u, 8},
    {0x64400000u, 10},
    {0x7F000000u, 8},
    {0xA9FE0000u, 16},
    {0xAC100000u, 12},
    {0xC0000000u, 24},
    {0xC0000200u, 24},
    {0xC0586300u, 24},
    {0xC0A80000u, 16},
    {0xC6120000u, 15},
    {0xC6336400u, 24},
    {0xCB007100u, 24},
    {0xE0000000u, 4},
    {0xF0000000u, 4},
}};

bool isPublicIpv4(quint32 address) {
    for (const Ipv4Range &range : kRefusedIpv4) {
        const quint32 mask = range.bits == 0 ? 0 : ~quint32(0) << (32 - range.bits);
        if ((address & mask) == range.base)
            return false;
    }
    return true;
}

quint32 ipv4At(const Q_IPV6ADDR &bytes, int offset) {
    return (quint32(bytes[offset]) << 24) | (quint32(bytes[offset + 1]) << 16) | (quint32(bytes[offset + 2]) << 8) |
           quint32(bytes[offset + 3]);
}

bool isPublicIpv6(const Q_IPV6ADDR &b) {
    bool leadingZeros = true;
    for (int i = 0; i < 10; ++i)
        leadingZeros = leadingZeros && b[i] == 0;
    if (leadingZeros && b[10] == 0xFF && b[11] == 0xFF)
        return isPublicIpv4(ipv4At(b, 12)); // IPv4-mapped
    if (leadingZeros && b[10] == 0 && b[11] == 0)
        return false; // unspecified, loopback, IPv4-compatible
    // NAT64 (64:ff9b::/96) carries an IPv4 address at the end.
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B) {
        for (int i = 4; i < 12; ++i)
            if (b[i] != 0)
                return false; // the local-use NAT64 prefix
        return isPublicIpv4(ipv4At(b, 12));
    }
    // 6to4 (2002::/16) carries one after the prefix.
    if (b[0] == 0x20 && b[1] == 0x02)
        return isPublicIpv4(ipv4At(b, 2));
    // Teredo (2001::/32) and documentation (2001:db8::/32).
    if (b[0] == 0x20 && b[1] == 0x01 && ((b[2] == 0 && b[3] == 0) || (b[2] == 0x0D && b[3] == 0xB8)))
        return false;
    // Only global unicast (2000::/3) is public; unique-local, link-local, site-local
    // and multicast are all outside it.
    return (b[0] & 0xE0) == 0x20;
}

} // namespace

bool isPublicAddress(const QHostAddress &address) {
    switch (address.protocol()) {
    case QAbstractSocket::IPv4Protocol:
        return isPublicIpv4(address.toIPv4Address());
    case QAbstractSocket::IPv6Protocol:
        return isPublicIpv6(address.toIPv6Address());
    default:
        return false;
    }
}

// ---- HTML to text ---------------------------------------------------------------------

namespace {

// Elements whose content is no text a person reads on the page.
bool isSkipped(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_MATH:
        return true;
    default:
        return false;
    }
}

// Elements that stand on lines of their own.
bool isBlock(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
        return true;
    default:
        return false;
    }
}

// What an element adds before (opening) or after (closing) its content.
void addBreak(GumboTag tag, bool opening, QByteArray &raw) {
    if (tag == GUMBO_TAG_BR) {
        if (opening)
            raw += '\n';
    } else if (tag == GUMBO_TAG_LI) {
        if (opening)
            raw += "\n- ";
    } else if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) {
        raw += ' ';
    } else if (isBlock(tag)) {
        raw += "\n\n";
    }
}

// ---- How deep a page nests ---------------------------------------------------------
//
// The parser's work grows with the square of the nesting (every start tag looks through
// the elements open above it), so a page of a few thousand nested elements costs
// seconds and a few hundred thousand costs hours. The depth is estimated from the
// bytes before the page is parsed, by one cheap pass that reads tags the way an HTML5
// tokenizer does (comments, raw-text elements and the escapes of scripts included) and
// errs on the high side: every start tag of an element that needs its end tag counts,
// and an end tag takes back only an element of its own name still counted as open.

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool isNameIn(const QByteArray &name, std::initializer_list<const char *> names) {
    return std::any_of(names.begin(), names.end(), [&name](const char *n) { return name == n; });
}

// Elements that never hold others, and elements whose end tag may be left out because
// the next one of their kind (or their parent's end) closes them: neither nests deeper.
bool neverDeepens(const QByteArray &name) {
    return isNameIn(name, {"area",     "base",  "basefont", "bgsound",  "br",      "col",  "embed", "frame",
                           "hr",       "image", "img",      "input",    "keygen",  "link", "meta",  "param",
                           "source",   "track", "wbr",      "p",        "li",      "dt",   "dd",    "option",
                           "optgroup", "rb",    "rt",       "rtc",      "rp",      "tr",   "td",    "th",
                           "thead",    "tbody", "tfoot",    "colgroup", "caption", "html", "head",  "body"});
}

// Where "</name" followed by a space, "/" or ">" begins at or after from, else -1.
qsizetype findEndTag(const QByteArray &html, qsizetype from, const QByteArray &name) {
    const qsizetype n = html.size();
    for (qsizetype at = html.indexOf("</", from); at >= 0; at = html.indexOf("</", at + 2)) {
        const qsizetype after = at + 2 + name.size();
        if (after > n)
            return -1;
        if (qstrnicmp(html.constData() + at + 2, name.constData(), name.size()) == 0 &&
            (after == n || isTagSpace(html[after]) || html[after] == '/' || html[after] == '>'))
            return at;
    }
    return -1;
}

// Whether "<script" or "</script" (closing) followed by a space, "/" or ">" is at at.
bool isScriptTag(const QByteArray &html, qsizetype at, bool closing) {
    const qsizetype start = at + (closing ? 2 : 1);
    const qsizetype after = start + 6;
    if (html[at] != '<' || (closing && (at + 1 >= html.size() || html[at + 1] != '/')) || after >= html.size())
        return false;
    return qstrnicmp(html.constData() + start, "script", 6) == 0 &&
           (isTagSpace(html[after]) || html[after] == '/' || html[after] == '>');
}

// The end of a script's text (where its "</script" begins), from its escapes: inside
// "<!--" a "<script" begins text that a "</script" only ends back to the escape.
qsizetype findScriptEnd(const QByteArray &html, qsizetype from) {
    enum { Data, Escaped, DoubleEscaped } state = Data;
    const qsizetype n = html.size();
    for (qsizetype i = from; i < n; ++i) {
        if (html[i] == '-' && state != Data && html.mid(i, 3) == "-->") {
            state = Data;
            i += 2;
        } else if (html[i] != '<') {
            continue;
        } else if (state == Data && html.mid(i, 4) == "<!--") {
            state = Escaped;
            i += 3;
        } else if (state != DoubleEscaped && isScriptTag(html, i, true)) {
            return i;
        } else if (state == Escaped && isScriptTag(html, i, false)) {
            state = DoubleEscaped;
        } else if (state == DoubleEscaped && isScriptTag(html, i, true)) {
            state = Escaped;
        }
    }
    return -1;
}

// The index just past the tag whose name ends at from: attributes are stepped over, a
// quoted value whole. selfClosing tells whether it ended "/>".
qsizetype skipTagRest(const QByteArray &html, qsizetype from, bool *selfClosing) {
    const qsizetype n = html.size();
    qsizetype i = from;
    while (i < n) {
        const char c = html[i];
        if (c == '>') {
            *selfClosing = i > from && html[i - 1] == '/';
            return i + 1;
        }
        if (c == '=') {
            ++i;
            while (i < n && isTagSpace(html[i]))
                ++i;
            if (i < n && (html[i] == '"' || html[i] == '\'')) {
                const qsizetype close = html.indexOf(html[i], i + 1);
                if (close < 0)
                    return n;
                i = close + 1;
            }
            continue;
        }
        ++i;
    }
    return n;
}

// The deepest nesting the page can build, counted up to limit + 1 (then it stops).
int estimatedNesting(const QByteArray &html, int limit) {
    const qsizetype n = html.size();
    QHash<QByteArray, int> open;
    int depth = 0;
    int deepest = 0;
    int foreign = 0; // <svg> and <math> counted as open: inside them every element nests
    qsizetype i = 0;
    while (i < n && deepest <= limit) {
        i = html.indexOf('<', i);
        if (i < 0 || i + 1 >= n)
            break;
        const char next = html[i + 1];
        if (next == '!') {
            if (html.mid(i, 4) == "<!--") {
                // "<!-->" and "<!--->" are whole comments; others end at "-->" or "--!>".
                if (html.mid(i + 4, 1) == ">" || html.mid(i + 4, 2) == "->") {
                    i = html.indexOf('>', i + 4) + 1;
                    continue;
                }
                const qsizetype end = html.indexOf("--", i + 4);
                qsizetype close = -1;
                for (qsizetype at = end; at >= 0; at = html.indexOf("--", at + 1)) {
                    if (html.mid(at + 2, 1) == ">" || html.mid(at + 2, 2) == "!>") {
                        close = html.indexOf('>', at + 2);
                        break;
                    }
                }
                if (close < 0)
                    break;
                i = close + 1;
                continue;
            }
            if (foreign > 0 && html.mid(i, 9) == "<![CDATA[") {
                const qsizetype end = html.indexOf("]]>", i + 9);
                if (end < 0)
                    break;
                i = end + 3;
                continue;
            }
            const qsizetype end = html.indexOf('>', i + 2); // a doctype or a bogus comment
            if (end < 0)
                break;
            i = end + 1;
            continue;
        }
        if (next == '?') {
            const qsizetype end = html.indexOf('>', i + 2);
            if (end < 0)
                break;
            i = end + 1;
            continue;
        }
        const bool closing = next == '/';
        const qsizetype nameStart = i + (closing ? 2 : 1);
        if (nameStart >= n || !isAsciiLetter(html[nameStart])) {
            if (closing) { // "</>" and "</ ..." are dropped whole
                const qsizetype end = html.indexOf('>', nameStart);
                if (end < 0)
                    break;
                i = end + 1;
            } else {
                i = nameStart; // a "<" of the text
            }
            continue;
        }
        qsizetype nameEnd = nameStart;
        while (nameEnd < n && !isTagSpace(html[nameEnd]) && html[nameEnd] != '/' && html[nameEnd] != '>')
            ++nameEnd;
        const QByteArray name = html.mid(nameStart, nameEnd - nameStart).toLower();
        bool selfClosing = false;
        i = skipTagRest(html, nameEnd, &selfClosing);
        if (closing) {
            auto it = open.find(name);
            if (it != open.end() && it.value() > 0) {
                --it.value();
                --depth;
                if (name == "svg" || name == "math")
                    --foreign;
            }
            continue;
        }
        if (foreign == 0 && name == "plaintext")
            break; // the rest of the page is text
        if (foreign == 0 && name == "script") {
            i = findScriptEnd(html, i);
        } else if (foreign == 0 &&
                   isNameIn(name, {"style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"})) {
            i = findEndTag(html, i, name);
        } else if (foreign > 0 ? !selfClosing
                               : !neverDeepens(name) && !(selfClosing && (name == "svg" || name == "math"))) {
            ++open[name];
            deepest = std::max(deepest, ++depth);
            if (name == "svg" || name == "math")
                ++foreign;
        }
        if (i < 0)
            break;
    }
    return deepest;
}

QString tidyWhitespace(const QString &raw) {
    QString out;
    out.reserve(raw.size());
    int newlines = 0;
    bool space = false;
    for (const QChar c : raw) {
        if (c == QLatin1Char('\n')) {
            ++newlines;
            space = false;
            continue;
        }
        if (c.isSpace()) {
            space = true;
            continue;
        }
        if (newlines > 0 && !out.isEmpty())
            out += newlines > 1 ? QStringLiteral("\n\n") : QStringLiteral("\n");
        else if (space && !out.isEmpty() && newlines == 0)
            out += QLatin1Char(' ');
        newlines = 0;
        space = false;
        out += c;
    }
    return out;
}

} // namespace

QString htmlToText(const QString &html, QString *refused) {
    const QByteArray utf8 = html.toUtf8();
    const auto refuse = [refused](const QString &why) {
        if (refused)
            *refused = why;
        return QString();
    };
    if (utf8.size() > kMaxPageBytes)
        return refuse(QString::fromUtf8("The page is larger than %1 MiB of text, too large to read.")
                          .arg(kMaxPageBytes / (1024 * 1024)));
    if (estimatedNesting(utf8, kMaxPageNesting) > kMaxPageNesting)
        return refuse(
            QString::fromUtf8("The page nests its elements more than %1 deep, too deep to read.").arg(kMaxPageNesting));
    if (refused)
        refused->clear();
    // The HTML5 parser builds the tree a browser builds: comments, scripts, styles and
    // templates are told apart by its tokenizer, character references are decoded. Its
    // errors are not kept (each would copy the elements open at that point).
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    GumboOutput *output = gumbo_parse_with_options(&options, utf8.constData(), utf8.size());
    if (!output)
        return refuse(QString::fromUtf8("The page could not be read."));
    QByteArray raw;
    raw.reserve(utf8.size() / 2);
    // Walked with a stack of its own (a page may nest elements deeper than the call
    // stack goes); an element is visited twice, before and after its children.
    struct Step {
        const GumboNode *node;
        bool closing;
    };
    std::vector<Step> stack{{output->document, false}};
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        const GumboNode *node = step.node;
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            raw += node->v.text.text;
            break;
        case GUMBO_NODE_COMMENT:
            break;
        case GUMBO_NODE_DOCUMENT:
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboVector *children =
                node->type == GUMBO_NODE_DOCUMENT ? &node->v.document.children : &node->v.element.children;
            if (node->type != GUMBO_NODE_DOCUMENT) {
                const GumboTag tag = node->v.element.tag;
                if (isSkipped(tag))
                    break;
                addBreak(tag, !step.closing, raw);
                if (step.closing)
                    break;
                stack.push_back({node, true});
            }
            for (unsigned int i = children->length; i > 0; --i)
                stack.push_back({static_cast<const GumboNode *>(children->data[i - 1]), false});
            break;
        }
        }
    }
    gumbo_destroy_output(&options, output);
    return tidyWhitespace(QString::fromUtf8(raw));
}

// ---- Fetching ------------------------------------------------------------------------

namespace {

WebFetchAnswer failure(int status, const QString &message) {
    return WebFetchAnswer{status, QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("error"), message}}};
}

// One request of a fetch: reads the answer up to the cap, ends at the deadline.
class PageRead : public QObject {
public:
    enum class End { Finished, Capped, TimedOut, Stopped };

    PageRead(QNetworkReply *reply, qsizetype maxBytes, qint64 timeoutMs, QObject *parent)
        : QObject(parent), m_reply(reply), m_maxBytes(maxBytes) {
        m_reply->setParent(this);
        connect(m_reply, &QNetworkReply::readyRead, this, [this] { onReadyRead(); });
        connect(m_reply, &QNetworkReply::finished, this, [this] { end(End::Finished); });
        Clock &clock = Clock::instance();
        m_clock = &clock;
        m_clockAlive = clock.lifetime();
        QPointer<PageRead> self(this);
        m_timer = clock.schedule(std::max<qint64>(timeoutMs, 0), [self] {
            if (self) {
                self->m_timer = 0;
                self->end(End::TimedOut);
            }
        });
    }

    ~PageRead() override {
        stop();
        end(End::Stopped);
    }

    Completer<End> done() const { return m_done; }
    QNetworkReply *reply() const { return m_reply; }
    const QByteArray &body() const { return m_body; }

private:
    void onReadyRead() {
        const QByteArray bytes = m_reply->readAll();
        const qsizetype room = m_maxBytes - m_body.size();
        m_body += bytes.left(room);
        if (bytes.size() > room)
            end(End::Capped);
    }

    void stop() {
        if (m_timer != 0 && m_clock && !m_clockAlive.expired())
            m_clock->cancel(m_timer);
        m_timer = 0;
    }

    void end(End how) {
        if (m_ended)
            return;
        m_ended = true;
        stop();
        if (how == End::Finished) {
            const QByteArray rest = m_reply->readAll();
            m_body += rest.left(m_maxBytes - m_body.size());
        } else if (m_reply) {
            m_reply->disconnect(this);
            if (m_reply->isRunning())
                m_reply->abort();
        }
        Completer<End> done = m_done;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, how]() mutable { done.complete(how); }, Qt::QueuedConnection);
    }

    QPointer<QNetworkReply> m_reply;
    qsizetype m_maxBytes;
    QByteArray m_body;
    Completer<End> m_done;
    bool m_ended = false;
    Clock *m_clock = nullptr;
    std::weak_ptr<void> m_clockAlive;
    Clock::TimerId m_timer = 0;
};

} // namespace

QCoro::Task<QList<QHostAddress>> lookUpHost(QString host) {
    Completer<QList<QHostAddress>> found;
    auto *context = new QObject();
    QHostInfo::lookupHost(host, context, [found, context](const QHostInfo &info) mutable {
        context->deleteLater();
        found.complete(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
    });
    QList<QHostAddress> addresses = co_await found;
    co_return addresses;
}

namespace {

QCoro::Task<void> lookUpInto(std::function<QCoro::Task<QList<QHostAddress>>(QString)> resolve, QString host,
                             Completer<QList<QHostAddress>> found) {
    QList<QHostAddress> addresses;
    try {
        addresses = co_await resolve(host);
    } catch (...) {
        // A failed lookup finds nothing.
    }
    found.complete(addresses);
}

// The addresses of host, or none when the lookup fails or takes past timeoutMs.
QCoro::Task<QList<QHostAddress>> resolveWithin(std::function<QCoro::Task<QList<QHostAddress>>(QString)> resolve,
                                               QString host, qint64 timeoutMs) {
    Completer<QList<QHostAddress>> found;
    Clock &clock = Clock::instance();
    const Clock::TimerId timer =
        clock.schedule(std::max<qint64>(timeoutMs, 0), [found]() mutable { found.complete(QList<QHostAddress>()); });
    const std::weak_ptr<void> clockAlive = clock.lifetime();
    spawn(lookUpInto(std::move(resolve), host, found));
    QList<QHostAddress> addresses = co_await found;
    if (!clockAlive.expired())
        clock.cancel(timer);
    co_return addresses;
}

QByteArray hostHeader(const QUrl &url) {
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    if (url.port() != -1)
        host += QLatin1Char(':') + QString::number(url.port());
    return host.toUtf8();
}

bool isFetchable(const QUrl &url) {
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QByteArray charsetOf(const QByteArray &contentType, const QByteArray &body, bool html) {
    const qsizetype at = contentType.toLower().indexOf("charset=");
    if (at >= 0) {
        QByteArray name = contentType.mid(at + 8).split(';').first().trimmed();
        if (name.startsWith('"') && name.endsWith('"') && name.size() >= 2)
            name = name.mid(1, name.size() - 2);
        return name;
    }
    if (html) {
        const QByteArray head = body.left(2048).toLower();
        const qsizetype meta = head.indexOf("charset=");
        if (meta >= 0) {
            QByteArray rest = head.mid(meta + 8);
            while (rest.startsWith('"') || rest.startsWith('\''))
                rest.remove(0, 1);
            qsizetype end = 0;
            while (end < rest.size() && (std::isalnum(static_cast<unsigned char>(rest.at(end))) ||
                                         rest.at(end) == '-' || rest.at(end) == '_'))
                ++end;
            return rest.left(end);
        }
    }
    return "utf-8";
}

QString decodeText(const QByteArray &body, const QByteArray &charset) {
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    return decoder.decode(body);
}

bool isTextType(const QByteArray &type) {
    return type.startsWith("text/") || type.contains("json") || type.contains("xml") || type.contains("javascript") ||
           type.contains("ecmascript");
}

} // namespace

QCoro::Task<WebFetchAnswer> fetchPage(QPointer<QObject> owner, WebFetchOptions options, QString url) {
    QUrl current(url.trimmed(), QUrl::StrictMode);
    if (!isFetchable(current))
        co_return failure(400, QString::fromUtf8("Give an http or https address to fetch."));
    Clock &clock = Clock::instance();
    const qint64 deadline = clock.elapsedMs() + options.timeoutMs;
    std::function<QCoro::Task<QList<QHostAddress>>(QString)> resolve = options.resolve;
    if (!resolve)
        resolve = &lookUpHost;

    for (int hop = 0;; ++hop) {
        const QString host = current.host();
        const quint16 port = static_cast<quint16>(current.port(current.scheme() == QLatin1String("https") ? 443 : 80));
        QList<QHostAddress> addresses;
        QHostAddress literal;
        if (literal.setAddress(host)) {
            addresses = {literal};
        } else {
            addresses = co_await resolveWithin(resolve, host, deadline - clock.elapsedMs());
        }
        if (!owner)
            co_return failure(503, QString::fromUtf8("The embedded backend is shutting down."));
        if (addresses.isEmpty()) {
            if (clock.elapsedMs() >= deadline)
                co_return failure(
                    504, QString::fromUtf8("Fetching %1 took too long.").arg(current.toString(QUrl::RemoveUserInfo)));
            co_return failure(502, QString::fromUtf8("Could not resolve the host %1.").arg(host));
        }
        for (const QHostAddress &address : addresses) {
            const bool allowed =
                isPublicAddress(address) || (options.allowForTests && options.allowForTests(address, port));
            if (!allowed) {
                co_return failure(403, QString::fromUtf8("Refused to fetch %1: %2 is a loopback, private or "
                                                         "link-local address, which this endpoint never reaches.")
                                           .arg(current.toString(QUrl::RemoveUserInfo), address.toString()));
            }
        }

        // Straight to the checked address; the name goes in the Host header and the
        // certificate check.
        QHostAddress target = addresses.first();
        target.setScopeId(QString());
        QUrl direct = current;
        direct.setHost(target.toString());
        QNetworkRequest request(direct);
        request.setRawHeader("Host", hostHeader(current));
        if (current.scheme() == QLatin1String("https"))
            request.setPeerVerifyName(host);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setRawHeader("User-Agent", "Quillmere/1.0 (embedded backend page fetch)");
        request.setRawHeader("Accept", "text/html,application/xhtml+xml,text/plain;q=0.9,*/*;q=0.5");
        // A manager of its own for each request: no connection is shared with another
        // host name that resolved to the same address, and no proxy stands between the
        // request and the address that was checked.
        auto *network = new QNetworkAccessManager(owner);
        network->setProxy(QNetworkProxy::NoProxy);
        network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        auto *read = new PageRead(network->get(request), options.maxBytes, deadline - clock.elapsedMs(), network);
        const QPointer<QNetworkAccessManager> manager(network);
        QPointer<PageRead> reading(read);
        const Completer<PageRead::End> done = read->done();
        const PageRead::End end = co_await done;
        if (!reading || end == PageRead::End::Stopped)
            co_return failure(503, QString::fromUtf8("The embedded backend is shutting down."));
        QNetworkReply *reply = reading->reply();
        const QByteArray body = reading->body();
        // The manager goes with its request on a later turn (the reply is read below).
        manager->deleteLater();
        if (end == PageRead::End::TimedOut)
            co_return failure(
                504, QString::fromUtf8("Fetching %1 took too long.").arg(current.toString(QUrl::RemoveUserInfo)));
        const QVariant statusValue = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
        if (!statusValue.isValid())
            co_return failure(
                502, QString::fromUtf8("Could not fetch %1: %2")
                         .arg(current.toString(QUrl::RemoveUserInfo), reply ? reply->errorString() : QString()));
        const int status = statusValue.toInt();
        const QByteArray location = reply->rawHeader("Location");
        if ((status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
            !location.isEmpty()) {
            if (hop >= options.maxRedirects)
                co_return failure(502, QString::fromUtf8("Too many redirects from %1.").arg(url));
            const QUrl next = current.resolved(QUrl::fromEncoded(location));
            if (!isFetchable(next))
                co_return failure(502, QString::fromUtf8("%1 redirects to an address that cannot be fetched.")
                                           .arg(current.toString(QUrl::RemoveUserInfo)));
            current = next;
            continue;
        }

        const QByteArray contentType = reply->rawHeader("Content-Type").trimmed();
        const QByteArray type = contentType.split(';').first().trimmed().toLower();
        const bool html = type.contains("html") || (type.isEmpty() && body.left(512).toLower().contains("<html"));
        if (!html && !type.isEmpty() && !isTextType(type)) {
            WebFetchAnswer answer =
                failure(415, QString::fromUtf8("%1 is not a text page (%2).")
                                 .arg(current.toString(QUrl::RemoveUserInfo), QString::fromUtf8(type)));
            answer.body.insert(QString::fromUtf8("status"), status);
            answer.body.insert(QString::fromUtf8("content_type"), QString::fromUtf8(contentType));
            co_return answer;
        }
        const QByteArray charset = charsetOf(contentType, body, html);
        // Decoding and reducing a page of up to a few MiB is done off the UI thread.
        auto reducing = runOnWorker([body, charset, html] {
            const QString decoded = decodeText(body, charset);
            QString refused;
            QString text = html ? htmlToText(decoded, &refused) : decoded;
            return std::make_pair(std::move(text), std::move(refused));
        });
        const std::pair<QString, QString> reduced = co_await std::move(reducing);
        const QString &text = reduced.first;
        if (!owner)
            co_return failure(503, QString::fromUtf8("The embedded backend is shutting down."));
        if (const QString &refused = reduced.second; !refused.isEmpty()) {
            WebFetchAnswer answer = failure(
                422, QString::fromUtf8("%1 was not read: %2").arg(current.toString(QUrl::RemoveUserInfo), refused));
            answer.body.insert(QString::fromUtf8("status"), status);
            answer.body.insert(QString::fromUtf8("content_type"), QString::fromUtf8(contentType));
            co_return answer;
        }
        WebFetchAnswer answer;
        answer.status = 200;
        answer.body = QVariantMap{
            {QString::fromUtf8("success"), true},  {QString::fromUtf8("url"), current.toString(QUrl::RemoveUserInfo)},
            {QString::fromUtf8("status"), status}, {QString::fromUtf8("content_type"), QString::fromUtf8(contentType)},
            {QString::fromUtf8("text"), text},     {QString::fromUtf8("truncated"), end == PageRead::End::Capped}};
        co_return answer;
    }
}

} // namespace qm::platform
