#include "services/mcp/streamable_http_transport.h"

#include "core/network_reply.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/event_stream_reader.h"
#include "foundation/values.h"
#include "services/sandbox/net_hosts.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <memory>
#include <stdexcept>

namespace qm {

namespace {

// The reading of one answer as its bytes arrive.
struct Answer {
    bool decided = false;
    bool eventStream = false;
    int status = 0;
    QByteArray body; // a JSON or error body, whole
    EventStreamReader events{StreamableHttpTransport::kMaxMessageBytes};
    bool connected = false;
    bool timedOut = false;
    bool tooLong = false; // the server sent more than a message may hold
};

QString cut(const QString &text, int limit) { return text.size() > limit ? text.left(limit) : text; }

bool isRequest(const QVariantMap &message) {
    return message.contains(QStringLiteral("id")) && !isNull(message.value(QStringLiteral("id")));
}

} // namespace

StreamableHttpTransport::StreamableHttpTransport(McpServerConfig config) : McpTransport(std::move(config)) {}

StreamableHttpTransport::~StreamableHttpTransport() { stop(); }

bool StreamableHttpTransport::gated() const {
    return !m_config.trusted && m_config.source != QLatin1String("quillmere");
}

QString StreamableHttpTransport::gateKey() const { return QStringLiteral("server:") + m_config.key; }

QCoro::Task<void> StreamableHttpTransport::start() {
    if (m_config.url.trimmed().isEmpty())
        throw std::runtime_error(("no url configured for \"" + m_config.key + "\"").toStdString());
    // The server's host goes through the network gate as a stdio server's hosts do: on
    // the person's list, allowed for this server on a card earlier, or a card that
    // names it and the server now. Nothing is sent to a host that was not allowed.
    if (gated()) {
        const std::optional<NetTarget> target = NetHosts::targetOf(m_config.url);
        if (!target)
            throw std::runtime_error(
                ("the address of \"" + m_config.key + "\" is not an http:// or https:// address").toStdString());
        NetCaller caller;
        caller.who = QStringLiteral("The tool server \u201c") + m_config.key + QStringLiteral("\u201d");
        caller.key = gateKey();
        // What it answers goes to the agent and what the agent sends it may be anything
        // the agent read: every new host asks, whatever the mode.
        caller.run.tainted = true;
        auto deciding = NetHosts::decide(caller, *target);
        const bool allowed = co_await std::move(deciding);
        if (!allowed)
            throw std::runtime_error(
                ("the person did not allow reaching " + target->host + ", so nothing was sent to it").toStdString());
        m_target = *target;
    }
    m_started = true;
    co_return;
}

void StreamableHttpTransport::onInitialized(const QString &protocolVersion) {
    if (!protocolVersion.isEmpty())
        m_protocolVersion = protocolVersion;
}

void StreamableHttpTransport::stop() {
    m_closed = true;
    const QList<QPointer<QNetworkReply>> replies = m_replies;
    m_replies.clear();
    for (const QPointer<QNetworkReply> &reply : replies) {
        if (reply && reply->isRunning())
            reply->abort();
    }
    finish();
}

QCoro::Task<void> StreamableHttpTransport::send(QVariantMap message) {
    if (m_closed || !m_started || m_config.url.isEmpty())
        co_return;
    const QByteArray body = json::encode(message);
    QNetworkRequest request{QUrl(m_config.url)};
    request.setRawHeader("content-type", "application/json");
    request.setRawHeader("content-length", QByteArray::number(body.size()));
    request.setRawHeader("accept", "application/json, text/event-stream");
    if (!m_sessionId.isEmpty())
        request.setRawHeader("Mcp-Session-Id", m_sessionId.toUtf8());
    request.setRawHeader("MCP-Protocol-Version", m_protocolVersion.toUtf8());
    // The configured headers come last and replace any of the same name.
    for (auto it = m_config.headers.cbegin(); it != m_config.headers.cend(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    // A redirect is followed only to the host the gate allowed (or one allowed for this
    // server since): it must not carry the message to a host nobody allowed.
    if (gated())
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);

    QNetworkReply *reply = net::manager().post(request, body);
    if (gated()) {
        const NetTarget allowedTarget = m_target;
        const QString key = gateKey();
        connect(reply, &QNetworkReply::redirected, this, [this, reply, allowedTarget, key](const QUrl &next) {
            const std::optional<NetTarget> to = NetHosts::targetOf(next.toString());
            if (to && (*to == allowedTarget || NetHosts::allowedNow(key, *to))) {
                Q_EMIT reply->redirectAllowed();
                return;
            }
            note(QStringLiteral("a redirect to ") + (to ? to->host : next.toString()) +
                 QStringLiteral(", a host not allowed for this server, was not followed"));
            reply->abort();
        });
    }
    m_replies.append(reply);
    auto answer = std::make_shared<Answer>();
    std::weak_ptr<Answer> alive = answer;
    Completer<void> over;

    const auto decide = [this, reply, answer] {
        if (answer->decided)
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        answer->decided = true;
        answer->status = status.toInt();
        const QByteArray session = reply->rawHeader("mcp-session-id");
        if (!session.isEmpty())
            m_sessionId = QString::fromUtf8(session);
        const QString type = QString::fromUtf8(reply->rawHeader("content-type")).toLower();
        answer->eventStream = answer->status < 400 && answer->status != 202 && answer->status != 204 &&
                              type.contains(QLatin1String("text/event-stream"));
    };
    // Events are taken as they arrive, so an answer reaches the waiting request while
    // the stream is still open. Event names, ids and comments carry nothing for the client.
    const auto takeEvent = [this](const StreamEvent &event) {
        emitJson(event.data);
        return true;
    };
    const auto read = [reply, answer, decide, takeEvent] {
        answer->connected = true;
        decide();
        if (answer->tooLong)
            return;
        const QByteArray chunk = reply->readAll();
        if (!answer->eventStream) {
            if (answer->body.size() + chunk.size() > kMaxMessageBytes)
                answer->tooLong = true;
            else
                answer->body += chunk;
        } else {
            const EventStreamReader::Result events = answer->events.feed(chunk, takeEvent);
            answer->tooLong = events != EventStreamReader::Result::Read;
        }
        if (answer->tooLong) {
            // Waiting for the rest would hold memory without end.
            answer->body.clear();
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::requestSent, this, [answer] { answer->connected = true; });
    connect(reply, &QNetworkReply::metaDataChanged, this, [answer, decide] {
        answer->connected = true;
        decide();
    });
    connect(reply, &QNetworkReply::readyRead, this, read);
    connect(reply, &QNetworkReply::finished, this, [over]() mutable { over.complete(); });
    connect(reply, &QObject::destroyed, this, [over]() mutable { over.complete(); });
    const Clock::TimerId connectTimer = Clock::instance().schedule(kConnectTimeoutMs, [alive, reply] {
        const std::shared_ptr<Answer> pending = alive.lock();
        if (!pending || pending->connected)
            return;
        pending->timedOut = true;
        reply->abort();
    });

    const QPointer<QNetworkReply> watched(reply);
    co_await over;
    Clock::instance().cancel(connectTimer);
    if (m_closed) {
        // Stopped meanwhile: the transport is over and nobody waits for this answer.
        if (watched)
            watched->deleteLater();
        co_return;
    }
    m_replies.removeAll(reply);
    if (!watched)
        co_return;
    read();
    reply->deleteLater();

    if (answer->tooLong) {
        const QString why =
            m_config.key + QStringLiteral(" sent a message longer than %1 MiB").arg(kMaxMessageBytes / (1024 * 1024));
        note(why);
        if (isRequest(message))
            answerWithError(message, -32000, why);
        co_return;
    }
    if (answer->status >= 400) {
        note(QStringLiteral("HTTP ") + QString::number(answer->status) + QStringLiteral(": ") +
             cut(QString::fromUtf8(answer->body), 300));
        if (isRequest(message)) {
            QVariantMap expired;
            if (answer->status == 404 && !m_sessionId.isEmpty())
                expired.insert(QStringLiteral("sessionExpired"), true);
            answerWithError(message, answer->status,
                            QStringLiteral("HTTP ") + QString::number(answer->status) + QStringLiteral(" from ") +
                                m_config.key,
                            expired);
        }
        co_return;
    }
    if (answer->timedOut || reply->error() != QNetworkReply::NoError) {
        const QString why = answer->timedOut
                                ? QStringLiteral("no connection to ") + m_config.url + QStringLiteral(" within 20 s")
                                : reply->errorString();
        // What the stream carried before it broke has been handed on already.
        note(why);
        if (isRequest(message))
            answerWithError(message, -32000, why);
        co_return;
    }
    if (answer->status == 202 || answer->status == 204)
        co_return;
    if (answer->eventStream) {
        if (const std::optional<StreamEvent> last = answer->events.finish())
            takeEvent(*last); // a last event without its closing empty line
        co_return;
    }
    emitJson(answer->body);
}

void StreamableHttpTransport::emitJson(const QByteArray &raw) {
    const QByteArray text = raw.trimmed();
    if (text.isEmpty())
        return;
    json::DecodeError error;
    const std::optional<QVariant> decoded = json::decode(text, &error);
    if (!decoded) {
        note(QStringLiteral("unparseable body (") + error.message + QStringLiteral("): ") +
             cut(QString::fromUtf8(text), 200));
        return;
    }
    if (isMap(*decoded)) {
        Q_EMIT received(decoded->toMap());
        return;
    }
    if (isList(*decoded)) {
        for (const QVariant &item : decoded->toList()) {
            if (isMap(item))
                Q_EMIT received(item.toMap());
        }
    }
}

void StreamableHttpTransport::answerWithError(const QVariantMap &message, const QVariant &code, const QString &text,
                                              const QVariantMap &data) {
    QVariantMap error{{QStringLiteral("code"), code}, {QStringLiteral("message"), text}};
    if (!data.isEmpty())
        error.insert(QStringLiteral("data"), data);
    Q_EMIT received(QVariantMap{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                {QStringLiteral("id"), message.value(QStringLiteral("id"))},
                                {QStringLiteral("error"), error}});
}

} // namespace qm
