#pragma once
// A tool server (MCP) over streamable HTTP on 127.0.0.1 for tests, on FakeHttpServer:
// POST /mcp takes one JSON-RPC message. initialize opens a session (the answer's
// "Mcp-Session-Id" header: "session-1", "session-2", ...) and answers with the
// protocol version set in protocolVersion; every later request must carry a live
// session id (400 without one, 404 for an expired one, as the protocol says).
// Notifications are answered 202. tools/list answers the tools "echo" and "slow";
// tools/call "echo" answers its arguments as text. Answers come as JSON bodies, or as
// server-sent events while eventStream is on.
//
//   qm::test::FakeMcpHttpServer server;
//   config.url = server.url();
//   ... server.expireSessions(); the next request gets 404 ...

#include "support/fake_http_server.h"

#include "foundation/values.h"
#include "services/sandbox/net_hosts.h"

#include <QSet>
#include <QStringList>

namespace qm::test {

class FakeMcpHttpServer {
public:
    FakeMcpHttpServer() {
        m_http.route("POST", "/mcp").handle([this](const RecordedRequest &request) { return answer(request); });
    }

    QString url() const { return m_http.baseUrl() + QStringLiteral("/mcp"); }
    // The person allowed this server's host for the tool server named key (on its card,
    // earlier in the program's run): the network gate lets it through without asking.
    void allowFor(const QString &key) const {
        NetHosts::allow(QStringLiteral("server:") + key, QStringLiteral("127.0.0.1:%1").arg(m_http.port()));
    }
    FakeHttpServer &http() { return m_http; }
    QList<RecordedRequest> requests() const { return m_http.requestsTo(QStringLiteral("/mcp")); }
    // The JSON-RPC methods received, in order.
    QStringList methods() const {
        QStringList out;
        for (const RecordedRequest &request : requests())
            out << request.jsonMap().value(QStringLiteral("method")).toString();
        return out;
    }
    // Every session handed out so far ends: its requests get 404 from now on.
    void expireSessions() { m_live.clear(); }

    QString protocolVersion = QStringLiteral("2024-11-05");
    bool eventStream = false;
    // Every session expires right after it is opened (a server that keeps losing them).
    bool alwaysExpire = false;

private:
    Response reply(const QVariantMap &message, HeaderList headers = {}) {
        if (!eventStream)
            return Response::json(200, message, headers);
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/event-stream")));
        return Response::sse(ScriptedStream().event("message", json::encode(message)), 200, headers);
    }

    Response answer(const RecordedRequest &request) {
        const QVariantMap message = request.jsonMap();
        const QString method = message.value(QStringLiteral("method")).toString();
        const QVariant id = message.value(QStringLiteral("id"));
        if (method == QLatin1String("initialize")) {
            const QString session = QStringLiteral("session-") + QString::number(++m_sessions);
            if (!alwaysExpire)
                m_live.insert(session);
            const QVariantMap result{
                {QStringLiteral("protocolVersion"), protocolVersion},
                {QStringLiteral("capabilities"), QVariantMap{{QStringLiteral("tools"), QVariantMap()}}},
                {QStringLiteral("serverInfo"), QVariantMap{{QStringLiteral("name"), QStringLiteral("fake")}}}};
            return reply({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                          {QStringLiteral("id"), id},
                          {QStringLiteral("result"), result}},
                         {{"Mcp-Session-Id", session.toUtf8()}});
        }
        const QString session = QString::fromUtf8(request.header("mcp-session-id"));
        if (session.isEmpty())
            return Response::text(400, "Bad Request: no session");
        if (!m_live.contains(session))
            return Response::text(404, "Session not found");
        if (!message.contains(QStringLiteral("id")))
            return Response::text(202, {});
        QVariantMap result;
        if (method == QLatin1String("tools/list")) {
            result.insert(
                QStringLiteral("tools"),
                QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("echo")},
                                         {QStringLiteral("description"), QStringLiteral("Echo the arguments.")},
                                         {QStringLiteral("inputSchema"),
                                          QVariantMap{{QStringLiteral("type"), QStringLiteral("object")}}}},
                             QVariantMap{{QStringLiteral("name"), QStringLiteral("slow")}}});
        } else if (method == QLatin1String("tools/call")) {
            const QVariantMap params = message.value(QStringLiteral("params")).toMap();
            result.insert(QStringLiteral("content"),
                          QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("text")},
                                                   {QStringLiteral("text"), QString::fromUtf8(json::encode(params.value(
                                                                                QStringLiteral("arguments"))))}}});
        } else {
            return reply({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                          {QStringLiteral("id"), id},
                          {QStringLiteral("error"),
                           QVariantMap{{QStringLiteral("code"), -32601},
                                       {QStringLiteral("message"), QStringLiteral("no such method")}}}});
        }
        return reply({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                      {QStringLiteral("id"), id},
                      {QStringLiteral("result"), result}});
    }

    FakeHttpServer m_http;
    QSet<QString> m_live;
    int m_sessions = 0;
};

} // namespace qm::test
