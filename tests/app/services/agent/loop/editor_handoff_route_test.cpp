// Handing a job to an editor's own agent: the refusals, the coordinator card, the
// studio editor for video projects, open windows, the editor opened through this
// computer's device tools, named boards, and a bridge that timed out, against a fake
// website on loopback and the embedded document store.

#include "services/agent/loop/editor_handoff.h"

#include "app/services/agent/loop/website_tools_fake.h"
#include "platform/documents/document_store.h"
#include "services/agent/loop/activity_coordinators.h"
#include "services/agent/loop/this_install.h"
#include "services/device/approvals/device_policy.h"
#include "services/device/device_tools.h"
#include "support/store_test.h"

using namespace qm;

namespace {

class EditorHandoffRouteTest : public test::StoreTest {
protected:
    void SetUp() override {
        // No agent browser on this computer: an editor opens nowhere here.
        qputenv("QUILLMERE_AGENT_CHROME", "/nonexistent/agent-browser");
        awaitOptions.idleRealMs = 200;
        ActivityCoordinators::clear();
        DevicePolicy::resetForTests();
        ThisInstall::resetHooks();
        ThisInstall::hooks().editorHostDevice = []() -> QCoro::Task<QString> { co_return QStringLiteral("dev_here"); };
        uid = signIn("editor@example.com");
        website.answer("activity_run", QVariantMap{{"success", true}, {"activity_id", "act_1"}});
        website.answer("editors", QVariantMap{{"success", true}, {"open", QVariantList{}}});
        website.answer("ask_editor", QVariantMap{{"success", true}, {"started", true}});
    }
    void TearDown() override {
        ActivityCoordinators::clear();
        qunsetenv("QUILLMERE_AGENT_CHROME");
        ThisInstall::resetHooks();
        DevicePolicy::resetForTests();
        StoreTest::TearDown();
    }
    QVariantMap ask(const QVariantMap &args, const QString &request = {}) {
        LocalToolCall call;
        call.name = "ask_editor";
        call.arguments = args;
        call.conversationId = "chat_1";
        call.request = request;
        call.onProgress = [this](const QString &line) { progress << line; };
        return run(EditorHandoffRoute::askEditor(&tools, ctx, call));
    }
    QVariantMap sentToBridge() const { return website.calls("ask_editor").last().value("arguments").toMap(); }

    QString uid;
    DeviceTools tools;
    RunContext ctx;
    QStringList progress;
    test::FakeWebsiteTools website;
};

} // namespace

TEST_F(EditorHandoffRouteTest, RefusalsAreAnsweredBeforeAnythingIsSent) {
    ctx.notifyOnly = true;
    const QVariantMap refused = ask({{"editor", "board"}, {"message", "add a column"}});
    EXPECT_TRUE(isNotifyTurnRefusal(refused));
    ctx.notifyOnly = false;
    const QVariantMap picture = ask({{"editor", "image"}, {"message", "make a sunset picture"}});
    EXPECT_TRUE(picture.value("error").toString().startsWith("Not an editor job: one picture"));
    const QVariantMap song = ask({{"editor", "music"}, {"message", "a happy song"}});
    EXPECT_TRUE(song.value("error").toString().startsWith("Not an editor job: one song"));
    EXPECT_TRUE(website.server.requests().isEmpty());
}

TEST_F(EditorHandoffRouteTest, AJobGetsOneCoordinatorPerConversationAndItsOpenWindow) {
    // No window is open and none can be opened here (no agent browser), and there is
    // no document to wait for: the hand-off fails with the open's failure.
    const QVariantMap first =
        ask({{"editor", "image"}, {"message", "make a carousel of five slides"}, {"aspect", "9 : 16"}});
    EXPECT_EQ(first.value("success"), false);
    EXPECT_EQ(first.value("failure").toMap().value("code"), "editor_unavailable");
    EXPECT_TRUE(progress.contains("Opening the image editor\u2026"));
    EXPECT_TRUE(website.calls("ask_editor").isEmpty());
    const QVariantMap start = website.calls("activity_run").first().value("arguments").toMap();
    EXPECT_EQ(start,
              (QVariantMap{{"action", "start"}, {"title", "make a carousel of five slides"}, {"phase", "planning"}}));
    EXPECT_EQ(ActivityCoordinators::find("chat_1"), "act_1");

    website.answer("editors",
                   QVariantMap{{"success", true},
                               {"open", QVariantList{QVariantMap{
                                            {"editor", "image"}, {"has_document", true}, {"doc_id", "img_1"}}}}});
    const QVariantMap second =
        ask({{"editor", "image"}, {"message", "make a carousel of ten slides"}, {"aspect", "9 : 16"}});
    EXPECT_EQ(second.value("started"), true);
    EXPECT_EQ(website.calls("activity_run").size(), 1); // the coordinator is reused
    const QVariantMap sent = sentToBridge();
    EXPECT_EQ(sent.value("doc_id"), "img_1");
    EXPECT_EQ(sent.value("parent_activity_id"), "act_1");
    EXPECT_EQ(sent.value("executor_device"), "dev_here");
    EXPECT_EQ(sent.value("wait"), false);
    EXPECT_FALSE(sent.contains("aspect"));
    EXPECT_EQ(website.calls("ask_editor").last().value("agentModel"), "quillmere/auto");
}

TEST_F(EditorHandoffRouteTest, AnExistingDocumentThatCannotOpenWaitsForThePerson) {
    const QVariantMap out = ask({{"editor", "board"}, {"doc_id", "b_9"}, {"message", "add a row"}});
    EXPECT_EQ(out.value("started"), true);
    EXPECT_EQ(sentToBridge().value("__window_blocked"), true);
    EXPECT_EQ(sentToBridge().value("doc_id"), "b_9");

    // In a card run nobody can open it, so the failure goes back to the model.
    ctx.activityId = "card_1";
    const QVariantMap inCard = ask({{"editor", "board"}, {"doc_id", "b_9"}, {"message", "add a row"}});
    EXPECT_EQ(inCard.value("success"), false);
    EXPECT_EQ(inCard.value("failure").toMap().value("code"), "editor_unavailable");
}

TEST_F(EditorHandoffRouteTest, AVideoProjectGoesToTheStudioEditor) {
    run(platform::Platform::instance().documents().set(
        platform::DocumentStore::doc("users/" + uid + "/scene_lists/vp_1"), QVariantMap{{"title", "Trip"}}));
    website.answer("editors",
                   QVariantMap{{"success", true},
                               {"open", QVariantList{QVariantMap{
                                            {"editor", "studio"}, {"has_document", true}, {"doc_id", "vp_1"}}}}});
    const QVariantMap out = ask({{"editor", "image"}, {"doc_id", "vp_1"}, {"message", "change the cover"}});
    EXPECT_EQ(out.value("routed_to"), "studio");
    EXPECT_TRUE(out.value("routing_note").toString().startsWith("vp_1 is a video project"));
    EXPECT_EQ(sentToBridge().value("editor"), "studio");
    EXPECT_FALSE(progress.contains("Opening the studio editor\u2026")); // its window was open
}

TEST_F(EditorHandoffRouteTest, SeveralOpenBoardsAskTheModelToChoose) {
    const QVariantList open{QVariantMap{{"editor", "board"}, {"has_document", true}, {"doc_id", "b1"}},
                            QVariantMap{{"editor", "board"}, {"has_document", true}, {"doc_id", "b2"}},
                            QVariantMap{{"editor", "board"}, {"has_document", false}, {"doc_id", "b3"}}};
    website.answer("editors", QVariantMap{{"success", true}, {"open", open}});
    const QVariantMap out = ask({{"editor", "board"}, {"message", "add a column"}});
    EXPECT_EQ(out.value("error"), "Several documents are open. Select the intended doc_id from editors.");
    EXPECT_EQ(out.value("editors").toList().size(), 2);
    EXPECT_TRUE(website.calls("ask_editor").isEmpty());
}

TEST_F(EditorHandoffRouteTest, ANamedBoardTakesTheJob) {
    website.answer("recall_recent_work",
                   QVariantMap{{"success", true},
                               {"items", QVariantList{QVariantMap{
                                             {"kind", "board"}, {"id", "trip"}, {"title", "Summer Trip Ideas"}}}}});
    website.answer("editors",
                   QVariantMap{{"success", true},
                               {"open", QVariantList{QVariantMap{
                                            {"editor", "board"}, {"has_document", true}, {"doc_id", "trip"}}}}});
    const QVariantMap out =
        ask({{"editor", "board"}, {"message", "add the hotels"}}, "put the hotels on my Summer Trip Ideas board");
    EXPECT_EQ(out.value("named_board"), "You named \"Summer Trip Ideas\", so this went to that board (doc_id trip) "
                                        "instead of the open one or a new one.");
    EXPECT_EQ(sentToBridge().value("doc_id"), "trip");
}

TEST_F(EditorHandoffRouteTest, ATimedOutHandoffIsAdoptedWhenItsJobRuns) {
    website.server.route("POST", test::websiteToolPath("ask_editor"))
        .json(200, QVariantMap{{"success", false}, {"timed_out", true}, {"error", "slow"}});
    website.server.route("POST", test::websiteToolPath("check_editor"))
        .json(200, QVariantMap{{"success", true}, {"running", QVariantList{}}})
        .json(200, QVariantMap{
                       {"success", true},
                       {"running", QVariantList{QVariantMap{
                                       {"editor", "board"}, {"parent_activity_id", "act_1"}, {"job_id", "job_7"}}}}});
    const qint64 before = clock.elapsedMs();
    const QVariantMap out = ask({{"editor", "board"}, {"doc_id", "b_1"}, {"message", "tidy it"}});
    EXPECT_EQ(out.value("reused"), true);
    EXPECT_EQ(out.value("job_id"), "job_7");
    EXPECT_GE(clock.elapsedMs() - before, EditorHandoffRoute::kSecondLookMs);

    website.server.route("POST", test::websiteToolPath("check_editor"))
        .json(200, QVariantMap{{"success", true}, {"running", QVariantList{}}});
    const QVariantMap unknown = ask({{"editor", "board"}, {"doc_id", "b_1"}, {"message", "tidy it"}});
    EXPECT_EQ(unknown.value("handoff_unknown"), true);
    EXPECT_EQ(unknown.value("failure").toMap().value("code"), "editor_unavailable");
}

TEST(EditorHandoffWords, PresetsRepliesAndNames) {
    EXPECT_EQ(EditorHandoffRoute::imagePresetForHandoff("9 : 16", "anything"), "story");
    EXPECT_EQ(EditorHandoffRoute::imagePresetForHandoff("", "a slide deck"), "presentation");
    EXPECT_EQ(EditorHandoffRoute::imagePresetForHandoff("", "a carousel"), "carousel");
    EXPECT_EQ(EditorHandoffRoute::imagePresetForHandoff("1:1", "a sign for the shop"), "poster");
    EXPECT_TRUE(EditorHandoffRoute::shouldRetryEditorOpen("It did not become ready within 60 seconds"));
    EXPECT_FALSE(EditorHandoffRoute::shouldRetryEditorOpen("gone"));
    EXPECT_EQ(EditorHandoffRoute::editorWindowWaitReply("image"),
              "The image editor window didn't open. Open the image editor and I'll start there.");
    EXPECT_EQ(EditorHandoffRoute::nameFromMessage("create a new board named \"Trip Plans\" with three columns"),
              "Trip Plans");
    EXPECT_EQ(EditorHandoffRoute::nameFromMessage("start a new project named Garden."), "Garden");
    EXPECT_TRUE(EditorHandoffRoute::asksForNewDocument("Please create a new board for me"));
    EXPECT_EQ(EditorHandoffRoute::creationKey("board", "", "hi").size(), 64);
}
