#include "services/agent/model/inference_client.h"

#include "app/services/agent/agent_test_support.h"
#include "foundation/async.h"
#include "foundation/values.h"
#include "platform/platform.h"
#include "support/burst_http_server.h"

#include <QCoreApplication>
#include <QMap>

#include <cstdio>

#include <chrono>
#include <thread>

using qm::Failure;
using qm::InferenceClient;
using qm::InferenceRequest;
using qm::InferenceResult;
using qm::test::Response;
using qm::test::ScriptedStream;

namespace {

const QString kPath = QStringLiteral("/api/agent/inference");

// One event with its closing blank line.
QByteArray line(const QVariantMap &event) { return "data: " + qm::json::encode(event) + "\n\n"; }
QVariantMap ev(const QString &type, QVariantMap fields = {}) {
    fields.insert(QStringLiteral("type"), type);
    return fields;
}
QVariantMap textEv(const QString &content) {
    return ev(QStringLiteral("text"), {{QStringLiteral("content"), content}});
}
// The backend ends every answer with this line.
QByteArray doneLine() { return line(ev(QStringLiteral("done"))); }

class InferenceClientTest : public qm::test::AgentBackendTest {
protected:
    InferenceRequest request() {
        InferenceRequest r;
        r.messages = {QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                                  {QStringLiteral("content"), QStringLiteral("hi")}}};
        return r;
    }
    InferenceResult call(InferenceRequest r) { return run(client.complete(std::move(r))); }
    InferenceResult call() { return call(request()); }
    // Virtual milliseconds between the requests that reached the backend.
    QList<qint64> gaps() const {
        QList<qint64> out;
        const auto reqs = server.requestsTo(kPath);
        for (int i = 1; i < reqs.size(); ++i)
            out << reqs[i].clockMs - reqs[i - 1].clockMs;
        return out;
    }
    InferenceClient client{server.baseUrl()};
};

TEST_F(InferenceClientTest, SendsBodyAndHeadersAndCollectsTheStream) {
    ScriptedStream s;
    s.raw(line(ev("reasoning", {{"content", "thinking"}})) + line(textEv("Hel")) + line(textEv("lo")) +
          line(ev("tool_call", {{"id", "c1"}, {"name", "read"}, {"arguments", R"({"path":"a.txt"})"}})) +
          line(ev("done", {{"usage", QVariantMap{{"prompt_tokens", 5}}},
                           {"model_notice", "  Switched model.  "},
                           {"needs_approval", QVariantMap{{"id", "ap1"}}}})));
    server.route("POST", kPath).sse(s);
    InferenceRequest r = request();
    r.turnRun = QStringLiteral("turn_1");
    r.tools = {QVariantMap{{"type", "function"}}};
    r.model = QStringLiteral("m1");
    r.activityId = QStringLiteral("lp_1");
    r.temperature = 0.2;
    r.maxTokens = 100;
    r.reasoning = false;
    r.reasoningEffort = QStringLiteral("high");
    r.requireTool = true;
    QStringList texts, reasonings;
    r.onText = [&](const QString &t) { texts << t; };
    r.onReasoning = [&](const QString &t) { reasonings << t; };
    const InferenceResult result = call(r);

    ASSERT_EQ(server.requestsTo(kPath).size(), 1);
    const auto sent = server.requestsTo(kPath).first();
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.header("accept"), "text/event-stream");
    const QString token = run(qm::platform::Platform::instance().auth().idToken(false));
    EXPECT_EQ(sent.header("authorization"), "Bearer " + token.toUtf8());
    // The keys keep their fixed order.
    QStringList keys;
    for (const char *k : {"turn_run", "messages", "tools", "model", "activity_id", "temperature", "max_tokens",
                          "reasoning", "reasoning_effort", "tool_choice"})
        keys << QString::fromLatin1(k);
    qsizetype at = -1;
    for (const QString &k : keys) {
        const qsizetype pos = sent.body.indexOf('"' + k.toUtf8() + "\":");
        ASSERT_GT(pos, at) << k.toStdString();
        at = pos;
    }
    const QVariantMap body = sent.jsonMap();
    EXPECT_EQ(body.value("tool_choice"), "required");
    EXPECT_EQ(body.value("max_tokens").toInt(), 100);
    EXPECT_EQ(body.value("reasoning"), false);

    EXPECT_EQ(result.text, "Hello");
    EXPECT_EQ(texts, QStringList({"Hel", "lo"}));
    EXPECT_EQ(reasonings, QStringList({"thinking"}));
    ASSERT_EQ(result.toolCalls.size(), 1);
    EXPECT_EQ(result.toolCalls[0].id, "c1");
    EXPECT_EQ(result.toolCalls[0].arguments.value("path"), "a.txt");
    EXPECT_EQ(result.usage->value("prompt_tokens").toInt(), 5);
    EXPECT_EQ(result.modelNotice, QString("Switched model."));
    EXPECT_EQ(result.needsApproval->value("id"), "ap1");
    EXPECT_FALSE(result.failed());
    EXPECT_FALSE(result.failure.has_value());
}

TEST_F(InferenceClientTest, OptionalBodyKeysAreLeftOutWhenNotGiven) {
    const QVariantMap body = qm::json::decodeMap(qm::inferenceRequestBody(request())).value();
    EXPECT_EQ(QStringList(body.keys()), QStringList({"messages", "reasoning", "temperature"}));
}

TEST_F(InferenceClientTest, BusyThenOkRetriesAfterOneSecond) {
    server.route("POST", kPath).respond(503, "busy").sse(ScriptedStream().raw(line(textEv("ok")) + doneLine()));
    const InferenceResult result = call();
    EXPECT_EQ(result.text, "ok");
    EXPECT_EQ(gaps(), QList<qint64>({1000}));
}

TEST_F(InferenceClientTest, RetryAfterIsHonouredUpToFifteenSeconds) {
    struct Row {
        QByteArray retryAfter;
        qint64 waitMs;
    };
    const Row rows[] = {{"30", 15000}, {" 3 ", 3000}, {"0", 1000}, {"soon", 1000}};
    for (const Row &row : rows) {
        server.clearRoutes();
        server.clearRequests();
        server.route("POST", kPath)
            .respond(429, "slow down", {{"Retry-After", row.retryAfter}})
            .sse(ScriptedStream().raw(line(textEv("ok")) + doneLine()));
        EXPECT_EQ(call().text, "ok");
        EXPECT_EQ(gaps(), QList<qint64>({row.waitMs})) << row.retryAfter.constData();
    }
}

TEST_F(InferenceClientTest, FiveBusyAnswersGiveUpWithTheLastStatus) {
    server.route("POST", kPath).respond(429, "{}", {{"retry-after", "2"}});
    const InferenceResult result = call();
    EXPECT_EQ(server.requestsTo(kPath).size(), 5);
    EXPECT_EQ(gaps(), QList<qint64>({2000, 2000, 2000, 2000}));
    ASSERT_TRUE(result.failed());
    EXPECT_EQ(*result.message, "The model call failed (429): {}");
    EXPECT_EQ(result.failure->code, "rate_limited");
    EXPECT_EQ(result.failure->retryAfterSec, 2);
}

TEST_F(InferenceClientTest, FiveSendErrorsGiveTheUnreachableResult) {
    // Nothing listens on port 1 (and no other test can take it meanwhile).
    InferenceClient dead(QStringLiteral("http://127.0.0.1:1"));
    const qint64 start = clock.elapsedMs();
    const InferenceResult result = run(dead.complete(request()));
    EXPECT_EQ(clock.elapsedMs() - start, 1000 + 2000 + 4000 + 8000);
    ASSERT_TRUE(result.failed());
    EXPECT_TRUE(result.message->startsWith("Could not reach Quillmere to run the model: "));
    EXPECT_EQ(result.failure->code, "transient");
    EXPECT_EQ(result.failure->message, "Quillmere could not be reached.");
}

TEST_F(InferenceClientTest, StopDuringBackOffEndsAtOnceWithoutAnotherAttempt) {
    server.route("POST", kPath).respond(503, "busy");
    InferenceRequest r = request();
    r.cancel = qm::CancellationToken::create();
    auto token = r.cancel;
    qm::Timer::singleShot(500, QCoreApplication::instance(), [token] { token->cancel(); });
    const InferenceResult result = call(r);
    EXPECT_EQ(server.requestsTo(kPath).size(), 1);
    EXPECT_EQ(*result.message, "Stopped.");
    EXPECT_EQ(result.failure->code, "cancelled");
}

TEST_F(InferenceClientTest, FailedStatusesMapToTheirFailures) {
    struct Row {
        int status;
        QByteArray body;
        QString code;
        QString failureMessage;
    };
    const Row rows[] = {
        {400, R"({"detail":{"code":"credits","message":"Out of credits"}})", "credits", "Out of credits"},
        {400, R"({"detail":{"failure":{"code":"budget","message":"Budget used"}}})", "budget", "Budget used"},
        {400, "Unknown model: x", "model_unavailable", "That model is not available."},
        {400, "bad", "invalid_input", "Quillmere rejected this request (400)."},
        {413, "big", "invalid_input", "Quillmere rejected this request (413)."},
        {422, "no", "invalid_input", "Quillmere rejected this request (422)."},
        {401, "", "auth", "Quillmere refused this session (401)."},
        {403, "", "auth", "Quillmere refused this session (403)."},
        {408, "", "timeout", "The model call timed out (408)."},
        {402, "pay", "unknown", "The model call failed (402)."},
        {402, R"({"code":"provider_funds","message":"Provider is out of funds"})", "provider_funds",
         "Provider is out of funds"},
        {500, "oops", "transient", "Quillmere could not run the model (500)."},
    };
    for (const Row &row : rows) {
        server.clearRoutes();
        server.route("POST", kPath).respond(row.status, row.body);
        const InferenceResult result = call();
        ASSERT_TRUE(result.failed()) << row.status;
        EXPECT_EQ(*result.message,
                  QStringLiteral("The model call failed (%1): %2").arg(row.status).arg(QString::fromUtf8(row.body)));
        EXPECT_EQ(result.failure->code, row.code) << row.status << " " << row.body.constData();
        EXPECT_EQ(result.failure->message, row.failureMessage);
    }
}

TEST_F(InferenceClientTest, StatusTableForBusyStatusesOnTheLastAttempt) {
    EXPECT_EQ(qm::statusFailure(504, "", std::nullopt).code, "timeout");
    EXPECT_EQ(qm::statusFailure(524, "", std::nullopt).code, "timeout");
    EXPECT_EQ(qm::statusFailure(502, "", std::nullopt).message, "Quillmere could not run the model (502).");
    EXPECT_EQ(qm::statusFailure(429, "", 7).retryAfterSec, 7);
}

TEST_F(InferenceClientTest, LongFailedBodiesAreCutInTheMessage) {
    server.route("POST", kPath).respond(418, QByteArray(500, 'x'));
    const InferenceResult result = call();
    EXPECT_EQ(result.message->size(), QString("The model call failed (418): ").size() + 400);
}

TEST_F(InferenceClientTest, LinesSplitAtEveryLineEnding) {
    const QByteArray a = "data: " + qm::json::encode(textEv("a"));
    const QByteArray b = "data: " + qm::json::encode(textEv("b"));
    const QByteArray c = "data: " + qm::json::encode(textEv("c"));
    const QByteArray d = "data: " + qm::json::encode(textEv("d"));
    const QByteArray done = "data: " + qm::json::encode(ev("done"));
    // A CR at the end of one write and its LF at the start of the next is one line ending;
    // the last event needs neither its blank line nor its line ending.
    server.route("POST", kPath)
        .sse(ScriptedStream().raw(a + "\r").pause(30).raw("\n\r\n" + b + "\n\n" + c + "\r\r" + d + "\r\n\n" + done));
    const InferenceResult result = call();
    EXPECT_EQ(result.text, "abcd");
    EXPECT_FALSE(result.failed());
}

TEST_F(InferenceClientTest, EachDataLineIsOneEventWhateverEndsIt) {
    // No blank lines: each line that begins "data: " is an event of its own, whether a
    // line feed, a carriage return and line feed or a carriage return alone ends it.
    const QByteArray a = "data: " + qm::json::encode(textEv("a"));
    const QByteArray b = "data: " + qm::json::encode(textEv("b"));
    const QByteArray c = "data: " + qm::json::encode(textEv("c"));
    const QByteArray done = "data: " + qm::json::encode(ev("done"));
    QStringList pieces;
    server.route("POST", kPath)
        .sse(ScriptedStream().raw(a + "\r").pause(30).raw(b + "\n" + c + "\r\n").pause(30).raw(done + "\n"));
    InferenceRequest r = request();
    r.onText = [&](const QString &t) { pieces << t; };
    const InferenceResult result = call(r);
    EXPECT_EQ(pieces, QStringList({"a", "b", "c"}));
    EXPECT_EQ(result.text, "abc");
    EXPECT_FALSE(result.failed()) << result.message.value_or("").toStdString();
}

TEST_F(InferenceClientTest, OnlyLinesThatBeginWithDataAndItsBlankCarryEvents) {
    const QByteArray withoutBlank = "data:" + qm::json::encode(textEv("x")) + "\n\n";
    const QByteArray eventField = "event: text\n\n";
    server.route("POST", kPath).sse(ScriptedStream().raw(withoutBlank + eventField + line(textEv("y")) + doneLine()));
    const InferenceResult result = call();
    EXPECT_EQ(result.text, "y");
    EXPECT_FALSE(result.failed());
}

TEST_F(InferenceClientTest, EveryLineKeepsTheStreamAliveAlsoOneWithoutAnEvent) {
    // A comment, an "event:" line, a blank line and a "data:" line without its blank
    // carry no event; each is still a line, and restarts the 60 s watchdog.
    for (const QByteArray &keepAlive : QByteArrayList{": ping\n", "event: ping\n", "\n", "data:{}\n"}) {
        SCOPED_TRACE(keepAlive.toStdString());
        server.clearRequests();
        ScriptedStream s;
        for (int i = 0; i < 3; ++i)
            s.raw(keepAlive).pause(150);
        s.raw(line(textEv("done")) + doneLine());
        server.route("POST", kPath).sse(s);
        std::optional<InferenceResult> out;
        auto task = [&]() -> QCoro::Task<void> { out = co_await client.complete(request()); };
        auto running = task();
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(qm::test::waitUntil([&] { return clock.msUntilNextTimer() == 60000 || out; }));
            if (out)
                break;
            clock.advance(30000);
        }
        ASSERT_TRUE(qm::test::waitUntil([&] { return out.has_value(); }));
        EXPECT_FALSE(out->failed()) << out->message.value_or("").toStdString();
        EXPECT_EQ(out->text, "done");
    }
}

TEST_F(InferenceClientTest, ALineWithoutItsEndPastTheLimitBreaksTheStreamAndTheNextCallIsServed) {
    // A mebibyte at a time, each once the client has read the one before.
    const QByteArray mebibyte(1024 * 1024, 'x');
    const int mebibytes = int(InferenceClient::kStreamLineLimit / mebibyte.size()) + 8;
    ScriptedStream endless = ScriptedStream().raw(line(textEv("ok")) + "data: {");
    for (int i = 0; i < mebibytes; ++i)
        endless.raw(mebibyte).pause(0);
    server.route("POST", kPath).sse(endless).sse(ScriptedStream().raw(line(textEv("next")) + doneLine()));
    InferenceResult result = call();
    EXPECT_EQ(result.text, "ok");
    ASSERT_TRUE(result.failed());
    EXPECT_EQ(*result.message, "The model stream broke: Quillmere sent a line longer than 48 MiB without a line end");
    EXPECT_EQ(result.failure->code, "transient");

    result = call();
    EXPECT_EQ(result.text, "next");
    EXPECT_FALSE(result.failed());
}

TEST_F(InferenceClientTest, OnlyTheBeginningOfAFailedBodyIsKept) {
    server.route("POST", kPath).respond(418, "{\"error\":\"" + QByteArray(8 * 1024 * 1024, 'x') + "\"}");
    const InferenceResult result = call();
    ASSERT_TRUE(result.failed());
    EXPECT_EQ(*result.message, "The model call failed (418): {\"error\":\"" + QString(400 - 10, QLatin1Char('x')));
}

TEST_F(InferenceClientTest, InvalidUtf8BreaksTheStream) {
    // Inside a text and outside one: a broken sequence, a half of a pair written as
    // UTF-8, a character spelled longer than it is, a byte that begins nothing.
    const struct {
        const char *name;
        QByteArray event;
    } cases[]{
        {"a broken sequence", "{\"type\":\"text\",\"content\":\"\xC3\x28\"}"},
        {"half of a pair", "{\"type\":\"text\",\"content\":\"\xED\xA0\x80\"}"},
        {"spelled too long", "{\"type\":\"text\",\"content\":\"\xC0\xAF\"}"},
        {"a byte that begins nothing", "{\"type\":\"text\",\"content\":\"\xFF\"}"},
        {"outside a text", "{\"type\":\"text\",\"content\":\"x\"}\xC3\x28"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", kPath)
            .sse(ScriptedStream().raw(line(textEv("ok")) + "data: " + c.event + "\n\n" + line(textEv("late"))));
        const InferenceResult result = call();
        EXPECT_EQ(result.text, "ok");
        ASSERT_TRUE(result.failed());
        EXPECT_EQ(*result.message, "The model stream broke: the stream is not valid UTF-8");
        EXPECT_EQ(result.failure->code, "transient");
    }
}

TEST_F(InferenceClientTest, LongEventsAreDecodedOnAWorkerAndEveryEventKeepsItsPlace) {
    // An answer shown at once comes in events of megabytes, between short ones.
    const QString longB(400 * 1024, QLatin1Char('B'));
    const QString longD(300 * 1024, QLatin1Char('D'));
    server.route("POST", kPath)
        .sse(ScriptedStream().raw(line(textEv("a")) + line(textEv(longB)) + line(textEv("c")) + ": ping\n" +
                                  line(ev("reasoning", {{"content", "r"}})) + line(textEv(longD)) + line(textEv("e")) +
                                  doneLine()));
    InferenceRequest r = request();
    QStringList texts;
    // Once the answer began, each turn of the event loop looks whether a worker is
    // decoding, until the long event's text is handed on.
    int turnsWithWorker = 0;
    bool probing = false;
    std::function<void()> probe = [&] {
        if (!probing)
            return;
        if (qm::workerJobsRunning() > 0)
            ++turnsWithWorker;
        QMetaObject::invokeMethod(QCoreApplication::instance(), probe, Qt::QueuedConnection);
    };
    r.onText = [&](const QString &t) {
        texts << t;
        probing = t == QLatin1String("a");
        if (probing)
            QMetaObject::invokeMethod(QCoreApplication::instance(), probe, Qt::QueuedConnection);
    };
    QStringList reasonings;
    r.onReasoning = [&](const QString &t) { reasonings << t; };
    const InferenceResult result = call(r);
    probing = false;
    QCoreApplication::processEvents();
    EXPECT_FALSE(result.failed()) << result.message.value_or("").toStdString();
    EXPECT_EQ(texts, QStringList({"a", longB, "c", longD, "e"}));
    EXPECT_EQ(reasonings, QStringList({"r"}));
    EXPECT_EQ(result.text, "a" + longB + "c" + longD + "e");
    // The window's thread went on while the long event was decoded.
    EXPECT_GT(turnsWithWorker, 0);
}

TEST_F(InferenceClientTest, ABurstOfTheStreamIsHandedOnASliceAtATime) {
    // Megabytes of short pieces that arrive while the thread is held (as the window's
    // thread is while it lays out an answer) pile up in the reply, there to be read at
    // once.
    QByteArray burst;
    QString expected = QStringLiteral("first ");
    QStringList words{expected};
    for (int i = 0; burst.size() < 6 * 1024 * 1024; ++i) {
        const QString word = QStringLiteral("w%1 ").arg(i);
        burst += line(textEv(word));
        expected += word;
        words << word;
    }
    burst += doneLine();
    qm::test::BurstHttpServer burstBackend(line(textEv(QStringLiteral("first "))), burst, 100);
    ASSERT_TRUE(burstBackend.start());
    InferenceClient burstClient(burstBackend.baseUrl());

    // Each turn of the event loop is counted, and the text handed on in each.
    int turn = 0;
    bool counting = true;
    std::function<void()> count = [&] {
        if (!counting)
            return;
        ++turn;
        QMetaObject::invokeMethod(QCoreApplication::instance(), count, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(QCoreApplication::instance(), count, Qt::QueuedConnection);
    QMap<int, qsizetype> perTurn;
    QStringList texts;
    InferenceRequest r = request();
    r.onText = [&](const QString &t) {
        perTurn[turn] += t.size();
        texts << t;
        // The thread held while the burst comes.
        if (texts.size() == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
    };
    const InferenceResult result = run(burstClient.complete(std::move(r)));
    counting = false;
    QCoreApplication::processEvents();

    EXPECT_FALSE(result.failed()) << result.message.value_or("").toStdString();
    EXPECT_TRUE(result.text == expected) << "the text is " << result.text.size() << " characters of "
                                         << expected.size();
    EXPECT_TRUE(texts == words) << "the pieces came in another order";
    qsizetype largest = 0;
    for (const qsizetype chars : std::as_const(perTurn))
        largest = std::max(largest, chars);
    // A slice of 256 KiB holds fewer characters of text than that.
    EXPECT_LE(largest, 256 * 1024) << "one turn handed on " << largest << " characters";
    std::printf("%lld turns handed on text, at most %lld characters in one\n", static_cast<long long>(perTurn.size()),
                static_cast<long long>(largest));
}

TEST_F(InferenceClientTest, WhileTheThreadIsHeldTheReplyHoldsLittleAndTheWholeAnswerStillArrives) {
    // A long answer that the server sends much faster than a held thread reads it: in
    // pieces read on this thread, and in pieces long enough to be decoded on a worker
    // (reading waits while enough of them wait to be decoded, and goes on after).
    for (const int pieceChars : {32 * 1024, 300 * 1024}) {
        SCOPED_TRACE(pieceChars);
        QByteArray burst;
        QString expected = QStringLiteral("first ");
        for (int i = 0; burst.size() < 32 * 1024 * 1024; ++i) {
            const QString piece = QStringLiteral("%1:").arg(i) + QString(pieceChars, QLatin1Char('a' + i % 26));
            burst += line(textEv(piece));
            expected += piece;
        }
        burst += doneLine();
        qm::test::BurstHttpServer burstBackend(line(textEv(QStringLiteral("first "))), burst, 50);
        ASSERT_TRUE(burstBackend.start());
        InferenceClient burstClient(burstBackend.baseUrl());

        // The first piece holds the thread until the server has sent the whole burst or
        // has been held back for half a second (or ten seconds went by).
        qint64 sentWhileHeld = -1;
        InferenceRequest r = request();
        r.onText = [&](const QString &) {
            if (sentWhileHeld >= 0)
                return;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            qint64 last = -1;
            auto lastChange = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() < deadline) {
                const qint64 sent = burstBackend.burstSent();
                if (sent >= burst.size())
                    break;
                if (sent != last) {
                    last = sent;
                    lastChange = std::chrono::steady_clock::now();
                } else if (sent > 0 && std::chrono::steady_clock::now() - lastChange > std::chrono::milliseconds(500)) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            sentWhileHeld = burstBackend.burstSent();
        };
        const InferenceResult result = run(burstClient.complete(std::move(r)));

        EXPECT_FALSE(result.failed()) << result.message.value_or("").toStdString();
        EXPECT_TRUE(result.text == expected)
            << "the text is " << result.text.size() << " characters of " << expected.size();
        // What the server got away while the thread was held: what the connection's
        // buffers take, and the little the reply holds; not the whole answer.
        std::printf("pieces of %d characters: the server sent %lld of %lld bytes while the thread was held\n",
                    pieceChars, static_cast<long long>(sentWhileHeld), static_cast<long long>(burst.size()));
        EXPECT_LT(sentWhileHeld, burst.size() / 2);
    }
}

TEST_F(InferenceClientTest, ALongEventThatIsNotUtf8BreaksTheStreamAfterTheEventsBeforeIt) {
    const QByteArray longBad =
        "data: {\"type\":\"text\",\"content\":\"" + QByteArray(300 * 1024, 'x') + "\xC3\x28\"}\n\n";
    server.route("POST", kPath)
        .sse(ScriptedStream().raw(line(textEv("ok")) + line(textEv(QString(300 * 1024, QLatin1Char('y')))) + longBad +
                                  line(textEv("late")) + doneLine()));
    const InferenceResult result = call();
    EXPECT_EQ(result.text, "ok" + QString(300 * 1024, QLatin1Char('y')));
    ASSERT_TRUE(result.failed());
    EXPECT_EQ(*result.message, "The model stream broke: the stream is not valid UTF-8");
    EXPECT_EQ(result.failure->code, "transient");
}

TEST_F(InferenceClientTest, ABrokenStreamIsAStreamError) {
    // The text arrives, then the connection drops. Whether Qt's HTTP client reports the
    // drop as an error or takes it for the end of the body, the answer never got its
    // "done", so it is a broken stream either way.
    server.route("POST", kPath).sse(ScriptedStream().raw(line(textEv("part"))).pause(30).abort());
    const InferenceResult result = call();
    EXPECT_EQ(result.text, "part");
    ASSERT_TRUE(result.failed());
    EXPECT_TRUE(result.message->startsWith("The model stream broke: ")) << result.message->toStdString();
    ASSERT_TRUE(result.failure.has_value());
    EXPECT_EQ(result.failure->message, "The model stream broke.");
    EXPECT_EQ(result.failure->code, "transient");
    EXPECT_TRUE(result.failure->retryable);
}

TEST_F(InferenceClientTest, OnlyADoneOrErrorEventMakesTheStreamAnAnswer) {
    using Framing = ScriptedStream::Framing;
    const QByteArray tool = line(ev("tool_call", {{"id", "c1"}, {"name", "read"}}));
    struct Row {
        const char *name;
        ScriptedStream stream;
        QString text;
        int toolCalls;
        // Empty: an answer; otherwise the start of the failed result's message.
        QString message;
    };
    const QString broken = QStringLiteral("The model stream broke: ");
    const Row rows[] = {
        {"text then done", ScriptedStream().raw(line(textEv("hi")) + doneLine()), "hi", 0, {}},
        {"done without a line ending",
         ScriptedStream().raw(line(textEv("hi")) + "data: " + qm::json::encode(ev("done"))),
         "hi",
         0,
         {}},
        {"done then a keep-alive", ScriptedStream().raw(line(textEv("hi")) + doneLine()).comment("ping"), "hi", 0, {}},
        {"tool call then done", ScriptedStream().raw(tool + doneLine()), "", 1, {}},
        {"error event only", ScriptedStream().raw(line(ev("error", {{"message", "Provider down"}}))), "", 0,
         "Provider down"},
        {"clean end after text", ScriptedStream().raw(line(textEv("hi"))), "hi", 0, broken},
        {"clean end after a tool call", ScriptedStream().raw(line(textEv("hi")) + tool), "hi", 1, broken},
        {"nothing at all", ScriptedStream(), "", 0, broken},
        {"keep-alives only", ScriptedStream().comment("ping").comment("ping"), "", 0, broken},
        {"done that is not JSON", ScriptedStream().raw(line(textEv("hi")) + "data: done\n"), "hi", 0, broken},
        {"body closed by the connection", ScriptedStream().framing(Framing::CloseAtEnd).raw(line(textEv("hi"))), "hi",
         0, broken},
        {"body closed by the connection after done",
         ScriptedStream().framing(Framing::CloseAtEnd).raw(line(textEv("hi")) + doneLine()),
         "hi",
         0,
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.clearRoutes();
        server.clearRequests();
        server.route("POST", kPath).sse(row.stream);
        const InferenceResult result = call();
        // A broken stream is reported, not retried: its text has already been shown.
        EXPECT_EQ(server.requestsTo(kPath).size(), 1);
        EXPECT_EQ(result.text, row.text);
        EXPECT_EQ(result.toolCalls.size(), row.toolCalls);
        if (row.message.isEmpty()) {
            EXPECT_FALSE(result.failed()) << result.message.value_or(QString()).toStdString();
            continue;
        }
        ASSERT_TRUE(result.failed());
        EXPECT_TRUE(result.message->startsWith(row.message)) << result.message->toStdString();
        if (row.message == broken) {
            ASSERT_TRUE(result.failure.has_value());
            EXPECT_EQ(result.failure->code, "transient");
            EXPECT_EQ(result.failure->message, "The model stream broke.");
        }
    }
}

TEST_F(InferenceClientTest, TheSentenceForThePersonIsTheBackendsOwnOrSaysWhatTheStreamDid) {
    struct Case {
        const char *name;
        qm::test::Response answer;
        std::optional<QString> shown;
    };
    const QString sentence = QStringLiteral("The AI model could not be reached. Check that its server is running.");
    const QList<Case> cases{
        {"an error event in words", Response::sse(ScriptedStream().raw(line(ev("error", {{"message", sentence}})))),
         sentence},
        {"an error event of a server's own",
         Response::sse(ScriptedStream().raw(line(ev("error", {{"message", "upstream_error: 502 Bad Gateway"}})))),
         std::nullopt},
        {"an error event without words", Response::sse(ScriptedStream().raw(line(ev("error")))), std::nullopt},
        {"a failed answer in words", Response::json(500, QVariantMap{{"error", sentence}}), sentence},
        {"a failed answer without words", Response::text(500, "Internal Server Error"), std::nullopt},
        {"a stream closed without its end", Response::sse(ScriptedStream().raw(line(textEv("half")))),
         QString::fromUtf8(InferenceClient::kBrokeOffText)},
        {"a whole answer", Response::sse(ScriptedStream().raw(line(textEv("all")) + doneLine())), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", kPath).reply(c.answer);
        const InferenceResult result = call();
        EXPECT_EQ(result.shown, c.shown) << result.shown.value_or("(none)").toStdString();
    }
}

TEST_F(InferenceClientTest, SilentStreamTimesOutAfterSixtySecondsKeepingTheText) {
    server.route("POST", kPath).sse(ScriptedStream().raw(line(textEv("so far"))).silence());
    const qint64 start = clock.elapsedMs();
    const InferenceResult result = call();
    EXPECT_EQ(clock.elapsedMs() - start, 60000);
    EXPECT_EQ(result.text, "so far");
    EXPECT_EQ(*result.message, "The model stopped responding for 60 seconds. This task was not started; please retry.");
    EXPECT_EQ(result.shown.value_or(""), InferenceClient::kSilentText);
    EXPECT_EQ(result.failure->code, "timeout");
    EXPECT_EQ(result.failure->message, "The model stopped responding.");
    EXPECT_TRUE(qm::test::waitUntil([&] { return server.clientAborts() >= 1; }));
}

TEST_F(InferenceClientTest, KeepAliveLinesEvery30SecondsNeverTripTheWatchdog) {
    ScriptedStream s;
    for (int i = 0; i < 4; ++i)
        s.comment("ping").pause(150);
    s.raw(line(textEv("done")) + doneLine());
    server.route("POST", kPath).sse(s);
    std::optional<InferenceResult> out;
    auto task = [&]() -> QCoro::Task<void> { out = co_await client.complete(request()); };
    auto running = task();
    // Each line restarts the 60 s watchdog: advance 30 s, then wait for the next line.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(qm::test::waitUntil([&] { return clock.msUntilNextTimer() == 60000 || out; }));
        if (out)
            break;
        clock.advance(30000);
    }
    ASSERT_TRUE(qm::test::waitUntil([&] { return out.has_value(); }));
    EXPECT_FALSE(out->failed());
    EXPECT_EQ(out->text, "done");
}

TEST_F(InferenceClientTest, StopMidStreamAbortsTheRequestAndKeepsWhatArrived) {
    server.route("POST", kPath).sse(ScriptedStream().raw(line(textEv("first"))).silence());
    InferenceRequest r = request();
    r.cancel = qm::CancellationToken::create();
    auto token = r.cancel;
    r.onText = [token](const QString &) { token->cancel(); };
    const InferenceResult result = call(r);
    EXPECT_EQ(result.text, "first");
    EXPECT_FALSE(result.failed());
    EXPECT_TRUE(qm::test::waitUntil([&] { return server.clientAborts() >= 1; }));
}

TEST_F(InferenceClientTest, StopBeforeTheAnswerAbortsTheRequest) {
    server.route("POST", kPath).silent();
    InferenceRequest r = request();
    r.cancel = qm::CancellationToken::create();
    auto token = r.cancel;
    qm::Timer::singleShot(5000, QCoreApplication::instance(), [token] { token->cancel(); });
    const InferenceResult result = call(r);
    EXPECT_EQ(*result.message, "Stopped.");
    EXPECT_TRUE(qm::test::waitUntil([&] { return server.clientAborts() >= 1; }));
}

TEST_F(InferenceClientTest, ToolCallIdsAndArguments) {
    ScriptedStream s;
    s.raw(line(textEv("123456789012")) + line(ev("tool_call", {{"name", "a"}, {"arguments", QVariantMap{{"x", 1}}}})) +
          line(ev("tool_call", {{"name", "b"}, {"arguments", "[1,2]"}})) + line(ev("tool_call", {{"arguments", 7}})) +
          line(ev("tool_call", {{"id", "given"}, {"name", "d"}, {"arguments", "not json"}})) + doneLine());
    server.route("POST", kPath).sse(s);
    const InferenceResult result = call();
    EXPECT_FALSE(result.failed());
    ASSERT_EQ(result.toolCalls.size(), 4);
    EXPECT_EQ(result.toolCalls[0].id, "call_0_12");
    EXPECT_EQ(result.toolCalls[0].arguments.value("x").toInt(), 1);
    EXPECT_TRUE(result.toolCalls[1].arguments.isEmpty());
    EXPECT_EQ(result.toolCalls[2].id, "call_2_12");
    EXPECT_EQ(result.toolCalls[2].name, "");
    EXPECT_TRUE(result.toolCalls[2].arguments.isEmpty());
    EXPECT_EQ(result.toolCalls[3].id, "given");
    EXPECT_TRUE(result.toolCalls[3].arguments.isEmpty());
}

TEST_F(InferenceClientTest, AnErrorEventThenTextStillCollectsAndFails) {
    server.route("POST", kPath)
        .sse(ScriptedStream().raw(line(ev("error", {{"message", "Provider down"}, {"code", "node_offline"}})) +
                                  line(ev("error")) + "event: x\n: comment\ndata: not json\n\ndata: \n\n" +
                                  line(textEv("more"))));
    const InferenceResult result = call();
    EXPECT_EQ(result.text, "more");
    EXPECT_EQ(*result.message, "The model call failed.");
    ASSERT_TRUE(result.failure.has_value());
    EXPECT_EQ(result.failure->code, "node_offline");
    EXPECT_EQ(result.failure->message, "Provider down");
}

TEST_F(InferenceClientTest, SignedOutGivesTheAuthResultWithoutSending) {
    run(qm::platform::Platform::instance().auth().signOut());
    const InferenceResult result = call();
    EXPECT_EQ(*result.message, "You are signed out. Sign in to use the agent.");
    EXPECT_EQ(result.failure->code, "auth");
    EXPECT_EQ(result.failure->message, "Signed out of Quillmere on this computer.");
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(InferenceClientTest, AlreadyStoppedSendsNothing) {
    InferenceRequest r = request();
    r.cancel = qm::CancellationToken::create();
    r.cancel->cancel();
    EXPECT_EQ(*call(r).message, "Stopped.");
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(InferenceClientTest, RoutableModel) {
    EXPECT_FALSE(qm::routableAgentModel(QString(" auto ")).has_value());
    EXPECT_FALSE(qm::routableAgentModel(QString("")).has_value());
    EXPECT_FALSE(qm::routableAgentModel(QString("quillmere/auto")).has_value());
    EXPECT_FALSE(qm::routableAgentModel(std::nullopt).has_value());
    EXPECT_EQ(qm::routableAgentModel(QString(" gpt-x ")), QString("gpt-x"));
}

TEST_F(InferenceClientTest, RaceCancelWithAStoppedTokenGivesNoneAndTheLateValueGoesToOnLate) {
    auto token = qm::CancellationToken::create();
    token->cancel();
    qm::Completer<int> later;
    std::optional<int> late;
    std::function<void(int)> onLate = [&](int v) { late = v; };
    auto raced = qm::raceCancel<int>(later.future(), token, onLate);
    later.complete(42);
    EXPECT_FALSE(run(std::move(raced)).has_value());
    EXPECT_EQ(late, 42);

    qm::Completer<int> plain;
    auto open = qm::CancellationToken::create();
    auto won = qm::raceCancel<int>(plain.future(), open);
    plain.complete(7);
    EXPECT_EQ(run(std::move(won)), 7);
}

} // namespace

TEST(InferenceBackoff, WaitsDoubleFromOneSecondToEight) {
    const std::vector<qint64> waits{qm::backoffMs(-1), qm::backoffMs(0), qm::backoffMs(1), qm::backoffMs(2),
                                    qm::backoffMs(3),  qm::backoffMs(4), qm::backoffMs(20)};
    EXPECT_EQ(waits, (std::vector<qint64>{1000, 1000, 2000, 4000, 8000, 8000, 8000}));
}
