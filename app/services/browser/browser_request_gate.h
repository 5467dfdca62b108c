#pragma once
// The network gate for the agent's browser: while a web task drives the agent's browser,
// every request the browser makes (a navigation, a frame, a script, an image, a form
// sent, a redirect's next hop) waits in the browser until the same host list as the
// sandbox's gate allows its host (NetHosts: the person's list, the hosts allowed in the
// conversation, else a card that names the host). A refused request fails in the
// browser ("net::ERR_BLOCKED_BY_CLIENT") and its server hears nothing.
//
// It is the DevTools protocol's request interception at the browser's own level
// ("Fetch.enable" on the browser connection): it covers every page and worker of the
// browser, those the browser worker opens included, without attaching to each. What
// the interception does not see is not held: a page's WebSocket connections and WebRTC.
// Requests on the website's own origin (the editor tabs) pass.
//
// One interception per browser serves every web task that runs at once; a request passes
// only when every task's host list allows it. The last hold's end lifts the
// interception; the relay lifts it as well when this program's connection closes.

#include "services/sandbox/net_hosts.h"

#include <QList>
#include <QObject>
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

    // One decision of the gate, as the log and the tests see it.
    struct Decision {
        QString url;
        NetTarget target;
        bool allowed = false;
    };

    // Holds every request of the browser whose DevTools browser socket is browserSocket
    // ("ws://127.0.0.1:<port>/<token>/devtools/browser/<id>") to caller's hosts while the
    // returned hold lives; none when the interception could not be set up (the caller
    // must then not drive the browser).
    static QCoro::Task<std::shared_ptr<void>> hold(QString browserSocket, NetCaller caller);

    // The decisions made since the last call (oldest first), and forgets them.
    static QList<Decision> takeDecisions();

    ~BrowserRequestGate() override;

private:
    explicit BrowserRequestGate(QString browserSocket);
    QCoro::Task<bool> open();
    void release(quint64 callerId);
    void onMessage(const QString &text);
    QCoro::Task<void> decide(QString requestId, QString url);
    void send(const QString &method, const QVariantMap &params);

    struct Held {
        quint64 id = 0;
        NetCaller caller;
    };
    QString m_address;
    QWebSocket *m_socket = nullptr;
    QList<Held> m_callers;
    quint64 m_nextCaller = 1;
    qint64 m_nextId = 1;
};

} // namespace qm
