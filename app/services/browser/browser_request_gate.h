#pragma once
// The network gate for the agent's browser: while a web task drives the agent's browser,
// every request the browser makes (a navigation, a frame, a script, an image, a form
// sent, a redirect's next hop) waits in the browser until the same host list as the
// sandbox's gate allows its host (NetHosts: the person's list, the hosts allowed in the
// conversation, else a card that names the host). A refused request fails in the
// browser ("net::ERR_BLOCKED_BY_CLIENT") and its server hears nothing.
//
// Requests are held by the DevTools protocol's request interception at the browser's
// own level ("Fetch.enable" on the browser connection): it covers every page and worker
// of the browser, those the browser worker opens included, without attaching to each.
// What that interception does not see (a page's WebSockets, WebRTC's relays) is held at
// the connection: the browser reaches the network only through its relay's proxy, which
// asks this gate about every new connection while it holds ("Relay.holdConnections",
// "Relay.connectionPaused"); a refused connection is never made, and WebRTC sends no UDP
// at all. Requests and connections on the website's own origin (the editor tabs) pass.
//
// One interception per browser serves every web task that runs at once; a request passes
// only when every task's host list allows it. At the last hold's end the pages opened
// while it held close (their scripts would go on sending), what still waits on a card
// is refused, and the interception is lifted; the relay does the same for the requests
// when this program's connection closes.

#include "foundation/async.h"
#include "services/sandbox/net_hosts.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

class QWebSocket;

namespace qm {

class BrowserRequestGate : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kOpenTimeoutMs = 5'000;
    static constexpr qint64 kReplyTimeoutMs = 10'000;
    // How many of the latest decisions takeDecisions keeps.
    static constexpr qsizetype kDecisionsKept = 256;

    // One decision of the gate, as the log and the tests see it: a request (its address)
    // or a connection through the relay's proxy (url "connect://<host>:<port>").
    struct Decision {
        QString url;
        NetTarget target;
        bool allowed = false;
        bool connection = false;
    };

    // Holds every request of the browser whose DevTools browser socket is browserSocket
    // ("ws://127.0.0.1:<port>/<token>/devtools/browser/<id>") to caller's hosts while the
    // returned hold lives; none when the interception could not be set up (the caller
    // must then not drive the browser).
    static QCoro::Task<std::shared_ptr<void>> hold(QString browserSocket, NetCaller caller);

    // The decisions made since the last call (oldest first, at most kDecisionsKept), and
    // forgets them.
    static QList<Decision> takeDecisions();

    ~BrowserRequestGate() override;

private:
    struct Held {
        quint64 id = 0;
        NetCaller caller;
    };

    explicit BrowserRequestGate(QString browserSocket);
    QCoro::Task<bool> open();
    void release(quint64 callerId);
    static QCoro::Task<void> letGo(QPointer<BrowserRequestGate> self, QString address, Completer<void> finished);
    void onMessage(const QString &text);
    static QCoro::Task<void> decide(QPointer<BrowserRequestGate> self, QString requestId, QString url,
                                    QList<Held> callers);
    void refuse(const QString &requestId);
    static QCoro::Task<void> decideConnection(QPointer<BrowserRequestGate> self, QString connectionId, NetTarget target,
                                              QList<Held> callers);
    // Whether every caller allows target; the decision is kept for takeDecisions.
    static QCoro::Task<bool> allowedByAll(QString url, NetTarget target, QList<Held> callers, bool connection);
    // Sends a command; its id, 0 when the connection is not open.
    qint64 send(const QString &method, const QVariantMap &params);
    // Sends a command and waits for its reply (kReplyTimeoutMs); {} when none came.
    QCoro::Task<QVariantMap> command(QString method, QVariantMap params);

    QString m_address;
    QWebSocket *m_socket = nullptr;
    QList<Held> m_callers;
    quint64 m_nextCaller = 1;
    qint64 m_nextId = 1;
    bool m_closing = false;
    // Requests paused and not yet decided.
    QSet<QString> m_paused;
    // Connections through the relay's proxy waiting on this gate's word.
    QSet<QString> m_pausedConnections;
    // Places refused while it held: the browser's further connections there are refused
    // without another card.
    QSet<QString> m_refused;
    // The targets that were there when it began to hold.
    QSet<QString> m_before;
    QHash<qint64, Completer<QVariantMap>> m_replies;
};

} // namespace qm
