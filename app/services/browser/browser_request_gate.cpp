#include "services/browser/browser_request_gate.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "services/browser/agent_chrome.h"

#include <QHash>
#include <QPointer>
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
    struct Wait {
        Completer<bool> opened;
        Completer<bool> enabled;
    };
    auto wait = std::make_shared<Wait>();
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest);
    QPointer<BrowserRequestGate> self(this);
    connect(m_socket, &QWebSocket::connected, this, [wait] { wait->opened.complete(true); });
    connect(m_socket, &QWebSocket::disconnected, this, [this, wait] {
        wait->opened.complete(false);
        wait->enabled.complete(false);
        // The browser (or its relay) went: nothing is held any more, and nothing can be.
        log::debug(QStringLiteral("[browser-gate] the browser's connection closed"));
        if (gates().value(m_address) == this)
            gates().remove(m_address);
        deleteLater();
    });
    connect(m_socket, &QWebSocket::textMessageReceived, this, [this, wait](const QString &text) {
        const std::optional<QVariantMap> message = json::decodeMap(text.toUtf8());
        if (!message)
            return;
        if (message->value(QStringLiteral("id")).toLongLong() == 1) {
            wait->enabled.complete(!message->contains(QStringLiteral("error")));
            return;
        }
        onMessage(text);
    });
    const Clock::TimerId deadline = Clock::instance().schedule(kOpenTimeoutMs + kReplyTimeoutMs, [wait] {
        wait->opened.complete(false);
        wait->enabled.complete(false);
    });
    m_socket->open(QUrl(m_address));
    auto connecting = wait->opened.future();
    const bool opened = co_await std::move(connecting);
    if (!opened || !self) {
        Clock::instance().cancel(deadline);
        co_return false;
    }
    // Every request, at its start and at each redirect's next hop.
    send(QStringLiteral("Fetch.enable"),
         {{QStringLiteral("patterns"),
           QVariantList{QVariantMap{{QStringLiteral("urlPattern"), QStringLiteral("*")},
                                    {QStringLiteral("requestStage"), QStringLiteral("Request")}}}}});
    auto enabling = wait->enabled.future();
    const bool enabled = co_await std::move(enabling);
    Clock::instance().cancel(deadline);
    co_return enabled &&self;
}

void BrowserRequestGate::send(const QString &method, const QVariantMap &params) {
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    const QVariantMap command{
        {QStringLiteral("id"), m_nextId++}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    m_socket->sendTextMessage(QString::fromUtf8(json::encode(command)));
}

void BrowserRequestGate::release(quint64 callerId) {
    for (qsizetype i = 0; i < m_callers.size(); ++i) {
        if (m_callers.at(i).id == callerId) {
            m_callers.removeAt(i);
            break;
        }
    }
    if (!m_callers.isEmpty())
        return;
    send(QStringLiteral("Fetch.disable"), {});
    if (gates().value(m_address) == this)
        gates().remove(m_address);
    if (m_socket) {
        QObject::disconnect(m_socket, nullptr, this, nullptr);
        // The disable goes out before the socket closes.
        m_socket->flush();
        m_socket->close();
    }
    deleteLater();
}

void BrowserRequestGate::onMessage(const QString &text) {
    const std::optional<QVariantMap> message = json::decodeMap(text.toUtf8());
    // Only the browser's own requests: a session's interception is its owner's.
    if (!message || message->value(QStringLiteral("method")).toString() != QLatin1String("Fetch.requestPaused") ||
        message->contains(QStringLiteral("sessionId")))
        return;
    const QVariantMap params = message->value(QStringLiteral("params")).toMap();
    const QString requestId = params.value(QStringLiteral("requestId")).toString();
    const QString url = params.value(QStringLiteral("request")).toMap().value(QStringLiteral("url")).toString();
    if (requestId.isEmpty())
        return;
    spawn(decide(requestId, url));
}

QCoro::Task<void> BrowserRequestGate::decide(QString requestId, QString url) {
    QPointer<BrowserRequestGate> self(this);
    const std::optional<NetTarget> target = NetHosts::targetOf(url);
    // What is not a network address (data:, blob:, the browser's own pages) reaches no
    // host; the website's own origin is the program's.
    bool allowed = !target || AgentChrome::isOnWebsiteOrigin(url);
    if (!allowed) {
        allowed = true;
        const QList<Held> callers = m_callers;
        for (const Held &held : callers) {
            auto deciding = NetHosts::decide(held.caller, *target);
            const bool yes = co_await std::move(deciding);
            if (!yes) {
                allowed = false;
                break;
            }
        }
        decisions().append(Decision{url, *target, allowed});
        log::debug(QStringLiteral("[browser-gate] ") + place(*target) +
                   (allowed ? QStringLiteral(" allowed") : QStringLiteral(" refused")));
    }
    if (!self)
        co_return;
    if (allowed)
        self->send(QStringLiteral("Fetch.continueRequest"), {{QStringLiteral("requestId"), requestId}});
    else
        self->send(QStringLiteral("Fetch.failRequest"),
                   {{QStringLiteral("requestId"), requestId},
                    {QStringLiteral("errorReason"), QStringLiteral("BlockedByClient")}});
}

} // namespace qm
