// The run sheet's model over the activity controller on the embedded store and
// backend: it reads its card afresh, redraws every 30 s so that an approval lapses at
// 24 hours without a data change, closes when its card disappears, archives a finished
// card and restores it from the archive, runs one operation at a time, and "Try again"
// repeats the very call that failed. A rendered cut is fetched with the bearer header
// and opened as a local file; no token goes into an address.
#include "features/loops/view/runsheet/agent_run_sheet.h"
#include "features/loops/view/runsheet/review_takes.h"

#include "core/api_client.h"
#include "features/loops/controller/loops_controller.h"
#include "features/loops/view/card/loop_card_detail.h"
#include "features/loops/view/parts/watch_live.h"
#include "foundation/async.h"
#include "platform/backend/server/embedded_backend.h"
#include "services/editor/editor_launcher.h"
#include "services/local/computers/cloud_computers.h"
#include "services/loops/cut_opener.h"
#include "support/fake_http_server.h"

#include "app/features/loops/controller/quiet_sources.h"
#include "app/services/loops/loops_repository_test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace qm;

namespace qm::test {

class AgentRunSheetTest : public LoopsStoreTest {
protected:
    void SetUp() override {
        LoopsStoreTest::SetUp();
        awaitOptions.idleRealMs = 200;
        WatchLive::setRefreshRoster([this]() -> QCoro::Task<void> {
            ++rosterRefreshes;
            co_return;
        });
    }
    void TearDown() override {
        WatchLive::setRefreshRoster(nullptr);
        EditorLauncher::setBrowserOpener(nullptr);
        sheet.reset();
        controller.reset();
        backend.reset();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        qunsetenv(ServerAddresses::kSecondEnvVar);
        qunsetenv(ServerAddresses::kWebsiteEnvVar);
        CutOpener::setFileOpener(nullptr);
        LoopsStoreTest::TearDown();
    }
    void useEmbeddedBackend() {
        platform::EmbeddedBackendOptions options;
        options.modelFile = backendFiles.filePath(QStringLiteral("model.json"));
        options.contextFile = backendFiles.filePath(QStringLiteral("context.md"));
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<platform::EmbeddedBackend>(options);
        qputenv(ApiClient::kBaseUrlEnvVar, backend->baseUrl().toUtf8());
    }
    LoopsController &open() {
        controller = std::make_unique<LoopsController>(LoopsRepository(), test::quietSources());
        controller->onInit();
        controller->drainHook = [](Loop) {};
        controller->runsHere = [](const QString &) { return false; };
        controller->retainBoard();
        EXPECT_TRUE(waitNow([&] { return !controller->loading(); }));
        return *controller;
    }
    AgentRunSheetModel &sheetFor(const QString &id) {
        sheet = std::make_unique<AgentRunSheetModel>();
        sheet->setController(controller.get());
        sheet->setCardId(id);
        EXPECT_TRUE(waitNow([&] { return sheet->found(); })) << id.toStdString();
        return *sheet;
    }
    QString state() const { return sheet->view().value("state").toString(); }
    QVariantMap actions() const { return sheet->view().value("actions").toMap(); }
    QVariantMap runOf(const QString &id) { return stored(id).value("run").toMap(); }
    QVariantMap card(const QString &text, const QVariantMap &run, const QString &state = "committed") const {
        return {{"text", text}, {"state", state}, {"created_at", nowText()}, {"updated_at", nowText()}, {"run", run}};
    }

    QTemporaryDir backendFiles;
    std::unique_ptr<platform::EmbeddedBackend> backend;
    FakeHttpServer server;
    std::unique_ptr<LoopsController> controller;
    std::unique_ptr<AgentRunSheetModel> sheet;
    int rosterRefreshes = 0;
};

TEST_F(AgentRunSheetTest, AFinishedCardIsArchivedFromItsSheetAndRestoredFromTheArchive) {
    put("lp_done", card("Cut the teaser",
                        {{"status", "done"},
                         {"note", "Three shots, 30 s."},
                         {"stages", QVariantList{"Write", "Shoot", "Cut"}},
                         {"stage", 3},
                         {"finished_at", nowText()}},
                        "done"));
    open();
    AgentRunSheetModel &m = sheetFor("lp_done");
    EXPECT_EQ(rosterRefreshes, 1); // the sheet asks for the roster as it opens
    EXPECT_EQ(state(), "done");
    EXPECT_EQ(m.view().value("status").toMap().value("text"), "Done");
    EXPECT_EQ(m.view().value("details").toMap().value("title"), "3 of 3 steps");
    EXPECT_TRUE(actions().value("archive").toBool());
    EXPECT_FALSE(actions().value("restore").toBool());

    QSignalSpy closes(&m, &AgentRunSheetModel::closeRequested);
    run(m._archive(true));
    EXPECT_TRUE(stored("lp_done").value("filed").toBool());
    EXPECT_EQ(closes.count(), 1);
    EXPECT_FALSE(m.shown());
    EXPECT_EQ(m.feedback(), "");

    // From the archive, the card's sheet offers Restore and nothing else.
    AgentRunSheetModel &again = sheetFor("lp_done");
    ASSERT_TRUE(waitNow([&] { return state() == "archived"; }));
    EXPECT_TRUE(actions().value("restore").toBool());
    EXPECT_FALSE(actions().value("archive").toBool());
    EXPECT_FALSE(actions().value("stop").toBool());
    EXPECT_TRUE(actions().value("resume").toMap().isEmpty());
    QSignalSpy closesAgain(&again, &AgentRunSheetModel::closeRequested);
    run(again._archive(false));
    EXPECT_FALSE(stored("lp_done").value("filed").toBool());
    EXPECT_TRUE(stored("lp_done").contains("restored_at"));
    EXPECT_EQ(closesAgain.count(), 1);
}

TEST_F(AgentRunSheetTest, AnArchiveThatIsRefusedKeepsTheSheetOpenWithoutTryAgain) {
    put("lp_run", card("Render", {{"status", "running"}, {"updated_at", nowText()}, {"started_at", nowText()}}));
    open();
    AgentRunSheetModel &m = sheetFor("lp_run");
    EXPECT_FALSE(actions().value("archive").toBool()); // a running card offers no Archive
    EXPECT_TRUE(actions().value("stop").toBool());
    run(m._archive(true));
    EXPECT_EQ(m.feedback(), AgentRunSheetModel::kArchiveFailed);
    EXPECT_EQ(m.feedbackTone(), "bad");
    EXPECT_FALSE(m.canRetry());
    EXPECT_TRUE(m.shown());
    EXPECT_FALSE(stored("lp_run").value("filed").toBool());
}

TEST_F(AgentRunSheetTest, TheSheetClosesAfterTheFrameWhenItsCardDisappears) {
    put("lp_gone", card("Write the intro", {{"status", "running"}, {"updated_at", nowText()}}));
    open();
    AgentRunSheetModel &m = sheetFor("lp_gone");
    QSignalSpy closes(&m, &AgentRunSheetModel::closeRequested);
    run(store().remove(platform::DocumentStore::doc(cardPath("lp_gone"))));
    ASSERT_TRUE(waitNow([&] { return !m.found(); }));
    EXPECT_EQ(m.view().value("title"), "");
    ASSERT_TRUE(waitNow([&] { return closes.count() == 1; }));
    EXPECT_FALSE(m.shown());
}

TEST_F(AgentRunSheetTest, ASheetWaitsForItsCardWhileTheBoardLoadsButClosesForACardThatIsNotThere) {
    put("lp_late", card("Render", {{"status", "running"}, {"updated_at", nowText()}}));
    // A board that has not loaded yet: the card may only not have arrived.
    LoopsController loading(LoopsRepository(), test::quietSources());
    loading.onInit();
    ASSERT_TRUE(loading.loading());
    AgentRunSheetModel waiting;
    QSignalSpy waitingCloses(&waiting, &AgentRunSheetModel::closeRequested);
    waiting.setController(&loading);
    waiting.setCardId("lp_late");
    clock.runDue();
    EXPECT_TRUE(settleNow());
    EXPECT_EQ(waitingCloses.count(), 0);
    // It arrives with the board.
    loading.retainBoard();
    ASSERT_TRUE(waitNow([&] { return waiting.found(); }));
    EXPECT_EQ(waitingCloses.count(), 0);
    loading.onClose();

    // On a loaded board a card that is not there closes its sheet.
    open();
    AgentRunSheetModel missing;
    QSignalSpy closes(&missing, &AgentRunSheetModel::closeRequested);
    missing.setController(controller.get());
    missing.setCardId("lp_nowhere");
    ASSERT_TRUE(waitNow([&] { return closes.count() == 1; }));
}

TEST_F(AgentRunSheetTest, TheSheetRedrawsEvery30SecondsSoAnApprovalLapsesAt24Hours) {
    put("lp_ok", card("Post the teaser", {{"status", "needs_input"},
                                          {"phase", "waiting_for_user"},
                                          {"needs_kind", "approval"},
                                          {"needs", "Post the teaser to Instagram?"},
                                          {"asked_options", QVariantList{"Post it", "Don't post"}},
                                          {"needs_event_id", "ev_1"},
                                          {"asked_at", nowText()}}));
    open();
    AgentRunSheetModel &m = sheetFor("lp_ok");
    EXPECT_EQ(state(), "approval");
    const QVariantList words = actions().value("approval").toList();
    ASSERT_EQ(words.size(), 2);
    // The decline comes first, as a secondary button.
    EXPECT_TRUE(words[0].toMap().value("decline").toBool());
    EXPECT_FALSE(m.view().value("lapsed").toBool());

    // Nothing changes in the store; only time passes.
    const int before = m.redraws();
    clock.advance(RunSheetRules::kRedrawMs);
    EXPECT_GT(m.redraws(), before);
    clock.advance(86'400'000 - RunSheetRules::kRedrawMs - 30'000);
    EXPECT_EQ(state(), "approval");
    clock.advance(30'000);
    EXPECT_EQ(state(), "lapsed");
    EXPECT_TRUE(m.view().value("lapsed").toBool());
    EXPECT_EQ(m.view().value("lapsedWord"), "This lapsed without an answer.");
    EXPECT_TRUE(actions().value("approval").toList().isEmpty());
}

TEST_F(AgentRunSheetTest, ContinuingAFailedRunSendsTheNewDirectionAndEmptiesTheField) {
    useEmbeddedBackend();
    put("lp_f", card("Cut the teaser", {{"status", "failed"}, {"error", "The render crashed."}, {"prompt", "Cut it"}}));
    open();
    AgentRunSheetModel &m = sheetFor("lp_f");
    EXPECT_EQ(state(), "failed");
    EXPECT_EQ(actions().value("resume").toMap().value("key"), "job_try_again");
    EXPECT_EQ(actions().value("resume").toMap().value("label"), "Try again");
    EXPECT_TRUE(m.view().value("direction").toBool());
    EXPECT_EQ(m.view().value("directionLabel"), "Change direction (optional)");
    EXPECT_EQ(m.view().value("error"), "The render crashed.");

    m.setDirectionText("  Shorter, please  ");
    run(m._continue(false));
    EXPECT_EQ(m.feedback(), "Continuing. It carries on as soon as the desktop app or a Quillmere tab picks it up.");
    EXPECT_EQ(m.feedbackTone(), "ok");
    EXPECT_EQ(m.directionText(), "");
    EXPECT_FALSE(m.busy());
    EXPECT_EQ(runOf("lp_f").value("status"), "queued");
    EXPECT_TRUE(runOf("lp_f").value("prompt").toString().contains("Shorter, please"));
}

TEST_F(AgentRunSheetTest, TryAgainRepeatsTheSameCallThatFailed) {
    qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
    server.route("POST", "/api/v1/loops/lp_f/continue")
        .json(500, QVariantMap{{"error", "The queue is down."}})
        .json(200, QVariantMap{{"continued", true}, {"status", "queued"}});
    put("lp_f", card("Cut the teaser", {{"status", "stopped"}}));
    open();
    AgentRunSheetModel &m = sheetFor("lp_f");
    EXPECT_EQ(actions().value("resume").toMap().value("key"), "job_resume");
    m.setDirectionText("Use the second take");
    run(m._continue(true));
    EXPECT_EQ(m.feedback(), "Could not continue this task. Try again.");
    EXPECT_EQ(m.feedbackTone(), "bad");
    ASSERT_TRUE(m.canRetry());
    EXPECT_EQ(m.directionText(), "Use the second take"); // a refused continue keeps it

    // Try again repeats the call that failed, with its note, whatever is typed since.
    m.setDirectionText("Something else");
    run(m._retry());
    const QList<RecordedRequest> sent = server.requestsTo("/api/v1/loops/lp_f/continue");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(json::decodeMap(sent[0].body).value_or(QVariantMap()),
              json::decodeMap(sent[1].body).value_or(QVariantMap()));
    EXPECT_EQ(json::decodeMap(sent[1].body).value_or(QVariantMap()).value("note"), "Use the second take");
    EXPECT_EQ(m.feedbackTone(), "ok");
    EXPECT_FALSE(m.canRetry());
    EXPECT_EQ(m.directionText(), "");
}

TEST_F(AgentRunSheetTest, OneOperationRunsAtATime) {
    qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
    server.route("POST", "/api/v1/loops/lp_f/continue").silent();
    put("lp_f", card("Cut the teaser", {{"status", "failed"}}));
    open();
    AgentRunSheetModel &m = sheetFor("lp_f");
    spawn(m._continue(false));
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(m.busy());
    // Everything else does nothing meanwhile.
    run(m._archive(true));
    run(m._stop());
    run(m._continue(false));
    EXPECT_FALSE(stored("lp_f").value("filed").toBool());
    EXPECT_EQ(server.requests().size(), 1);
    // The silent backend times out; the sheet says so and offers the same call again.
    ASSERT_TRUE(waitUntil(
        [&] {
            clock.advance(1000);
            return !m.busy();
        },
        20000));
    EXPECT_EQ(m.feedbackTone(), "bad");
    EXPECT_TRUE(m.canRetry());
}

TEST_F(AgentRunSheetTest, AnsweringTheRunsQuestionSendsTheTypedWordsOverTheChosenOption) {
    useEmbeddedBackend();
    put("lp_q", card("Write the intro", {{"status", "needs_input"},
                                         {"phase", "waiting_for_user"},
                                         {"needs", "Which tone?"},
                                         {"question_id", "q1"},
                                         {"asked_options", QVariantList{"Warm", "Dry", "Playful"}},
                                         {"asked_at", nowText()},
                                         {"prompt", "Write the intro"}}));
    open();
    AgentRunSheetModel &m = sheetFor("lp_q");
    EXPECT_EQ(state(), "question");
    QVariantMap box = m.view().value("answerBox").toMap();
    EXPECT_EQ(box.value("question"), "Which tone?");
    EXPECT_FALSE(box.value("compact").toBool());
    EXPECT_EQ(box.value("rows").toList().size(), 3);
    EXPECT_FALSE(box.value("sendEnabled").toBool());
    EXPECT_EQ(box.value("sendLabel"), "Send answer");
    EXPECT_EQ(m.view().value("openRequests"), 1);
    EXPECT_EQ(m.view().value("waitingLine"), ""); // the answer box stands for it

    m.choose("Dry");
    box = m.view().value("answerBox").toMap();
    EXPECT_TRUE(box.value("rows").toList()[1].toMap().value("selected").toBool());
    EXPECT_TRUE(box.value("sendEnabled").toBool());
    m.setAnswerText("Warm but brief");
    box = m.view().value("answerBox").toMap();
    EXPECT_FALSE(box.value("rows").toList()[1].toMap().value("selected").toBool()); // typing wins

    run(m._send("Warm but brief"));
    EXPECT_EQ(m.feedback(), "Sent. It carries on as soon as the desktop app or a Quillmere tab picks it up.");
    EXPECT_EQ(m.feedbackTone(), "ok");
    EXPECT_EQ(m.answerText(), "");
    EXPECT_EQ(runOf("lp_q").value("status"), "queued");
    EXPECT_TRUE(runOf("lp_q").value("prompt").toString().contains("Warm but brief"));

    // The run no longer waits: the same answer is refused and shown.
    run(m._send("Again"));
    EXPECT_FALSE(m.feedback().isEmpty());
    EXPECT_NE(m.feedbackTone(), "ok");
}

TEST_F(AgentRunSheetTest, AGateIsAnsweredOnItsEventAndTryAgainSendsTheSameAnswer) {
    qputenv(ServerAddresses::kSecondEnvVar, server.baseUrl().toUtf8());
    server.route("POST", "/api/v1/notifications/action-required/respond")
        .json(500, QVariantMap{{"detail", "The approvals service is down."}})
        .json(200, QVariantMap{{"success", true}});
    const QVariantList pending{QVariantMap{{"question_id", "q2"},
                                           {"needs_event_id", "ev_2"},
                                           {"needs", "Delete the old renders?"},
                                           {"asked_options", QVariantList{"Allow", "Deny"}},
                                           {"asked_at", nowText()}}};
    put("lp_g", card("Tidy the project", {{"status", "needs_input"},
                                          {"phase", "waiting_for_user"},
                                          {"driver", "mcp"},
                                          {"needs_kind", "approval"},
                                          {"question_id", "q1"},
                                          {"pending_questions", pending}}));
    open();
    AgentRunSheetModel &m = sheetFor("lp_g");
    EXPECT_EQ(state(), "gates");
    const QVariantList gates = m.view().value("gates").toList();
    ASSERT_EQ(gates.size(), 1);
    const QVariantMap gate = gates[0].toMap();
    EXPECT_EQ(gate.value("key"), "job_gate_q2");
    EXPECT_EQ(gate.value("when"), "Asked just now");
    const QVariantList buttons = gate.value("buttons").toList();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0].toMap().value("key"), "job_gate_q2_no"); // the decline first

    run(m._answerGate(pending[0].toMap(), 1));
    EXPECT_EQ(m.feedback(), "The approvals service is down.");
    ASSERT_TRUE(m.canRetry());
    run(m._retry());
    EXPECT_EQ(m.feedback(), AgentRunSheetModel::kDeclined);
    EXPECT_EQ(m.feedbackTone(), "ok");
    const QList<RecordedRequest> sent = server.requestsTo("/api/v1/notifications/action-required/respond");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(json::decodeMap(sent[0].body).value_or(QVariantMap()),
              json::decodeMap(sent[1].body).value_or(QVariantMap()));
    const QVariantMap body = json::decodeMap(sent[1].body).value_or(QVariantMap());
    EXPECT_EQ(body.value("event_id"), "ev_2");
    EXPECT_EQ(body.value("widget_response").toMap().value("value"), "no");

    // A gate without an event cannot be answered from here.
    QVariantMap noEvent = pending[0].toMap();
    noEvent.remove("needs_event_id");
    run(m._answerGate(noEvent, 0));
    EXPECT_EQ(m.feedback(), AgentRunSheetModel::kGateNoValue);
    EXPECT_FALSE(m.canRetry());
}

TEST_F(AgentRunSheetTest, ACutIsFetchedWithTheBearerHeaderAndOpenedAsALocalFile) {
    qputenv(ServerAddresses::kWebsiteEnvVar, server.baseUrl().toUtf8());
    server.route("GET", "/api/studio/local-asset")
        .respond(200, "FAKE-MP4-BYTES", {{"Content-Type", "video/mp4"}})
        .respond(404, "{}");
    QStringList opened;
    CutOpener::setFileOpener([&opened](const QString &path) {
        opened << path;
        return true;
    });
    const QString cut = "/api/studio/local-asset?id=cut_1&v=2";
    put("lp_c", card("Cut the teaser", {{"status", "done"}, {"note", "Render file: " + cut}}, "done"));
    open();
    AgentRunSheetModel &m = sheetFor("lp_c");
    EXPECT_EQ(m.view().value("status").toMap().value("cut"), cut);
    EXPECT_EQ(m.view().value("noteCut"), ""); // the status box offers it

    run(m._openCut(cut));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].startsWith(CutOpener::folder()));
    EXPECT_TRUE(opened[0].endsWith(".mp4"));
    QFile file(opened[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "FAKE-MP4-BYTES");
    EXPECT_EQ(QFileInfo(opened[0]).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    const QList<RecordedRequest> sent = server.requestsTo("/api/studio/local-asset");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].header("authorization").startsWith("Bearer "));
    // The token is in the header only: the address is the cut's own.
    EXPECT_EQ(sent[0].target, cut);
    EXPECT_FALSE(opened[0].contains(QString::fromUtf8(sent[0].header("authorization").mid(7))));
    EXPECT_EQ(m.feedback(), "");

    // The website refuses: the sheet says so.
    run(m._openCut(cut));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(m.feedback(), AgentRunSheetModel::kNoVideo);
}

TEST_F(AgentRunSheetTest, StopAndTheRunsOwnApprovalReportAndRepeatOnTheFeedbackLine) {
    qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
    qputenv(ServerAddresses::kSecondEnvVar, server.baseUrl().toUtf8());
    server.route("POST", "/api/agent/tools/sessions/execute")
        .json(200, QVariantMap{{"success", false}, {"error", "Nothing to stop yet."}})
        .json(200, QVariantMap{{"success", true}});
    server.route("POST", "/api/v1/notifications/action-required/respond")
        .json(200, QVariantMap{{"success", false}, {"message", "That approval is busy."}})
        .json(200, QVariantMap{{"success", true}});
    put("lp_ok", card("Post the teaser", {{"status", "needs_input"},
                                          {"phase", "waiting_for_user"},
                                          {"needs_kind", "approval"},
                                          {"needs", "Post the teaser?"},
                                          {"asked_options", QVariantList{"Post it", "Don't post"}},
                                          {"needs_event_id", "ev_1"},
                                          {"asked_at", nowText()}}));
    open();
    AgentRunSheetModel &m = sheetFor("lp_ok");
    EXPECT_EQ(m.view().value("approvalQuestion"), "Post the teaser?");

    run(m._stop());
    EXPECT_EQ(m.feedback(), "Nothing to stop yet.");
    EXPECT_EQ(m.feedbackTone(), "bad");
    ASSERT_TRUE(m.canRetry());
    run(m._retry());
    EXPECT_EQ(m.feedback(), "Stopping. Anything already in progress will finish.");
    EXPECT_EQ(m.feedbackTone(), "ok");
    const QList<RecordedRequest> stops = server.requestsTo("/api/agent/tools/sessions/execute");
    ASSERT_EQ(stops.size(), 2);
    EXPECT_EQ(stops[0].body, stops[1].body);

    run(m._answerApproval(0));
    EXPECT_EQ(m.feedbackTone(), "bad");
    EXPECT_FALSE(m.feedback().isEmpty());
    ASSERT_TRUE(m.canRetry());
    run(m._retry());
    EXPECT_EQ(m.feedback(), ""); // a success leaves the line empty
    const QList<RecordedRequest> answers = server.requestsTo("/api/v1/notifications/action-required/respond");
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[0].body, answers[1].body);
    EXPECT_EQ(json::decodeMap(answers[1].body).value_or(QVariantMap()).value("event_id"), "ev_1");
}

TEST_F(AgentRunSheetTest, TheChatOpensAfterTheSheetClosesAndAFailedEditorIsReported) {
    put("lp_p", card("Make the video", {{"status", "running"}, {"updated_at", nowText()}, {"conversation_id", "c_1"}}));
    put("lp_s", card("Pictures", {{"status", "running"},
                                  {"updated_at", nowText()},
                                  {"parent_run_id", "lp_p"},
                                  {"editor_url", "https://example.com/editor"}}));
    open();
    // The step's sheet: its editor, and its parent task stacked over it.
    AgentRunSheetModel &step = sheetFor("lp_s");
    EXPECT_TRUE(actions().value("parent").toBool());
    EXPECT_EQ(actions().value("editorCardId"), "lp_s");
    EditorLauncher::setBrowserOpener([](const QUrl &) { return false; });
    run(step._openEditor("lp_s"));
    EXPECT_EQ(step.feedback(), AgentRunSheetModel::kNoBrowser);
    EXPECT_TRUE(step.shown()); // the editor leaves the sheet open

    QStringList requested;
    QObject host;
    const int hostId = AgentRunSheets::instance().attachHost();
    QObject::connect(&AgentRunSheets::instance(), &AgentRunSheets::openRequested, &host,
                     [&requested](QObject *, const QString &id, int serial, int) {
                         requested << id;
                         AgentRunSheets::instance().closed(serial);
                     });
    step.openParent();
    EXPECT_EQ(requested, QStringList({"lp_p"}));
    EXPECT_TRUE(step.shown()); // the parent's sheet stacks over this one
    AgentRunSheets::instance().detachHost(hostId);

    AgentRunSheetModel &parent = sheetFor("lp_p");
    EXPECT_TRUE(actions().value("openChat").toBool());
    auto saved = LoopCardDetail::openChat();
    bool shownWhenOpened = true;
    QString openedChat;
    AgentRunSheetModel *watched = &parent;
    LoopCardDetail::openChat() = [&](QString conversation, QString) -> QCoro::Task<void> {
        shownWhenOpened = watched->shown();
        openedChat = conversation;
        co_return;
    };
    run(parent._openChat("c_1", "Make the video"));
    LoopCardDetail::openChat() = saved;
    EXPECT_EQ(openedChat, "c_1");
    EXPECT_FALSE(shownWhenOpened);
}

TEST_F(AgentRunSheetTest, AQuestionThatAsksToCarryOnHereContinuesTheRunFromItsFirstButton) {
    useEmbeddedBackend();
    put("lp_i", card("Back up the photos", {{"status", "needs_input"},
                                            {"phase", "waiting_for_user"},
                                            {"needs_reason", "interrupted"},
                                            {"needs", "Its computer went offline. Carry on here?"},
                                            {"asked_options", QVariantList{"Carry on", "Stop"}},
                                            {"prompt", "Back up the photos"}}));
    LoopsController &c = open();
    AgentRunSheetModel &m = sheetFor("lp_i");
    const QVariantMap box = m.view().value("answerBox").toMap();
    ASSERT_TRUE(box.value("shown").toBool());
    EXPECT_TRUE(box.value("compact").toBool());
    EXPECT_FALSE(box.value("sendRow").toBool()); // no send row until something is typed
    const QVariantList buttons = box.value("buttons").toList();
    ASSERT_EQ(buttons.size(), 2);
    // The second option on the left, the first on the right, labelled with the continue word.
    EXPECT_EQ(buttons[0].toMap().value("key"), "job_choice_1");
    EXPECT_EQ(buttons[0].toMap().value("label"), "Stop");
    EXPECT_EQ(buttons[1].toMap().value("key"), "job_choice_0");
    EXPECT_EQ(buttons[1].toMap().value("label"), c.continueWord(*m.card()));

    m.setAnswerText("Only the new ones");
    EXPECT_TRUE(m.view().value("answerBox").toMap().value("sendRow").toBool());
    EXPECT_EQ(m.view().value("answerBox").toMap().value("sendLabel"), "Send");
    EXPECT_EQ(m.view().value("answerBox").toMap().value("sendHeight"), 36);
    m.setAnswerText("");

    // The first button continues the run rather than sending "Carry on".
    m.pressChoice(0);
    ASSERT_TRUE(waitNow([&] { return !m.busy() && !m.feedback().isEmpty(); }));
    EXPECT_EQ(m.feedbackTone(), "ok");
    EXPECT_EQ(runOf("lp_i").value("status"), "queued");
    EXPECT_FALSE(runOf("lp_i").value("prompt").toString().contains("Carry on"));
}

TEST_F(AgentRunSheetTest, AnyAvailableDesktopReportsARefusalWithoutTryAgain) {
    useEmbeddedBackend();
    put("lp_w", card("Render", {{"status", "queued"}, {"executor_device", "qmd_other"}, {"queued_at", nowText()}}));
    open();
    AgentRunSheetModel &m = sheetFor("lp_w");
    EXPECT_TRUE(actions().value("anyDesktop").toBool());
    EXPECT_TRUE(m.view().value("queueNotice").toString().startsWith("Waiting for its desktop to pick this up."));
    run(m._useAnyDesktop());
    EXPECT_EQ(m.feedbackTone(), "bad");
    EXPECT_FALSE(m.feedback().isEmpty());
    EXPECT_FALSE(m.canRetry());
}

TEST_F(AgentRunSheetTest, AReviewBriefShowsWithItsLabelButNoPictureFromElsewhere) {
    put("lp_rv",
        card("Write the screenplay",
             {{"status", "needs_input"},
              {"phase", "waiting_for_user"},
              {"needs", "Approve the screenplay?"},
              {"asked_options", QVariantList{"Approve", "Ask for changes", "Rewrite", "Stop"}},
              {"review_payload",
               QVariantMap{
                   {"brief", "Scene 1: a quiet harbour at dawn."},
                   {"flow", "screenplay"},
                   {"media", QVariantList{QVariantMap{{"kind", "image"},
                                                      {"url", "https://firebasestorage.googleapis.com/v0/b/x/o/a.png"},
                                                      {"label", "Harbour"}}}}}}}));
    open();
    AgentRunSheetModel &m = sheetFor("lp_rv");
    const QVariantMap review = m.view().value("review").toMap();
    EXPECT_TRUE(review.value("shown").toBool());
    EXPECT_EQ(review.value("label"), "Screenplay for review");
    EXPECT_EQ(review.value("brief"), "Scene 1: a quiet harbour at dawn.");
    // The review's pictures are shown wherever they are kept, as long as the address
    // is https.
    const QVariantList shown = ReviewTakes::elementsOf(review.value("media").toList());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).toMap().value("label"), "Harbour");
    // Four options are rows, not buttons.
    const QVariantMap box = m.view().value("answerBox").toMap();
    EXPECT_FALSE(box.value("compact").toBool());
    EXPECT_EQ(box.value("rows").toList().size(), 4);
}

TEST_F(AgentRunSheetTest, TheDeviceRowFollowsTheRosterAndOffersTheLiveViewOfAnotherComputer) {
    qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
    server.route("POST", "/api/agent/tools/list_devices/execute")
        .json(200, QVariantMap{{"devices",
                                QVariantList{QVariantMap{{"name", "Studio Mac"},
                                                         {"id", "qmd_studio"},
                                                         {"can", QVariantList{QVariantMap{{"kind", "desktop.screen"},
                                                                                          {"name", "Main"},
                                                                                          {"state", "running"}}}}}}}});
    CloudComputers::instance().resetForTests();
    QList<CloudComputer> watched;
    WatchLive::setOpener([&watched](QObject *, CloudComputer computer) -> QCoro::Task<void> {
        watched << computer;
        co_return;
    });
    put("lp_r", card("Render", {{"status", "running"},
                                {"updated_at", nowText()},
                                {"started_at", nowText()},
                                {"executor_device", "qmd_studio"}}));
    open();
    AgentRunSheetModel &m = sheetFor("lp_r");
    QVariantMap device = m.view().value("device").toMap();
    EXPECT_TRUE(device.value("shown").toBool());
    EXPECT_EQ(device.value("name"), "Your computer (Quillmere app)");
    EXPECT_TRUE(device.value("refresh").toBool());

    // "Refresh" reads the roster at once; the row follows it by itself.
    m.refreshRoster();
    ASSERT_TRUE(waitNow([&] { return m.view().value("device").toMap().value("watch").toBool(); }));
    device = m.view().value("device").toMap();
    EXPECT_EQ(device.value("name"), "Studio Mac (Quillmere app)");
    EXPECT_FALSE(device.value("refresh").toBool());
    EXPECT_EQ(device.value("notice"),
              "Online · live view available. In the viewer you can take control, and Stop is below.");
    m.watchLive();
    ASSERT_TRUE(waitNow([&] { return watched.size() == 1; }));
    EXPECT_EQ(watched[0].id, "qmd_studio");
    EXPECT_TRUE(m.shown()); // the viewer leaves the sheet open beneath
    WatchLive::setOpener(nullptr);
    CloudComputers::instance().resetForTests();
}

TEST(CutOpenerTest, OnlyPathsOfTheCutRouteAreFetched) {
    const QList<std::pair<QString, bool>> paths{
        {"/api/studio/local-asset?id=1", true},
        {"/api/studio/local-asset?", false},
        {"https://example.com/api/studio/local-asset?id=1", false},
        {"//example.com/api/studio/local-asset?id=1", false},
        {"/api/studio/local-asset?id=../../etc", false},
        {"/api/studio/local-asset?id=1#t=abc", false},
        {"/api/studio/other?id=1", false},
        {"/api/studio/local-asset?id=1 2", false},
    };
    for (const auto &[path, ok] : paths)
        EXPECT_EQ(CutOpener::isCutPath(path), ok) << path.toStdString();
    EXPECT_TRUE(CutOpener::fileNameFor("/a", "video/webm; codecs=vp9").endsWith(".webm"));
    EXPECT_TRUE(CutOpener::fileNameFor("/a", "").endsWith(".mp4"));
    EXPECT_NE(CutOpener::fileNameFor("/a", ""), CutOpener::fileNameFor("/b", ""));
}

TEST_F(AgentRunSheetTest, OpeningACardWithARunOpensItsSheetThroughTheShownHost) {
    put("lp_r", card("Render", {{"status", "running"}, {"updated_at", nowText()}}));
    LoopsController &c = open();
    ASSERT_TRUE(waitNow([&] { return c.cardById("lp_r").has_value(); }));
    const Loop running = *c.cardById("lp_r");

    // No page shows a host: the card says the sheet cannot open.
    EXPECT_EQ(run(LoopCardDetail::open(&c, running)),
              (CardOpenResult{CardOpening::unavailable, LoopCardDetail::kRunSheetUnavailable}));

    // A host stacks a sheet per request; the opening completes when the sheet closes.
    QList<std::pair<QString, int>> requested;
    QObject host;
    const int hostId = AgentRunSheets::instance().attachHost();
    QObject::connect(&AgentRunSheets::instance(), &AgentRunSheets::openRequested, &host,
                     [&requested](QObject *, const QString &cardId, int serial, int) {
                         requested << std::make_pair(cardId, serial);
                     });
    EXPECT_EQ(run(LoopCardDetail::open(&c, running)).kind, CardOpening::opened);
    ASSERT_EQ(requested.size(), 1);
    EXPECT_EQ(requested[0].first, "lp_r");
    AgentRunSheets::instance().closed(requested[0].second);

    auto done = std::make_shared<std::optional<bool>>();
    spawn([](LoopsController *controller, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
        auto opening = AgentRunSheet::open(controller, QStringLiteral("lp_r"));
        *out = co_await std::move(opening);
    }(&c, done));
    ASSERT_EQ(requested.size(), 2);
    EXPECT_FALSE(done->has_value());
    AgentRunSheets::instance().closed(requested[1].second);
    ASSERT_TRUE(waitNow([&] { return done->has_value(); }));
    EXPECT_TRUE(**done);
    EXPECT_EQ(AgentRunSheets::instance().openCount(), 0);
    AgentRunSheets::instance().detachHost(hostId);
}

} // namespace qm::test
