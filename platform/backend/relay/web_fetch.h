#pragma once
// The page fetch of the embedded backend's web endpoint: an http or https page read
// with a size cap and a time limit, HTML reduced to readable text.
//
// Only public addresses are fetched. The host is resolved first and every address it
// resolves to must be public (not loopback, private, link-local, unique-local,
// carrier-grade NAT, multicast, reserved or unspecified; IPv4 inside IPv6 is checked
// as IPv4). The request then goes to the checked address itself (the name stays in
// the Host header and, for https, in the certificate check), so a second lookup
// cannot swap in another address. Redirects are followed by hand, each target
// checked the same way.

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

#include <qcoro/qcorotask.h>

namespace qm::platform {

// Whether an address may be fetched: false for every address that is not public.
bool isPublicAddress(const QHostAddress &address);

// The largest page htmlToText reads (of its text as UTF-8), and how deep its elements
// may nest (the depth is estimated from the tags before the page is parsed, on the high
// side; browsers stop nesting at about this depth too).
inline constexpr qsizetype kMaxPageBytes = 8 * 1024 * 1024;
inline constexpr int kMaxPageNesting = 512;

// Readable text of an HTML page, from the tree of an HTML5 parser: scripts, styles,
// templates and comments left out, block elements on lines of their own, list items
// as "- ", entities decoded, runs of white space collapsed. A page over either limit
// above is not parsed: the answer is empty and refused (when given) says why.
QString htmlToText(const QString &html, QString *refused = nullptr);

struct WebFetchOptions {
    qsizetype maxBytes = 2 * 1024 * 1024;
    qint64 timeoutMs = 20'000;
    int maxRedirects = 5;
    // Resolves a host name; empty means the system resolver.
    std::function<QCoro::Task<QList<QHostAddress>>(QString host)> resolve;
    // For tests only: also allows an address and port the public-address rule
    // refuses (a local fake page server). The program never sets it.
    std::function<bool(const QHostAddress &address, quint16 port)> allowForTests;
};

// The system resolver: the addresses of host, none when it cannot be resolved.
QCoro::Task<QList<QHostAddress>> lookUpHost(QString host);

// The answer of the web endpoint: our status and its JSON body.
struct WebFetchAnswer {
    int status = 200;
    QVariantMap body;
};

// Fetches url ({"success": true, "url", "status", "content_type", "text", "truncated"},
// else {"success": false, "error"} with our status). owner parents the request objects,
// so that deleting it stops every fetch under way (which then answers 503).
QCoro::Task<WebFetchAnswer> fetchPage(QPointer<QObject> owner, WebFetchOptions options, QString url);

} // namespace qm::platform
