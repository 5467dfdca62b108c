#pragma once
// A tool server reached over streamable HTTP: every JSON-RPC message is one POST to the
// server's address; the answer is a JSON body or a server-sent event stream whose
// events carry the messages. The session id the server hands out is sent back on every
// later request, with the protocol version agreed in the handshake.
//
// Failures never escape send(): each becomes a note in the diagnostic tail and, for a
// request, an error answer with the request's id, so that the waiting request ends at
// once. A 404 while a session is held is marked as an expired session
// ("data": {"sessionExpired": true}), which the client recovers from once.
//
// The server's host passes the network gate's host list at the start (NetHosts, under
// "server:<key>", as a stdio server's hosts do: the person's list, a card that names the
// host and the server); a refused host fails the start and hears nothing. Redirects go
// only to an allowed host. A server the person marked trusted, and the program's own,
// are not asked about.

#include "services/mcp/mcp_transport.h"
#include "services/sandbox/net_gate.h"

#include <QList>
#include <QPointer>

class QNetworkReply;

namespace qm {

class StreamableHttpTransport : public McpTransport {
    Q_OBJECT
public:
    // How long a request may take to reach the server (the connection).
    static constexpr qint64 kConnectTimeoutMs = 20'000;
    static constexpr const char *kDefaultProtocolVersion = "2024-11-05";
    // The longest message read from the server (a JSON body, or one event of a stream,
    // its data lines together): a longer one ends that answer as a failure that says
    // so, and the next request is sent as usual.
    static constexpr qsizetype kMaxMessageBytes = 4 * 1024 * 1024;

    explicit StreamableHttpTransport(McpServerConfig config);
    ~StreamableHttpTransport() override;

    QCoro::Task<void> start() override;
    QCoro::Task<void> send(QVariantMap message) override;
    void stop() override;
    void onInitialized(const QString &protocolVersion) override;

    QString sessionId() const { return m_sessionId; }
    QString protocolVersion() const { return m_protocolVersion; }

private:
    // Whether the server's host goes through the network gate (not trusted, not the
    // program's own server), and the key its allowed hosts are kept under.
    bool gated() const;
    QString gateKey() const;
    // A body or one event's data: a JSON object, or each object of a JSON array.
    void emitJson(const QByteArray &text);
    void answerWithError(const QVariantMap &message, const QVariant &code, const QString &text,
                         const QVariantMap &data = {});

    QString m_sessionId;
    QString m_protocolVersion = QString::fromLatin1(kDefaultProtocolVersion);
    bool m_started = false;
    bool m_closed = false;
    NetTarget m_target; // the host the gate allowed at the start
    QList<QPointer<QNetworkReply>> m_replies;
};

} // namespace qm
