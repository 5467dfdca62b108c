#include "services/device/coding/codex_shim.h"

#include "app/services/agent/agent_test_support.h"
#include "core/network_reply.h"
#include "foundation/values.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>

using namespace qm;
using test::ScriptedStream;

namespace {

struct Frame {
    QString event;
    QVariantMap data;
};

// Splits a server-sent event body into its frames.
QList<Frame> framesOf(const QByteArray &body) {
    QList<Frame> out;
    QList<QByteArray> blocks;
    for (qsizetype at = 0; at < body.size();) {
        qsizetype end = body.indexOf("\n\n", at);
        if (end < 0)
            end = body.size();
        blocks << body.mid(at, end - at);
        at = end + 2;
    }
    for (const QByteArray &block : blocks) {
        if (block.trimmed().isEmpty())
            continue;
        Frame f;
        for (const QByteArray &line : block.split('\n')) {
            if (line.startsWith("event: "))
                f.event = QString::fromUtf8(line.mid(7));
            else if (line.startsWith("data: "))
                f.data = json::decodeMap(line.mid(6)).value_or(QVariantMap());
        }
        out << f;
    }
    return out;
}

struct Answer {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

class CodexShimTest : public test::AgentBackendTest {
protected:
    void TearDown() override {
        if (shim)
            shim->stop();
        shim.reset();
        qunsetenv("QUILLMERE_API_BASE_URL");
        AgentBackendTest::TearDown();
    }

    // One request over the real wire to the shim.
    Answer send(const QByteArray &verb, const QString &path, const QByteArray &body = {},
                std::optional<QByteArray> authorization = std::nullopt) {
        QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1%2").arg(*shim->port()).arg(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", authorization.value_or("Bearer " + shim->token().value_or("").toUtf8()));
        QNetworkReply *reply = net::manager().sendCustomRequest(request, verb, body);
        EXPECT_TRUE(test::waitUntil([reply] { return reply->isFinished(); }, 10000));
        Answer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->rawHeader("Content-Type"),
                 reply->readAll()};
        reply->deleteLater();
        return a;
    }

    // A started shim asking inference (the backend's model when none).
    void make(CodexShim::Inference inference = {}) {
        shim = std::make_unique<CodexShim>(std::move(inference));
        shim->start();
    }
    // A shim whose model answers with turn and keeps what it was asked.
    void scripted(ShimTurn turn) {
        make([this, turn](ShimChatRequest r) -> QCoro::Task<ShimTurn> {
            asked << r;
            co_return turn;
        });
    }

    std::unique_ptr<CodexShim> shim;
    QList<ShimChatRequest> asked;
};

QByteArray responsesBody(QVariantMap extra = {}) {
    QVariantMap body{{"model", "auto"},
                     {"instructions", "Be brief."},
                     {"input", QVariantList{QVariantMap{
                                   {"type", "message"},
                                   {"role", "user"},
                                   {"content", QVariantList{QVariantMap{{"type", "input_text"}, {"text", "hi"}}}}}}}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        body.insert(it.key(), it.value());
    return json::encode(body);
}

TEST_F(CodexShimTest, RefusesCallersWithoutItsTokenAndListsItsModel) {
    scripted({});
    const QString token = *shim->token();
    EXPECT_EQ(token.size(), 32);
    EXPECT_EQ(send("GET", "/v1/models", {}, QByteArray()).status, 401);
    EXPECT_EQ(send("GET", "/v1/models", {}, "Bearer wrong-token-of-the-same-length-xx").status, 401);
    const Answer refused = send("POST", "/v1/responses", responsesBody(), "Bearer " + token.toUtf8() + "x");
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(json::decodeMap(refused.body).value().value("error").toMap().value("message"),
              "This endpoint belongs to Quillmere and needs its token.");
    EXPECT_TRUE(asked.isEmpty());

    const Answer models = send("GET", "/v1/models", {}, "bEaReR   " + token.toUtf8());
    EXPECT_EQ(models.status, 200);
    EXPECT_EQ(json::decodeMap(models.body).value(),
              (QVariantMap{{"object", "list"},
                           {"data", QVariantList{QVariantMap{
                                        {"id", "quillmere"}, {"object", "model"}, {"owned_by", "quillmere"}}}}}));
    EXPECT_EQ(send("GET", "/models").status, 200);
    EXPECT_EQ(send("GET", "/v1/responses").status, 404);
    EXPECT_EQ(send("POST", "/v1/other", "{}").status, 404);
    EXPECT_EQ(send("POST", "/v1/responses", "[1]").status, 400);

    // A new start gives a new token; a stopped shim admits nobody.
    const int port = *shim->port();
    EXPECT_EQ(shim->start(), port);
    EXPECT_EQ(*shim->token(), token);
    shim->stop();
    EXPECT_FALSE(shim->token());
    shim->start();
    EXPECT_NE(*shim->token(), token);
}

TEST_F(CodexShimTest, ACallerWithoutTheTokenIsRefusedBeforeItsBodyIsRead) {
    scripted({});
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(*shim->port()));
    ASSERT_TRUE(test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    // 60 MiB announced and none of it sent: the answer comes on the head alone.
    socket.write("POST /v1/responses HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer guessed\r\n"
                 "Content-Type: application/json\r\nContent-Length: " +
                 QByteArray::number(60LL * 1024 * 1024) + "\r\n\r\n");
    QByteArray received;
    ASSERT_TRUE(test::waitUntil([&] {
        received += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }));
    received += socket.readAll();
    EXPECT_TRUE(received.startsWith("HTTP/1.1 401 ")) << received.constData();
    EXPECT_TRUE(received.contains("needs its token"));
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(CodexShimTest, StreamsReasoningTextAndCallsInOrder) {
    ShimTurn turn;
    turn.reasoning = "thinking";
    turn.text = "Done.";
    turn.toolCalls = {{"c1", "shell", R"({"cmd":"ls"})"}, {"c2", "apply_patch", "{}"}};
    turn.inputTokens = 7;
    turn.outputTokens = 3;
    scripted(turn);
    const Answer a = send("POST", "/v1/responses", responsesBody());
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.contentType, "text/event-stream; charset=utf-8");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_FALSE(asked[0].model); // "auto" lets the backend choose

    const QList<Frame> frames = framesOf(a.body);
    QStringList kinds;
    for (const Frame &f : frames) {
        kinds << f.event;
        EXPECT_EQ(f.data.value("type").toString(), f.event);
    }
    EXPECT_EQ(kinds,
              (QStringList{"response.created", "response.output_item.added", "response.reasoning_summary_text.delta",
                           "response.output_item.done", "response.output_item.added", "response.output_text.delta",
                           "response.output_item.done", "response.output_item.added", "response.output_item.done",
                           "response.output_item.added", "response.output_item.done", "response.completed"}));
    // Every data line begins with its type.
    for (const QByteArray &line : a.body.split('\n')) {
        if (line.startsWith("data: ")) {
            EXPECT_TRUE(line.startsWith("data: {\"type\":")) << line.toStdString();
        }
    }
    EXPECT_EQ(frames[3].data.value("output_index"), 0);
    EXPECT_EQ(frames[6].data.value("output_index"), 1);
    EXPECT_EQ(frames[8].data.value("output_index"), 2);
    EXPECT_EQ(frames[10].data.value("output_index"), 3);
    EXPECT_EQ(frames[5].data.value("delta"), "Done.");
    const QVariantMap call = frames[10].data.value("item").toMap();
    EXPECT_EQ(call, (QVariantMap{{"type", "function_call"},
                                 {"id", "fc_c2"},
                                 {"call_id", "c2"},
                                 {"name", "apply_patch"},
                                 {"arguments", "{}"},
                                 {"status", "completed"}}));
    const QVariantMap response = frames.last().data.value("response").toMap();
    EXPECT_EQ(response.value("model"), "quillmere");
    EXPECT_EQ(response.value("status"), "completed");
    EXPECT_EQ(response.value("output").toList().size(), 4);
    EXPECT_EQ(response.value("usage").toMap(),
              (QVariantMap{{"input_tokens", 7}, {"output_tokens", 3}, {"total_tokens", 10}}));
    EXPECT_TRUE(response.value("id").toString().startsWith("resp_"));
}

TEST_F(CodexShimTest, EmptyRepliesAndFailuresEndTheStreamAsFailed) {
    ShimTurn onlyReasoning;
    onlyReasoning.reasoning = "hmm";
    scripted(onlyReasoning);
    QList<Frame> frames = framesOf(send("POST", "/v1/responses", responsesBody()).body);
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[1].event, "response.failed");
    EXPECT_TRUE(frames[1]
                    .data.value("response")
                    .toMap()
                    .value("error")
                    .toMap()
                    .value("message")
                    .toString()
                    .startsWith("The model returned an empty reply"));

    ShimTurn failed;
    failed.error = "Model busy";
    scripted(failed);
    const Answer whole = send("POST", "/v1/responses", responsesBody({{"stream", false}, {"model", "m9"}}));
    EXPECT_EQ(whole.contentType, "application/json");
    const QVariantMap answer = json::decodeMap(whole.body).value();
    EXPECT_EQ(answer.value("status"), "failed");
    EXPECT_EQ(answer.value("model"), "m9");
    EXPECT_EQ(answer.value("error").toMap(), (QVariantMap{{"code", "shim_error"}, {"message", "Model busy"}}));
    EXPECT_EQ(asked.last().model, "m9");

    // A request field of the wrong kind: the bridge's own failure, as one frame.
    frames = framesOf(send("POST", "/v1/responses", responsesBody({{"instructions", 5}})).body);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].data.value("response").toMap().value("id"), "resp_error");
    EXPECT_EQ(frames[0].data.value("response").toMap().value("error").toMap().value("message"),
              "The Quillmere bridge failed: \"instructions\" is not text");
}

TEST_F(CodexShimTest, TheStreamOpensBeforeTheModelAnswers) {
    Completer<ShimTurn> model;
    make([model](ShimChatRequest) -> QCoro::Task<ShimTurn> {
        ShimTurn turn = co_await model;
        co_return turn;
    });
    QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1/v1/responses").arg(*shim->port())));
    request.setRawHeader("Authorization", "Bearer " + shim->token()->toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = net::manager().post(request, responsesBody());
    QByteArray received;
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { received += reply->readAll(); });
    ASSERT_TRUE(test::waitUntil([&] { return received.contains("response.created"); }));
    EXPECT_FALSE(reply->isFinished());
    ShimTurn turn;
    turn.text = "ok";
    model.complete(turn);
    ASSERT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
    received += reply->readAll();
    EXPECT_EQ(framesOf(received).last().event, "response.completed");
    reply->deleteLater();
}

// The whole road: the shim asks the backend's model through the inference client,
// here a fake backend streaming our inference events.
TEST_F(CodexShimTest, AsksTheBackendsModelThroughTheInferenceClient) {
    qputenv("QUILLMERE_API_BASE_URL", server.baseUrl().toUtf8());
    ScriptedStream s;
    s.raw("data: " + json::encode(QVariantMap{{"type", "reasoning"}, {"content", "plan"}}) + "\n\n");
    s.raw("data: " + json::encode(QVariantMap{{"type", "text"}, {"content", "Hel"}}) + "\n\n");
    s.raw("data: " + json::encode(QVariantMap{{"type", "text"}, {"content", "lo"}}) + "\n\n");
    s.raw("data: " +
          json::encode(QVariantMap{
              {"type", "tool_call"}, {"id", "c1"}, {"name", "shell"}, {"arguments", R"({"command":["ls"]})"}}) +
          "\n\n");
    s.raw("data: " +
          json::encode(QVariantMap{{"type", "done"},
                                   {"usage", QVariantMap{{"prompt_tokens", 11}, {"completion_tokens", 4.9}}}}) +
          "\n\n");
    server.route("POST", "/api/agent/inference").sse(s);
    make();

    const QByteArray body = json::encode(QVariantMap{
        {"model", "gpt-x"},
        {"max_output_tokens", 1000.7},
        {"input",
         QVariantList{
             QVariantMap{{"type", "message"}, {"role", "developer"}, {"content", "rules"}},
             QVariantMap{{"type", "function_call"}, {"call_id", "c0"}, {"name", "shell"}, {"arguments", R"({"a":1})"}},
             QVariantMap{{"type", "function_call_output"}, {"call_id", "c0"}, {"output", "a.txt"}}}},
        {"tools", QVariantList{QVariantMap{{"type", "function"}, {"name", "shell"}, {"parameters", QVariantMap()}},
                               QVariantMap{{"type", "web_search"}}}}});
    const Answer a = send("POST", "/v1/responses", body);
    ASSERT_EQ(a.status, 200);
    const QList<Frame> frames = framesOf(a.body);
    ASSERT_FALSE(frames.isEmpty());
    const QVariantMap response = frames.last().data.value("response").toMap();
    EXPECT_EQ(frames.last().event, "response.completed");
    EXPECT_EQ(response.value("model"), "gpt-x");
    EXPECT_EQ(response.value("usage").toMap().value("output_tokens"), 4);
    const QVariantList output = response.value("output").toList();
    ASSERT_EQ(output.size(), 3);
    EXPECT_EQ(output[1].toMap().value("content").toList()[0].toMap().value("text"), "Hello");
    EXPECT_EQ(output[2].toMap().value("arguments"), R"({"command":["ls"]})");

    ASSERT_EQ(server.requestsTo("/api/agent/inference").size(), 1);
    const QVariantMap sent = server.requestsTo("/api/agent/inference")[0].jsonMap();
    EXPECT_EQ(sent.value("model"), "gpt-x");
    EXPECT_EQ(sent.value("max_tokens"), 1000);
    EXPECT_DOUBLE_EQ(sent.value("temperature").toDouble(), 0.2);
    const QVariantList messages = sent.value("messages").toList();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0].toMap(), (QVariantMap{{"role", "system"}, {"content", "rules"}}));
    EXPECT_EQ(messages[1].toMap().value("tool_calls").toList().size(), 1);
    EXPECT_EQ(messages[2].toMap(), (QVariantMap{{"role", "tool"}, {"tool_call_id", "c0"}, {"content", "a.txt"}}));
    EXPECT_EQ(sent.value("tools").toList().size(), 1);
}

TEST_F(CodexShimTest, AFailedModelCallReachesTheAgentAsAFailedResponse) {
    qputenv("QUILLMERE_API_BASE_URL", server.baseUrl().toUtf8());
    ScriptedStream s;
    s.raw("data: " + json::encode(QVariantMap{{"type", "error"}, {"message", "The model is down."}}) + "\n\n");
    server.route("POST", "/api/agent/inference").sse(s);
    make();
    const QList<Frame> frames = framesOf(send("POST", "/v1/responses", responsesBody()).body);
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[1].event, "response.failed");
    EXPECT_FALSE(frames[1].data.value("response").toMap().value("error").toMap().value("message").toString().isEmpty());
}

} // namespace
