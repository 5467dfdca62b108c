// The agent web client against a fake backend on loopback, and its reply shapers.

#include "services/agent/tools/web_client.h"

#include "app/services/agent/agent_test_support.h"
#include "core/api_client.h"
#include "foundation/values.h"
#include "support/await.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

class WebClientTest : public test::AgentBackendTest {
protected:
    void SetUp() override {
        test::AgentBackendTest::SetUp();
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        qputenv(EnvConfig::kWebsiteUrlEnvVar, server.baseUrl().toUtf8());
    }
    void TearDown() override {
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        qunsetenv(EnvConfig::kWebsiteUrlEnvVar);
        test::AgentBackendTest::TearDown();
    }
    WebClient client;
};

} // namespace

TEST(WebClientShapes, ServerEnvelopesUnwrapToTheToolResult) {
    struct Case {
        QVariantMap reply;
        QVariantMap expected;
    };
    const QVariantMap data{{"n", 1}};
    const Case cases[] = {
        {{{"success", true}, {"result", QVariantMap{{"success", true}, {"data", data}}}}, data},
        {{{"success", true}, {"result", QVariantMap{{"n", 2}}}}, {{"n", 2}}},
        {{{"success", false}, {"error", "no"}}, {{"success", false}, {"error", "no"}}},
        {{{"success", false}}, {{"success", false}, {"error", "The tool did not run."}}},
        {{{"success", true}, {"result", QVariantMap{{"success", false}, {"data", QVariantMap{{"detail", "why"}}}}}},
         {{"success", false}, {"error", "why"}}},
        {{{"data", data}}, data},
        {{{"ok", true}}, {{"ok", true}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WebClient::unwrapServerToolEnvelope(c.reply), c.expected);
}

TEST(WebClientShapes, WebsiteRepliesBecomeStepResults) {
    const QString unreadable = "This step came back in a form this app cannot read, so it is not known whether it "
                               "ran. Do not run it again: say in one sentence that it could not be confirmed.";
    struct Case {
        QVariantMap reply;
        QVariantMap expected;
    };
    const Case cases[] = {
        {{{"result", QVariantMap{{"data", QVariantMap{{"ok", true}, {"x", 1}}}}}},
         {{"ok", true}, {"x", 1}, {"success", true}}},
        {{{"result", QVariantMap{{"data", QVariantMap{{"ok", false}, {"message", "m"}}}}}},
         {{"ok", false}, {"message", "m"}, {"success", false}, {"error", "m"}}},
        {{{"result", QVariantMap{{"data", QVariantList{1, 2}}}}}, {{"success", true}, {"result", QVariantList{1, 2}}}},
        {{{"ok", "yes"}}, {{"success", false}, {"error", unreadable}}},
        {{{"ok", false}}, {{"ok", false}, {"success", false}, {"error", "The operation failed."}}},
        {{{"success", false}, {"result", QVariantMap{{"error", "bad"}}}}, {{"success", false}, {"error", "bad"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WebClient::websiteToolResult(c.reply), c.expected);
}

TEST(WebClientShapes, AHeldStepOffersTheFirstAndLastOption) {
    const QVariantMap held = WebClient::heldStepResult(
        {{"needs_approval", QVariantMap{{"approval_id", "a1"},
                                        {"question", "Post it?"},
                                        {"reason", "it is public"},
                                        {"options", QVariantList{"Yes", " ", "Maybe", "No"}}}}});
    EXPECT_EQ(held.value("success"), false);
    EXPECT_EQ(held.value("awaiting_approval"), true);
    EXPECT_EQ(held.value("options").toStringList(), QStringList({"Yes", "No"}));
    EXPECT_EQ(held.value("error"), "Not run yet. It waits for the user's OK: \"Post it?\" (it is public) The question "
                                   "is on a card in this chat, in their Activity (Waiting on you) and in "
                                   "notifications.");
    const QVariantMap one =
        WebClient::heldStepResult({{"needs_approval", QVariantMap{{"options", QVariantList{"Only"}}}}});
    EXPECT_FALSE(one.contains("options"));
    EXPECT_EQ(one.value("question"), "This step needs your OK.");
}

TEST_F(WebClientTest, SignedOutSendsNothing) {
    signOutIfSignedIn();
    EXPECT_EQ(test::await(client.runServerTool("x", {})).value("error"), "You are signed out.");
    EXPECT_EQ(test::await(client.runWebsiteTool("x", {})).value("error"), "You are signed out.");
    EXPECT_EQ(test::await(client.search("q", 5)).value("error"), "You are signed out.");
    EXPECT_EQ(test::await(client.answerAgentWork("lp_1", "yes")).value("error"),
              "Sign in again to send this decision.");
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(WebClientTest, FailuresQuoteTheReplyAndNameTheTool) {
    server.route("POST", "/api/agent/tools/t/execute")
        .respond(500, QByteArray(301, 'x'))
        .respond(500, QByteArray(300, 'y'));
    EXPECT_EQ(test::await(client.runServerTool("t", {})).value("error"),
              "Quillmere could not run t (500): " + QString(300, 'x'));
    EXPECT_EQ(test::await(client.runServerTool("t", {})).value("error"),
              "Quillmere could not run t (500): " + QString(300, 'y'));
    server.route("POST", "/api/agent/server-tools/gone/execute").json(404, QVariantMap{});
    EXPECT_EQ(test::await(client.runWebsiteTool("gone", {})).value("error"),
              "Quillmere does not offer \"gone\" to this app. Do not retry — tell the user the editor bridge needs "
              "updating.");
    server.route("GET", "/api/agent/journal").json(200, QVariantList{});
    EXPECT_EQ(test::await(client.journal(30, 20)).value("error"), "Unexpected response shape.");
    EXPECT_EQ(server.requestsTo("/api/agent/journal").first().queryValue("days"), "30");
    EXPECT_FALSE(server.requestsTo("/api/agent/server-tools/gone/execute").first().hasHeader("x-quillmere-actor"));
}

TEST_F(WebClientTest, RefusedSearchesAndRecallsSayWhichAndQuoteTheReply) {
    server.route("POST", "/api/agent/web").respond(502, QByteArray("bad gateway"));
    server.route("GET", "/api/agent/recall").respond(503, QByteArray("busy"));
    EXPECT_EQ(test::await(client.search("q", 5)).value("error"), "The web request failed (502): bad gateway");
    EXPECT_EQ(test::await(client.recall("q", "", 5, "")).value("error"), "Could not search your history (503): busy");
    // A JSON refusal is quoted by its message, not as JSON.
    server.route("POST", "/api/agent/web")
        .json(502, QVariantMap{{"error", "The page could not be fetched: its server did not answer."}});
    EXPECT_EQ(test::await(client.fetch("https://example.org")).value("error"),
              "The web request failed (502): The page could not be fetched: its server did not answer.");
    server.route("POST", "/api/agent/web")
        .json(501, QVariantMap{{"error", QVariantMap{{"message", "Web search is not available on this computer."}}}});
    EXPECT_EQ(test::await(client.search("q", 5)).value("error"),
              "The web request failed (501): Web search is not available on this computer.");
}

TEST_F(WebClientTest, AnswersToCardWorkSayWhetherToTryAgain) {
    server.route("POST", "/api/v1/loops/lp_1/answer")
        .json(429, QVariantMap{})
        .json(503, QVariantMap{})
        .json(400, QVariantMap{{"detail", QString(241, 'd')}})
        .json(400, QVariantMap{{"detail", " too late "}})
        .json(401, QVariantMap{{"detail", "whatever"}})
        .json(200, QVariantMap{{"ok", true}});
    const QString generic = "Your answer didn't send. Try again.";
    struct Expect {
        bool retry;
        QString error;
    };
    const Expect expected[] = {{true, generic},
                               {true, generic},
                               {false, generic},
                               {false, " too late "},
                               {false, "Sign in again to send this decision."}};
    for (const Expect &e : expected) {
        const QVariantMap r = test::await(client.answerAgentWork("lp_1", "yes", QString("q1")));
        EXPECT_EQ(r.value("retry"), e.retry);
        EXPECT_EQ(r.value("error"), e.error);
    }
    EXPECT_EQ(test::await(client.answerAgentWork("lp_1", "yes")), (QVariantMap{{"ok", true}, {"success", true}}));
    EXPECT_EQ(server.requestsTo("/api/v1/loops/lp_1/answer").first().jsonMap(),
              (QVariantMap{{"text", "yes"}, {"question_id", "q1"}}));
}

TEST_F(WebClientTest, PostJsonHandsBackTheRawExchange) {
    server.route("POST", "/api/agent/intent-check").json(418, QVariantMap{{"covers", false}});
    const auto reply = test::await(client.postJson(server.baseUrl() + "/api/agent/intent-check", {{"action", "x"}}));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 418);
    EXPECT_EQ(json::decodeMap(reply->body).value_or(QVariantMap()).value("covers"), false);
    EXPECT_EQ(server.requestsTo("/api/agent/intent-check").first().jsonMap(), (QVariantMap{{"action", "x"}}));
    signOutIfSignedIn();
    EXPECT_FALSE(test::await(client.postJson(server.baseUrl() + "/api/agent/intent-check", {})).has_value());
}
