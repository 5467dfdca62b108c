// The agent's context text over the wire: one shared read per agent, the 30-minute
// keep, the fallbacks, the 8-second limit, and texts that belong to one account.

#include "services/agent/profiles/agent_context_client.h"

#include "core/api_client.h"
#include "foundation/clock.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace agent_context_client_test {

const QString kPath = QStringLiteral("/api/agent/context");

QVariantMap textAnswer(const QString &text) { return {{QStringLiteral("text"), text}}; }

class AgentContextClientTest : public test::StoreTest {
protected:
    AgentContextClientTest() { awaitOptions = test::AwaitOptions{20000, 24LL * 3600 * 1000, 300}; }

    void SetUp() override {
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        AgentContextClient::instance().clearAll();
    }
    void TearDown() override {
        AgentContextClient::instance().clearAll();
        signOutIfSignedIn();
        StoreTest::TearDown();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
    }
    // Signs in without moving virtual time.
    QString signIn(const QString &email) {
        return test::await(test::signInOrCreate(email), &clock, test::AwaitOptions{10000, 0, 0});
    }
    void signOut() {
        test::await(platform::Platform::instance().auth().signOut(), &clock, test::AwaitOptions{10000, 0, 0});
    }
    AgentContextClient &client() { return AgentContextClient::instance(); }

    test::FakeHttpServer server;
};

TEST_F(AgentContextClientTest, TwoLoadsAtOnceShareOneReadUnderPrimary) {
    signIn(QStringLiteral("ctx@example.com"));
    server.route(QStringLiteral("GET"), kPath).json(200, textAnswer(QStringLiteral("Ada likes trains"))).delayed(50);

    auto first = client().load(QStringLiteral("   "));
    auto second = client().load(QStringLiteral("primary"));
    EXPECT_EQ(run(std::move(first)), QStringLiteral("Ada likes trains"));
    EXPECT_EQ(run(std::move(second)), QStringLiteral("Ada likes trains"));

    const auto requests = server.requestsTo(kPath);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].queryValue(QStringLiteral("agent_id")), QStringLiteral("primary"));
    const QString token = run(platform::Platform::instance().auth().idToken());
    EXPECT_EQ(QString::fromUtf8(requests[0].header("authorization")), QStringLiteral("Bearer ") + token);
    EXPECT_EQ(client().cached(QString()), QStringLiteral("Ada likes trains"));
}

TEST_F(AgentContextClientTest, AReadIsKeptThirtyMinutesPerAgent) {
    signIn(QStringLiteral("ctx@example.com"));
    server.route(QStringLiteral("GET"), kPath)
        .withQuery(QStringLiteral("agent_id"), QStringLiteral("writer"))
        .json(200, textAnswer(QStringLiteral("v1")))
        .json(200, textAnswer(QStringLiteral("v2")));
    EXPECT_EQ(run(client().load(QStringLiteral(" writer "))), QStringLiteral("v1"));
    clock.advance(30 * 60 * 1000 - 1);
    EXPECT_EQ(run(client().load(QStringLiteral("writer"))), QStringLiteral("v1"));
    EXPECT_EQ(server.requestsTo(kPath).size(), 1);
    clock.advance(1);
    EXPECT_EQ(run(client().load(QStringLiteral("writer"))), QStringLiteral("v2"));
    EXPECT_EQ(server.requestsTo(kPath).size(), 2);
    EXPECT_EQ(client().cached(QStringLiteral("primary")), QString());
}

TEST_F(AgentContextClientTest, FailuresFallBackToTheLastTextAndAreNotKept) {
    signIn(QStringLiteral("ctx@example.com"));
    server.route(QStringLiteral("GET"), kPath)
        .json(200, textAnswer(QStringLiteral("known")))
        .json(500, textAnswer(QStringLiteral("ignored")))
        .respond(200, "not json")
        .json(200, QVariantMap{{QStringLiteral("text"), 42}})
        .json(200, textAnswer(QStringLiteral("fresh")));
    EXPECT_EQ(run(client().load(QString())), QStringLiteral("known"));
    clock.advance(31 * 60 * 1000);
    // 500, a body that is not JSON and a "text" that is not text: the earlier text,
    // and every next load reads again at once.
    EXPECT_EQ(run(client().load(QString())), QStringLiteral("known"));
    EXPECT_EQ(run(client().load(QString())), QStringLiteral("known"));
    EXPECT_EQ(run(client().load(QString())), QStringLiteral("known"));
    EXPECT_EQ(run(client().load(QString())), QStringLiteral("fresh"));
    EXPECT_EQ(server.requestsTo(kPath).size(), 5);
}

TEST_F(AgentContextClientTest, AListAnswerKeepsAnEmptyText) {
    signIn(QStringLiteral("ctx@example.com"));
    server.route(QStringLiteral("GET"), kPath).json(200, QVariantList{QStringLiteral("a")});
    EXPECT_EQ(run(client().load(QString())), QString());
    clock.advance(10 * 60 * 1000);
    EXPECT_EQ(run(client().load(QString())), QString());
    EXPECT_EQ(server.requestsTo(kPath).size(), 1);
}

TEST_F(AgentContextClientTest, ASilentBackendGivesUpAfterEightSeconds) {
    signIn(QStringLiteral("ctx@example.com"));
    server.route(QStringLiteral("GET"), kPath).silent();
    const qint64 before = clock.elapsedMs();
    EXPECT_EQ(run(client().load(QString())), QString());
    EXPECT_EQ(clock.elapsedMs() - before, AgentContextClient::kTimeoutMs);
}

TEST_F(AgentContextClientTest, SignedOutReadsNothing) {
    server.route(QStringLiteral("GET"), kPath).json(200, textAnswer(QStringLiteral("x")));
    EXPECT_EQ(run(client().load(QString())), QString());
    EXPECT_EQ(server.requestsTo(kPath).size(), 0);
}

TEST_F(AgentContextClientTest, TextsBelongToOneAccountAndGoAtSignOut) {
    server.route(QStringLiteral("GET"), kPath)
        .json(200, textAnswer(QStringLiteral("about Ada")))
        .json(200, textAnswer(QStringLiteral("about Bob")))
        .json(500, QVariantMap{});
    signIn(QStringLiteral("ada@example.com"));
    EXPECT_EQ(run(client().load(QString())), QStringLiteral("about Ada"));

    signOut();
    EXPECT_EQ(client().cached(QString()), QString());

    signIn(QStringLiteral("bob@example.com"));
    // Bob never sees Ada's text, not even as a fallback.
    EXPECT_EQ(client().cached(QString()), QString());
    EXPECT_EQ(run(client().load(QString())), QStringLiteral("about Bob"));
    signOut();

    // Ada again: her text went at sign-out, and a failing read has nothing to fall back on.
    signIn(QStringLiteral("ada@example.com"));
    EXPECT_EQ(run(client().load(QString())), QString());
    EXPECT_EQ(server.requestsTo(kPath).size(), 3);
}

TEST_F(AgentContextClientTest, AReadUnderWayAtSignOutIsNotKept) {
    signIn(QStringLiteral("ada@example.com"));
    server.route(QStringLiteral("GET"), kPath).json(200, textAnswer(QStringLiteral("late"))).delayed(100);
    auto loading = client().load(QString());
    signOut();
    run(std::move(loading));
    signIn(QStringLiteral("ada@example.com"));
    EXPECT_EQ(client().cached(QString()), QString());
}

} // namespace agent_context_client_test
