#include "services/browser/browser_request_gate.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "services/browser/agent_chrome.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWebSocket>

namespace qm {

namespace {

// The interception of each browser socket this program holds.
QHash<QString, QPointer<BrowserRequestGate>> &gates() {
    static QHash<QString, QPointer<BrowserRequestGate>> open;
    return open;
}

QList<BrowserRequestGate::Decision> &decisions() {
    static QList<BrowserRequestGate::Decision> made;
    return made;
}

// Opening, per browser socket: later holds wait for the first one's answer.
QHash<QString, Completer<bool>> &opening() {
    static QHash<QString, Completer<bool>> waits;
    return waits;
}

// Letting go, per browser socket: a new hold waits until it is done.
QHash<QString, Completer<void>> &closing() {
    static QHash<QString, Completer<void>> waits;
    return waits;
}

QString place(const NetTarget &target) { return target.host + u':' + QString::number(target.port); }

} // namespace

BrowserRequestGate::BrowserRequestGate(QString browserSocket) : m_address(std::move(browserSocket)) {}

BrowserRequestGate::~BrowserRequestGate() {
    if (m_socket) {
        QObject::disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
        delete m_socket;
    }
    if (gates().value(m_address) == this)
        gates().remove(m_address);
}

QCoro::Task<std::shared_ptr<void>> BrowserRequestGate::hold(QString browserSocket, NetCaller caller) {
    // A gate of the same browser that is letting go finishes first: its last word to the
    // browser (lifting the interception) must not lift the new one's.
    if (closing().contains(browserSocket)) {
        const Completer<void> finished = closing().value(browserSocket);
        co_await finished;
    }
    QPointer<BrowserRequestGate> gate = gates().value(browserSocket);
    if (!gate) {
        if (opening().contains(browserSocket)) {
            const Completer<bool> first = opening().value(browserSocket);
            const bool opened = co_await first;
            gate = gates().value(browserSocket);
            if (!opened || !gate)
                co_return std::shared_ptr<void>();
        } else {
            Completer<bool> done;
            opening().insert(browserSocket, done);
            auto *made = new BrowserRequestGate(browserSocket);
            QPointer<BrowserRequestGate> guard(made);
            auto starting = made->open();
            const bool opened = co_await std::move(starting);
            opening().remove(browserSocket);
            if (!opened || !guard) {
                if (guard)
                    guard->deleteLater();
                done.complete(false);
                co_return std::shared_ptr<void>();
            }
            gates().insert(browserSocket, guard);
            gate = guard;
            done.complete(true);
        }
    }
    const quint64 id = gate->m_nextCaller++;
    gate->m_callers.append(Held{id, std::move(caller)});
    // The hold is a token: its end lets the gate go when it was the last.
    co_return std::shared_ptr<void>(new int(0), [gate, id](int *token) {
        delete token;
        if (gate)
            gate->release(id);
    });
}

QList<BrowserRequestGate::Decision> BrowserRequestGate::takeDecisions() { return std::exchange(decisions(), {}); }

QCoro::Task<bool> BrowserRequestGate::open() {
    auto opened = std::make_shared<Completer<bool>>();
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest);
    QPointer<BrowserRequestGate> self(this);
    connect(m_socket, &QWebSocket::connected, this, [opened] { opened->complete(true); });
    connect(m_socket, &QWebSocket::disconnected, this, [this, opened] {
        opened->complete(false);
        // The browser (or its relay) went: nothing is held any more, and nothing can be.
        log::debug(QStringLiteral("[browser-gate] the browser's connection closed"));
        const QHash<qint64, Completer<QVariantMap>> replies = std::exchange(m_replies, {});
        for (Completer<QVariantMap> reply : replies)
            reply.complete(QVariantMap());
        if (gates().value(m_address) == this)
            gates().remove(m_address);
        deleteLater();
    });
    connect(m_socket, &QWebSocket::textMessageReceived, this, &BrowserRequestGate::onMessage);
    const Clock::TimerId deadline = Clock::instance().schedule(kOpenTimeoutMs, [opened] { opened->complete(false); });
    m_socket->open(QUrl(m_address));
    auto connecting = opened->future();
    const bool connected = co_await std::move(connecting);
    Clock::instance().cancel(deadline);
    if (!connected || !self)
        co_return false;
    // Every request, at its start and at each redirect's next hop.
    auto enabling = command(QStringLiteral("Fetch.enable"),
                            {{QStringLiteral("patterns"),
                              QVariantList{QVariantMap{{QStringLiteral("urlPattern"), QStringLiteral("*")},
                                                       {QStringLiteral("requestStage"), QStringLiteral("Request")}}}}});
    const QVariantMap enabled = co_await std::move(enabling);
    if (!self || !enabled.contains(QStringLiteral("result")))
        co_return false;
    // And every connection through the relay's proxy (a relay that cannot is not
    // held: its browser's WebSockets would go out unasked).
    auto holding = command(QStringLiteral("Relay.holdConnections"), {});
    const QVariantMap held = co_await std::move(holding);
    if (!self || !held.contains(QStringLiteral("result")))
        co_return false;
    // The pages that were there before: those opened while it holds close with it.
    auto listing = command(QStringLiteral("Target.getTargets"), {});
    const QVariantMap listed = co_await std::move(listing);
    if (!self)
        co_return false;
    for (const QVariant &target :
         listed.value(QStringLiteral("result")).toMap().value(QStringLiteral("targetInfos")).toList())
        m_before.insert(target.toMap().value(QStringLiteral("targetId")).toString());
    co_return true;
}

qint64 BrowserRequestGate::send(const QString &method, const QVariantMap &params) {
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return 0;
    const qint64 id = m_nextId++;
    const QVariantMap message{
        {QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    m_socket->sendTextMessage(QString::fromUtf8(json::encode(message)));
    return id;
}

QCoro::Task<QVariantMap> BrowserRequestGate::command(QString method, QVariantMap params) {
    const qint64 id = send(method, params);
    if (id == 0)
        co_return QVariantMap();
    Completer<QVariantMap> reply;
    m_replies.insert(id, reply);
    QPointer<BrowserRequestGate> self(this);
    const Clock::TimerId deadline = Clock::instance().schedule(kReplyTimeoutMs, [self, id] {
        if (self && self->m_replies.contains(id))
            self->m_replies.take(id).complete(QVariantMap());
    });
    const QVariantMap answer = co_await reply;
    Clock::instance().cancel(deadline);
    co_return answer;
}

void BrowserRequestGate::release(quint64 callerId) {
    for (qsizetype i = 0; i < m_callers.size(); ++i) {
        if (m_callers.at(i).id == callerId) {
            m_callers.removeAt(i);
            break;
        }
    }
    if (!m_callers.isEmpty() || m_closing)
        return;
    m_closing = true;
    if (gates().value(m_address) == this)
        gates().remove(m_address);
    Completer<void> finished;
    closing().insert(m_address, finished);
    spawn(letGo(QPointer<BrowserRequestGate>(this), m_address, finished));
}

QCoro::Task<void> BrowserRequestGate::letGo(QPointer<BrowserRequestGate> self, QString address,
                                            Completer<void> finished) {
    // The pages opened while it held the browser close: a page's scripts would go on
    // sending once nothing holds them (the website's own pages stay).
    if (self) {
        auto listing = self->command(QStringLiteral("Target.getTargets"), {});
        const QVariantMap listed = co_await std::move(listing);
        for (const QVariant &entry :
             listed.value(QStringLiteral("result")).toMap().value(QStringLiteral("targetInfos")).toList()) {
            const QVariantMap target = entry.toMap();
            const QString id = target.value(QStringLiteral("targetId")).toString();
            if (!self || target.value(QStringLiteral("type")).toString() != QLatin1String("page") ||
                self->m_before.contains(id) ||
                AgentChrome::isOnWebsiteOrigin(target.value(QStringLiteral("url")).toString()))
                continue;
            auto closingPage = self->command(QStringLiteral("Target.closeTarget"), {{QStringLiteral("targetId"), id}});
            co_await std::move(closingPage);
        }
    }
    if (self) {
        // What still waits on a card is refused: lifting the interception would send it.
        const QSet<QString> paused = std::exchange(self->m_paused, {});
        for (const QString &requestId : paused)
            self->refuse(requestId);
        const QSet<QString> connections = std::exchange(self->m_pausedConnections, {});
        for (const QString &connectionId : connections)
            self->send(QStringLiteral("Relay.failConnection"), {{QStringLiteral("connectionId"), connectionId}});
        auto disabling = self->command(QStringLiteral("Fetch.disable"), {});
        co_await std::move(disabling);
    }
    if (self) {
        auto releasing = self->command(QStringLiteral("Relay.releaseConnections"), {});
        co_await std::move(releasing);
    }
    if (self) {
        QObject::disconnect(self->m_socket, nullptr, self, nullptr);
        self->m_socket->close();
        self->deleteLater();
    }
    closing().remove(address);
    finished.complete();
}

void BrowserRequestGate::refuse(const QString &requestId) {
    send(QStringLiteral("Fetch.failRequest"), {{QStringLiteral("requestId"), requestId},
                                               {QStringLiteral("errorReason"), QStringLiteral("BlockedByClient")}});
}

void BrowserRequestGate::onMessage(const QString &text) {
    const std::optional<QVariantMap> message = json::decodeMap(text.toUtf8());
    if (!message)
        return;
    if (message->contains(QStringLiteral("id"))) {
        const qint64 id = message->value(QStringLiteral("id")).toLongLong();
        if (m_replies.contains(id))
            m_replies.take(id).complete(*message);
        return;
    }
    const QString method = message->value(QStringLiteral("method")).toString();
    const QVariantMap params = message->value(QStringLiteral("params")).toMap();
    if (method == QLatin1String("Relay.connectionPaused")) {
        const QString connectionId = params.value(QStringLiteral("connectionId")).toString();
        const NetTarget target{NetGate::normalHost(params.value(QStringLiteral("host")).toString()),
                               static_cast<quint16>(params.value(QStringLiteral("port")).toUInt())};
        if (connectionId.isEmpty())
            return;
        if (m_closing || target.host.isEmpty() || target.port == 0) {
            send(QStringLiteral("Relay.failConnection"), {{QStringLiteral("connectionId"), connectionId}});
            return;
        }
        m_pausedConnections.insert(connectionId);
        spawn(decideConnection(QPointer<BrowserRequestGate>(this), connectionId, target, m_callers));
        return;
    }
    // Only the browser's own requests: a session's interception is its owner's.
    if (method != QLatin1String("Fetch.requestPaused") || message->contains(QStringLiteral("sessionId")))
        return;
    const QString requestId = params.value(QStringLiteral("requestId")).toString();
    const QString url = params.value(QStringLiteral("request")).toMap().value(QStringLiteral("url")).toString();
    if (requestId.isEmpty())
        return;
    // Letting go: nothing new is asked about.
    if (m_closing) {
        refuse(requestId);
        return;
    }
    m_paused.insert(requestId);
    spawn(decide(QPointer<BrowserRequestGate>(this), requestId, url, m_callers));
}

QCoro::Task<void> BrowserRequestGate::decide(QPointer<BrowserRequestGate> self, QString requestId, QString url,
                                             QList<Held> callers) {
    const std::optional<NetTarget> target = NetHosts::targetOf(url);
    // What is not a network address (data:, blob:, the browser's own pages) reaches no
    // host; the website's own origin is the program's.
    bool allowed = !target || AgentChrome::isOnWebsiteOrigin(url);
    if (!allowed) {
        auto deciding = allowedByAll(url, *target, callers, false);
        allowed = co_await std::move(deciding);
        if (!allowed && self && !callers.isEmpty())
            self->m_refused.insert(place(*target));
    }
    // Refused already when the gate let go meanwhile.
    if (!self || !self->m_paused.remove(requestId))
        co_return;
    if (allowed)
        self->send(QStringLiteral("Fetch.continueRequest"), {{QStringLiteral("requestId"), requestId}});
    else
        self->refuse(requestId);
}

QCoro::Task<bool> BrowserRequestGate::allowedByAll(QString url, NetTarget target, QList<Held> callers,
                                                   bool connection) {
    // Nobody to decide for yet (the interception is on, its first hold not yet taken):
    // nothing passes unasked.
    if (callers.isEmpty())
        co_return false;
    bool allowed = true;
    for (const Held &held : callers) {
        auto deciding = NetHosts::decide(held.caller, target);
        const bool yes = co_await std::move(deciding);
        if (!yes) {
            allowed = false;
            break;
        }
    }
    // The newest few are kept for whoever looks (a long session makes many).
    if (decisions().size() >= BrowserRequestGate::kDecisionsKept)
        decisions().removeFirst();
    decisions().append(Decision{url, target, allowed, connection});
    log::debug(QStringLiteral("[browser-gate] ") + (connection ? QStringLiteral("connection to ") : QString()) +
               place(target) + (allowed ? QStringLiteral(" allowed") : QStringLiteral(" refused")));
    co_return allowed;
}

QCoro::Task<void> BrowserRequestGate::decideConnection(QPointer<BrowserRequestGate> self, QString connectionId,
                                                       NetTarget target, QList<Held> callers) {
    // The connections of a request the gate allowed ask again (quietly: that host is
    // allowed now); a place refused during the hold stays refused without a second card.
    // The website's own origin is the program's.
    const QString at = place(target);
    const QString host = target.host.contains(u':') ? u'[' + target.host + u']' : target.host;
    const QString authority = host + u':' + QString::number(target.port) + u'/';
    bool allowed = AgentChrome::isOnWebsiteOrigin(QStringLiteral("http://") + authority) ||
                   AgentChrome::isOnWebsiteOrigin(QStringLiteral("https://") + authority);
    if (!allowed && !(self && self->m_refused.contains(at))) {
        auto deciding = allowedByAll(QStringLiteral("connect://") + at, target, callers, true);
        allowed = co_await std::move(deciding);
        if (!allowed && self && !callers.isEmpty())
            self->m_refused.insert(at);
    }
    if (!self || !self->m_pausedConnections.remove(connectionId))
        co_return;
    self->send(allowed ? QStringLiteral("Relay.continueConnection") : QStringLiteral("Relay.failConnection"),
               {{QStringLiteral("connectionId"), connectionId}});
}

} // namespace qm
