// The activity controller's calls to the backend: answering and continuing a card's
// agent work on this computer's embedded backend (the card goes to the runner at once
// after a success), and stopping a live chat run against a scripted backend on
// 127.0.0.1 with every answer it may give, the press's life on the virtual clock.

#include "core/api_client.h"
#include "features/loops/controller/loops_controller.h"
#include "foundation/async.h"
#include "platform/backend/server/embedded_backend.h"
#include "services/agent/runs/live_run_stop.h"
#include "support/fake_http_server.h"

#include "app/features/loops/controller/quiet_sources.h"
#include "app/services/loops/loops_repository_test_support.h"

#include <QTemporaryDir>

using namespace qm;

namespace qm::test {

namespace {

template <class T>
std::shared_ptr<std::optional<T>> startWork(QCoro::Task<T> task) {
    auto out = std::make_shared<std::optional<T>>();
    auto keep = [](QCoro::Task<T> running, std::shared_ptr<std::optional<T>> into) -> QCoro::Task<void> {
        T value = co_await std::move(running);
        *into = std::move(value);
    };
    spawn(keep(std::move(task), out));
    return out;
}

AgentRunInfo liveRun(const QString &runId, const QString &chat) {
    AgentRunInfo run;
    run.runId = runId;
    run.conversationId = chat;
    run.surface = "desktop";
    return run;
}

} // namespace

class LoopsControllerWorkTest : public LoopsStoreTest {
protected:
    void SetUp() override {
        LoopsStoreTest::SetUp();
        awaitOptions.idleRealMs = 200;
    }
    void TearDown() override {
        controller.reset();
        backend.reset();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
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
    void useScriptedBackend() { qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8()); }

    LoopsController &open() {
        controller = std::make_unique<LoopsController>(LoopsRepository(), test::quietSources(&runs));
        controller->onInit();
        controller->drainHook = [this](Loop card) { drained << card; };
        controller->runsHere = [](const QString &) { return false; };
        controller->retainBoard();
        EXPECT_TRUE(waitNow([&] { return !controller->loading(); }));
        return *controller;
    }
    Loop cardOf(const QString &id) {
        EXPECT_TRUE(waitNow([&] {
            return std::any_of(controller->loops().cbegin(), controller->loops().cend(),
                               [&](const Loop &card) { return card.id == id; });
        }));
        for (const Loop &card : controller->loops())
            if (card.id == id)
                return card;
        return Loop();
    }
    QVariantMap runOf(const QString &id) { return stored(id).value("run").toMap(); }

    QTemporaryDir backendFiles;
    std::unique_ptr<platform::EmbeddedBackend> backend;
    FakeHttpServer server;
    QList<AgentRunInfo> runs;
    QList<Loop> drained;
    std::unique_ptr<LoopsController> controller;
};

TEST_F(LoopsControllerWorkTest, AnAnswerThatResumesTheWorkReachesTheRunnerAtOnce) {
    useEmbeddedBackend();
    put("lp_q", {{"updated_at", "2026-05-01T11:00:00.000Z"},
                 {"text", "Write the intro"},
                 {"state", "committed"},
                 {"run", QVariantMap{{"status", "needs_input"},
                                     {"phase", "waiting_for_user"},
                                     {"needs", "Which tone?"},
                                     {"question_id", "q1"},
                                     {"prompt", "Write the intro"}}}});
    LoopsController &c = open();
    const Loop card = cardOf("lp_q");
    EXPECT_EQ(run(c.answer(card, "  Warm  ")), std::nullopt);
    ASSERT_EQ(drained.size(), 1);
    EXPECT_EQ(drained[0].id, "lp_q");
    EXPECT_EQ(runOf("lp_q").value("status"), "queued");
    EXPECT_TRUE(runOf("lp_q").value("prompt").toString().contains("Warm"));

    // The stored run no longer waits: the backend refuses and nothing goes to the runner.
    const AnswerOutcome again = run(c.answerWithOutcome(card, "Warm"));
    EXPECT_NE(again.kind, AnswerKind::resumed);
    EXPECT_FALSE(again.message.isEmpty());
    EXPECT_EQ(drained.size(), 1);
}

TEST_F(LoopsControllerWorkTest, AnswersThatCannotBeSentSaySoAndOnlyFailuresOfferARetry) {
    useEmbeddedBackend();
    put("lp_w", {{"updated_at", "2026-05-01T11:00:00.000Z"},
                 {"text", "Pick a title"},
                 {"state", "committed"},
                 {"run", QVariantMap{{"status", "needs_input"}, {"needs", "Which one?"}}}});
    put("lp_r", {{"updated_at", "2026-05-01T11:00:00.000Z"},
                 {"text", "Running"},
                 {"state", "committed"},
                 {"run", QVariantMap{{"status", "running"}}}});
    LoopsController &c = open();
    struct Case {
        const char *name;
        QString cardId;
        QString text;
        AnswerOutcome outcome;
    };
    const QList<Case> cases{
        {"blank", "lp_w", "   ", {AnswerKind::refused, "Say something first.", false}},
        {"not waiting", "lp_r", "Go", {AnswerKind::refused, "That work is not waiting for an answer any more.", false}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(run(c.answerWithOutcome(cardOf(k.cardId), k.text)), k.outcome);
    }
    // The backend cannot be reached: failed, and sending again may help.
    useScriptedBackend();
    server.route("POST", "/api/v1/loops/lp_w/answer").json(503, QVariantMap{{"error", "Busy"}});
    const AnswerOutcome failed = run(c.answerWithOutcome(cardOf("lp_w"), "The first"));
    EXPECT_EQ(failed.kind, AnswerKind::failed);
    EXPECT_TRUE(failed.retry);
    EXPECT_TRUE(drained.isEmpty());
}

TEST_F(LoopsControllerWorkTest, ContinuingWorkQueuesItOnTheBackendAndHandsItToTheRunner) {
    useEmbeddedBackend();
    put("lp_f", {{"updated_at", "2026-05-01T11:00:00.000Z"},
                 {"text", "Render the cut"},
                 {"state", "committed"},
                 {"run", QVariantMap{{"status", "failed"},
                                     {"error", "Timed out"},
                                     {"executor_device", "old-box"},
                                     {"retry_at", "2026-05-01T13:00:00.000Z"},
                                     {"prompt", "Render the cut"}}}});
    put("lp_none", {{"updated_at", "2026-05-01T11:00:00.000Z"}, {"text", "No work"}, {"state", "committed"}});
    LoopsController &c = open();
    EXPECT_EQ(run(c.continueWork(cardOf("lp_none"))),
              std::optional<QString>("There is no agent work on this card to continue."));
    EXPECT_EQ(run(c.continueWork(cardOf("lp_f"), true)), std::nullopt);
    EXPECT_EQ(runOf("lp_f").value("status"), "queued");
    ASSERT_EQ(drained.size(), 1);
    const QVariantMap handed = drained[0].runMap();
    EXPECT_EQ(handed.value("status"), "queued");
    EXPECT_EQ(handed.value("executor_device"), "");
    EXPECT_FALSE(handed.contains("retry_at"));

    c.runsHere = [](const QString &id) { return id == "lp_f"; };
    EXPECT_EQ(run(c.continueWork(cardOf("lp_f"))), std::optional<QString>("That one is running here right now."));
    EXPECT_EQ(drained.size(), 1);
}

TEST_F(LoopsControllerWorkTest, StoppingACardsRunStopsItOnTheBackendAndOnThisComputer) {
    useEmbeddedBackend();
    put("lp_run", {{"updated_at", "2026-05-01T11:00:00.000Z"},
                   {"text", "Long job"},
                   {"state", "committed"},
                   {"run", QVariantMap{{"status", "running"}, {"claim_id", "cl_1"}}}});
    LoopsController &c = open();
    QStringList stoppedHere;
    c.stopHere = [&](const QString &id) { stoppedHere << id; };
    const QString stopped = run(c.stopRun(cardOf("lp_run")));
    EXPECT_EQ(stopped, "Task stopped. An operation already sent may still finish.");
    EXPECT_TRUE(LoopsController::stopWorked(stopped));
    EXPECT_EQ(stoppedHere, QStringList{"lp_run"});
    EXPECT_EQ(runOf("lp_run").value("status"), "stopped");

    Loop gone;
    gone.id = "lp_gone";
    const QString refused = run(c.stopRun(gone));
    EXPECT_FALSE(LoopsController::stopWorked(refused));
    EXPECT_FALSE(refused.isEmpty());
    EXPECT_EQ(stoppedHere.size(), 1);
}

TEST_F(LoopsControllerWorkTest, AnApprovalIsAnsweredWithTheValueOfTheChosenOption) {
    useScriptedBackend();
    qputenv(ServerAddresses::kSecondEnvVar, server.baseUrl().toUtf8());
    server.route("POST", "/api/v1/notifications/action-required/respond").json(200, QVariantMap{{"success", true}});
    Loop card =
        Loop::fromFirestore("lp_ok", {{"text", "Send it"},
                                      {"state", "committed"},
                                      {"run", QVariantMap{{"status", "needs_input"},
                                                          {"needs_kind", "approval"},
                                                          {"needs_event_id", "ev_9"},
                                                          {"asked_options", QVariantList{"Yes", "Always", "No"}}}}});
    LoopsController &c = open();
    struct Case {
        int index;
        std::optional<QString> answer;
        QString value;
    };
    const QList<Case> cases{{0, std::nullopt, "once"},
                            {1, std::nullopt, "run"},
                            {2, std::nullopt, "no"},
                            {3, "That answer is no longer one of the choices.", ""}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.index);
        server.clearRequests();
        EXPECT_EQ(run(c.answerApproval(card, k.index)), k.answer);
        const auto requests = server.requestsTo("/api/v1/notifications/action-required/respond");
        if (k.value.isEmpty()) {
            EXPECT_TRUE(requests.isEmpty());
            continue;
        }
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].jsonMap().value("event_id"), "ev_9");
        EXPECT_EQ(requests[0].jsonMap().value("widget_response").toMap().value("value"), k.value);
        EXPECT_EQ(requests[0].jsonMap().value("decision"), k.value == "no" ? "reject" : "approve");
    }
    Loop noEvent =
        card.copyWith({.run = QVariantMap{{"status", "needs_input"}, {"asked_options", QVariantList{"Yes"}}}});
    EXPECT_EQ(run(c.answerApproval(noEvent, 0)),
              std::optional<QString>("That question did not say where to send an answer. Open the chat."));
    server.route("POST", "/api/v1/notifications/action-required/respond").json(500, QVariantMap{{"detail", "Gone"}});
    EXPECT_EQ(run(c.answerApproval(card, 0)), std::optional<QString>("Gone"));
    qunsetenv(ServerAddresses::kSecondEnvVar);
}

// ---- stopping a live chat run -----------------------------------------------------

TEST_F(LoopsControllerWorkTest, TheCancelAnswerDecidesTheOutcome) {
    struct Case {
        const char *name;
        Response answer;
        LiveStopOutcome outcome;
    };
    const QList<Case> cases{
        {"stopping", Response::json(200, QVariantMap{{"state", "stopping"}}), LiveStopOutcome::stopping},
        {"stopped", Response::json(200, QVariantMap{{"state", "stopped"}}), LiveStopOutcome::stopped},
        {"not running", Response::json(200, QVariantMap{{"state", "not_running"}}), LiveStopOutcome::notRunning},
        {"cancelled without a state", Response::json(200, QVariantMap{{"cancelled", true}}), LiveStopOutcome::stopped},
        {"an empty answer", Response::json(200, QVariantMap{}), LiveStopOutcome::notRunning},
        {"a refusal", Response::json(500, QVariantMap{{"state", "stopped"}}), LiveStopOutcome::failed},
        {"not an object", Response::text(200, "[1]"), LiveStopOutcome::failed},
        {"not JSON", Response::text(200, "stopped"), LiveStopOutcome::failed},
    };
    useScriptedBackend();
    LoopsController &c = open();
    int n = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        server.clearRoutes();
        server.clearRequests();
        server.route("POST", "/api/agent/cancel").reply(k.answer);
        const AgentRunInfo running = liveRun(QStringLiteral("run_%1").arg(++n), "chat_42");
        EXPECT_EQ(run(c.stopLive(running)), k.outcome);
        const auto requests = server.requestsTo("/api/agent/cancel");
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].jsonMap(), (QVariantMap{{"conversation_id", "chat_42"},
                                                      {"run_id", running.runId},
                                                      {"scope", "turn"},
                                                      {"stop_delegated", true}}));
        EXPECT_TRUE(requests[0].header("authorization").startsWith("Bearer "));
    }
}

TEST_F(LoopsControllerWorkTest, APressShowsStoppingAtOnceAndLeavesByItsOutcome) {
    struct Case {
        const char *name;
        QVariantMap answer;
        int status;
        qint64 hiddenAfterMs;    // after the outcome; -1: never hidden
        qint64 forgottenAfterMs; // after the outcome
    };
    const QList<Case> cases{
        {"stopped", {{"state", "stopped"}}, 200, 3'000, 60'000},
        {"not running", {{"state", "not_running"}}, 200, 3'000, 60'000},
        {"stopping", {{"state", "stopping"}}, 200, -1, 60'000},
        {"failed", {}, 502, -1, 10'000},
    };
    useScriptedBackend();
    const AgentRunInfo pressed = liveRun("run_a", "c_legacy_chat_9");
    runs = {pressed, liveRun("run_b", "chat_9"), liveRun("run_other", "chat_5")};
    LoopsController &c = open();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        server.clearRoutes();
        server.route("POST", "/api/agent/cancel").json(k.status, k.answer);
        auto outcome = startWork(c.stopLive(pressed));
        // At once, before any answer: both runs of the chat show "stopping".
        ASSERT_TRUE(c.stopPresses().contains("run_a"));
        QList<AgentRunInfo> shown = c.liveSessions();
        ASSERT_EQ(shown.size(), 2) << "one row per chat";
        EXPECT_EQ(shown[0].phase, "stopping");
        EXPECT_EQ(shown[1].phase, "running");
        ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }));
        const LiveStopPress press = c.stopPresses().value("run_a");
        EXPECT_EQ(press.runIds->size(), 2);
        if (k.hiddenAfterMs >= 0) {
            clock.advance(k.hiddenAfterMs - 1);
            EXPECT_FALSE(c.stopPresses().value("run_a").hidden);
            clock.advance(1);
            EXPECT_TRUE(c.stopPresses().value("run_a").hidden);
            EXPECT_EQ(c.liveSessions().size(), 1) << "the chat's rows leave";
            clock.advance(k.forgottenAfterMs - k.hiddenAfterMs - 1);
        } else {
            clock.advance(k.forgottenAfterMs - 1);
            EXPECT_FALSE(c.stopPresses().value("run_a").hidden);
            EXPECT_EQ(c.liveSessions().size(), 2);
        }
        EXPECT_TRUE(c.stopPresses().contains("run_a"));
        clock.advance(1);
        EXPECT_FALSE(c.stopPresses().contains("run_a"));
        EXPECT_EQ(c.liveSessions()[0].phase, "running");
    }
}

TEST_F(LoopsControllerWorkTest, AStopThatTookTimeIsHiddenThreeSecondsAfterThePressLessThatTime) {
    useScriptedBackend();
    LoopsController &c = open();
    struct Case {
        qint64 tookMs;
        qint64 hiddenAfterOutcomeMs;
    };
    for (const Case &k : {Case{1'000, 2'000}, Case{5'000, 0}}) {
        SCOPED_TRACE(k.tookMs);
        // This computer's chat stops the run itself, after a while.
        const quint64 token = LiveRunStop::installStopHere([took = k.tookMs](AgentRunInfo) -> QCoro::Task<bool> {
            co_await delay(took);
            co_return true;
        });
        const QString runId = QStringLiteral("run_%1").arg(k.tookMs);
        auto outcome = startWork(c.stopLive(liveRun(runId, "chat_1")));
        clock.advance(k.tookMs);
        ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }));
        EXPECT_EQ(**outcome, LiveStopOutcome::stopped);
        clock.runDue();
        if (k.hiddenAfterOutcomeMs > 0) {
            EXPECT_FALSE(c.stopPresses().value(runId).hidden);
            clock.advance(k.hiddenAfterOutcomeMs);
        }
        EXPECT_TRUE(c.stopPresses().value(runId).hidden);
        LiveRunStop::removeStopHere(token);
    }
    EXPECT_TRUE(server.requestsTo("/api/agent/cancel").isEmpty()) << "stopped here, the server is not asked";
}

TEST_F(LoopsControllerWorkTest, OneRequestAtATimeAndTheCancelWaitsSixSeconds) {
    useScriptedBackend();
    server.route("POST", "/api/agent/cancel").silent();
    LoopsController &c = open();
    const AgentRunInfo pressed = liveRun("run_slow", "chat_3");
    auto first = startWork(c.stopLive(pressed));
    ASSERT_TRUE(server.waitForRequests(1));
    // A second press while the first is under way asks nothing and answers "stopping".
    auto second = startWork(c.stopLive(pressed));
    ASSERT_TRUE(waitUntil([&] { return second->has_value(); }));
    EXPECT_EQ(**second, LiveStopOutcome::stopping);
    clock.advance(5'999);
    processEventsFor(50);
    EXPECT_FALSE(first->has_value());
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return first->has_value(); }));
    EXPECT_EQ(**first, LiveStopOutcome::failed);
    EXPECT_EQ(server.requestsTo("/api/agent/cancel").size(), 1);
    // After a failure a new press asks again.
    server.clearRoutes();
    server.route("POST", "/api/agent/cancel").json(200, QVariantMap{{"state", "stopping"}});
    EXPECT_EQ(run(c.stopLive(pressed)), LiveStopOutcome::stopping);
    EXPECT_EQ(server.requestsTo("/api/agent/cancel").size(), 2);
}

} // namespace qm::test
