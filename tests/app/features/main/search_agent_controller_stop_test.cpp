// The agent chat controller's steering, holding, stopping and runs elsewhere: text
// typed while a turn runs here or elsewhere, a board question answered by the next
// message, card runs of this computer, the stop roles with the stop-here action and
// stop requests from other devices, the banner of a run elsewhere and what follows
// its end, the notice of a turn that ended while the person was away, and the
// sealing of an interrupted turn after 60 s of silence, or at once when the program
// that ran it on this computer is gone.

#include "app/features/main/search_agent_controller_fixture.h"

#include "core/screen_requests.h"
#include "features/main/controller/home_controller.h"
#include "foundation/values.h"
#include "services/agent/conversations/live_turn_copy.h"
#include "services/agent/conversations/turn_recovery.h"
#include "services/agent/loop/turn_stopped.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/agent/runs/desk_run_stops.h"
#include "services/agent/runs/live_run_stop.h"
#include "services/agent/runs/live_turns.h"
#include "services/agent/runs/run_process.h"
#include "services/ai/search_agent_service.h"
#include "services/loops/loop_runner.h"
#include "services/notification/local_notifications.h"
#include "services/publishing/reviews/action_required_service.h"
#include "support/fake_http_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

AgentChatConversation conversationOf(const QString &id, QList<AgentChatMessage> messages = {}) {
    AgentChatConversation c;
    c.id = id;
    c.title = QStringLiteral("Open");
    c.createdAt = Clock::instance().now();
    c.updatedAt = c.createdAt;
    c.messages = std::move(messages);
    return c;
}

AgentChatMessage messageOf(const QString &role, const QString &content, QDateTime at = {},
                           std::optional<QVariantList> events = std::nullopt) {
    AgentChatMessage m;
    m.id = QStringLiteral("m_%1").arg(qHash(role + content));
    m.role = role;
    m.content = content;
    m.timestamp = at.isValid() ? at : Clock::instance().now();
    m.streamingEvents = events;
    return m;
}

AgentRunInfo runOf(const char *id, const char *chat, const char *surface, std::optional<QDateTime> started,
                   const char *writer = "", const char *phase = "running") {
    AgentRunInfo r;
    r.runId = id;
    r.conversationId = chat;
    r.surface = surface;
    r.startedAt = started;
    r.writer = writer;
    r.phase = phase;
    return r;
}

class ChatStopTest : public SearchAgentControllerTest {
protected:
    void SetUp() override {
        SearchAgentControllerTest::SetUp();
        screens::installNotices({nullptr, [this](const QString &m) { toasts.append(m); }, nullptr});
        LocalNotifications::instance().resetForTests();
    }
    void TearDown() override {
        screens::installNotices({});
        SearchAgentController::setAgentWorkAnswerer({});
        qunsetenv("QUILLMERE_API_BASE_URL");
        qunsetenv("QUILLMERE_SECOND_BACKEND_URL");
        SearchAgentControllerTest::TearDown();
    }
    // A stored chat whose last question waits, opened from the list as the person would
    // (so the controller listens to its document); its document's path, or "" on failure.
    QString openWaitingChat(AgentChatConversation &c) {
        c = conversationOf(SearchAgentController::newConversationId(), {messageOf("user", "Remember me")});
        c.userId = uid;
        if (!run(AgentChatStorageService::saveConversation(c)) || !run(controller->loadConversation(c.id, QString())))
            return {};
        return ConversationBlocksAdapter::conversationRef(c.id, uid).path();
    }
    void putRun(const QString &runId, const QString &chat, const QVariantMap &extra = {}) {
        QVariantMap data{{"conversationId", chat},
                         {"device", "laptop"},
                         {"surface", "desktop"},
                         {"title", "read"},
                         {"heartbeatAt", Clock::instance().now()},
                         {"startedAt", Clock::instance().now()},
                         {"phase", "running"}};
        data.insert(extra);
        put(QStringLiteral("users/%1/agent_runs/%2").arg(uid, runId), data);
    }
    void removeRun(const QString &runId) {
        run(platform::Platform::instance().documents().remove(
            platform::DocumentStore::doc(QStringLiteral("users/%1/agent_runs/%2").arg(uid, runId))));
    }
    QStringList toasts;
};

} // namespace

// ---- text typed while a turn runs -----------------------------------------------------------------

TEST_F(ChatStopTest, TextNotTakenWaitsForABannerRunUnlessItIsStopping) {
    run(controller->showConversation(conversationOf("c_banner")));
    putRun("run_far", "c_banner");
    until([&] { return controller->remoteTurnLive(); });
    EXPECT_EQ(controller->remoteTurnDevice(), QStringLiteral("laptop"));
    EXPECT_EQ(controller->remoteTurnCount(), 1);
    // Neither this computer nor the server takes it; the run elsewhere is not ending.
    run(controller->submitQuery(QStringLiteral("Also this")));
    ASSERT_EQ(controller->heldMessages().size(), 1);
    EXPECT_TRUE(controller->heldMessages().first().nextTurn);
    EXPECT_TRUE(loop->runs.empty());
    EXPECT_EQ(controller->stopButtonLabel(), QStringLiteral("Stop"));

    // The run is being stopped: the next text is a turn of its own.
    putRun("run_far", "c_banner", {{"phase", "stopping"}});
    until([&] { return controller->remoteTurnStopping(); });
    EXPECT_NE(controller->stopButtonLabel(), QStringLiteral("Stop"));
    run(controller->submitQuery(QStringLiteral("Fresh question")));
    ASSERT_EQ(loop->runs.size(), 1u);
    EXPECT_EQ(controller->currentConversation()->messages.first().content, QStringLiteral("Fresh question"));
}

TEST_F(ChatStopTest, LeavingAConversationWithABannerGivesHeldTextBack) {
    run(controller->showConversation(conversationOf("c_left")));
    putRun("run_left", "c_left");
    until([&] { return controller->remoteTurnLive(); });
    run(controller->submitQuery(QStringLiteral("for later")));
    ASSERT_EQ(controller->heldMessages().size(), 1);
    controller->stopWatchingRunStatus();
    EXPECT_FALSE(controller->remoteTurnLive());
    EXPECT_TRUE(controller->heldMessages().isEmpty());
    EXPECT_EQ(controller->composerText(), QStringLiteral("for later"));
    EXPECT_TRUE(loop->runs.empty());
}

TEST_F(ChatStopTest, AStopSendsWhatWasHeldForTheNextTurnAndGivesTheSteersBack) {
    loop->script = longScript;
    loop->takesSteers = true;
    spawn(controller->submitQuery(QStringLiteral("Start")));
    until([&] { return !loop->runs.empty(); });
    run(controller->submitQuery(QStringLiteral("first steer")));
    run(controller->submitQuery(QStringLiteral("second steer")));
    loop->takesSteers = false;
    run(controller->submitQuery(QStringLiteral("after that")));
    ASSERT_EQ(controller->queuedSteers().size(), 2);
    ASSERT_EQ(controller->heldMessages().size(), 1);
    EXPECT_TRUE(controller->heldMessages().first().nextTurn);
    controller->setComposerText(QStringLiteral("draft"));

    loop->script = answerScript;
    run(controller->stopActiveAgentTask());
    EXPECT_EQ(controller->composerText(), QStringLiteral("first steer\nsecond steer\ndraft"));
    EXPECT_TRUE(controller->queuedSteers().isEmpty());
    // The held message goes as the next turn once the stop is over.
    until([&] { return loop->runs.size() == 2; });
    EXPECT_EQ(loop->runs.back().personMessage, QStringLiteral("after that"));
    until([&] { return !controller->isLoading(); });
}

// Text typed in the moment a turn ends (its outcome already shows, its record and answer
// still being saved) is not left waiting for a turn that no longer runs: it goes as the
// next turn, whether the turn failed or answered.
TEST_F(ChatStopTest, TextTypedAsATurnEndsGoesAsTheNextTurn) {
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "the turn fails" : "the turn answers");
        loop->runs.clear();
        loop->script = [fails](TurnLoopDriver::Run,
                               std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
            onEvent(fails ? AgentEvent::error(QStringLiteral("the model is not reachable"))
                          : AgentEvent::done(QStringLiteral("Here it is.")));
            co_return;
        };
        bool typed = false;
        // The thread shows the turn's outcome while its end still runs: the person types.
        const auto typeNow = [&] {
            if (typed || !controller->localTurnLive() || loop->runs.empty())
                return;
            if (!(fails ? controller->lastErrorEvent().has_value() && !controller->liveText().isEmpty()
                        : controller->streamEnded()))
                return;
            typed = true;
            loop->script = answerScript;
            spawn(controller->submitQuery(QStringLiteral("typed as it ended")));
        };
        const auto shown = QObject::connect(controller.get(), &SearchAgentController::liveTextChanged, typeNow);
        const auto rows = QObject::connect(controller->chatMessagesModel(), &QAbstractItemModel::modelReset, typeNow);
        run(controller->submitQuery(fails ? QStringLiteral("First try") : QStringLiteral("First question")));
        until([&] { return typed; });
        QObject::disconnect(shown);
        QObject::disconnect(rows);
        until([&] { return loop->runs.size() == 2; });
        EXPECT_EQ(loop->runs.back().personMessage, QStringLiteral("typed as it ended"));
        until([&] { return !controller->localTurnLive(); });
        EXPECT_TRUE(controller->heldMessages().isEmpty());
        EXPECT_TRUE(controller->queuedSteers().isEmpty());
        run(controller->startNewConversation());
    }
}

TEST_F(ChatStopTest, LeavingGivesEverythingBackAndSendsNothing) {
    loop->script = longScript;
    spawn(controller->submitQuery(QStringLiteral("Start")));
    until([&] { return !loop->runs.empty(); });
    run(controller->submitQuery(QStringLiteral("held for next")));
    ASSERT_EQ(controller->heldMessages().size(), 1);
    run(controller->stopActiveAgentTask(false, true));
    EXPECT_EQ(controller->composerText(), QStringLiteral("held for next"));
    EXPECT_TRUE(controller->heldMessages().isEmpty());
    // A leaving stop shows no stop line.
    EXPECT_TRUE(controller->stopState().isEmpty());
    pass(6000);
    EXPECT_EQ(loop->runs.size(), 1u);
}

TEST_F(ChatStopTest, ABrakedTurnContinuesWithOnePress) {
    loop->script = [](TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        run.sinks.text->add(QStringLiteral("I stopped after many rounds."));
        co_await qm::delay(1000);
        onEvent(AgentEvent::done(QStringLiteral("I stopped after many rounds.")));
    };
    spawn(controller->submitQuery(QStringLiteral("Do a long job")));
    until([&] { return !loop->runs.empty(); });
    // The loop's full response carries the brake.
    auto braked = std::make_shared<FullResponseEvent>(QStringLiteral("I stopped after many rounds."));
    braked->brake = QVariantMap{{"reason", "rounds"}, {"count", 11.6}};
    controller->handleStreamEvent(braked);
    ASSERT_TRUE(controller->turnBrake());
    EXPECT_EQ(controller->turnBrake()->count, 12);
    // While the turn still runs, continuing does nothing.
    run(controller->continueAfterBrake());
    EXPECT_EQ(loop->runs.size(), 1u);
    until([&] { return !controller->isLoading(); });
    ASSERT_TRUE(controller->turnBrake());
    loop->script = answerScript;
    run(controller->continueAfterBrake());
    EXPECT_FALSE(controller->turnBrake());
    ASSERT_EQ(loop->runs.size(), 2u);
    EXPECT_EQ(loop->runs.back().personMessage, QStringLiteral("continue"));
}

TEST_F(ChatStopTest, ABoardQuestionOfTheLastReplyTakesTheNextMessage) {
    const QVariantMap gate{{"type", "flow_gate"},
                           {"gate", QVariantMap{{"status", "pending"},
                                                {"flow", "editor-review"},
                                                {"activity_id", "lp_1"},
                                                {"question_id", "q_7"},
                                                {"options", QVariantList{}}}}};
    run(controller->showConversation(conversationOf(
        "c_gate", {messageOf("user", "Plan my week"), messageOf("assistant", "Which day?", {}, QVariantList{gate})})));
    QStringList sent;
    SearchAgentController::setAgentWorkAnswerer(
        [&sent](QString activity, QString decision, QString question) -> QCoro::Task<QVariantMap> {
            sent << activity << decision << question;
            co_return QVariantMap{{"success", true}};
        });
    controller->setComposerText(QStringLiteral("Tuesday"));
    run(controller->submitQuery(QStringLiteral("Tuesday")));
    EXPECT_EQ(sent, (QStringList{"lp_1", "Tuesday", "q_7"}));
    EXPECT_TRUE(loop->runs.empty());
    EXPECT_TRUE(controller->composerText().isEmpty());
    const QVariantMap settled =
        controller->currentConversation()->messages.last().streamingEvents->first().toMap().value("gate").toMap();
    EXPECT_EQ(settled.value("status"), "approved");
    EXPECT_EQ(settled.value("selected_option"), "Tuesday");
    // The store holds the settled card too.
    until([&] {
        const auto saved = stored("c_gate");
        if (!saved || saved->messages.isEmpty())
            return false;
        for (const QVariant &e : saved->messages.last().streamingEvents.value_or(QVariantList())) {
            const QVariantMap map = e.toMap();
            if (map.value("type") == "flow_gate")
                return map.value("gate").toMap().value("status", map.value("status")) == "approved";
        }
        return false;
    });
    // Answered: the next message is a turn.
    run(controller->submitQuery(QStringLiteral("Thanks")));
    EXPECT_EQ(loop->runs.size(), 1u);
}

TEST_F(ChatStopTest, ACardRunOfThisComputerTakesTextFromItsConversation) {
    QStringList steered;
    auto card = std::make_shared<CardRunHandle>();
    card->key = QStringLiteral("lp_9");
    card->conversationId = QStringLiteral("chat_run_lp_9");
    card->steer = [&steered](const QString &t) {
        steered.append(t);
        return true;
    };
    LoopRunner::instance().registerRun(card);
    EXPECT_EQ(LoopRunner::instance().openConversationId(), QString());

    run(controller->showConversation(conversationOf("chat_run_lp_9")));
    EXPECT_EQ(LoopRunner::instance().openConversationId(), QStringLiteral("chat_run_lp_9"));
    run(controller->submitQuery(QStringLiteral("Use the blue logo")));
    EXPECT_EQ(steered, QStringList{"Use the blue logo"});
    EXPECT_EQ(toasts, QStringList{"Sent to the running task."});
    EXPECT_TRUE(loop->runs.empty());
    // Another device's steer of that conversation reaches the card run too.
    const QVariantMap answer = run(controller->handleRemoteControl("steer", "chat_run_lp_9", "smaller"));
    EXPECT_EQ(answer.value("handled"), true);
    EXPECT_EQ(steered.size(), 2);

    // The chat's own turn in the run's conversation stops; the card's run is stopped only
    // through the runner's claim of the card, which this computer does not hold here, so
    // the registered run keeps taking text.
    LoopRunner::instance().unregisterRun(card);
    loop->script = longScript;
    spawn(controller->submitQuery(QStringLiteral("And now this")));
    until([&] { return !loop->runs.empty(); });
    LoopRunner::instance().registerRun(card);
    run(controller->stopActiveAgentTask());
    EXPECT_FALSE(controller->isStreaming());
    EXPECT_FALSE(LoopRunner::instance().stop(QStringLiteral("lp_9")));
    EXPECT_TRUE(LoopRunner::instance().steerRun(QStringLiteral("chat_run_lp_9"), QStringLiteral("still here")));
    EXPECT_EQ(steered.size(), 3);
    LoopRunner::instance().unregisterRun(card);
}

// ---- stopping ---------------------------------------------------------------------------------------

TEST_F(ChatStopTest, TheStopHereActionStopsOnlyWhatRunsHere) {
    EXPECT_TRUE(LiveRunStop::hasStopHere());
    bool sideStopped = false;
    auto side = std::make_shared<DeskRunHandle>();
    side->runId = QStringLiteral("run_side");
    side->runIdGiven = true;
    side->stop = [&sideStopped] { sideStopped = true; };
    DeskRunStops::instance().registerHandle(side);
    // Not this chat's turn: a desktop run of this computer stops here, anything else does not.
    EXPECT_TRUE(run(LiveRunStop::stop(runOf("run_side", "c_x", "desktop", std::nullopt))));
    EXPECT_TRUE(sideStopped);
    DeskRunStops::instance().unregister(side);
    EXPECT_FALSE(run(controller->stopRunHere(runOf("run_nowhere", "c_x", "server", std::nullopt))));

    loop->script = longScript;
    spawn(controller->submitQuery(QStringLiteral("Go")));
    until([&] { return !controller->liveText().isEmpty(); });
    EXPECT_TRUE(run(controller->stopRunHere(runOf("", qPrintable(controller->conversationId()), "desktop", {}))));
    EXPECT_FALSE(controller->isLoading());
    EXPECT_TRUE(controller->currentConversation()->messages.last().content.contains("Stopped"));

    // Closing the controller clears the hook; the next one fills it again.
    controller.reset();
    EXPECT_FALSE(LiveRunStop::hasStopHere());
}

TEST_F(ChatStopTest, AStopWrittenIntoThisComputersRunRecordStopsTheTurnAsFromElsewhere) {
    test::FakeHttpServer backend;
    qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
    backend.route("POST", "/api/agent/cancel").json(200, QVariantMap{{"cancelled", true}});
    backend.routePrefix("POST", "/api/ai-agent/tasks/stop").json(200, QVariantMap{{"stopped", 0}});
    controller->setSearchAgentService(std::make_shared<SearchAgentService>());
    loop->script = longScript;
    spawn(controller->submitQuery(QStringLiteral("Go")));
    until([&] { return runRecords() == 1; });
    const QString runId = controller->deskRunId();
    ASSERT_FALSE(runId.isEmpty());
    putRun(runId, controller->conversationId(), {{"stopRequestedAt", Clock::instance().now()}});
    until([&] { return !controller->isLoading(); });
    EXPECT_TRUE(controller->stopState().isEmpty());
    pass(1000);
    // From elsewhere: the other device asked the backend itself, so no cancel goes out.
    EXPECT_TRUE(backend.requestsTo("/api/agent/cancel").isEmpty());
}

TEST_F(ChatStopTest, StoppingTheWatchedRunNamesTheServerRunAndWaitsForItToLeave) {
    test::FakeHttpServer backend;
    qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
    backend.route("POST", "/api/agent/cancel").json(200, QVariantMap{{"cancelled", true}});
    controller->setSearchAgentService(std::make_shared<SearchAgentService>());
    run(controller->showConversation(conversationOf("c_watch")));
    putRun("run_srv", "c_watch", {{"surface", "server"}});
    putRun("run_mirror", "c_watch", {{"surface", "server"}, {"writer", "app"}});
    until([&] { return controller->remoteTurnLive(); });
    run(controller->stopActiveAgentTask());
    const auto requests = backend.requestsTo("/api/agent/cancel");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().jsonMap().value("run_id"), "run_srv");
    EXPECT_EQ(requests.first().jsonMap().value("conversation_id"), "c_watch");
    EXPECT_EQ(controller->stopState(), QStringLiteral("stopping"));
    // The run leaves the live runs: the line clears before the 25 s.
    removeRun("run_srv");
    removeRun("run_mirror");
    until([&] { return !controller->remoteTurnLive(); });
    EXPECT_TRUE(controller->stopState().isEmpty());
}

TEST_F(ChatStopTest, AFlowGateOfTheApprovalsQueueIsSentOnlyWhenTheServerTookIt) {
    test::FakeHttpServer backend;
    qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
    qputenv("QUILLMERE_SECOND_BACKEND_URL", backend.baseUrl().toUtf8());
    backend.route("POST", ActionRequiredService::kRespondPath)
        .json(200, QVariantMap{{"success", true}})
        .json(200, QVariantMap{{"success", false}, {"message", "Publishing failed"}})
        .json(500, QVariantMap{{"detail", "down"}});
    EXPECT_EQ(run(controller->answerFlowGate("", true, "", "", "ev_1", "  Short and warm ")), GateAnswer::sent);
    const QVariantMap body = backend.requestsTo(ActionRequiredService::kRespondPath).first().jsonMap();
    EXPECT_EQ(body.value("event_id"), "ev_1");
    EXPECT_EQ(body.value("decision"), "approve");
    EXPECT_EQ(body.value("widget_response").toMap().value("brief"), "Short and warm");
    EXPECT_EQ(run(controller->answerFlowGate("", false, "", "", "ev_1")), GateAnswer::failed);
    EXPECT_EQ(run(controller->answerFlowGate("", false, "", "", "ev_1")), GateAnswer::failed);
}

// ---- a run elsewhere ends ------------------------------------------------------------------------------

TEST_F(ChatStopTest, AfterARunElsewhereEndsHeldTextIsSentOrGivenBack) {
    struct Case {
        const char *reply; // "" when no reply arrives
        bool sent;
    };
    for (const Case &c : {Case{"Here is the plan.", true}, Case{"Half done\n\n_Stopped._", false}, Case{"", false}}) {
        SCOPED_TRACE(c.reply);
        loop->runs.clear();
        run(controller->showConversation(conversationOf("c_far", {messageOf("user", "Plan it")})));
        putRun("run_far", "c_far", {{"startedAt", Clock::instance().now().addSecs(1)}});
        until([&] { return controller->remoteTurnLive(); });
        run(controller->submitQuery(QStringLiteral("and add Friday")));
        ASSERT_EQ(controller->heldMessages().size(), 1);
        if (*c.reply)
            run(controller->showConversation(conversationOf(
                "c_far", {messageOf("user", "Plan it"), messageOf("assistant", QString::fromUtf8(c.reply))})));
        removeRun("run_far");
        until([&] { return !controller->remoteTurnLive(); });
        pass(9000);
        if (c.sent) {
            ASSERT_EQ(loop->runs.size(), 1u);
            EXPECT_EQ(loop->runs.back().personMessage, QStringLiteral("and add Friday"));
            until([&] { return !controller->isLoading(); });
        } else {
            EXPECT_TRUE(loop->runs.empty());
            EXPECT_EQ(controller->composerText(), QStringLiteral("and add Friday"));
        }
        EXPECT_TRUE(controller->heldMessages().isEmpty());
        controller->setComposerText(QString());
    }
}

TEST_F(ChatStopTest, ATurnThatEndsWhileThePersonIsAwayIsAnnounced) {
    const QString longAnswer = QString(200, QLatin1Char('a'));
    loop->script = [longAnswer](TurnLoopDriver::Run run,
                                std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        run.sinks.text->add(longAnswer);
        co_await qm::delay(100);
        onEvent(AgentEvent::done(longAnswer));
    };
    spawn(controller->submitQuery(QStringLiteral("Write a lot")));
    until([&] { return !loop->runs.empty(); });
    controller->didChangeAppLifecycleState(QStringLiteral("paused"));
    until([&] { return !controller->isLoading(); });
    const auto &active = LocalNotifications::instance().active();
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(active.first().text, QString(139, QLatin1Char('a')) + QStringLiteral("\u2026"));
    const QVariantMap payload = json::decodeMap(active.first().payload.toUtf8()).value_or(QVariantMap());
    EXPECT_EQ(payload.value(QStringLiteral("conversationId")), controller->conversationId());
    EXPECT_EQ(payload.value(QStringLiteral("type")), QStringLiteral("agent_ping"));
    EXPECT_EQ(active.first().title, QStringLiteral("Quillmere"));
}

// ---- an interrupted turn -------------------------------------------------------------------------------

// The words of an answer cut short by the end of its program, as they are kept: the
// line that says so under them (a line break in their last paragraph).
static QString sealedAsInterrupted(const QString &words) {
    return words + QStringLiteral("  \n_Interrupted before it finished._");
}

TEST_F(ChatStopTest, AnInterruptedTurnIsSealedAfterSixtySecondsOfSilence) {
    // A conversation opened from the list whose turn another process left: its last
    // question waits and its progress is in the document.
    AgentChatConversation c;
    const QString docPath = openWaitingChat(c);
    ASSERT_FALSE(docPath.isEmpty());
    const QVariantMap progress{{"transcript", "Half an answer"},
                               {"events", QVariantList{QVariantMap{{"type", "chunk"}, {"delta", "Half an answer"}}}},
                               {"updated_at", Clock::instance().now().toUTC().toString(Qt::ISODateWithMs)}};
    const qint64 written = Clock::instance().elapsedMs();
    QVariantMap document = doc(docPath);
    document.insert("streamingProgress", progress);
    put(docPath, document);
    ASSERT_TRUE(until([&] { return controller->liveText() == QStringLiteral("Half an answer"); }));
    // A snapshot 59 s after the last progress seals nothing; one at 60 s seals it.
    pass(59'000 - (Clock::instance().elapsedMs() - written));
    document.insert("title", "touched");
    put(docPath, document);
    pass(100);
    ASSERT_LT(Clock::instance().elapsedMs() - written, 60'000);
    EXPECT_TRUE(doc(docPath).contains("streamingProgress"));
    pass(1'000);
    document.insert("title", "touched again");
    put(docPath, document);
    ASSERT_TRUE(until([&] { return !doc(docPath).contains("streamingProgress"); }));
    const auto kept = stored(c.id);
    ASSERT_TRUE(kept.has_value());
    ASSERT_EQ(kept->messages.size(), 2);
    EXPECT_EQ(kept->messages.last().content, sealedAsInterrupted("Half an answer"));
}

// What a program of this computer that was killed names in its records: a real process,
// started and killed.
QString goneProcess() {
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    EXPECT_TRUE(sleeper.waitForStarted(5000));
    const QString identity = run_process::of(static_cast<pid_t>(sleeper.processId()));
    sleeper.kill();
    sleeper.waitForFinished(5000);
    EXPECT_FALSE(identity.isEmpty());
    return identity;
}

// A chat the person opens from the list while a killed program's words still stand in
// it as progress: they are sealed into the thread at once, not after the minute.
TEST_F(ChatStopTest, ATurnWhoseProgramDiedIsSealedAtOnceWithItsWords) {
    AgentChatConversation c;
    const QString docPath = openWaitingChat(c);
    ASSERT_FALSE(docPath.isEmpty());
    QVariantMap document = doc(docPath);
    document.insert("streamingProgress",
                    QVariantMap{{"transcript", "Half an answer"},
                                {"events", QVariantList{QVariantMap{{"type", "chunk"}, {"delta", "Half an answer"}}}},
                                {"updated_at", Clock::instance().now().toUTC().toString(Qt::ISODateWithMs)},
                                {"process", goneProcess()}});
    put(docPath, document);
    until([&] { return controller->liveText() == QStringLiteral("Half an answer"); });
    // Not a minute later: as soon as the answer's own checks are done.
    const qint64 since = Clock::instance().elapsedMs();
    until([&] { return !doc(docPath).contains("streamingProgress"); });
    EXPECT_LT(Clock::instance().elapsedMs() - since, 30'000);
    const auto kept = stored(c.id);
    ASSERT_TRUE(kept.has_value());
    ASSERT_EQ(kept->messages.size(), 2);
    EXPECT_EQ(kept->messages.last().content, sealedAsInterrupted("Half an answer"));
    ASSERT_EQ(controller->currentConversation()->messages.size(), 2);
    EXPECT_EQ(controller->currentConversation()->messages.last().content, sealedAsInterrupted("Half an answer"));
}

TEST_F(ChatStopTest, AfterACrashTheInterruptedTurnOpensWithItsWordsAndNoRunOfThisComputer) {
    struct Case {
        const char *what;
        QList<AgentChatMessage> before; // the stored conversation, its last question waiting
        QString documentProgress;       // the document's record of the answer so far
        QString localCopy;              // this computer's close copy ("" for none)
        QString kept;                   // the answer the conversation opens with
    };
    const QList<Case> cases{
        {"a first turn", {messageOf("user", "Tell me a story")}, "Once upon a time", "", "Once upon a time"},
        {"a turn after an earlier answer",
         {messageOf("user", "Tell me a story"), messageOf("assistant", "A short story."),
          messageOf("user", "Another one")},
         "Twice upon a time",
         "",
         "Twice upon a time"},
        {"the close copy ahead of the document",
         {messageOf("user", "Tell me a story")},
         "Once",
         "Once upon a time, far away",
         "Once upon a time, far away"},
        {"the close copy behind the document",
         {messageOf("user", "Tell me a story")},
         "Once upon a",
         "Once",
         "Once upon a"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const QString runId = QStringLiteral("run_crashed_%1").arg(&k - cases.data());
        controller.reset();
        AgentChatConversation c = conversationOf(SearchAgentController::newConversationId(), k.before);
        c.userId = uid;
        ASSERT_TRUE(run(AgentChatStorageService::saveConversation(c)));
        const QString docPath = ConversationBlocksAdapter::conversationRef(c.id, uid).path();
        const QString dead = goneProcess();
        const auto record = [&](const QString &text) {
            return QVariantMap{{"transcript", text},
                               {"events", QVariantList{QVariantMap{{"type", "chunk"}, {"delta", text}}}},
                               {"updated_at", Clock::instance().now().toUTC().toString(Qt::ISODateWithMs)},
                               {"process", dead}};
        };
        // What the killed program left: its progress, its fresh run record, the in-flight
        // marker and maybe its close copy.
        QVariantMap document = doc(docPath);
        document.insert("streamingProgress", record(k.documentProgress));
        put(docPath, document);
        putRun(runId, ConversationBlocksAdapter::conversationIdFor(c.id),
               {{"device", AgentRunStatus::deviceName()}, {"process", dead}});
        platform::Platform::instance().preferences().setString(
            QString::fromLatin1(SearchAgentController::kInFlightKeyPrefix) + uid,
            QString::fromUtf8(json::encode(
                QVariantMap{{c.id, QVariantMap{{"conversationId", c.id},
                                               {"query", k.before.last().content},
                                               {"startedAt", Clock::instance().now().toString(Qt::ISODateWithMs)}}}})));
        const QString copyFile = LiveTurnCopy::fileFor(uid, c.id);
        if (!k.localCopy.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(copyFile).absolutePath()));
            QFile copy(copyFile);
            ASSERT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
            copy.write(json::encode(record(k.localCopy)));
        }

        // The program starts again.
        const qsizetype expected = k.before.size() + 1;
        controller = std::make_unique<SearchAgentController>();
        controller->setDesktopAgent(service);
        until([&] {
            return controller->currentConversation() && controller->currentConversation()->messages.size() == expected;
        });
        ASSERT_EQ(controller->currentConversation()->messages.size(), expected);
        EXPECT_EQ(controller->currentConversation()->messages.last().content, sealedAsInterrupted(k.kept));
        EXPECT_FALSE(controller->remoteTurnLive());
        EXPECT_FALSE(controller->canStopTurn());
        pass(100);
        EXPECT_FALSE(doc(docPath).contains("streamingProgress"));
        EXPECT_TRUE(doc(QStringLiteral("users/%1/agent_runs/%2").arg(uid, runId)).isEmpty());
        const auto kept = stored(c.id);
        ASSERT_TRUE(kept.has_value());
        ASSERT_EQ(kept->messages.size(), expected);
        EXPECT_EQ(kept->messages.last().content, sealedAsInterrupted(k.kept));
        until([&] { return !QFile::exists(copyFile); });
        EXPECT_FALSE(QFile::exists(copyFile)) << "the close copy goes once sealed";
    }
}

// A program killed after its question reached the store but before the in-flight
// marker (written to the preferences in the background) reached the disk: the question
// names the process that sent it, in its own write, and the next start says at once
// that it was interrupted when that process is gone.
TEST_F(ChatStopTest, AQuestionWhoseSenderEndedSaysAtOnceItWasInterruptedWithoutTheMarker) {
    const QString markerKey = QString::fromLatin1(SearchAgentController::kInFlightKeyPrefix) + uid;
    auto &prefs = platform::Platform::instance().preferences();

    // The send path stores this process with the question, before the turn runs.
    loop->script = longScript; // the turn runs on while the test looks
    controller->submit(QStringLiteral("What is the capital of France?"));
    ASSERT_TRUE(until([&] { return controller->currentConversation().has_value(); }));
    const QString sentId = controller->currentConversation()->id;
    ASSERT_TRUE(until([&] {
        const auto kept = stored(sentId);
        return kept && !kept->messages.isEmpty();
    }));
    const auto sent = stored(sentId);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->messages.first().content, QStringLiteral("What is the capital of France?"));
    EXPECT_EQ(sent->messages.first().meta(QString::fromLatin1(turn_recovery::kSenderField)).toString(),
              run_process::current());

    struct Case {
        const char *what;
        bool senderGone;
        bool interruptedAtOnce;
    };
    const QString dead = goneProcess();
    for (const Case &k : {Case{"its sender ended", true, true}, Case{"its sender still runs", false, false}}) {
        SCOPED_TRACE(k.what);
        controller.reset();
        pass(5); // a conversation id of its own
        AgentChatMessage question = messageOf("user", QStringLiteral("Where is %1?").arg(k.what));
        question.metadata = QVariantMap{
            {QString::fromLatin1(turn_recovery::kSenderField), k.senderGone ? dead : run_process::current()}};
        AgentChatConversation c = conversationOf(SearchAgentController::newConversationId(), {question});
        c.userId = uid;
        ASSERT_TRUE(run(AgentChatStorageService::saveConversation(c)));
        // Nothing of the marker reached the disk.
        prefs.remove(markerKey);

        // The program starts again and the person opens the chat from the list.
        controller = std::make_unique<SearchAgentController>();
        controller->setDesktopAgent(service);
        ASSERT_TRUE(run(controller->loadConversation(c.id, QString())));
        ASSERT_TRUE(controller->currentConversation().has_value());
        ASSERT_EQ(controller->currentConversation()->messages.size(), 1);
        EXPECT_EQ(controller->currentConversation()->messages.first().content, question.content);
        const auto unanswered = controller->unansweredMessage();
        EXPECT_EQ(unanswered.has_value(), k.interruptedAtOnce);
        if (unanswered) {
            EXPECT_EQ(unanswered->content, question.content);
        }
        // A question whose sender still runs waits the usual time before it says so.
        pass(turn_recovery::kUnansweredAfterMs + 1000);
        EXPECT_TRUE(controller->unansweredMessage().has_value());
    }
}

// ---- rules -------------------------------------------------------------------------------------------------

TEST(ChatStopRules, TheBannerAndTheStopTarget) {
    const QDateTime t0 = QDateTime::fromString("2026-01-01T10:00:00Z", Qt::ISODate);
    const QList<AgentRunInfo> rows{
        runOf("r_old", "c_1", "desktop", t0), runOf("r_new", "c_1", "server", t0.addSecs(60)),
        runOf("r_none", "c_1", "desktop", std::nullopt), runOf("r_other", "c_2", "server", t0.addSecs(90))};
    const auto ordered = SearchAgentController::rowsForChat(rows, "c_1");
    ASSERT_EQ(ordered.size(), 3);
    EXPECT_EQ(ordered.at(0).runId, "r_new");
    EXPECT_EQ(ordered.at(2).runId, "r_none");
    EXPECT_TRUE(SearchAgentController::rowsForChat(rows, " ").isEmpty());
    // Runs that began before this chat's own turn ended are that turn's.
    EXPECT_FALSE(SearchAgentController::bannerRunFor({rows.at(0)}, "c_1", {}, t0.addSecs(5)));
    EXPECT_TRUE(SearchAgentController::bannerRunFor(rows, "c_1", {"r_old", "r_new"}));
    EXPECT_FALSE(SearchAgentController::bannerRunFor({rows.at(0), rows.at(1)}, "c_1", {"r_old", "r_new"}));
    // Parked on a question: its last beat is older than the waiting reply.
    AgentRunInfo parked = rows.at(1);
    parked.heartbeatAt = t0.addSecs(100);
    EXPECT_FALSE(SearchAgentController::bannerRunFor({parked}, "c_1", {}, std::nullopt, t0.addSecs(200)));
    EXPECT_TRUE(SearchAgentController::bannerRunFor({parked}, "c_1", {}, std::nullopt, t0.addSecs(50)));
    const auto stopping =
        SearchAgentController::bannerRunFor({rows.at(0), runOf("r_s", "c_1", "server", t0, "", "stopping")}, "c_1", {});
    ASSERT_TRUE(stopping);
    EXPECT_TRUE(stopping->stopping);
    EXPECT_EQ(stopping->shown.runId, "r_s");

    struct Case {
        QList<AgentRunInfo> rows;
        std::optional<QString> id;
    };
    for (const Case &c : {Case{{}, std::nullopt},
                          Case{{runOf("srv", "c", "server", t0), runOf("mir", "c", "server", t0, "app")}, "srv"},
                          Case{{runOf("a", "c", "server", t0), runOf("b", "c", "cloud", t0)}, std::nullopt},
                          Case{{runOf("d", "c", "desktop", t0), runOf("s", "c", "server", t0)}, "s"}})
        EXPECT_EQ(SearchAgentController::runIdForStop(c.rows), c.id);
    EXPECT_EQ(SearchAgentController::stopTargetId(" chat_1 ", std::nullopt), "c_legacy_chat_1");
    EXPECT_EQ(SearchAgentController::stopTargetId("chat_1", " c_row "), "c_row");
}

TEST(ChatStopRules, SealingAStoppedAnswer) {
    const QString marker = TurnStopped::marker();
    EXPECT_EQ(SearchAgentController::stoppedReplyText("", std::nullopt, ""), marker);
    EXPECT_EQ(SearchAgentController::stoppedReplyText("Half  \n", std::nullopt, ""), "Half\n\n" + marker);
    EXPECT_EQ(SearchAgentController::stoppedReplyText("x", std::nullopt, "Done\n\n_Stopped._"), "Done\n\n_Stopped._");

    FlowGateEvent pending;
    pending.status = QStringLiteral("pending");
    FlowGateEvent answered;
    answered.status = QStringLiteral("approved");
    const QList<AnswerEventPtr> gates{std::make_shared<const FlowGateEvent>(pending),
                                      std::make_shared<const FlowGateEvent>(answered)};
    const auto closed = SearchAgentController::closeHeldCardsAsStopped(gates);
    EXPECT_EQ(eventAs<FlowGateEvent>(closed.at(0))->status, "stopped");
    EXPECT_EQ(closed.at(1), gates.at(1));

    auto step = [](const char *id, const char *tool, const char *status) {
        ThinkingStep s;
        s.stepId = QString::fromLatin1(id);
        s.tool = tool;
        s.status = status;
        return std::make_shared<const ThinkingStepEvent>(s, 0, 0);
    };
    // The last state of each step counts: a finished video step makes nothing still arriving.
    EXPECT_FALSE(SearchAgentController::stillArrivingIn(
        {step("s1", "video_generation", "running"), step("s1", "video_generation", "completed")}));
    EXPECT_EQ(SearchAgentController::stillArrivingIn(
                  {step("s1", "read", "running"), step("s2", "video_generation", "running")}),
              TurnStopped::stillArrivingOf({StartedTool("video_generation", std::nullopt)}));
}

TEST(ChatStopRules, BrakesSteersAndHeldMessages) {
    struct Case {
        QVariant value;
        std::optional<qint64> count;
        bool continues;
        bool isBrake;
    };
    for (const Case &c : {Case{QVariantMap{{"reason", "rounds"}, {"count", 11.6}}, 12, true, true},
                          Case{QVariantMap{{"reason", " time "}, {"count", "3"}}, 3, false, true},
                          Case{QVariantMap{{"reason", "  "}}, std::nullopt, false, false},
                          Case{QVariant("rounds"), std::nullopt, false, false}}) {
        const auto brake = TurnBrake::parse(c.value);
        EXPECT_EQ(brake.has_value(), c.isBrake);
        if (brake && c.count) {
            EXPECT_EQ(brake->count, *c.count);
            EXPECT_EQ(brake->offersContinue(), c.continues);
        }
    }
    auto user = [](const char *text, bool notRead) {
        AgentChatMessage m = messageOf("user", text);
        if (notRead)
            m.metadata = QVariantMap{{"steerState", "not_read"}};
        return m;
    };
    const QStringList queued{" read one ", "unread", "not stored"};
    const QList<AgentChatMessage> stored{user("read one", false), user("unread", true)};
    EXPECT_EQ(SearchAgentController::steersStillPending(queued, stored), QStringList{"not stored"});
    EXPECT_EQ(SearchAgentController::steersNotRead(queued, stored), QStringList{"unread"});

    HeldMessage next;
    next.text = "for next";
    next.conversationId = "c_legacy_chat_5";
    next.nextTurn = true;
    HeldMessage other = next;
    other.nextTurn = false;
    const auto [forNext, rest] = SearchAgentController::splitHeldOnStop({next, other}, "chat_5");
    EXPECT_EQ(forNext.size(), 1);
    EXPECT_EQ(rest.size(), 1);
    EXPECT_TRUE(SearchAgentController::splitHeldOnStop({next}, "").first.isEmpty());
    EXPECT_EQ(SearchAgentController::steerMetadata({"k1"}),
              (QVariantMap{{"steer", true}, {"steerClientIds", QStringList{"k1"}}}));
    EXPECT_EQ(SearchAgentController::afterRemoteTurnEnded({}, false), RemoteEndAction::wait);
    EXPECT_EQ(SearchAgentController::afterRemoteTurnEnded({}, true), RemoteEndAction::toComposer);
    EXPECT_TRUE(SearchAgentController::sendHeldAfterRemoteEnd({next, other}, "chat_5"));
    EXPECT_FALSE(SearchAgentController::sendHeldAfterRemoteEnd({next}, "chat_6"));
}

TEST(ChatStopRules, TheStoreHoldsNewerMessages) {
    AgentChatConversation open = conversationOf("c_n");
    AgentChatConversation stored = conversationOf("c_n");
    EXPECT_FALSE(SearchAgentController::serverHasNewerMessages(open, stored));
    stored.messages = {messageOf("user", "a")};
    EXPECT_TRUE(SearchAgentController::serverHasNewerMessages(open, stored));
    for (int i = 0; i < 5; ++i)
        open.messages.append(messageOf("user", QString::number(i)));
    stored.messageCount = 7;
    EXPECT_TRUE(SearchAgentController::serverHasNewerMessages(open, stored));
    stored.messageCount = 5;
    EXPECT_FALSE(SearchAgentController::serverHasNewerMessages(open, stored));
}

// ---- more of a turn's road ---------------------------------------------------------------------------------

TEST_F(ChatStopTest, ASendWhileAConversationOpensGoesToThatConversation) {
    run(controller->submitQuery(QStringLiteral("First chat")));
    const QString first = controller->conversationId();
    run(controller->startNewConversation());
    auto site = std::make_shared<ConversationSite>();
    site->documents = std::make_shared<test::SlowReads>();
    ConversationBlocksAdapter::useSite(site);
    auto open = [](SearchAgentController *c, QString id) -> QCoro::Task<void> {
        auto loading = c->loadConversation(id);
        co_await std::move(loading);
    };
    spawn(open(controller.get(), first));
    EXPECT_TRUE(controller->isOpeningConversation());
    run(controller->submitQuery(QStringLiteral("Back to it")));
    EXPECT_TRUE(SearchAgentController::isSameThread(controller->conversationId(), first));
    const auto saved = stored(first);
    ASSERT_TRUE(saved);

    ASSERT_EQ(saved->messages.size(), 4);
    EXPECT_EQ(saved->messages.at(2).content, QStringLiteral("Back to it"));
}

TEST_F(ChatStopTest, TwoQueuedSteersBecomeOneMessageWhereTheTurnReadsThem) {
    loop->takesSteers = true;
    loop->script = [](TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        run.sinks.text->add(QStringLiteral("Part one."));
        co_await qm::delay(2000);
        onEvent(AgentEvent::steer(QStringLiteral("first\nsecond")));
        run.sinks.text->add(QStringLiteral("Part two."));
        co_await qm::delay(100);
        onEvent(AgentEvent::done(QStringLiteral("Part two.")));
    };
    spawn(controller->submitQuery(QStringLiteral("Start")));
    until([&] { return !controller->liveText().isEmpty(); });
    run(controller->submitQuery(QStringLiteral("first")));
    run(controller->submitQuery(QStringLiteral("second")));
    EXPECT_EQ(controller->queuedSteers().size(), 2);
    until([&] { return !controller->isLoading(); });
    EXPECT_TRUE(controller->queuedSteers().isEmpty());
    const auto &messages = controller->currentConversation()->messages;
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages.at(1).content, QStringLiteral("Part one."));
    EXPECT_EQ(messages.at(2).content, QStringLiteral("first\nsecond"));
    EXPECT_EQ(messages.at(2).meta("steer"), true);
    EXPECT_EQ(messages.at(3).content, QStringLiteral("Part two."));
}

TEST_F(ChatStopTest, TheOpenConversationIsReloadedWhenTheStoreHoldsNewerMessages) {
    run(controller->submitQuery(QStringLiteral("Hello")));
    const QString id = controller->conversationId();
    ASSERT_EQ(controller->currentConversation()->messages.size(), 2);
    // Nothing newer: nothing changes.
    run(controller->refreshOpenConversationFromServer());
    EXPECT_EQ(controller->currentConversation()->messages.size(), 2);
    // Another device added a message.
    AgentChatConversation elsewhere = *stored(id);
    pass(5);
    elsewhere = elsewhere.addMessage(AgentChatConversation::createMessage("Answered there", id, "assistant"));
    ASSERT_TRUE(run(AgentChatStorageService::saveConversation(elsewhere)));
    run(controller->refreshOpenConversationFromServer());
    ASSERT_EQ(controller->currentConversation()->messages.size(), 3);
    EXPECT_EQ(controller->currentConversation()->messages.last().content, QStringLiteral("Answered there"));
}

TEST_F(ChatStopTest, SwitchingToTheActiveAgentChangesNothing) {
    run(controller->submitQuery(QStringLiteral("Hello")));
    const QString id = controller->conversationId();
    AgentProfile other;
    other.id = QStringLiteral("agent_other");
    other.name = QStringLiteral("Other");
    run(controller->switchAgent(other));
    EXPECT_TRUE(controller->conversationId().isEmpty());
    EXPECT_EQ(AgentRegistry::instance().activeId(), QStringLiteral("agent_other"));
    // Opening the chat follows the agent it belongs to; switching to the agent already
    // active keeps the chat open.
    run(controller->loadConversation(id));
    AgentProfile active;
    active.id = AgentRegistry::instance().activeId();
    run(controller->switchAgent(active));
    EXPECT_TRUE(SearchAgentController::isSameThread(controller->conversationId(), id));
}

// ---- leaving for a new conversation ---------------------------------------------------------------------

TEST_F(ChatStopTest, ANewConversationDuringATurnStoresThePartialAtOnceAndClearsTheBanner) {
    loop->script = longScript;
    spawn(controller->submitQuery(QStringLiteral("Start a long job")));
    until([&] { return controller->liveText().contains(QStringLiteral("Working on it")); });
    const QString id = controller->conversationId();
    // The new conversation does not wait for the stop: it is there as soon as it is asked for.
    run(controller->startNewConversation());
    EXPECT_TRUE(controller->conversationId().isEmpty());
    EXPECT_FALSE(controller->isLoading());
    EXPECT_FALSE(controller->canStopTurn());
    until([&] {
        const auto saved = stored(id);
        return saved && saved->messages.size() == 2;
    });
    const auto saved = stored(id);
    EXPECT_EQ(saved->messages.last().content,
              QStringLiteral("Working on it") + QStringLiteral("\n\n") + TurnStopped::marker());
    pass(1000);
    EXPECT_EQ(stored(id)->messages.size(), 2);
    EXPECT_FALSE(doc(ConversationBlocksAdapter::conversationRef(id, uid).path()).contains("streamingProgress"));

    // A conversation whose run goes on elsewhere: leaving it takes its banner away.
    run(controller->showConversation(conversationOf("c_away")));
    putRun("run_away", "c_away");
    until([&] { return controller->remoteTurnLive(); });
    run(controller->startNewConversation());
    EXPECT_FALSE(controller->remoteTurnLive());
    EXPECT_EQ(controller->remoteTurnCount(), 0);
}

// A killed program's interrupted turn, and a new question the person sends after the
// restart before that turn's words stood in the thread: the words land under their own
// question, before the new one, once; the new question is sent and answered.
TEST_F(ChatStopTest, AQuestionSentBeforeARestartPlacesTheInterruptedWordsComesAfterThem) {
    struct Case {
        const char *what;
        bool openFromList; // the person opens the chat at once; else it opens by itself
    };
    for (const Case &k : {Case{"opened from the list at once", true}, Case{"opened by the recovery", false}}) {
        SCOPED_TRACE(k.what);
        controller.reset();
        AgentChatConversation c =
            conversationOf(SearchAgentController::newConversationId(), {messageOf("user", "Tell me a story")});
        c.userId = uid;
        ASSERT_TRUE(run(AgentChatStorageService::saveConversation(c)));
        const QString docPath = ConversationBlocksAdapter::conversationRef(c.id, uid).path();
        QVariantMap document = doc(docPath);
        document.insert(
            "streamingProgress",
            QVariantMap{{"transcript", "Once upon a time"},
                        {"events", QVariantList{QVariantMap{{"type", "chunk"}, {"delta", "Once upon a time"}}}},
                        {"updated_at", Clock::instance().now().toUTC().toString(Qt::ISODateWithMs)},
                        {"process", goneProcess()},
                        {"question", "Tell me a story"}});
        put(docPath, document);
        platform::Platform::instance().preferences().setString(
            QString::fromLatin1(SearchAgentController::kInFlightKeyPrefix) + uid,
            QString::fromUtf8(json::encode(
                QVariantMap{{c.id, QVariantMap{{"conversationId", c.id},
                                               {"query", "Tell me a story"},
                                               {"startedAt", Clock::instance().now().toString(Qt::ISODateWithMs)}}}})));

        // The program starts again, and the person asks on at once.
        controller = std::make_unique<SearchAgentController>();
        controller->setDesktopAgent(service);
        if (k.openFromList)
            controller->openConversation(c.id);
        ASSERT_TRUE(until(
            [&] { return controller->currentConversation() && !controller->currentConversation()->messages.isEmpty(); },
            1));
        controller->submit("And then?");

        const QStringList expected{"Tell me a story", sealedAsInterrupted("Once upon a time"), "And then?",
                                   "Let me look. It says A."};
        const auto contents = [](const QList<AgentChatMessage> &messages) {
            QStringList out;
            for (const AgentChatMessage &m : messages)
                out.append(m.content);
            return out;
        };
        // Waits for the answer to the new question (or gives up after a while; the
        // comparison below then says what the thread holds).
        until(
            [&] {
                const auto kept = stored(c.id);
                return kept && contents(kept->messages).size() >= expected.size() && !controller->canStopTurn();
            },
            100);
        pass(2000);
        const auto kept = stored(c.id);
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(contents(kept->messages), expected);
        EXPECT_EQ(contents(controller->currentConversation()->messages), expected);
        EXPECT_FALSE(doc(docPath).contains("streamingProgress"));
    }
}
