// The embedded backend's model catalogue: the models the configured model server lists
// (an OpenAI-compatible server scripted on 127.0.0.1), and each way that list cannot be
// had told in words, never with the server's address or a bare status.
#include "backend_test_support.h"
#include "platform/backend/relay/model_list.h"
#include "support/fake_http_server.h"
#include "support/fake_model_provider.h"

#include <QTcpServer>

using namespace qm::platform;
using qm::test::EmbeddedBackendFixture;
using qm::test::FakeHttpServer;
using qm::test::HttpAnswer;

namespace model_list_test {

class ModelListTest : public EmbeddedBackendFixture {
protected:
    void setProvider(const QString &base, const QString &model = "qwen2.5-7b", const QString &key = "sk-local-1") {
        QVariantMap file{{"base_url", base}};
        if (!model.isEmpty())
            file.insert("model", model);
        if (!key.isEmpty())
            file.insert("api_key", key);
        writeFile(modelFile(), qm::json::encode(file), kOwnerOnly);
    }
    HttpAnswer models() { return send("GET", ModelListRoutes::kPath); }
    FakeHttpServer server;
};

} // namespace model_list_test

using namespace model_list_test;

TEST_F(ModelListTest, TheCatalogueIsWhatTheServerListsWithTheModelSetHereAsItsDefault) {
    setProvider(server.baseUrl() + "/v1");
    server.route("GET", "/v1/models")
        .json(200, QVariantMap{{"object", "list"},
                               {"data", QVariantList{QVariantMap{{"id", "llama-3.1-8b"}, {"max_model_len", 8192}},
                                                     QVariantMap{{"id", "qwen2.5-7b"}, {"owned_by", "me"}},
                                                     QVariantMap{{"id", "qwen2.5-7b"}}, QVariantMap{{"id", " "}},
                                                     QVariantMap{{"object", "model"}}}}});
    const HttpAnswer answer = models();
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QVariantList listed = answer.json().value("models").toList();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].toMap().value("id"), "llama-3.1-8b");
    EXPECT_EQ(listed[0].toMap().value("label"), "llama-3.1-8b");
    EXPECT_EQ(listed[0].toMap().value("context_length").toLongLong(), 8192);
    EXPECT_EQ(listed[1].toMap().value("id"), "qwen2.5-7b");
    EXPECT_FALSE(listed[1].toMap().contains("context_length"));
    EXPECT_EQ(answer.json().value("default"), "qwen2.5-7b");
    // Asked once, with the key, at the server's own list.
    const auto asked = server.requestsTo("/v1/models");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].header("Authorization"), "Bearer sk-local-1");

    // With no model set the server's own choice stands: no default is named.
    setProvider(server.baseUrl() + "/v1", "", "");
    const HttpAnswer unnamed = models();
    ASSERT_EQ(unnamed.status, 200);
    EXPECT_FALSE(unnamed.json().contains("default"));
    EXPECT_TRUE(server.requestsTo("/v1/models").last().header("Authorization").isEmpty());
}

// The model the person picks from that list is the one the chat then talks to, over
// the model set here; a model the server never listed is not.
TEST_F(ModelListTest, AModelPickedFromTheListIsTheOneAskedEvenOverTheModelSetHere) {
    setProvider(server.baseUrl() + "/v1");
    server.route("GET", "/v1/models")
        .json(200, QVariantMap{
                       {"data", QVariantList{QVariantMap{{"id", "llama-3.1-8b"}}, QVariantMap{{"id", "qwen2.5-7b"}}}}});
    server.route("POST", "/v1/chat/completions")
        .sse(qm::test::ScriptedStream()
                 .raw(qm::test::provider::text("Hi"))
                 .raw(qm::test::provider::finish("stop"))
                 .raw(qm::test::provider::done()));
    const auto ask = [&](const QString &model) {
        const HttpAnswer answer =
            post("/api/agent/inference",
                 {{"model", model}, {"messages", QVariantList{QVariantMap{{"role", "user"}, {"content", "hi"}}}}});
        EXPECT_EQ(answer.status, 200);
        return qm::json::decodeMap(server.requestsTo("/v1/chat/completions").last().body)->value("model").toString();
    };
    // Before the list was asked for, the model set here.
    EXPECT_EQ(ask("llama-3.1-8b"), "qwen2.5-7b");
    ASSERT_EQ(models().status, 200);
    EXPECT_EQ(ask("llama-3.1-8b"), "llama-3.1-8b");
    EXPECT_EQ(ask("openai/gpt-5.1"), "qwen2.5-7b");
    EXPECT_EQ(ask("auto"), "qwen2.5-7b");
}

TEST_F(ModelListTest, EachWayTheListCannotBeHadIsToldInWords) {
    // A port where nothing listens: taken, then let go.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    struct Case {
        const char *name;
        std::function<void()> script;
        QString base;
        QString key;
        int status;
        QString words;
    };
    const QString base = server.baseUrl() + "/v1";
    const QList<Case> cases = {
        {"a refused key",
         [&] {
             server.route("GET", "/v1/models").json(401, QVariantMap{{"error", "bad key"}});
         },
         base, "sk-wrong", 502, "did not accept its key"},
        {"a wanted key", [&] { server.route("GET", "/v1/models").json(401, QVariantMap{}); }, base, "", 502,
         "wants a key before it lists its models"},
        {"no list at the address", [&] { server.route("GET", "/models").json(200, QVariantMap{}); },
         server.baseUrl() + "/api", "", 502, "usually ends in \u201c/v1\u201d"},
        {"not a model server", [&] { server.route("GET", "/v1/models").respond(200, "<html>router</html>"); }, base, "",
         502, "not an OpenAI-compatible model server"},
        {"a failing server",
         [&] {
             server.route("GET", "/v1/models").json(500, QVariantMap{{"error", "oom"}});
         },
         base, "", 502, "could not list its models just now"},
        {"a redirect",
         [&] {
             server.route("GET", "/v1/models").respond(302, "", {{"Location", "http://elsewhere.invalid/v1/models"}});
         },
         base, "sk-local-1", 502, "sent the model list to another address"},
        {"nothing listening", [] {}, QString("http://127.0.0.1:%1/v1").arg(closedPort), "", 502,
         "could not be reached"},
        {"no answer in time", [&] { server.route("GET", "/v1/models").silent(); }, base, "", 502,
         "did not list its models within 10 seconds"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        c.script();
        setProvider(c.base, "", c.key);
        const HttpAnswer answer = models();
        EXPECT_EQ(answer.status, c.status) << answer.body.toStdString();
        const QString detail = answer.json().value("detail").toString();
        EXPECT_TRUE(detail.contains(c.words)) << detail.toStdString();
        EXPECT_FALSE(detail.contains("127.0.0.1")) << detail.toStdString();
        EXPECT_FALSE(answer.json().contains("models"));
    }

    // No model server set at all: what to set, and where.
    QFile::remove(modelFile());
    const HttpAnswer unset = models();
    EXPECT_EQ(unset.status, 503);
    EXPECT_TRUE(unset.json().value("detail").toString().contains(ModelProviderSettings::settingsPlace()));
}

TEST(ModelListEntriesTest, OnlyAListOfModelsIsRead) {
    EXPECT_FALSE(ModelListRoutes::entriesOf("not json"));
    EXPECT_FALSE(ModelListRoutes::entriesOf(R"({"models": [{"name": "x"}]})"));
    EXPECT_FALSE(ModelListRoutes::entriesOf(R"([{"id": "x"}])"));
    const auto empty = ModelListRoutes::entriesOf(R"({"data": []})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    const auto window = ModelListRoutes::entriesOf(R"({"data": [{"id": "a", "context_length": 32768}]})");
    ASSERT_TRUE(window && window->size() == 1);
    EXPECT_EQ(window->first().toMap().value("context_length").toLongLong(), 32768);
}
