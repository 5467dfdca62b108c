#include "platform/backend/relay/web_fetch.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/html_entities.h"

#include <QCoreApplication>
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

const QStringList kSkippedElements = {QStringLiteral("script"),   QStringLiteral("style"),  QStringLiteral("noscript"),
                                      QStringLiteral("template"), QStringLiteral("svg"),    QStringLiteral("iframe"),
                                      QStringLiteral("object"),   QStringLiteral("canvas"), QStringLiteral("math")};

const QStringList kBlockElements = {
    QStringLiteral("p"),       QStringLiteral("div"),      QStringLiteral("section"),    QStringLiteral("article"),
    QStringLiteral("header"),  QStringLiteral("footer"),   QStringLiteral("nav"),        QStringLiteral("aside"),
    QStringLiteral("main"),    QStringLiteral("h1"),       QStringLiteral("h2"),         QStringLiteral("h3"),
    QStringLiteral("h4"),      QStringLiteral("h5"),       QStringLiteral("h6"),         QStringLiteral("ul"),
    QStringLiteral("ol"),      QStringLiteral("dl"),       QStringLiteral("dt"),         QStringLiteral("dd"),
    QStringLiteral("table"),   QStringLiteral("tr"),       QStringLiteral("blockquote"), QStringLiteral("pre"),
    QStringLiteral("hr"),      QStringLiteral("title"),    QStringLiteral("figure"),     QStringLiteral("figcaption"),
    QStringLiteral("form"),    QStringLiteral("fieldset"), QStringLiteral("address"),    QStringLiteral("details"),
    QStringLiteral("summary"), QStringLiteral("body"),     QStringLiteral("html"),       QStringLiteral("head"),
    QStringLiteral("caption"), QStringLiteral("thead"),    QStringLiteral("tbody"),      QStringLiteral("tfoot")};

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

QString htmlToText(const QString &html) {
    QString raw;
    raw.reserve(html.size() / 2);
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('&')) {
            i = qm::html::decodeCharRef(html, i, raw);
            continue;
        }
        if (c != QLatin1Char('<')) {
            raw += c;
            ++i;
            continue;
        }
        if (html.mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        qsizetype j = i + 1;
        const bool closing = j < n && html.at(j) == QLatin1Char('/');
        if (closing)
            ++j;
        const qsizetype nameStart = j;
        while (j < n && (html.at(j).isLetterOrNumber() || html.at(j) == QLatin1Char('-')))
            ++j;
        const QString name = html.mid(nameStart, j - nameStart).toLower();
        if (name.isEmpty() && !(j < n && (html.at(j) == QLatin1Char('!') || html.at(j) == QLatin1Char('?')))) {
            raw += c; // a lone "<" in text
            ++i;
            continue;
        }
        // The end of the tag, stepping over quoted attribute values.
        QChar quote;
        while (j < n) {
            const QChar d = html.at(j);
            if (!quote.isNull()) {
                if (d == quote)
                    quote = QChar();
            } else if (d == QLatin1Char('"') || d == QLatin1Char('\'')) {
                quote = d;
            } else if (d == QLatin1Char('>')) {
                break;
            }
            ++j;
        }
        i = j < n ? j + 1 : n;
        if (!closing && kSkippedElements.contains(name)) {
            const qsizetype end = html.indexOf(QStringLiteral("</") + name, i, Qt::CaseInsensitive);
            if (end < 0) {
                i = n;
            } else {
                const qsizetype close = html.indexOf(QLatin1Char('>'), end);
                i = close < 0 ? n : close + 1;
            }
            continue;
        }
        if (name == QLatin1String("br")) {
            raw += QLatin1Char('\n');
        } else if (name == QLatin1String("li")) {
            if (!closing)
                raw += QStringLiteral("\n- ");
        } else if (name == QLatin1String("td") || name == QLatin1String("th")) {
            raw += QLatin1Char(' ');
        } else if (kBlockElements.contains(name)) {
            raw += QStringLiteral("\n\n");
        }
    }
    return tidyWhitespace(raw);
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
            return html ? htmlToText(decoded) : decoded;
        });
        const QString text = co_await std::move(reducing);
        if (!owner)
            co_return failure(503, QString::fromUtf8("The embedded backend is shutting down."));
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
