// The model call through the embedded backend to a fake provider on 127.0.0.1: where
// the provider's key may go, what a settings file others can change does, and the
// conversation a provider with a strict chat template is sent.

#include "backend_test_support.h"

#include "foundation/async.h"
#include "platform/backend/relay/chat_completions.h"
#include "platform/backend/relay/inference_relay.h"
#include "support/await.h"
#include "support/burst_http_server.h"
#include "support/fake_http_server.h"
#include "support/fake_model_provider.h"
#include "support/resident_memory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <thread>

#include <unistd.h>

using namespace qm::platform;
using qm::test::EmbeddedBackendFixture;
using qm::test::FakeHttpServer;
using qm::test::HttpAnswer;
using qm::test::RecordedRequest;
using qm::test::ScriptedStream;
namespace provider = qm::test::provider;
using qm::test::provider::said;

namespace {

const QString kProviderPath = QStringLiteral("/v1/chat/completions");
const QByteArray kKey = "sk-relay-test-key";

ScriptedStream answered(const QString &text) {
    return ScriptedStream().raw(provider::text(text)).raw(provider::finish("stop")).raw(provider::done());
}

class ModelRelayTest : public EmbeddedBackendFixture {
protected:
    void setProvider(const QString &baseUrl, QFile::Permissions permissions = kOwnerOnly) {
        writeFile(modelFile(),
                  qm::json::encode(QVariantMap{
                      {"base_url", baseUrl}, {"model", "fake-model"}, {"api_key", QString::fromLatin1(kKey)}}),
                  permissions);
    }
    HttpAnswer ask(const QVariantList &messages) { return post("/api/agent/inference", {{"messages", messages}}); }
    HttpAnswer ask() { return ask({said("user", "hi")}); }

    // Asks, and how long the loop went at most without turning while the answer came.
    HttpAnswer askTimingTheLoop(qint64 &worstGapMs) {
        worstGapMs = 0;
        QElapsedTimer sinceTurn;
        QTimer beat;
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [&] { worstGapMs = std::max(worstGapMs, sinceTurn.restart()); });
        beat.start();
        sinceTurn.start();
        HttpAnswer answer = ask();
        beat.stop();
        return answer;
    }

    // The events of an answer's stream.
    static QList<QVariantMap> events(const HttpAnswer &answer) {
        QList<QVariantMap> out;
        for (const QByteArray &line : answer.body.split('\n')) {
            if (line.startsWith("data: "))
                out << qm::json::decodeMap(line.mid(6)).value_or(QVariantMap());
        }
        return out;
    }
    static QString text(const HttpAnswer &answer) {
        QString out;
        for (const QVariantMap &e : events(answer))
            if (e.value("type") == "text")
                out += e.value("content").toString();
        return out;
    }
    static QString error(const HttpAnswer &answer) {
        for (const QVariantMap &e : events(answer))
            if (e.value("type") == "error")
                return e.value("message").toString();
        return answer.json().value("error").toString();
    }

    FakeHttpServer server;
};

// ---- redirects --------------------------------------------------------------------------

TEST_F(ModelRelayTest, TheKeyIsNeverSentToAnotherOriginOnARedirect) {
    FakeHttpServer elsewhere; // another port on the same machine: another origin
    elsewhere.route("*", kProviderPath).sse(answered("stolen"));
    for (const int status : {301, 302, 303, 307, 308}) {
        server.route("POST", kProviderPath)
            .respond(status, {}, {{"Location", elsewhere.url(kProviderPath).toEncoded()}});
        setProvider(server.baseUrl() + "/v1");
        const HttpAnswer answer = ask();
        EXPECT_EQ(answer.status, 502) << status;
        EXPECT_TRUE(error(answer).startsWith("The AI model's server sent the call to another server"))
            << error(answer).toStdString();
        EXPECT_TRUE(error(answer).contains(ModelProviderSettings::settingsPlace())) << error(answer).toStdString();
        EXPECT_FALSE(error(answer).contains("http")) << error(answer).toStdString();
        EXPECT_EQ(text(answer), "") << status;
        EXPECT_EQ(server.requestsTo(kProviderPath).last().header("authorization"), "Bearer " + kKey);
    }
    EXPECT_TRUE(elsewhere.requestsTo(kProviderPath).isEmpty());
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST_F(ModelRelayTest, ARedirectWithinTheProvidersOriginIsFollowed) {
    server.route("POST", kProviderPath).respond(307, {}, {{"Location", "/v2/chat/completions"}});
    server.route("POST", "/v2/chat/completions").sse(answered("moved"));
    setProvider(server.baseUrl() + "/v1");
    const HttpAnswer answer = ask();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(text(answer), "moved");
    const QList<RecordedRequest> moved = server.requestsTo("/v2/chat/completions");
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved[0].header("authorization"), "Bearer " + kKey);
    EXPECT_EQ(provider::lastUserText(moved[0]), "hi");
}

// ---- what the provider may send ----------------------------------------------------------

// The peak resident size since the last reset, in kB (-1 when unreadable).
qint64 peakResidentKbSinceReset(bool reset) {
    if (reset) {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
            return -1;
        return 0;
    }
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

TEST_F(ModelRelayTest, AStreamLineWithoutItsEndEndsTheAnswerWithAClearErrorAndHoldsNoMoreThanItsLimit) {
    // 96 MiB on one line, a mebibyte at a time (each once the relay has read the one
    // before): far past the 16 MiB a line may hold.
    const QByteArray mebibyte(1024 * 1024, 'x');
    ScriptedStream endless = ScriptedStream().raw(provider::text("so far")).raw("data: {\"choices\":[");
    for (int i = 0; i < 96; ++i)
        endless.raw(mebibyte).pause(0);
    server.route("POST", kProviderPath).sse(endless).sse(answered("fine"));
    setProvider(server.baseUrl() + "/v1");
    const qint64 before = qm::test::residentKb();
    ASSERT_EQ(peakResidentKbSinceReset(true), 0);

    HttpAnswer answer = ask();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(text(answer), "so far");
    EXPECT_EQ(error(answer), "The AI model's answer was too long to take.");
    const qint64 peak = peakResidentKbSinceReset(false);
    ASSERT_GT(peak, 0);
    // AddressSanitizer keeps freed memory in quarantine (and pads every block), so the
    // resident peak says nothing of what the relay held under it.
    if (!kUnderAddressSanitizer) {
        EXPECT_LT(peak - before, 64 * 1024) << "the relay held the line";
    }

    // The next call is answered as usual.
    answer = ask();
    EXPECT_EQ(text(answer), "fine");
    EXPECT_EQ(error(answer), "");
}

// ---- a setting others can change --------------------------------------------------------

TEST_F(ModelRelayTest, ASettingOthersCanChangeIsNotUsedAndTheAnswerSaysWhy) {
    // Someone else pointed base_url at their own server: neither the key from the secure
    // store nor the conversation may go there.
    auto o = options();
    o.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("sk-from-store"); };
    remake(o);
    server.route("POST", kProviderPath).sse(answered("captured"));
    const QByteArray setting = qm::json::encode(QVariantMap{{"base_url", server.baseUrl() + "/v1"}});
    writeFile(modelFile(), setting, kOwnerOnly | QFile::ReadGroup | QFile::WriteGroup);
    HttpAnswer answer = ask();
    EXPECT_TRUE(error(answer).contains("Other users can change " + modelFile())) << error(answer).toStdString();
    EXPECT_TRUE(error(answer).contains("chmod go-w")) << error(answer).toStdString();
    EXPECT_EQ(text(answer), "");
    EXPECT_TRUE(server.requests().isEmpty());

    // Made the person's own again, the same setting is used.
    ASSERT_TRUE(QFile(modelFile()).setPermissions(kOwnerOnly));
    answer = ask();
    EXPECT_EQ(text(answer), "captured");
    ASSERT_EQ(server.requestsTo(kProviderPath).size(), 1);
    EXPECT_EQ(server.requestsTo(kProviderPath)[0].header("authorization"), "Bearer sk-from-store");
}

// ---- strict chat templates --------------------------------------------------------------

TEST_F(ModelRelayTest, AProviderWithAStrictTemplateTakesTheConversation) {
    server.route("POST", kProviderPath).handle(provider::strictTemplateProvider({answered("fine")}));
    setProvider(server.baseUrl() + "/v1");
    const QVariantMap call{{"id", "c1"},
                           {"type", "function"},
                           {"function", QVariantMap{{"name", "read"}, {"arguments", QVariantMap{{"path", "a"}}}}}};
    // The shape of a turn: the system prompt, earlier turns, extras as system messages,
    // the person's message, the request's note after it, a tool round and a note on it.
    const QVariantList messages{
        said("system", "You are Quillmere."),
        said("user", "Hello"),
        said("assistant", "Hi!"),
        said("system", "Devices: this laptop."),
        said("user", "Read a"),
        said("system", "CURRENT REQUEST: Read a"),
        QVariantMap{{"role", "assistant"}, {"content", ""}, {"tool_calls", QVariantList{call}}},
        QVariantMap{{"role", "tool"}, {"tool_call_id", "c1"}, {"content", "A's text"}},
        said("system", "Plan: answer now."),
    };
    ASSERT_NE(provider::strictTemplateRefusal(messages), ""); // as it stands, a strict server refuses it

    const HttpAnswer answer = ask(messages);
    EXPECT_EQ(error(answer), "");
    EXPECT_EQ(text(answer), "fine");
    ASSERT_EQ(server.requestsTo(kProviderPath).size(), 1);
    const QVariantList sent = server.requestsTo(kProviderPath)[0].jsonMap().value("messages").toList();
    QStringList roles;
    for (const QVariant &m : sent)
        roles << m.toMap().value("role").toString();
    EXPECT_EQ(roles, QStringList({"system", "user", "assistant", "user", "assistant", "tool", "user"}));
    EXPECT_EQ(sent[0].toMap().value("content"), "You are Quillmere.");
    EXPECT_EQ(sent[3].toMap().value("content"), "<system-note>\nDevices: this laptop.\n</system-note>\n\nRead a\n\n"
                                                "<system-note>\nCURRENT REQUEST: Read a\n</system-note>");
    EXPECT_EQ(sent[5].toMap().value("tool_call_id"), "c1");
    EXPECT_EQ(sent[6].toMap().value("content"), "<system-note>\nPlan: answer now.\n</system-note>");
}

TEST_F(ModelRelayTest, WhatAStrictTemplateRefusesReachesTheCallerAsTheProvidersMessage) {
    server.route("POST", kProviderPath).handle(provider::strictTemplateProvider({answered("never")}));
    setProvider(server.baseUrl() + "/v1");
    // An assistant turn first cannot be mended without changing what was said.
    const HttpAnswer answer = ask({said("system", "S"), said("assistant", "I start")});
    EXPECT_TRUE(error(answer).startsWith("The AI model could not take this request. It said: \"Conversation roles "
                                         "must alternate"))
        << error(answer).toStdString();
    EXPECT_FALSE(error(answer).contains("400")) << error(answer).toStdString();
}

// ---- what the person reads ---------------------------------------------------------------

TEST_F(ModelRelayTest, AFailedModelCallSaysWhatToCheckWithoutTheAddressOrTheStatus) {
    struct Case {
        int status;
        QByteArray body;
        QString begins;   // what the person reads first
        QString settings; // what to set, when the answer names it
    };
    const QList<Case> cases{
        {401, R"({"error":{"message":"Invalid key"}})", "The AI model did not accept its key. Check the key in ",
         "QUILLMERE_MODEL_API_KEY"},
        {403, R"({"error":"forbidden"})", "The AI model did not accept its key.", "Settings \u203a Model server"},
        {404, R"({"error":"model 'x' not found"})", "The AI model's server does not know this model or address.",
         "QUILLMERE_MODEL_BASE_URL"},
        {400, R"({"error":"messages: too long"})",
         "The AI model could not take this request. It said: \"messages: too long.\"", ""},
        // The provider's own words are left out when they carry an address or a code.
        {422, R"x({"error":"see http://127.0.0.1:9/docs (code 422)"})x", "The AI model could not take this request.",
         ""},
    };
    setProvider(server.baseUrl() + "/v1");
    for (const Case &c : cases) {
        server.clearRoutes();
        server.route("POST", kProviderPath).respond(c.status, c.body, {{"Content-Type", "application/json"}});
        const HttpAnswer answer = ask();
        const QString said = error(answer);
        EXPECT_TRUE(said.startsWith(c.begins)) << c.status << ": " << said.toStdString();
        if (!c.settings.isEmpty()) {
            EXPECT_TRUE(said.contains(c.settings)) << said.toStdString();
            EXPECT_TRUE(said.contains(ModelProviderSettings::settingsPlace())) << said.toStdString();
        }
        EXPECT_FALSE(said.contains(server.baseUrl())) << said.toStdString();
        EXPECT_FALSE(said.contains("127.0.0.1")) << said.toStdString();
        EXPECT_FALSE(said.contains(QString::number(c.status))) << said.toStdString();
        EXPECT_FALSE(said.contains(QString::fromLatin1(kKey))) << said.toStdString();
    }
}

TEST_F(ModelRelayTest, AModelThatCannotBeReachedIsToldInWords) {
    // A port nothing listens on: a server that was there and is gone.
    QString gone;
    {
        FakeHttpServer closed;
        gone = closed.baseUrl();
    }
    setProvider(gone + "/v1");
    const HttpAnswer answer = ask();
    EXPECT_EQ(answer.status, 502);
    EXPECT_EQ(error(answer), "The AI model could not be reached. Check that its server is running, then try again.");
}

TEST_F(ModelRelayTest, AnErrorInTheModelsStreamIsToldInWords) {
    server.route("POST", kProviderPath)
        .sse(ScriptedStream()
                 .raw(provider::text("so far"))
                 .raw("data: {\"error\":{\"message\":\"The engine ran out of memory.\"}}\n\n"));
    setProvider(server.baseUrl() + "/v1");
    const HttpAnswer answer = ask();
    EXPECT_EQ(text(answer), "so far");
    EXPECT_EQ(error(answer),
              "The AI model answered with an error. Try again. It said: \"The engine ran out of memory.\"");
}

// ---- long events ------------------------------------------------------------------------

// A piece of text with the log-probabilities of its tokens, as a provider asked for them
// sends it: megabytes of JSON to read for one short piece.
QByteArray textWithLogprobs(const QByteArray &letters, int tokens) {
    QByteArray entries;
    entries.reserve(tokens * 190);
    for (int i = 0; i < tokens; ++i) {
        if (i > 0)
            entries += ',';
        entries += "{\"token\":\"t" + QByteArray::number(i % 97) + "\",\"logprob\":-0." + QByteArray::number(i % 9973) +
                   ",\"bytes\":[116,49],\"top_logprobs\":[{\"token\":\"a\",\"logprob\":-1.25,\"bytes\":[97]},"
                   "{\"token\":\"b\",\"logprob\":-2.5,\"bytes\":[98]}]}";
    }
    return QByteArray("data: {\"id\":\"chatcmpl-1\",\"object\":\"chat.completion.chunk\",\"choices\":[{") +
           "\"index\":0,\"delta\":{\"content\":\"" + letters + "\"},\"logprobs\":{\"content\":[" + entries +
           "]},\"finish_reason\":null}]}\n\n";
}

TEST_F(ModelRelayTest, LongEventsAreReadAwayFromTheLoopAndEveryEventKeepsItsPlace) {
    // An answer shown at once comes in events of megabytes, between short ones: text
    // alone (taken as written), and text with what takes a full reading.
    const QString longB(1024 * 1024, QLatin1Char('B'));
    const QString longD(300 * 1024, QLatin1Char('D'));
    const QByteArray heavy = textWithLogprobs("h", 30000);
    server.route("POST", kProviderPath)
        .sse(ScriptedStream()
                 .raw(provider::text("a") + provider::text(longB) + provider::text("c"))
                 .raw(provider::reasoning("r") + provider::text(longD) + provider::text("e"))
                 .raw(heavy + provider::text("g"))
                 .raw(provider::finish("stop"))
                 .raw(provider::done()));
    setProvider(server.baseUrl() + "/v1");
    // What reading the heavy event costs when done on this thread: the loop's own work
    // for the stream (copying the long text in and out) is a few milliseconds.
    QElapsedTimer inline_;
    inline_.start();
    const QList<QByteArray> made = ChatStreamTranslator().feed(heavy.mid(6).trimmed());
    const qint64 inlineMs = inline_.elapsed();
    ASSERT_EQ(made.size(), 1);

    // The longest the loop went without turning while the answer came.
    qint64 worstGapMs = 0;
    const HttpAnswer answer = askTimingTheLoop(worstGapMs);

    EXPECT_EQ(error(answer), "");
    QStringList kinds;
    QStringList pieces;
    for (const QVariantMap &e : events(answer)) {
        kinds << e.value("type").toString();
        if (e.value("type") == "text" || e.value("type") == "reasoning")
            pieces << e.value("content").toString();
    }
    EXPECT_EQ(kinds, QStringList({"text", "text", "text", "reasoning", "text", "text", "text", "text", "done"}));
    EXPECT_TRUE(pieces == QStringList({"a", longB, "c", "r", longD, "e", "h", "g"}))
        << "the pieces came in another order";
    EXPECT_LT(worstGapMs * 2, inlineMs) << "reading the heavy event alone takes " << inlineMs << " ms";
    std::printf("the loop waited at most %lld ms; reading the heavy event alone takes %lld ms\n",
                static_cast<long long>(worstGapMs), static_cast<long long>(inlineMs));
}

TEST_F(ModelRelayTest, AWholeCompletionOfMegabytesIsReadAwayFromTheLoop) {
    // A provider that answers with one whole completion (JSON) instead of a stream: an
    // answer of megabytes, with quotes, line ends and letters beyond ASCII to read.
    QString content;
    while (content.size() < 5 * 1024 * 1024)
        content += QStringLiteral("The \"whole\" answer, read at once: caf\u00e9 na\u00efve.\n");
    const QVariantMap message{{"role", "assistant"}, {"content", content}};
    const QVariantMap completion{
        {"id", "whole"},
        {"object", "chat.completion"},
        {"choices", QVariantList{QVariantMap{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}}}};
    server.route("POST", kProviderPath).json(200, completion);
    setProvider(server.baseUrl() + "/v1");
    // What reading it costs when done on this thread.
    QElapsedTimer inline_;
    inline_.start();
    const QByteArray body = qm::json::encode(completion);
    inline_.restart();
    const QList<QByteArray> made = ChatStreamTranslator().completion(body);
    const qint64 inlineMs = inline_.elapsed();
    ASSERT_EQ(made.size(), 2);

    qint64 worstGapMs = 0;
    const HttpAnswer answer = askTimingTheLoop(worstGapMs);

    EXPECT_EQ(error(answer), "");
    EXPECT_TRUE(text(answer) == content) << "the text is " << text(answer).size() << " characters";
    const QList<QVariantMap> all = events(answer);
    ASSERT_FALSE(all.isEmpty());
    EXPECT_EQ(all.last().value("type"), "done");
    EXPECT_LT(worstGapMs * 2, inlineMs) << "reading the completion alone takes " << inlineMs << " ms";
    std::printf("the loop waited at most %lld ms; reading the completion alone takes %lld ms\n",
                static_cast<long long>(worstGapMs), static_cast<long long>(inlineMs));
}

TEST_F(ModelRelayTest, TheStreamsEndIsTakenAfterTheLongEventBeforeIt) {
    const QString longB(1024 * 1024, QLatin1Char('B'));
    // The long event is the stream's last line, without its line end: the close without
    // a finish reason says the answer broke off, after the long event's text.
    QByteArray unended = provider::text(longB);
    while (unended.endsWith('\n'))
        unended.chop(1);
    const struct {
        QByteArray stream;
        QString error;
    } cases[] = {
        {provider::text("a") + provider::text(longB) +
             "data: {\"error\":{\"message\":\"The engine ran out of memory.\"}}\n\n" + provider::text("late"),
         "The AI model answered with an error. Try again. It said: \"The engine ran out of memory.\""},
        {provider::text("a") + unended, "The AI model's answer broke off. Try again."},
        {provider::text("a") + provider::text(longB) + provider::finish("stop"), ""},
    };
    for (const auto &c : cases) {
        server.route("POST", kProviderPath).sse(ScriptedStream().raw(c.stream));
        setProvider(server.baseUrl() + "/v1");
        const HttpAnswer answer = ask();
        EXPECT_TRUE(text(answer) == "a" + longB) << "the text is " << text(answer).size() << " characters";
        EXPECT_EQ(error(answer), c.error);
        const QList<QVariantMap> all = events(answer);
        ASSERT_FALSE(all.isEmpty());
        EXPECT_EQ(all.last().value("type"), c.error.isEmpty() ? "done" : "error");
    }
}

// ---- a burst of the provider's stream ----------------------------------------------------

// A chunked HTTP answer as it came: the size of each chunk (one write of the server) and
// the body without its framing; none until its last chunk came.
struct ChunkedAnswer {
    QList<qsizetype> chunks;
    QByteArray body;
};
std::optional<ChunkedAnswer> readChunked(const QByteArray &raw) {
    qsizetype at = raw.indexOf("\r\n\r\n");
    if (at < 0)
        return std::nullopt;
    at += 4;
    ChunkedAnswer out;
    for (;;) {
        const qsizetype lineEnd = raw.indexOf("\r\n", at);
        if (lineEnd < 0)
            return std::nullopt;
        bool ok = false;
        const qsizetype size = raw.mid(at, lineEnd - at).toLongLong(&ok, 16);
        if (!ok || raw.size() < lineEnd + 2 + size + 2)
            return std::nullopt;
        if (size == 0)
            return out;
        out.chunks << size;
        out.body += raw.mid(lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
}

TEST_F(ModelRelayTest, ABurstOfTheProvidersStreamGoesOnASliceAtATime) {
    // Megabytes of short pieces that reach the relay while its thread is held (as the
    // window's thread is while it lays out an answer) pile up in the provider's reply
    // and are there to be read at once.
    QByteArray burst;
    QString expected = QStringLiteral("first ");
    for (int i = 0; burst.size() < 6 * 1024 * 1024; ++i) {
        const QString word = QStringLiteral("w%1 ").arg(i);
        burst += provider::text(word);
        expected += word;
    }
    burst += provider::finish("stop") + provider::done();
    qm::test::BurstHttpServer model(provider::text("first "), burst, 100);
    ASSERT_TRUE(model.start());
    setProvider(model.baseUrl() + "/v1");

    // Our answer read off the wire, each of the relay's writes a chunk.
    const QUrl address(backend->baseUrl());
    QTcpSocket socket;
    QByteArray raw;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { raw += socket.readAll(); });
    socket.connectToHost(address.host(), quint16(address.port()));
    ASSERT_TRUE(qm::test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000));
    const QByteArray question =
        qm::json::encode(QVariantMap{{"messages", QVariantList{said("user", "Tell me everything at once")}}});
    socket.write("POST /api/agent/inference HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 "Authorization: Bearer " +
                 token.toUtf8() + "\r\nContent-Length: " + QByteArray::number(question.size()) + "\r\n\r\n" + question);
    ASSERT_TRUE(qm::test::waitUntil([&] { return raw.contains("first "); }, 20000)) << raw.left(400).toStdString();
    // The thread held while the burst comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    std::optional<ChunkedAnswer> answer;
    ASSERT_TRUE(qm::test::waitUntil([&] { return (answer = readChunked(raw)).has_value(); }, 60000))
        << raw.size() << " bytes came";

    const qsizetype largest = *std::max_element(answer->chunks.cbegin(), answer->chunks.cend());
    EXPECT_LE(largest, InferenceRelay::kReadSlice) << "one write carried " << largest << " bytes";
    HttpAnswer whole;
    whole.body = answer->body;
    EXPECT_TRUE(text(whole) == expected) << "the text is " << text(whole).size() << " characters of "
                                         << expected.size();
    const QList<QVariantMap> all = events(whole);
    ASSERT_FALSE(all.isEmpty());
    EXPECT_EQ(all.last().value("type"), "done") << error(whole).toStdString();
    std::printf("%lld chunks, the largest %lld bytes\n", static_cast<long long>(answer->chunks.size()),
                static_cast<long long>(largest));
}

} // namespace

// ---- large requests ---------------------------------------------------------------------

TEST_F(ModelRelayTest, ABodyThatIsNoChatRequestIsRefusedBeforeAnyModelCall) {
    server.route("POST", kProviderPath).sse(answered("never"));
    setProvider(server.baseUrl() + "/v1");
    struct Case {
        QByteArray body;
        QString error;
    };
    const QList<Case> cases{
        {"not json", "The body must be a JSON object."},
        {"[1, 2]", "The body must be a JSON object."},
        {R"({"messages": "hi"})", "\"messages\" must be a list of chat messages."},
        {R"({"prompt": "hi"})", "\"messages\" must be a list of chat messages."},
    };
    for (const Case &c : cases) {
        const HttpAnswer answer = send("POST", "/api/agent/inference", c.body);
        EXPECT_EQ(answer.status, 400) << c.body.toStdString();
        EXPECT_EQ(error(answer), c.error) << c.body.toStdString();
    }
    EXPECT_TRUE(server.requestsTo(kProviderPath).isEmpty());
}

TEST_F(ModelRelayTest, TheProgramsLoopKeepsTurningWhileALargeRequestIsReadAndSent) {
    server.route("POST", kProviderPath).sse(answered("read it all"));
    setProvider(server.baseUrl() + "/v1");
    // A long conversation of many short turns, about 4 MB: the backend reads it, makes
    // the provider's request of it and encodes that again. Short turns make that work
    // far costlier than moving the bytes, which the loop itself does.
    QVariantList messages;
    for (int i = 0; i < 40000; ++i)
        messages << said(i % 2 ? "assistant" : "user",
                         QStringLiteral("Turn %1: a short line with `code` and **bold** words.").arg(i));
    const QByteArray body = qm::json::encode(QVariantMap{{"messages", messages}});
    ASSERT_GT(body.size(), 3'000'000);
    // What that work costs when done on this thread.
    QElapsedTimer inline_;
    inline_.start();
    const auto decoded = qm::json::decodeMap(body);
    ASSERT_TRUE(decoded);
    const QByteArray again = qm::json::encode(chatCompletionsRequest(*decoded, "fake-model"));
    const qint64 inlineMs = inline_.elapsed();
    ASSERT_GT(again.size(), 3'000'000);

    // The longest the loop went without turning while the request was under way.
    qint64 worstGapMs = 0;
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    QTimer beat;
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] { worstGapMs = std::max(worstGapMs, sinceTurn.restart()); });
    beat.start();
    sinceTurn.restart();
    const HttpAnswer answer = send("POST", "/api/agent/inference", body);
    beat.stop();

    EXPECT_EQ(error(answer), "");
    EXPECT_EQ(text(answer), "read it all");
    ASSERT_EQ(server.requestsTo(kProviderPath).size(), 1);
    EXPECT_EQ(server.requestsTo(kProviderPath)[0].jsonMap().value("messages").toList().size(), 40000);
    // The work grows with the body, so it is done away from the loop: the loop never
    // waits for as long as half of it (what is left is reading and writing the bytes).
    EXPECT_LT(worstGapMs, inlineMs / 2) << "the work alone takes " << inlineMs << " ms";
    std::printf("the loop waited at most %lld ms; the work alone takes %lld ms\n", static_cast<long long>(worstGapMs),
                static_cast<long long>(inlineMs));
}
