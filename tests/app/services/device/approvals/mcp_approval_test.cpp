#include "services/device/approvals/mcp_approval.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/device/approvals/browser_approval_service.h"
#include "services/device/approvals/device_policy.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace {

using qm::ApprovalAnswer;
using qm::ApprovalClass;
using qm::ApprovalFacts;
using qm::ApprovalRun;
using qm::GateOptions;
using qm::GateOutcome;
using qm::McpApproval;
using qm::McpApprovalOutcome;
using qm::McpCall;
using qm::RunContext;

// What the guard handed to the gate.
struct GateCall {
    ApprovalFacts facts;
    ApprovalRun run;
    QString kind;
    RunContext context;
    GateOptions options;
};

class McpApprovalTest : public ::testing::Test {
protected:
    void SetUp() override {
        McpApproval::setGateForTests(
            [this](ApprovalFacts facts, ApprovalRun run, QString kind, RunContext context, GateOptions options) {
                calls.append(GateCall{facts, run, kind, context, options});
                return answer(this);
            });
    }
    void TearDown() override { McpApproval::setGateForTests(nullptr); }

    // The gate raises a card (telling onAsked) and ends with `gateAnswer`.
    static QCoro::Task<GateOutcome> answer(McpApprovalTest *test) {
        const GateCall &call = test->calls.last();
        GateOutcome outcome;
        outcome.facts = call.facts;
        outcome.answer = test->gateAnswer;
        outcome.allowed = test->gateAnswer == ApprovalAnswer::allowed || test->gateAnswer == ApprovalAnswer::always;
        if (test->gateAnswer) {
            qm::ApprovalRequest request;
            request.id = "app_1767225600000000";
            request.facts = call.facts;
            request.kind = call.kind;
            if (call.options.onAsked)
                call.options.onAsked(request);
            outcome.approvalId = request.id;
        } else {
            outcome.allowed = test->runsWithoutAsking;
        }
        co_return outcome;
    }

    McpApprovalOutcome guard(McpCall call, RunContext context = RunContext()) {
        return qm::test::await(McpApproval::guard(std::move(call), std::move(context)), &clock);
    }

    static McpCall call(const QString &app, const QString &tool, const QString &targetText = {}) {
        McpCall c;
        c.app = app;
        c.tool = tool;
        c.targetText = targetText;
        return c;
    }

    qm::test::VirtualClock clock;
    qm::ScopedClock useClock{&clock};
    QList<GateCall> calls;
    std::optional<ApprovalAnswer> gateAnswer = ApprovalAnswer::allowed;
    bool runsWithoutAsking = true;
};

TEST_F(McpApprovalTest, ACallThatNeedsNoApprovalGoesAheadWithoutTheGate) {
    EXPECT_EQ(guard(call("Notes", "get_page_text")), (McpApprovalOutcome{true, false, false, false, std::nullopt}));
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(McpApprovalTest, AConsequentialCallGoesThroughTheGateAsAnAppAction) {
    McpCall c = call("Slack", "send_message");
    c.args = {{"text", "Hello"}};
    c.attended = false;
    c.tainted = true;
    c.personsMessages = {"send hello to the team"};
    c.conversationId = "conv1";
    c.requester = QVariantMap{{"deviceId", "phone"}};
    c.agentId = "primary";
    QStringList told;
    c.onAsked = [&](const QString &id, const QString &what, const QString &target) { told << id << what << target; };
    const McpApprovalOutcome outcome = guard(c);

    ASSERT_EQ(calls.size(), 1);
    const GateCall &g = calls.first();
    EXPECT_EQ(g.kind, "app");
    EXPECT_EQ(g.options.where, "app://Slack");
    EXPECT_EQ(g.options.timeoutMs, 300'000);
    EXPECT_FALSE(g.options.forceAsk);
    EXPECT_FALSE(g.options.alreadyAsked);
    EXPECT_EQ(g.facts.approvalClass, ApprovalClass::appAction);
    EXPECT_EQ(g.facts.what, "Run \"send_message\" in Slack");
    EXPECT_FALSE(g.run.attended);
    EXPECT_TRUE(g.run.tainted);
    EXPECT_EQ(g.run.personsMessages, QStringList({"send hello to the team"}));
    EXPECT_EQ(g.run.conversationId, QString("conv1"));
    EXPECT_EQ(g.run.requester, (QVariantMap{{"deviceId", "phone"}}));
    EXPECT_EQ(g.run.agentId, QString("primary"));
    EXPECT_EQ(g.run.confirmed, std::nullopt);

    EXPECT_EQ(told, QStringList({"app_1767225600000000", "Run \"send_message\" in Slack", g.facts.target}));
    EXPECT_EQ(outcome, (McpApprovalOutcome{true, true, false, false, QString("app_1767225600000000")}));
}

TEST_F(McpApprovalTest, TheCallersTimeOutAndStopTokenReachTheGate) {
    McpCall c = call("BrowserOS", "click");
    c.pageUrl = "https://checkout.stripe.com/c/pay/1";
    c.timeoutMs = McpApproval::kOtherDeviceTimeoutMs;
    RunContext context;
    context.runId = "run7";
    guard(c, context);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().facts.approvalClass, ApprovalClass::purchase);
    EXPECT_EQ(calls.first().options.timeoutMs, 165'000);
    EXPECT_EQ(calls.first().context.runId, "run7");
    EXPECT_EQ(calls.first().context.cancel, context.cancel);
}

TEST_F(McpApprovalTest, TheGatesAnswerBecomesTheOutcome) {
    struct Case {
        std::optional<ApprovalAnswer> answer; // none: the gate ran or refused without asking
        bool runs;
        McpApprovalOutcome outcome;
    };
    const QString id = "app_1767225600000000";
    const QList<Case> cases{
        {ApprovalAnswer::allowed, false, {true, true, false, false, id}},
        {ApprovalAnswer::always, false, {true, true, false, false, id}},
        {ApprovalAnswer::denied, false, {false, true, false, false, id}},
        {ApprovalAnswer::stopped, false, {false, true, false, false, id}},
        {ApprovalAnswer::timedOut, false, {false, true, false, true, id}},
        {ApprovalAnswer::unreachable, false, {false, true, true, false, id}},
        {std::nullopt, true, {true, false, false, false, std::nullopt}},
        {std::nullopt, false, {false, false, false, false, std::nullopt}},
    };
    for (const Case &c : cases) {
        gateAnswer = c.answer;
        runsWithoutAsking = c.runs;
        EXPECT_EQ(guard(call("Shell App", "run_command")), c.outcome)
            << (c.answer ? qm::approvalAnswerName(*c.answer).toStdString() : "no answer");
    }
    EXPECT_EQ(calls.size(), cases.size());
    EXPECT_EQ(calls.first().facts.approvalClass, ApprovalClass::system);
}

TEST_F(McpApprovalTest, AnApprovedPostLetsTheBrowserSendItOutAndNothingMore) {
    RunContext approvedPost;
    approvedPost.set(std::make_shared<qm::ApprovedScheduledPost>());
    struct Case {
        const char *label;
        QString app;
        QString tool;
        QString targetText;
        RunContext context;
        bool gateAsked;
    };
    const QList<Case> cases{
        {"the post button", "BrowserOS", "click_and_publish", "Post", approvedPost, false},
        {"another spelling of the browser", "browser-claw", "send_keys_and_submit", "Share now", approvedPost, false},
        {"a delete on the way", "BrowserOS", "click", "Delete post", approvedPost, true},
        {"money on the way", "BrowserOS", "click", "Boost post for $5 - pay now", approvedPost, true},
        {"not a browser app", "Slack", "send_message", "Post", approvedPost, true},
        {"without the mark", "BrowserOS", "click_and_publish", "Post", RunContext(), true},
    };
    for (const Case &c : cases) {
        calls.clear();
        const McpApprovalOutcome outcome = guard(call(c.app, c.tool, c.targetText), c.context);
        EXPECT_EQ(!calls.isEmpty(), c.gateAsked) << c.label;
        EXPECT_TRUE(outcome.allowed) << c.label;
        EXPECT_EQ(outcome.asked, c.gateAsked) << c.label;
    }

    RunContext unmarked;
    auto mark = std::make_shared<qm::ApprovedScheduledPost>();
    mark->approved = false;
    unmarked.set(mark);
    EXPECT_FALSE(McpApproval::hasApprovedPostMark(unmarked));
    EXPECT_TRUE(McpApproval::hasApprovedPostMark(approvedPost.derive()));
}

TEST_F(McpApprovalTest, BrowserApps) {
    struct Case {
        QString app;
        bool browser;
    };
    for (const Case &c : QList<Case>{{"BrowserOS", true},
                                     {"browser_os", true},
                                     {"Browser-Claw (local)", true},
                                     {"my browseros helper", true},
                                     {"Browser", false},
                                     {"Chrome", false},
                                     {"", false}})
        EXPECT_EQ(McpApproval::isBrowserApp(c.app), c.browser) << c.app.toStdString();
}

// ---- through the real gate ---------------------------------------------------------

QCoro::Task<void> approveLater(QString id) {
    auto waiting = qm::delay(2'000, nullptr);
    co_await std::move(waiting);
    auto deciding = qm::BrowserApprovalService::decide(id, false, true);
    co_await std::move(deciding);
}

class McpApprovalGateTest : public qm::test::StoreTest {
protected:
    McpApprovalGateTest() { awaitOptions = qm::test::AwaitOptions{20000, 3600LL * 1000, 2}; }

    void SetUp() override {
        QDir(QDir::home().filePath(".quillmere")).removeRecursively();
        qm::DevicePolicy::resetForTests();
        qm::BrowserApprovalService::resetForTests();
    }
    void TearDown() override {
        qm::BrowserApprovalService::resetForTests();
        qm::DevicePolicy::resetForTests();
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    QString signIn() {
        return StoreTest::signIn(QString("mcp.%1@example.com").arg(QCoreApplication::applicationPid()));
    }
    McpCall sendMessage() {
        McpCall c;
        c.app = "Slack";
        c.tool = "send_message";
        c.args = {{"text", "Hello team"}};
        c.onAsked = [this](const QString &id, const QString &what, const QString &) {
            askedId = id;
            askedWhat = what;
        };
        return c;
    }

    QString askedId;
    QString askedWhat;
};

TEST_F(McpApprovalGateTest, WithNobodySignedInTheCardCannotBeShownAndTheCallDoesNotRun) {
    const qint64 start = clock.elapsedMs();
    const McpApprovalOutcome outcome = run(McpApproval::guard(sendMessage(), RunContext()));
    EXPECT_FALSE(outcome.allowed);
    EXPECT_TRUE(outcome.asked);
    EXPECT_TRUE(outcome.unreachable);
    EXPECT_FALSE(outcome.timedOut);
    ASSERT_TRUE(outcome.approvalId);
    EXPECT_TRUE(outcome.approvalId->startsWith("app_"));
    EXPECT_EQ(askedId, *outcome.approvalId);
    EXPECT_EQ(askedWhat, "Run \"send_message\" in Slack");
    EXPECT_LT(clock.elapsedMs() - start, 300'000); // not after the time-out
}

TEST_F(McpApprovalGateTest, TheCardWaitsForTheCallersTimeOutAndIsClosedUnanswered) {
    const QString uid = signIn();
    McpCall c = sendMessage();
    c.timeoutMs = McpApproval::kOtherDeviceTimeoutMs;
    const qint64 start = clock.elapsedMs();
    const McpApprovalOutcome outcome = run(McpApproval::guard(c, RunContext()));
    EXPECT_EQ(outcome, (McpApprovalOutcome{false, true, false, true, askedId}));
    EXPECT_GE(clock.elapsedMs() - start, 165'000);
    EXPECT_LT(clock.elapsedMs() - start, 300'000);
    const auto card = run(qm::platform::Platform::instance().documents().get(
        qm::platform::DocumentStore::doc("users/" + uid + "/browser_approvals/" + askedId)));
    ASSERT_TRUE(card.exists);
    EXPECT_EQ(card.data.value("status"), "expired");
    EXPECT_EQ(card.data.value("what"), "Run \"send_message\" in Slack");
}

TEST_F(McpApprovalGateTest, AnAnswerOnTheCardLetsTheCallRun) {
    signIn();
    McpCall c = sendMessage();
    c.onAsked = [this](const QString &id, const QString &, const QString &) {
        askedId = id;
        qm::spawn(approveLater(id));
    };
    const McpApprovalOutcome outcome = run(McpApproval::guard(c, RunContext()));
    EXPECT_EQ(outcome, (McpApprovalOutcome{true, true, false, false, askedId}));
}

TEST_F(McpApprovalGateTest, CodeRunsUnaskedInTheAutomaticModeButAMessageStillAsks) {
    run(qm::DevicePolicy::instance().setApprovalMode(qm::ApprovalMode::automatic));
    McpCall code;
    code.app = "Blender";
    code.tool = "execute_blender_code";
    code.args = {{"code", "import bpy"}};
    EXPECT_EQ(run(McpApproval::guard(code, RunContext())),
              (McpApprovalOutcome{true, false, false, false, std::nullopt}));
    // Signed out, so the question cannot be put: it is not run either.
    const McpApprovalOutcome message = run(McpApproval::guard(sendMessage(), RunContext()));
    EXPECT_FALSE(message.allowed);
    EXPECT_TRUE(message.asked);
}

} // namespace
