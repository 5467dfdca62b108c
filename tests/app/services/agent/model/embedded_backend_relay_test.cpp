// The model call through the whole local stack: the inference client posts to the
// embedded backend over real HTTP, the backend relays the call to a fake
// OpenAI-compatible provider and streams its answer back.

#include "services/agent/delegation/delegation.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/model/inference_client.h"

#include "app/services/agent/agent_test_support.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/backend/relay/inference_relay.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/platform.h"
#include "services/device/device_tools.h"
#include "support/fake_model_provider.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace qm;
using test::ScriptedStream;
namespace provider = test::provider;

namespace {

const QString kProviderPath = QStringLiteral("/v1/chat/completions");
const QByteArray kKey = "sk-test-provider-key";

QVariantMap userMessage(const QString &text) { return {{"role", "user"}, {"content", text}}; }

// A tool dispatcher that answers every call from a table and records the calls.
class RecordingDispatcher : public LocalToolDispatcher {
public:
    QList<LocalToolCall> received;
    QList<LocalTool> catalogue() const override {
        return {{"read", "Read a file", QVariantMap{{"type", "object"}}, true, false}};
    }
    QCoro::Task<QVariantMap> runLocalTool(DeviceTools &, RunContext, LocalToolCall call) override {
        received << call;
        co_return QVariantMap{{QString::fromUtf8("success"), true},
                              {QString::fromUtf8("content"), QString::fromUtf8("# Notes\n- buy bread")}};
    }
};

class EmbeddedBackendRelayTest : public test::AgentBackendTest {
protected:
    void SetUp() override {
        AgentBackendTest::SetUp();
        setProvider(server.baseUrl() + "/v1");
        platform::EmbeddedBackendOptions options;
        options.modelFile = modelFile();
        options.contextFile = dir.filePath("context.md");
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<platform::EmbeddedBackend>(options);
        client = std::make_unique<InferenceClient>(backend->baseUrl());
    }

    QString modelFile() const { return dir.filePath("model.json"); }

    void setProvider(const QString &baseUrl) {
        QFile file(modelFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json::encode(
            QVariantMap{{"base_url", baseUrl}, {"model", "fake-model"}, {"api_key", QString::fromLatin1(kKey)}}));
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }

    InferenceRequest request() {
        InferenceRequest r;
        r.messages = {userMessage("hi")};
        return r;
    }
    InferenceResult call(InferenceRequest r) { return run(client->complete(std::move(r))); }
    InferenceResult call() { return call(request()); }

    QList<test::RecordedRequest> providerRequests() const { return server.requestsTo(kProviderPath); }
    // Virtual milliseconds between the calls that reached the provider.
    QList<qint64> gaps() const {
        QList<qint64> out;
        const auto reqs = providerRequests();
        for (int i = 1; i < reqs.size(); ++i)
            out << reqs[i].clockMs - reqs[i - 1].clockMs;
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<platform::EmbeddedBackend> backend;
    std::unique_ptr<InferenceClient> client;
};

TEST_F(EmbeddedBackendRelayTest, TextReasoningAndUsageStreamThrough) {
    server.route("POST", kProviderPath)
        .sse(ScriptedStream()
                 .raw(provider::reasoning("Thinking", "reasoning_content"))
                 .raw(provider::reasoning(" more", "reasoning"))
                 .raw(provider::text("Hel"))
                 .raw(provider::text("lo"))
                 .raw(provider::finish("stop"))
                 .raw(provider::usage(12, 3))
                 .raw(provider::done()));
    InferenceRequest r = request();
    r.turnRun = QStringLiteral("turn_1");
    r.activityId = QStringLiteral("lp_1");
    r.tools = {QVariantMap{{"type", "function"},
                           {"function", QVariantMap{{"name", "read"}, {"description", "Read"}, {"parameters", {}}}}}};
    r.temperature = 0.2;
    r.maxTokens = 100;
    r.reasoningEffort = QStringLiteral("high");
    r.requireTool = true;
    QStringList texts, reasonings;
    r.onText = [&](const QString &t) { texts << t; };
    r.onReasoning = [&](const QString &t) { reasonings << t; };
    const InferenceResult result = call(r);

    EXPECT_FALSE(result.failed()) << result.message.value_or("").toStdString();
    EXPECT_EQ(result.text, "Hello");
    EXPECT_EQ(result.reasoning, "Thinking more");
    EXPECT_EQ(texts, QStringList({"Hel", "lo"}));
    EXPECT_EQ(reasonings, QStringList({"Thinking", " more"}));
    EXPECT_EQ(result.usage, QVariantMap({{"prompt_tokens", 12}, {"completion_tokens", 3}, {"total_tokens", 15}}));

    ASSERT_EQ(providerRequests().size(), 1);
    const test::RecordedRequest sent = providerRequests().first();
    EXPECT_EQ(sent.header("authorization"), "Bearer " + kKey);
    EXPECT_EQ(sent.header("accept"), "text/event-stream");
    const QVariantMap body = sent.jsonMap();
    EXPECT_EQ(body.value("model"), "fake-model");
    EXPECT_EQ(body.value("stream"), true);
    EXPECT_EQ(body.value("stream_options"), QVariantMap({{"include_usage", true}}));
    EXPECT_EQ(body.value("messages"), QVariantList({userMessage("hi")}));
    EXPECT_EQ(body.value("tools"), r.tools);
    EXPECT_EQ(body.value("temperature"), 0.2);
    EXPECT_EQ(body.value("max_tokens"), 100);
    EXPECT_EQ(body.value("reasoning_effort"), "high");
    EXPECT_EQ(body.value("tool_choice"), "required");
    EXPECT_FALSE(body.contains("turn_run"));
}

TEST_F(EmbeddedBackendRelayTest, ToolCallsSplitOverManyDeltasAndSideBySide) {
    ScriptedStream s;
    s.raw(provider::text("Reading both."));
    s.raw(provider::toolCall(0, "call_a", "read", ""));
    for (const char *piece : {"{\"pa", "th\":", " \"a.", "md\"}"})
        s.raw(provider::toolCall(0, "", "", piece));
    s.raw(provider::toolCall(1, "call_b", "read", "{\"path\""));
    s.raw(provider::toolCall(1, "", "", ": \"b.md\"}"));
    s.raw(provider::finish("tool_calls")).raw(provider::done());
    server.route("POST", kProviderPath).sse(s);
    const InferenceResult result = call();
    EXPECT_FALSE(result.failed());
    EXPECT_EQ(result.text, "Reading both.");
    EXPECT_EQ(result.toolCalls, QList<InferenceToolCall>(
                                    {{"call_a", "read", {{"path", "a.md"}}}, {"call_b", "read", {{"path", "b.md"}}}}));
}

TEST_F(EmbeddedBackendRelayTest, AStreamWithoutItsEndMarkerStillEnds) {
    server.route("POST", kProviderPath).sse(ScriptedStream().raw(provider::text("ok")).raw(provider::finish("stop")));
    const InferenceResult result = call();
    EXPECT_FALSE(result.failed());
    EXPECT_EQ(result.text, "ok");
}

TEST_F(EmbeddedBackendRelayTest, AProviderThatDropsMidStreamIsAStreamError) {
    // Qt 6.4's HTTP client now and then takes a dropped chunked body for its end (see
    // the inference client's own test), so the drop is tried up to three times.
    InferenceResult result;
    for (int attempt = 0; attempt < 3 && !result.failed(); ++attempt) {
        server.route("POST", kProviderPath).sse(ScriptedStream().raw(provider::text("part")).pause(30).abort());
        result = call();
        EXPECT_EQ(result.text, "part");
    }
    ASSERT_TRUE(result.failed());
    EXPECT_EQ(*result.message, "The AI model's answer broke off. Try again.");
    EXPECT_EQ(result.failure->code, "transient");
}

TEST_F(EmbeddedBackendRelayTest, AnAnswerThatClosesWithoutItsEndBrokeOff) {
    // Neither "[DONE]" nor a finish reason came: the model's server stopped mid-answer.
    // What came so far is kept, and the answer says it broke off instead of passing for
    // a whole one.
    using Framing = ScriptedStream::Framing;
    struct Case {
        const char *name;
        ScriptedStream stream;
        QString text = QStringLiteral("part");
    };
    const QList<Case> cases{
        {"closed without its end", ScriptedStream().raw(provider::text("part"))},
        {"silent, then closed", ScriptedStream().raw(provider::text("part")).clockPause(30'000)},
        {"silent from the start, then closed", ScriptedStream().clockPause(40'000), ""},
        // A server that is killed closes its connections; with the body's end at the
        // connection's end, that close is all the relay sees.
        {"cut by a kill", ScriptedStream().framing(Framing::CloseAtEnd).raw(provider::text("part"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", kProviderPath).sse(c.stream);
        const qint64 start = clock.elapsedMs();
        const InferenceResult result = call();
        EXPECT_EQ(result.text, c.text);
        ASSERT_TRUE(result.failed());
        EXPECT_EQ(*result.message, "The AI model's answer broke off. Try again.");
        EXPECT_EQ(result.shown.value_or(""), "The AI model's answer broke off. Try again.");
        EXPECT_EQ(result.failure->code, "transient");
        // Told at the close, not after an idle limit.
        EXPECT_LT(clock.elapsedMs() - start, InferenceClient::kIdleLimitMs);
    }
    // A finish reason without "[DONE]" is a whole answer.
    server.route("POST", kProviderPath).sse(ScriptedStream().raw(provider::text("ok")).raw(provider::finish("length")));
    EXPECT_FALSE(call().failed());
}

TEST_F(EmbeddedBackendRelayTest, ABusyProviderIsRetriedHonouringRetryAfter) {
    server.route("POST", kProviderPath)
        .json(429, QVariantMap{{"error", QVariantMap{{"message", "slow down"}}}}, {{"retry-after", "3"}})
        .sse(ScriptedStream().raw(provider::text("late but fine")).raw(provider::done()));
    const InferenceResult result = call();
    EXPECT_FALSE(result.failed());
    EXPECT_EQ(result.text, "late but fine");
    EXPECT_EQ(providerRequests().size(), 2);
    EXPECT_EQ(gaps(), QList<qint64>({3000}));
}

TEST_F(EmbeddedBackendRelayTest, AProviderFailureIsABusyAnswerTheClientRetries) {
    server.route("POST", kProviderPath)
        .json(500, QVariantMap{{"error", "out of memory"}})
        .sse(ScriptedStream().raw(provider::text("recovered")).raw(provider::done()));
    InferenceResult result = call();
    EXPECT_FALSE(result.failed());
    EXPECT_EQ(result.text, "recovered");
    EXPECT_EQ(gaps(), QList<qint64>({1000}));

    server.clearRequests();
    server.route("POST", kProviderPath).json(500, QVariantMap{{"error", "out of memory"}});
    result = call();
    ASSERT_TRUE(result.failed());
    EXPECT_EQ(providerRequests().size(), InferenceClient::kMaxAttempts);
    EXPECT_TRUE(result.message->startsWith("The model call failed (502)")) << result.message->toStdString();
    EXPECT_TRUE(result.message->contains(
        R"(The AI model had a problem answering. Try again in a moment. It said: \"out of memory.\")"))
        << result.message->toStdString();
    EXPECT_FALSE(result.message->contains(server.baseUrl()));
}

TEST_F(EmbeddedBackendRelayTest, ARefusedKeyNamesTheProviderSettingNotTheSession) {
    for (int status : {401, 403}) {
        server.clearRequests();
        server.route("POST", kProviderPath)
            .json(status, QVariantMap{{"error", QVariantMap{{"message", "Invalid key"}}}});
        const InferenceResult result = call();
        ASSERT_TRUE(result.failed());
        EXPECT_EQ(providerRequests().size(), 1); // not retried
        const QString message = *result.message;
        EXPECT_TRUE(message.startsWith("The AI model did not accept its key. Check the key in "))
            << message.toStdString();
        EXPECT_FALSE(message.contains(QString::number(status))) << message.toStdString();
        EXPECT_FALSE(message.contains(server.baseUrl())) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8("Check the key in Settings \u203a Model server")));
        EXPECT_TRUE(message.contains("QUILLMERE_MODEL_API_KEY"));
        EXPECT_FALSE(message.contains(QString::fromLatin1(kKey)));
        EXPECT_EQ(result.failure->code, "model_unavailable");
    }
}

TEST_F(EmbeddedBackendRelayTest, AnUnknownModelIsAnErrorEvent) {
    server.route("POST", kProviderPath).json(404, QVariantMap{{"error", "model \"fake-model\" not found"}});
    const InferenceResult result = call();
    ASSERT_TRUE(result.failed());
    EXPECT_TRUE(result.message->startsWith(QString::fromUtf8("The AI model's server does not know this model or "
                                                             "address. Check the address and the model in Settings "
                                                             "\u203a Model server")))
        << result.message->toStdString();
    EXPECT_FALSE(result.message->contains("404"));
    EXPECT_EQ(result.failure->code, "model_unavailable");
}

TEST_F(EmbeddedBackendRelayTest, ASlowProviderArrivesPieceByPiece) {
    ScriptedStream s;
    for (const char *piece : {"one ", "two ", "three"})
        s.raw(provider::text(piece)).pause(40);
    s.raw(provider::done());
    server.route("POST", kProviderPath).sse(s);
    InferenceRequest r = request();
    QStringList texts;
    r.onText = [&](const QString &t) { texts << t; };
    const InferenceResult result = call(r);
    EXPECT_EQ(result.text, "one two three");
    EXPECT_EQ(texts, QStringList({"one ", "two ", "three"}));
}

TEST_F(EmbeddedBackendRelayTest, ASilentProviderIsWaitedForThenEndedWithATimeout) {
    server.route("POST", kProviderPath).silent();
    const qint64 start = clock.elapsedMs();
    const InferenceResult result = call();
    ASSERT_TRUE(result.failed());
    EXPECT_EQ(result.failure->code, "timeout");
    EXPECT_TRUE(result.message->contains("did not start answering within 300 seconds"))
        << result.message->toStdString();
    // The keep-alive lines carried the client past its own idle limit up to the relay's.
    const qint64 waited = clock.elapsedMs() - start;
    EXPECT_GE(waited, platform::InferenceRelay::kFirstPieceLimitMs);
    EXPECT_LT(waited, platform::InferenceRelay::kFirstPieceLimitMs + platform::InferenceRelay::kKeepAliveMs);
    // The backend stopped asking the provider.
    EXPECT_TRUE(test::waitUntil([&] { return server.clientAborts() >= 1; }));
}

TEST_F(EmbeddedBackendRelayTest, AModelThatIsSlowToStartIsWaitedForPastTheClientsIdleLimit) {
    // The provider starts answering 90 s after the request: the relay's keep-alive
    // ticks (each 15 s) carry the client past its own 60 s idle limit.
    server.route("POST", kProviderPath)
        .sse(ScriptedStream().clockPause(90'000).raw(provider::text("ready")).raw(provider::done()));
    const qint64 start = clock.elapsedMs();
    const InferenceResult result = call();
    EXPECT_FALSE(result.failed()) << result.message.value_or("").toStdString();
    EXPECT_EQ(result.text, "ready");
    EXPECT_GT(clock.elapsedMs() - start, InferenceClient::kIdleLimitMs);
}

TEST_F(EmbeddedBackendRelayTest, AStreamThatGoesSilentIsEndedByTheRelayForAClientWithoutAWatchdog) {
    server.route("POST", kProviderPath).sse(ScriptedStream().raw(provider::text("so far")).silence());
    // A plain HTTP reader with no idle limit of its own.
    const QByteArray token = run(platform::Platform::instance().auth().idToken(false)).toUtf8();
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(backend->baseUrl() + "/api/agent/inference"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    request.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply *reply =
        network.post(request, json::encode(QVariantMap{{"messages", QVariantList{userMessage("hi")}}}));
    const qint64 start = clock.elapsedMs();
    auto finished = [](QNetworkReply *r) -> QCoro::Task<void> {
        Completer<void> done;
        QObject::connect(r, &QNetworkReply::finished, r, [done]() mutable { done.complete(); });
        co_await done;
    };
    run(finished(reply));
    const QList<QByteArray> lines = reply->readAll().split('\n');
    reply->deleteLater();
    QList<QVariantMap> events;
    for (const QByteArray &line : lines)
        if (line.startsWith("data: "))
            events << json::decodeMap(line.mid(6)).value_or(QVariantMap());
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0], QVariantMap({{"type", "text"}, {"content", "so far"}}));
    EXPECT_EQ(events[1].value("type"), "error");
    EXPECT_TRUE(events[1].value("message").toString().contains("nothing came for 120 seconds"));
    EXPECT_EQ(events[1].value("failure").toMap().value("code"), "timeout");
    EXPECT_GE(clock.elapsedMs() - start, platform::InferenceRelay::kIdleLimitMs);
    EXPECT_TRUE(test::waitUntil([&] { return server.clientAborts() >= 1; }));
}

TEST_F(EmbeddedBackendRelayTest, AnOptionalFieldTheProviderRefusesIsLeftOut) {
    server.route("POST", kProviderPath)
        .json(400, QVariantMap{{"error", QVariantMap{{"message", "Unrecognized request argument supplied: "
                                                                 "reasoning_effort"}}}})
        .sse(ScriptedStream().raw(provider::text("fine")).raw(provider::done()));
    InferenceRequest r = request();
    r.reasoningEffort = QStringLiteral("medium");
    InferenceResult result = call(r);
    EXPECT_FALSE(result.failed()) << result.message.value_or("").toStdString();
    EXPECT_EQ(result.text, "fine");
    ASSERT_EQ(providerRequests().size(), 2);
    EXPECT_EQ(providerRequests()[0].jsonMap().value("reasoning_effort"), "medium");
    EXPECT_FALSE(providerRequests()[1].jsonMap().contains("reasoning_effort"));
    EXPECT_TRUE(providerRequests()[1].jsonMap().contains("stream_options"));

    // The next call to the same provider leaves it out from the start.
    server.clearRequests();
    result = call(r);
    EXPECT_EQ(result.text, "fine");
    ASSERT_EQ(providerRequests().size(), 1);
    EXPECT_FALSE(providerRequests()[0].jsonMap().contains("reasoning_effort"));

    // A 400 about anything else is the provider's answer, not asked again.
    server.clearRequests();
    server.route("POST", kProviderPath).json(400, QVariantMap{{"error", "messages: too long"}});
    result = call(r);
    ASSERT_TRUE(result.failed());
    EXPECT_EQ(providerRequests().size(), 1);
    EXPECT_EQ(*result.message, "The AI model could not take this request. It said: \"messages: too long.\"");
    EXPECT_EQ(result.failure->code, "invalid_input");
}

TEST_F(EmbeddedBackendRelayTest, AProviderSilentMidStreamIsLeftToTheClientsWatchdog) {
    server.route("POST", kProviderPath).sse(ScriptedStream().raw(provider::text("so far")).silence());
    const qint64 start = clock.elapsedMs();
    const InferenceResult result = call();
    EXPECT_EQ(result.text, "so far");
    EXPECT_EQ(result.failure->code, "timeout");
    EXPECT_EQ(clock.elapsedMs() - start, InferenceClient::kIdleLimitMs);
    EXPECT_TRUE(test::waitUntil([&] { return server.clientAborts() >= 1; }));
}

TEST_F(EmbeddedBackendRelayTest, AStopAbortsTheProvidersRequest) {
    server.route("POST", kProviderPath).sse(ScriptedStream().raw(provider::text("first")).silence());
    InferenceRequest r = request();
    r.cancel = CancellationToken::create();
    auto token = r.cancel;
    r.onText = [token](const QString &) { token->cancel(); };
    const InferenceResult result = call(r);
    EXPECT_EQ(result.text, "first");
    EXPECT_TRUE(test::waitUntil([&] { return server.clientAborts() >= 1; }));
}

TEST_F(EmbeddedBackendRelayTest, AProviderThatCannotBeReachedIsABadGateway) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    setProvider(QString("http://127.0.0.1:%1/v1").arg(port));
    const InferenceResult result = call();
    ASSERT_TRUE(result.failed());
    EXPECT_TRUE(result.message->startsWith("The model call failed (502)")) << result.message->toStdString();
    EXPECT_TRUE(result.message->contains(
        "The AI model could not be reached. Check that its server is running, then try again."))
        << result.message->toStdString();
    EXPECT_FALSE(result.message->contains(QString::number(port))) << result.message->toStdString();
}

TEST_F(EmbeddedBackendRelayTest, WithNoProviderTheCallSaysWhatToSet) {
    QFile::remove(modelFile());
    const InferenceResult result = call();
    ASSERT_TRUE(result.failed());
    EXPECT_TRUE(result.message->contains(modelFile()));
    EXPECT_TRUE(result.message->contains("QUILLMERE_MODEL_BASE_URL"));
    EXPECT_EQ(result.failure->code, "model_unavailable");
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(EmbeddedBackendRelayTest, AWholeTurnWithAToolRoundRunsThroughTheBackend) {
    server.route("POST", kProviderPath)
        .sse(ScriptedStream()
                 .raw(provider::text("Let me look."))
                 .raw(provider::toolCall(0, "call_r1", "read", "{\"path\":"))
                 .raw(provider::toolCall(0, "", "", "\"notes.md\"}"))
                 .raw(provider::finish("tool_calls"))
                 .raw(provider::usage(40, 9))
                 .raw(provider::done()))
        .sse(ScriptedStream()
                 .raw(provider::text("You need "))
                 .raw(provider::text("bread."))
                 .raw(provider::finish("stop"))
                 .raw(provider::done()));
    auto device = std::make_shared<DeviceTools>();
    auto dispatcher = std::make_shared<RecordingDispatcher>();
    std::shared_ptr<InferenceClient> model = std::make_shared<InferenceClient>(backend->baseUrl());
    LocalAgentLoop loop(device, dispatcher, {}, 20, std::nullopt, model, &routeWithDelegation);
    auto transcript = std::make_shared<QVariantList>(QVariantList{userMessage("What is on my list?")});
    QList<AgentEvent> events;
    run(loop.run(transcript, RunContext(), LoopRunOptions(), [&](const AgentEvent &e) { events << e; }));

    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last().type, "done");
    EXPECT_EQ(events.last().content, QString("You need bread."));
    QStringList tools;
    for (const AgentEvent &e : events)
        if (e.type == "tool_start" || e.type == "tool_result")
            tools << e.type + " " + e.name.value_or("");
    EXPECT_EQ(tools, QStringList({"tool_start read", "tool_result read"}));
    ASSERT_EQ(dispatcher->received.size(), 1);
    EXPECT_EQ(dispatcher->received[0].arguments, QVariantMap({{"path", "notes.md"}}));

    // The second call carried the tool round back to the provider in its own shape.
    ASSERT_EQ(providerRequests().size(), 2);
    const QVariantList messages = providerRequests()[1].jsonMap().value("messages").toList();
    QVariantMap step, result;
    for (const QVariant &m : messages) {
        const QVariantMap message = m.toMap();
        for (auto it = message.begin(); it != message.end(); ++it)
            EXPECT_FALSE(it.key().startsWith('_')) << it.key().toStdString();
        if (message.contains("tool_calls"))
            step = message;
        if (message.value("role") == "tool")
            result = message;
    }
    const QVariantMap call = step.value("tool_calls").toList().value(0).toMap();
    EXPECT_EQ(call.value("id"), "call_r1");
    EXPECT_EQ(json::decodeMap(call.value("function").toMap().value("arguments").toString().toUtf8()),
              QVariantMap({{"path", "notes.md"}}));
    EXPECT_EQ(result.value("tool_call_id"), "call_r1");
    EXPECT_TRUE(result.value("content").toString().contains("buy bread"));
}

TEST_F(EmbeddedBackendRelayTest, AWholeTurnRunsOnAProviderWithAStrictChatTemplate) {
    // A local server whose template takes one leading system message and alternating
    // turns only: the loop's notes and the tool round still reach it in a form it takes.
    server.route("POST", kProviderPath)
        .handle(provider::strictTemplateProvider(
            {ScriptedStream()
                 .raw(provider::toolCall(0, "call_s1", "read", "{\"path\":\"notes.md\"}"))
                 .raw(provider::finish("tool_calls"))
                 .raw(provider::done()),
             ScriptedStream()
                 .raw(provider::text("You need bread."))
                 .raw(provider::finish("stop"))
                 .raw(provider::done())}));
    auto device = std::make_shared<DeviceTools>();
    auto dispatcher = std::make_shared<RecordingDispatcher>();
    std::shared_ptr<InferenceClient> model = std::make_shared<InferenceClient>(backend->baseUrl());
    LocalAgentLoop loop(device, dispatcher, {}, 20, std::nullopt, model, &routeWithDelegation);
    auto transcript = std::make_shared<QVariantList>(QVariantList{
        QVariantMap{{"role", "system"}, {"content", "You are Quillmere."}}, userMessage("Hello"),
        QVariantMap{{"role", "assistant"}, {"content", "Hi!"}},
        QVariantMap{{"role", "system"}, {"content", "Devices: this laptop."}}, userMessage("What is on my list?")});
    QList<AgentEvent> events;
    run(loop.run(transcript, RunContext(), LoopRunOptions(), [&](const AgentEvent &e) { events << e; }));

    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last().type, "done");
    EXPECT_EQ(events.last().content, QString("You need bread."));
    EXPECT_EQ(dispatcher->received.size(), 1);
    ASSERT_EQ(providerRequests().size(), 2);
    for (const test::RecordedRequest &request : providerRequests()) {
        const QVariantList messages = request.jsonMap().value("messages").toList();
        EXPECT_EQ(provider::strictTemplateRefusal(messages), "") << request.body.toStdString();
        EXPECT_EQ(provider::lastUserText(request), "What is on my list?") << request.body.toStdString();
    }
}

} // namespace
