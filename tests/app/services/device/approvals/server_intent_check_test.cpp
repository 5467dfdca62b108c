// The server's intent check against a fake main backend on loopback: what is sent,
// what counts as covered, and that every failure counts as not covered.

#include "services/device/approvals/server_intent_check.h"

#include "support/fake_http_server.h"
#include "support/store_test.h"

using namespace qm;

namespace {

class ServerIntentCheckTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 200;
        qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
    }
    void TearDown() override {
        qunsetenv("QUILLMERE_API_BASE_URL");
        StoreTest::TearDown();
    }
    bool covers(const QStringList &messages, const QString &what, const QString &target = {}) {
        ApprovalFacts facts;
        facts.what = what;
        facts.target = target;
        return run(check.coversFacts(messages, facts));
    }
    QVariantMap lastBody() const { return backend.requestsTo(path).last().jsonMap(); }

    const QString path = "/api/agent/intent-check";
    test::FakeHttpServer backend;
    ServerIntentCheck check;
};

} // namespace

TEST_F(ServerIntentCheckTest, SignedOutSendsNothing) {
    EXPECT_FALSE(covers({"delete the logs"}, "Delete a file"));
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST_F(ServerIntentCheckTest, SendsTheLastMessagesCutToTheirLimits) {
    signIn("intent@example.com");
    backend.route("POST", path).json(200, QVariantMap{{"covered", true}});
    QStringList messages;
    for (int i = 1; i <= 15; ++i)
        messages << QString("m%1").arg(i);
    messages[14] = QString(2500, 'x');
    EXPECT_TRUE(covers(messages, QString(300, 'w'), "   "));
    const QVariantMap body = lastBody();
    const QVariantList sent = body.value("messages").toList();
    ASSERT_EQ(sent.size(), 12);
    EXPECT_EQ(sent.first(), "m4");
    EXPECT_EQ(sent.last().toString().size(), 2000);
    const QVariantMap action = body.value("action").toMap();
    EXPECT_EQ(action.value("class"), "C");
    EXPECT_EQ(action.value("summary").toString().size(), 200);
    EXPECT_FALSE(action.contains("target"));
    EXPECT_TRUE(backend.requestsTo(path).last().header("Authorization").startsWith("Bearer "));

    EXPECT_TRUE(covers({"send it"}, "Send a mail", "to Ann"));
    EXPECT_EQ(lastBody().value("action").toMap().value("target"), "to Ann");
    EXPECT_FALSE(run(check.covers({}, "anything")));
    EXPECT_EQ(backend.requestsTo(path).size(), 2); // no messages: nothing sent
}

TEST_F(ServerIntentCheckTest, OnlyATrueCoveredCounts) {
    signIn("intent@example.com");
    struct Case {
        int status;
        QByteArray body;
    };
    const QList<Case> cases{{200, R"({"covered": "true"})"},
                            {200, R"({"covered": false})"},
                            {200, "[true]"},
                            {200, "not json"},
                            {500, R"({"covered": true})"},
                            {200, "{}"}};
    for (const Case &c : cases) {
        backend.clearRoutes();
        backend.route("POST", path).respond(c.status, c.body, {{"Content-Type", "application/json"}});
        EXPECT_FALSE(run(check.covers({"go"}, "Run it"))) << c.body.toStdString();
    }
}

TEST_F(ServerIntentCheckTest, ASilentBackendTimesOutAsNotCovered) {
    signIn("intent@example.com");
    backend.route("POST", path).silent();
    const qint64 before = clock.elapsedMs();
    EXPECT_FALSE(run(check.covers({"go"}, "Run it")));
    EXPECT_GE(clock.elapsedMs() - before, 6000);
}
