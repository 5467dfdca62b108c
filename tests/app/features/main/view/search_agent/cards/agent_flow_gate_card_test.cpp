// The gate card of the agent chat: a waiting gate of a stopped turn drawn as stopped,
// which action each button runs, and a server approval on screen over the real store
// and a scripted second backend: waiting with its answers, an answer that did not
// arrive shown as undelivered and answerable again, and an answer given elsewhere (the
// board) shown as one answered line.

#include "features/main/view/search_agent/cards/agent_flow_gate_card.h"
#include "features/main/view/search_agent/cards/approval_time_text.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "features/approvals/thread_server_cards.h"
#include "features/main/view/search_agent/thread/agent_turn_rows.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/editor/editor_launcher.h"
#include "services/requests/server_approvals.h"
#include "services/theme/bundled_fonts.h"
#include "support/fake_http_server.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

const char *const kRespondPath = "/api/v1/notifications/action-required/respond";

FlowGateEvent gateWith(const QString &status, const QString &flow = "editor-review", const QString &approval = {}) {
    FlowGateEvent gate;
    gate.status = status;
    gate.flow = flow;
    if (!approval.isEmpty())
        gate.approvalId = approval;
    return gate;
}

TEST(AgentFlowGateCard, AWaitingGateOfAStoppedTurnIsDrawnAsStopped) {
    struct Case {
        const char *status;
        bool stopped;
        const char *shown;
    };
    const QList<Case> cases{{"pending", true, "stopped"},   {"loading", true, "stopped"},
                            {"error", true, "stopped"},     {"approved", true, "approved"},
                            {"resolved", true, "resolved"}, {"pending", false, "pending"}};
    for (const Case &k : cases)
        EXPECT_EQ(AgentFlowGateCardModel::stoppedIfWaiting(gateWith(k.status), k.stopped).status, k.shown)
            << k.status << " " << k.stopped;
}

TEST(AgentFlowGateCard, EachButtonRunsItsAction) {
    struct Case {
        const char *button;
        FlowGateEvent gate;
        const char *action;
    };
    const QList<Case> cases{
        {"approve", gateWith("pending", "screenplay"), "approve"},
        {"retry", gateWith("error", "screenplay"), "retry"},
        {"cancel", gateWith("pending", "screenplay"), "cancel"},
        {"Cut A", gateWith("pending", "editor-review"), "answer"},
        {"Allow", gateWith("pending", "publish", "ap_1"), "answer"},
        {"Cut A", gateWith("pending", "screenplay"), ""},
    };
    for (const Case &k : cases)
        EXPECT_EQ(AgentFlowGateCardModel::actionFor(k.button, k.gate), k.action) << k.button;
}

TEST(AgentFlowGateCard, TryAgainWithoutARetryActionApprovesWithTheBrief) {
    AgentFlowGateCardModel model;
    FlowGateEvent gate = gateWith("error", "screenplay");
    gate.brief = "Three scenes at the beach";
    gate.activityId = QString("lp_1");
    model.setGate(gate);
    QStringList calls;
    AgentFlowGateCardModel::Actions actions;
    actions.approve = [&calls](QString brief) -> QCoro::Task<bool> {
        calls << "approve " + brief;
        co_return true;
    };
    actions.answer = [&calls](QString text) -> QCoro::Task<bool> {
        calls << "answer " + text;
        co_return false;
    };
    model.setActions(actions);
    EXPECT_TRUE(test::await(model.answer(RequestButton{"retry", "Try again", RequestButtonRole::primary}, {})));
    EXPECT_FALSE(test::await(model.answer(RequestButton{"Cut A", "Cut A", RequestButtonRole::option}, {})))
        << "an option of an ordinary gate sends nothing";
    EXPECT_FALSE(test::await(model.typed("make it longer"))) << "the answer action said no";
    EXPECT_EQ(calls, (QStringList{"approve Three scenes at the beach", "answer make it longer"}));
}

// A typed answer to a server approval goes to the answer action its owner gives; without
// one (the thread's server cards) it gives false.
TEST(AgentFlowGateCard, ATypedAnswerToAServerApprovalGoesToTheAnswerAction) {
    AgentFlowGateCardModel model;
    model.setFollowsRecord(false);
    model.setGate(gateWith("pending", "publish", "ap_7"));
    ASSERT_TRUE(model.serverApproval());
    EXPECT_FALSE(test::await(model.typed("tomorrow at nine"))) << "no answer action";
    QStringList calls;
    AgentFlowGateCardModel::Actions actions;
    actions.answer = [&calls](QString text) -> QCoro::Task<bool> {
        calls << text;
        co_return true;
    };
    model.setActions(actions);
    EXPECT_TRUE(test::await(model.typed("tomorrow at nine")));
    EXPECT_EQ(calls, QStringList{"tomorrow at nine"});
}

TEST(AgentFlowGateCard, TheOpenTargetIsTheEditorDocumentsAddress) {
    FlowGateEvent gate = gateWith("pending");
    gate.editor = QString("board");
    gate.docId = QString("my board");
    const auto target = test::await(AgentFlowGateCardModel::resolveOpenTarget(gate));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->address, "/ai/board?board=my%20board&focus=split");
    EXPECT_TRUE(target->avatarId.isEmpty());
    EXPECT_FALSE(test::await(AgentFlowGateCardModel::resolveOpenTarget(gateWith("pending")))) << "nobody signed in";
}

// ---- a gate of a turn, as the chat hands it over ---------------------------------------------

class AgentFlowGateCardTurnTest : public test::StoreTest {
protected:
    void SetUp() override {
        qputenv(EnvConfig::kWebsiteUrlEnvVar, "http://127.0.0.1:9");
        EditorLauncher::setBrowserOpener([this](const QUrl &url) {
            opened << url.toString(QUrl::FullyEncoded);
            return true;
        });
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
    }
    void TearDown() override {
        harness.reset();
        EditorLauncher::setBrowserOpener(nullptr);
        qunsetenv(EnvConfig::kWebsiteUrlEnvVar);
        StoreTest::TearDown();
    }
    // The card of the turn's only gate, shown as the chat's gate row shows it.
    void showTurnGate(const FlowGateEvent &gate) {
        TurnRowsInput in;
        in.events = {std::make_shared<FlowGateEvent>(gate)};
        in.turnKey = QStringLiteral("turn_1");
        in.latest = true;
        in.now = clock.now();
        in.sentAt = clock.now().addSecs(-60);
        const TurnBuild turn = AgentTurnRows::build(in);
        ASSERT_EQ(turn.cards.size(), 1);
        ASSERT_EQ(turn.cards.first().kind, "gate");
        harness = std::make_unique<test::QmlHarness>();
        harness->addImportPath(kQmlImportPath);
        harness->setInitialProperties({{"gateRow", turn.cards.first().data}});
        harness->loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    property var gateRow: ({})
    width: 520; height: 420
    color: AppTheme.scaffoldBackground
    AgentFlowGateCard {
        objectName: "gate_view"; x: 16; y: 16; width: 488
        gate: parent.gateRow; turnStopped: parent.gateRow.stopped === true
    }
}
)");
        ASSERT_TRUE(harness->waitForRendering());
    }
    std::unique_ptr<test::QmlHarness> harness;
    QStringList opened;
};

// A review on the board: the card offers the board by its own name and opens the gate's
// board document there.
TEST_F(AgentFlowGateCardTurnTest, AGateWithAnEditorDocumentOpensThatEditor) {
    FlowGateEvent gate = gateWith("pending", "editor-review");
    gate.editor = QString("board");
    gate.docId = QString("my board");
    gate.eventId = QString("ev_board1");
    gate.brief = "Look over the week's plan.";
    showTurnGate(gate);
    ASSERT_TRUE(harness->waitUntil([&] { return harness->exists("gate_open-work"); }));
    EXPECT_TRUE(harness->isVisible("gate_open-work"));
    EXPECT_EQ(harness->property("gate_open-work", "label").toString(), "Open the board");
    test::shootLightAndDark(*harness, "gate-card-turn-board", &clock);
    harness->click("gate_open-work");
    ASSERT_TRUE(harness->waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{"http://127.0.0.1:9/ai/board?board=my%20board&focus=split"});
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join("\n").toStdString();
}

// What else the card reads of a turn's gate reaches it: the error of an answer that did
// not arrive, and the option a settled question was answered with.
TEST_F(AgentFlowGateCardTurnTest, TheErrorAndTheChosenOptionOfATurnsGateReachTheCard) {
    FlowGateEvent failed = gateWith("error", "editor-review");
    failed.eventId = QString("ev_q1");
    failed.kind = QString("question");
    failed.title = QString("Which cut?");
    failed.options = {"Cut A", "Cut B"};
    failed.error = QString("The studio did not answer.");
    showTurnGate(failed);
    ASSERT_TRUE(harness->waitUntil([&] { return harness->exists("gate_error"); }));
    EXPECT_EQ(harness->text("gate_error"), "The studio did not answer.");
    EXPECT_TRUE(harness->isVisible("gate_error"));
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join("\n").toStdString();

    FlowGateEvent answered = failed;
    answered.status = "approved";
    answered.error.reset();
    answered.selectedOption = QString("Cut B");
    showTurnGate(answered);
    ASSERT_TRUE(harness->waitUntil([&] { return harness->exists("gate_line_text"); }));
    EXPECT_TRUE(harness->text("gate_line_text").contains("Cut B")) << harness->text("gate_line_text").toStdString();
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join("\n").toStdString();
}

// ---- a server approval in the thread, on screen ---------------------------------------------

class AgentFlowGateCardViewTest : public test::StoreTest {
protected:
    AgentFlowGateCardViewTest() { awaitOptions = test::AwaitOptions{20000, 3600LL * 1000, 50}; }
    void SetUp() override {
        ThreadServerCards::resetForTests();
        qputenv(ServerAddresses::envVar(ServerAddresses::Server::Second), server.baseUrl().toUtf8());
        uid = signIn("gatecard." + test::currentTestName().toLower() + "@example.com");
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        harness.addImportPath(kQmlImportPath);
    }
    void TearDown() override {
        ServerApprovals::resetForTests();
        ThreadServerCards::resetForTests();
        qunsetenv(ServerAddresses::envVar(ServerAddresses::Server::Second));
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    void putRecord(const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(
            platform::DocumentStore::doc("users/" + uid + "/agent_approvals/ap_post1"), data));
    }
    QVariantMap record(const QString &status) const {
        return {{"conversationId", "chat_5"},
                {"question", "Post the beach video to TikTok?"},
                {"reason", "It goes out under your name."},
                {"options", QVariantList{"Post it", "Not now"}},
                {"eventId", "ev_post1"},
                {"createdAt", clock.now().addSecs(-120)},
                {"status", status}};
    }
    // Lets the store's listeners catch up, a poll period of virtual time at a time.
    template <class Pred>
    bool until(Pred pred) {
        for (int i = 0; i < 40 && !pred(); ++i) {
            clock.advance(600);
            test::settle();
        }
        return pred();
    }
    QVariantList responds() {
        QVariantList bodies;
        for (const auto &recorded : server.requestsTo(kRespondPath))
            bodies.append(recorded.jsonMap());
        return bodies;
    }
    QString uid;
    test::FakeHttpServer server;
    test::QmlHarness harness;
};

TEST_F(AgentFlowGateCardViewTest, AServerApprovalWaitsFailsToSendAndShowsOneAnsweredLineWhenAnsweredOnTheBoard) {
    putRecord(record("pending"));
    QVariantMap full = record("pending");
    full.insert("id", "ap_post1");
    const QList<FlowGateEvent> gates = ThreadServerCards::gatesFor({full}, {}, "chat_5", false, {}, {}, clock.now());
    ASSERT_EQ(gates.size(), 1);
    harness.setInitialProperties({{"gateRow", ThreadServerCards::rowOf(gates.first())}});
    harness.loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    property var gateRow: ({})
    width: 520; height: 340
    color: AppTheme.scaffoldBackground
    AgentFlowGateCard { objectName: "gate_view"; x: 16; y: 16; width: 488; gate: parent.gateRow }
}
)");
    ASSERT_TRUE(harness.waitForRendering());
    // Waiting: the question, why, and the record's two answers.
    ASSERT_TRUE(harness.waitUntil([&] { return harness.exists("gate_question"); }));
    EXPECT_EQ(harness.text("gate_question"), "Post the beach video to TikTok?");
    EXPECT_TRUE(harness.text("gate_reason").contains("It goes out under your name."));
    ASSERT_TRUE(harness.exists("gate_Post it"));
    EXPECT_TRUE(harness.isVisible("gate_Post it"));
    EXPECT_TRUE(harness.isVisible("gate_Not now"));
    EXPECT_TRUE(harness.exists("gate_card_ap_post1"));
    test::shootLightAndDark(harness, "gate-card-waiting");

    // The second backend is down: the answer did not arrive and can be given again.
    server.route("POST", kRespondPath).json(503, QVariantMap{{"detail", "Try later"}});
    harness.click("gate_Post it");
    ASSERT_TRUE(harness.waitUntil([&] { return !responds().isEmpty(); }, 10000));
    const QVariantMap body = responds().first().toMap();
    EXPECT_EQ(body.value("event_id"), "ev_post1");
    EXPECT_EQ(body.value("decision"), "approve");
    EXPECT_EQ(body.value("widget_response").toMap().value("value"), "once");
    auto *card =
        qobject_cast<AgentFlowGateCardModel *>(harness.findObject("gate_view")->property("model").value<QObject *>());
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(harness.waitUntil([&] { return card->card()->failed(); }, 10000));
    EXPECT_EQ(card->card()->stateName(), "undelivered");
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_TRUE(harness.isVisible("gate_Post it")) << "answerable again";
    test::shootLightAndDark(harness, "gate-card-failed");

    // Answered on the board: the record says so, and the thread shows one answered line.
    putRecord(record("approved"));
    ASSERT_TRUE(until([&] { return card->card()->form() == "line"; }));
    EXPECT_EQ(card->card()->stateName(), "answered");
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_EQ(harness.findAll("gate_line_text").size(), 1);
    EXPECT_TRUE(harness.text("gate_line_text").contains("Post it")) << harness.text("gate_line_text").toStdString();
    EXPECT_FALSE(harness.exists("gate_Not now") && harness.isVisible("gate_Not now"));
    test::shootLightAndDark(harness, "gate-card-answered");
    EXPECT_EQ(responds().size(), 1) << "nothing more was sent";
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

} // namespace

namespace {

TEST(AgentFlowGateCardSheet, AGateWithAnEventOpensItsApprovalSheetThroughTheInstalledOpener) {
    AgentFlowGateCardModel model;
    FlowGateEvent gate = gateWith("pending", "publish", "ap_s1");
    model.setGate(gate);
    EXPECT_FALSE(model.openSheet()) << "no event id";
    gate.eventId = QString(" ev_s1 ");
    model.setGate(gate);
    QStringList requested;
    QObject::connect(&model, &AgentFlowGateCardModel::sheetRequested, &model,
                     [&requested](const QString &id) { requested << id; });
    EXPECT_FALSE(model.openSheet()) << "no sheet router installed";
    QStringList opened;
    AgentFlowGateCardModel::setSheetOpener([&opened](QString id) {
        opened << id;
        return true;
    });
    EXPECT_TRUE(model.openSheet());
    AgentFlowGateCardModel::setSheetOpener({});
    EXPECT_EQ(requested, (QStringList{"ev_s1", "ev_s1"}));
    EXPECT_EQ(opened, QStringList{"ev_s1"});
}

} // namespace

namespace {

TEST(ApprovalTimeWords, TheCardsShortWordsOfATime) {
    const QDateTime now = QDateTime(QDate(2026, 3, 20), QTime(12, 0), Qt::LocalTime);
    struct Case {
        QDateTime time;
        const char *words;
    };
    const QList<Case> cases{{now.addSecs(-59), "Just now"},
                            {now.addSecs(120), "Just now"},
                            {now.addSecs(-60), "1m ago"},
                            {now.addSecs(-(3 * 3600 + 59 * 60)), "3h ago"},
                            {now.addSecs(-24 * 3600), "1d ago"},
                            {now.addDays(-6), "6d ago"},
                            {now.addDays(-8), "Mar 12"},
                            {QDateTime(QDate(2025, 12, 30), QTime(9, 0), Qt::LocalTime), "Dec 30, 2025"}};
    for (const Case &k : cases)
        EXPECT_EQ(ApprovalTimeText::relativeShortAt(k.time, now), k.words) << k.time.toString().toStdString();
    EXPECT_TRUE(ApprovalTimeText::relativeShortAt(QDateTime(), now).isEmpty());
    EXPECT_TRUE(ApprovalTimeText::relativeShort(QVariant()).isEmpty());
}

} // namespace

namespace {

TEST(ApprovalTimeWords, TheHistorySheetsAgeOfAConversation) {
    const QDateTime now = QDateTime(QDate(2026, 3, 20), QTime(12, 0), Qt::LocalTime);
    struct Case {
        QDateTime time;
        const char *words;
    };
    const QList<Case> cases{
        {now.addSecs(-59), "Just now"},   {now.addSecs(300), "Just now"},
        {now.addSecs(-5 * 60), "5m ago"}, {now.addSecs(-(59 * 60 + 59)), "59m ago"},
        {now.addSecs(-3600), "1h ago"},   {now.addSecs(-23 * 3600), "23h ago"},
        {now.addDays(-1), "1d ago"},      {now.addSecs(-(7 * 86400 - 1)), "6d ago"},
        {now.addDays(-7), "13/3/2026"},   {QDateTime(QDate(2025, 1, 5), QTime(9, 0), Qt::LocalTime), "5/1/2025"}};
    for (const Case &k : cases)
        EXPECT_EQ(ApprovalTimeText::historyAgeAt(k.time, now), k.words) << k.time.toString().toStdString();
    EXPECT_TRUE(ApprovalTimeText::historyAgeAt(QDateTime(), now).isEmpty());
    EXPECT_TRUE(ApprovalTimeText::historyAge(QVariant()).isEmpty());
}

} // namespace
