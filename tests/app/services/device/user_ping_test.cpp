#include "services/device/user_ping.h"

#include "app/services/device/tools/device_tools_test_support.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

class UserPingTest : public test::DeviceToolsTest {
protected:
    QVariantMap send(const QString &body, std::optional<QString> route, const QString &title,
                     UserPing::Options options = {}) {
        return run(UserPing::send(body, route, title, options), 200);
    }
    QVariantMap lastBody() const {
        const auto pings = backend.requestsTo(UserPing::kPath);
        return pings.isEmpty() ? QVariantMap() : pings.last().jsonMap();
    }
};

TEST_F(UserPingTest, TitlesAndBodiesAreClippedOnlyWhenTooLong) {
    EXPECT_EQ(UserPing::clip(QString(80, 'a'), 80), QString(80, 'a'));
    EXPECT_EQ(UserPing::clip(QString(78, 'a') + "  more words", 80), QString(78, 'a') + QChar(0x2026));
    EXPECT_EQ(UserPing::clip(QString(100, 'b'), 80), QString(79, 'b') + QChar(0x2026));
}

TEST_F(UserPingTest, ThePushCarriesWhatWasGivenAndSaysWhetherADeviceGotIt) {
    backend.route("POST", UserPing::kPath).json(200, QVariantMap{{"delivered", true}}).json(200, QVariantMap{});
    UserPing::Options options;
    options.options = {"A", "B", "C", "D"};
    options.loopId = "lp_1";
    options.ask = true;
    options.replyLabel = "  Answer ";
    options.deviceApprovalId = " req_9 ";
    EXPECT_EQ(send(" Body ", " agent ", " Title ", options), (QVariantMap{{"ok", true}, {"delivered", true}}));
    const QVariantMap body = lastBody();
    EXPECT_EQ(body, (QVariantMap{{"title", "Title"},
                                 {"body", "Body"},
                                 {"route", "agent"},
                                 {"agentId", "primary"},
                                 {"options", QVariantList{"A", "B", "C"}},
                                 {"loop_id", "lp_1"},
                                 {"ask", true},
                                 {"reply_label", "Answer"},
                                 {"device_approval_id", "req_9"}}));
    const auto request = backend.requestsTo(UserPing::kPath).last();
    EXPECT_TRUE(request.header("Authorization").startsWith("Bearer "));
    EXPECT_EQ(request.header("Content-Type"), "application/json");

    // A missing "delivered" counts as not delivered: the agent is told to say it here.
    const QVariantMap second = send("b", std::nullopt, "t");
    EXPECT_EQ(second.value("delivered"), false);
    EXPECT_TRUE(second.value("note").toString().startsWith("Sent, but no device was reachable"));
    EXPECT_FALSE(lastBody().contains("route"));
    EXPECT_FALSE(lastBody().contains("options"));
}

TEST_F(UserPingTest, FailuresAreAnswersWithTheirReason) {
    backend.route("POST", UserPing::kPath).json(401, QVariantMap{}).respond(200, "not json");
    EXPECT_EQ(send("   ", std::nullopt, "Title").value("error"), "A notification needs both a title and a body.");
    EXPECT_TRUE(backend.requestsTo(UserPing::kPath).isEmpty());
    EXPECT_EQ(send("b", std::nullopt, "t").value("error"), "The server refused the notification (401).");
    EXPECT_TRUE(send("b", std::nullopt, "t").value("error").toString().startsWith("Could not send it: "));

    AgentRegistry::instance().reset();
    backend.route("POST", UserPing::kPath).json(200, QVariantMap{{"delivered", true}});
    send("b", std::nullopt, "t");
    EXPECT_TRUE(lastBody().contains("agentId"));
    EXPECT_TRUE(lastBody().value("agentId").isNull());

    signOut();
    EXPECT_EQ(send("b", std::nullopt, "t").value("error"), "Not signed in, so there is no phone to reach.");
}

TEST_F(UserPingTest, ASilentBackendEndsTheWaitAfterFifteenSeconds) {
    backend.route("POST", UserPing::kPath).silent();
    const qint64 started = clock.elapsedMs();
    const QVariantMap answer = send("b", std::nullopt, "t");
    EXPECT_TRUE(answer.value("error").toString().startsWith("Could not send it: "));
    EXPECT_GE(clock.elapsedMs() - started, UserPing::kTimeoutMs);
}

} // namespace
