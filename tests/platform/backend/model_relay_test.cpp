// The model call through the embedded backend to a fake provider on 127.0.0.1: where
// the provider's key may go, what a settings file others can change does, and the
// conversation a provider with a strict chat template is sent.

#include "backend_test_support.h"

#include "platform/backend/relay/chat_completions.h"
#include "support/fake_http_server.h"
#include "support/fake_model_provider.h"
#include "support/resident_memory.h"

#include <QDir>
#include <QFile>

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
        EXPECT_TRUE(error(answer).contains("redirected the call to another address")) << error(answer).toStdString();
        EXPECT_TRUE(error(answer).contains(elsewhere.baseUrl())) << error(answer).toStdString();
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
    EXPECT_EQ(error(answer), "The model provider at " + server.baseUrl() +
                                 "/v1 sent a stream line longer than 16 MiB without a line end.");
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
    EXPECT_TRUE(error(answer).contains("rejected the request (400)")) << error(answer).toStdString();
    EXPECT_TRUE(error(answer).contains("Conversation roles must alternate")) << error(answer).toStdString();
}

} // namespace
