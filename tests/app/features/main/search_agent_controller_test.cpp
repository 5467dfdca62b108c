// The agent chat controller over a scripted agent loop, the embedded document store
// and sign-in, and the virtual clock: a turn from its submit to its saved answer,
// steering and holding while it runs, stopping, recovery after a restart, editing,
// media tracking, the approvals list and the model choice per account.

#include "app/features/main/search_agent_controller_fixture.h"
#include "core/api_client.h"
#include "platform/backend/server/embedded_backend.h"
#include "services/agent/runs/run_process.h"
#include "services/chat/host_lookup.h"
#include "services/chat/waiting_phrases.h"

#include <QScopeGuard>

TEST_F(SearchAgentControllerTest, ATurnStreamsFlushesEvery80MsAndIsSavedAtItsEnd) {
    QStringList shown;
    QObject::connect(controller.get(), &SearchAgentController::liveTextChanged, controller.get(), [&] {
        if (!controller->liveText().isEmpty() && (shown.isEmpty() || shown.last() != controller->liveText()))
            shown.append(controller->liveText());
    });
    spawn(controller->submitQuery(QStringLiteral("What is in a.md?")));
    EXPECT_TRUE(controller->isLoading());
    const QString id = controller->conversationId();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^chat_\\d{13}$")).match(id).hasMatch()) << id.toStdString();
    const QString firstId = controller->currentConversation()->messages.first().id;
    EXPECT_TRUE(firstId.startsWith(id + QStringLiteral("_msg_")));

    until([&] { return !loop->runs.empty(); });
    EXPECT_TRUE(controller->deskRunId().startsWith(QStringLiteral("run_")));
    EXPECT_EQ(loop->runs[0].context.runId, controller->deskRunId());
    // The marker of the turn in flight.
    const QString marker =
        platform::Platform::instance().preferences().getString(QStringLiteral("agent_inflight_") + uid).value_or("");
    EXPECT_TRUE(marker.contains(id));
    // The two pieces 10 ms apart appear together, once, 80 ms after the first.
    until([&] { return !controller->liveText().isEmpty(); });
    EXPECT_EQ(controller->liveText(), QStringLiteral("Let me look. "));
    EXPECT_EQ(runRecords(), 1);

    until([&] { return !controller->isLoading(); });
    EXPECT_EQ(shown.value(0), QStringLiteral("Let me look. "));
    EXPECT_TRUE(controller->streamEnded());
    EXPECT_FALSE(controller->isStreaming());
    // A text piece keeps its place before the tool row.
    ASSERT_GE(controller->liveEvents().size(), 2);
    EXPECT_TRUE(eventAs<ChunkEvent>(controller->liveEvents().at(0)));
    EXPECT_EQ(eventAs<ChunkEvent>(controller->liveEvents().at(0))->text, QStringLiteral("Let me look. "));
    EXPECT_TRUE(eventAs<ThinkingStepEvent>(controller->liveEvents().at(1)));

    const auto saved = stored(id);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->messages.size(), 2);
    EXPECT_EQ(saved->messages.at(0).content, QStringLiteral("What is in a.md?"));
    EXPECT_EQ(saved->messages.at(1).content, QStringLiteral("Let me look. It says A."));
    // The reply is marked with the run and the user message that it answers.
    EXPECT_EQ(controller->currentConversation()->messages.last().meta(QStringLiteral("replyToClientId")).toString(),
              firstId);
    EXPECT_TRUE(platform::Platform::instance().preferences().getString(QStringLiteral("agent_inflight_") + uid) ==
                std::nullopt);
    EXPECT_EQ(runRecords(), 0);
    EXPECT_EQ(controller->chatHistoryModel()->count(), 1);
}

TEST_F(SearchAgentControllerTest, ProgressIsWrittenFiveSecondsAfterTheFirstChangeInUtc) {
    loop->script = longScript;
    spawn(controller->submitQuery(QStringLiteral("Take your time")));
    until([&] { return !controller->liveText().isEmpty(); });
    const QString path = QStringLiteral("users/%1/conversations/%2")
                             .arg(uid, ConversationBlocksAdapter::conversationIdFor(controller->conversationId()));
    EXPECT_FALSE(doc(path).contains(QStringLiteral("streamingProgress")));
    pass(5000);
    const QVariantMap progress = doc(path).value(QStringLiteral("streamingProgress")).toMap();
    EXPECT_EQ(progress.value(QStringLiteral("transcript")).toString(), QStringLiteral("Working on it"));
    EXPECT_TRUE(progress.value(QStringLiteral("updated_at")).toString().endsWith(QLatin1Char('Z')));
    // The writer, so that a later start knows whether it still runs.
    EXPECT_EQ(progress.value(QStringLiteral("process")).toString(), run_process::current());
    run(controller->stopActiveAgentTask());
    EXPECT_FALSE(doc(path).contains(QStringLiteral("streamingProgress")));
}

TEST_F(SearchAgentControllerTest, AProgressWriteGoesOutWhenOnlyAStepChangedItsState) {
    run(controller->submitQuery(QStringLiteral("Make a picture")));
    // A running media row, written; then the same row failed: same text, same count.
    auto tool = std::make_shared<ToolCallEvent>(QStringLiteral("generate_image"), QStringLiteral("running"));
    tool->executionId = QStringLiteral("exec_state");
    controller->handleStreamEvent(tool);
    run(controller->flushStreamingProgressNow());
    const QString path = QStringLiteral("users/%1/conversations/%2")
                             .arg(uid, ConversationBlocksAdapter::conversationIdFor(controller->conversationId()));
    auto statusOfRow = [&]() {
        for (const QVariant &e :
             doc(path).value(QStringLiteral("streamingProgress")).toMap().value("events").toList()) {
            if (e.toMap().value("execution_id") == "exec_state")
                return e.toMap().value("status").toString();
        }
        return QString();
    };
    EXPECT_EQ(statusOfRow(), QStringLiteral("running"));
    controller->handleMediaGenerationFailed(QStringLiteral("exec_state"), QStringLiteral("generate_image"), "No luck");
    controller->markStreamingProgressDirty(controller->conversationId());
    run(controller->flushStreamingProgressNow());
    EXPECT_EQ(statusOfRow(), QStringLiteral("failed"));
}

// Counts the writes that carry a progress record to the conversation document.
class ProgressWrites final : public test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    int progressWrites = 0;
    QCoro::Task<void> commitWrites(QList<platform::WriteOperation> writes) override {
        for (const platform::WriteOperation &w : writes) {
            // (A record, not the clearing of one.)
            if (w.data.value(QStringLiteral("streamingProgress")).typeId() == QMetaType::QVariantMap)
                ++progressWrites;
        }
        co_await m_inner->commitWrites(writes);
    }
};

TEST_F(SearchAgentControllerTest, NoProgressRecordIsMadeForTheDocumentOnceTheTranscriptPassesWhatOneHolds) {
    auto counted = std::make_shared<ProgressWrites>(
        std::make_shared<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("counted"))));
    platform::Platform::instance().setDocuments(counted);
    run(controller->submitQuery(QStringLiteral("Tell me everything")));
    controller->handleStreamEvent(std::make_shared<ChunkEvent>(QStringLiteral("The start. ")));
    pass(200);
    run(controller->flushStreamingProgressNow());
    ASSERT_EQ(counted->progressWrites, 1);
    // Past a mebibyte of words the store would refuse the record: it is not sent.
    controller->handleStreamEvent(std::make_shared<ChunkEvent>(QString(1024 * 1024, QLatin1Char('w'))));
    pass(200);
    ASSERT_GE(controller->liveText().size(), 1024 * 1024);
    controller->markStreamingProgressDirty(controller->conversationId());
    run(controller->flushStreamingProgressNow());
    EXPECT_EQ(counted->progressWrites, 1);
}

TEST_F(SearchAgentControllerTest, TextTypedWhileTheTurnRunsSteersIt) {
    loop->script = longScript;
    loop->takesSteers = true;
    spawn(controller->submitQuery(QStringLiteral("Start")));
    until([&] { return !loop->runs.empty(); });
    run(controller->submitQuery(QStringLiteral("Also check b.md")));
    EXPECT_EQ(controller->queuedSteers(), QStringList{QStringLiteral("Also check b.md")});
    EXPECT_EQ(loop->steers, QStringList{QStringLiteral("Also check b.md")});
    EXPECT_EQ(loop->runs.size(), 1u);
    EXPECT_TRUE(controller->composerText().isEmpty());
    run(controller->stopActiveAgentTask());
}

TEST_F(SearchAgentControllerTest, APictureSentWhileTheTurnRunsIsHeldAndSentAfterIt) {
    spawn(controller->submitQuery(QStringLiteral("First")));
    until([&] { return !loop->runs.empty(); });
    ChatMediaAttachment picture;
    picture.type = QStringLiteral("image");
    picture.url = QStringLiteral("https://example.com/cat.png");
    run(controller->submitQuery(QStringLiteral("And this one"), {picture}));
    ASSERT_EQ(controller->heldMessages().size(), 1);
    EXPECT_EQ(controller->heldMessages().first().mediaAttachments.first().url, picture.url);
    EXPECT_EQ(loop->runs.size(), 1u);
    // After the turn the held message goes as the next turn, with its picture.
    until([&] { return loop->runs.size() == 2; });
    EXPECT_TRUE(controller->heldMessages().isEmpty());
    until([&] { return !controller->isLoading(); });
    const auto &messages = controller->currentConversation()->messages;
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages.at(2).content, QStringLiteral("And this one"));
    EXPECT_EQ(messages.at(2).mediaAttachments->first().url, picture.url);
}

TEST_F(SearchAgentControllerTest, StoppingAsTheRunnerSealsAndSavesThePartialTurn) {
    loop->script = longScript;
    spawn(controller->submitQuery(QStringLiteral("Go")));
    until([&] { return !controller->liveText().isEmpty(); });
    EXPECT_EQ(controller->stopRole(), ChatStopRole::runner);
    EXPECT_EQ(runRecords(), 1);
    run(controller->stopActiveAgentTask());
    EXPECT_FALSE(controller->isLoading());
    EXPECT_FALSE(controller->isStreaming());
    EXPECT_TRUE(controller->stopState().isEmpty());
    EXPECT_EQ(controller->stopRole(), ChatStopRole::none);
    const auto saved = stored(controller->conversationId());
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->messages.size(), 2);
    EXPECT_TRUE(saved->messages.at(1).content.startsWith(QStringLiteral("Working on it")));
    EXPECT_TRUE(saved->messages.at(1).content.contains(QStringLiteral("Stopped")));
    pass(1000);
    EXPECT_EQ(runRecords(), 0);
    // Nothing to stop: the stop does nothing.
    run(controller->stopActiveAgentTask());
    EXPECT_TRUE(controller->stopState().isEmpty());
}

TEST_F(SearchAgentControllerTest, StoppingAsTheWatcherOfARunElsewhereShowsWhenItDidNotReach) {
    AgentChatConversation c;
    c.id = QStringLiteral("c_elsewhere");
    c.title = QStringLiteral("Elsewhere");
    c.createdAt = Clock::instance().now();
    c.updatedAt = c.createdAt;
    run(controller->showConversation(c));
    put(QStringLiteral("users/%1/agent_runs/run_other").arg(uid), {{"conversationId", "c_elsewhere"},
                                                                   {"device", "laptop"},
                                                                   {"heartbeatAt", Clock::instance().now()},
                                                                   {"startedAt", Clock::instance().now()},
                                                                   {"phase", "running"}});
    until([&] { return controller->remoteTurnLive(); });
    EXPECT_EQ(controller->stopRole(), ChatStopRole::watcher);
    EXPECT_TRUE(controller->canStopTurn());
    // A stop from another device never stops a run that is not this computer's.
    run(controller->stopActiveAgentTask(true));
    EXPECT_TRUE(controller->stopState().isEmpty());
    // The person's stop cannot reach the backend here: the line says so for 6 s.
    run(controller->stopActiveAgentTask());
    EXPECT_EQ(controller->stopState(), QStringLiteral("unreached"));
    EXPECT_FALSE(controller->stopLine().isEmpty());
    pass(6000);
    EXPECT_TRUE(controller->stopState().isEmpty());
}

TEST_F(SearchAgentControllerTest, AStopFromAnotherDeviceAndTheRemoteRefusals) {
    struct Case {
        const char *action;
        const char *target; // "open", "other" or ""
        const char *message;
        const char *reason;
    };
    // Without a live turn.
    run(controller->showConversation([] {
        AgentChatConversation c;
        c.id = QStringLiteral("chat_0000000000042");
        c.title = QStringLiteral("Open");
        c.createdAt = Clock::instance().now();
        c.updatedAt = c.createdAt;
        return c;
    }()));
    const QString open = controller->conversationId();
    for (const Case &c :
         {Case{"steer", "open", "hi", "no-live-turn"}, Case{"steer", "other", "hi", "different-conversation"},
          Case{"stop", "", "", "different-conversation"}}) {
        const QString target = QString::fromLatin1(c.target) == QLatin1String("open")    ? open
                               : QString::fromLatin1(c.target) == QLatin1String("other") ? QStringLiteral("c_other")
                                                                                         : QString();
        const QVariantMap answer = run(controller->handleRemoteControl(c.action, target, c.message));
        EXPECT_EQ(answer.value("handled"), false) << c.action;
        EXPECT_EQ(answer.value("reason").toString(), QString::fromLatin1(c.reason)) << c.action << " " << c.target;
    }
    loop->script = longScript;
    spawn(controller->submitQuery(QStringLiteral("Run long")));
    until([&] { return !loop->runs.empty(); });
    for (const Case &c : {Case{"steer", "open", "", "empty-message"}, Case{"dance", "open", "", "unknown-action"},
                          Case{"stop", "open", "", "no-step-running"}}) {
        const QVariantMap answer = run(controller->handleRemoteControl(
            c.action, open, c.message, QString::fromLatin1(c.action) == QLatin1String("stop") ? "tool" : "turn"));
        EXPECT_EQ(answer.value("reason").toString(), QString::fromLatin1(c.reason)) << c.action;
    }
    const QVariantMap stopped = run(controller->handleRemoteControl("stop", open, ""));
    EXPECT_EQ(stopped.value("handled"), true);
    EXPECT_EQ(stopped.value("stopped"), "turn");
    EXPECT_FALSE(controller->isLoading());
    // A stop from elsewhere shows no stop line.
    EXPECT_TRUE(controller->stopState().isEmpty());
}

TEST_F(SearchAgentControllerTest, ATurnThatCannotStartGivesTheTextBackAndTheWords) {
    // Online whatever this machine's network: the words are the failure's, not offline's.
    HostLookup::setResolver([](QString) -> QCoro::Task<QStringList> { co_return QStringList{"192.0.2.7"}; });
    const auto restore = qScopeGuard([] { HostLookup::setResolver({}); });
    controller->setDesktopAgent(nullptr);
    run(controller->submitQuery(QStringLiteral("Hello there")));
    EXPECT_FALSE(controller->isLoading());
    EXPECT_EQ(controller->composerText(), QStringLiteral("Hello there"));
    EXPECT_EQ(controller->failedQuery(), QStringLiteral("Hello there"));
    EXPECT_EQ(controller->errorText(),
              QStringLiteral("Something went wrong on our side. Please try again in a few moments."));
    // The optimistic user message is gone; the reply shows the words.
    for (const AgentChatMessage &m : controller->currentConversation()->messages)
        EXPECT_FALSE(m.isUser());
    EXPECT_EQ(controller->liveText(), controller->errorText());
}

TEST_F(SearchAgentControllerTest, SignedOutTheSendSaysSo) {
    signOutIfSignedIn();
    run(controller->submitQuery(QStringLiteral("Hi")));
    EXPECT_EQ(controller->errorText(), QStringLiteral("Please sign in to start a conversation."));
    EXPECT_FALSE(controller->isLoading());
    EXPECT_TRUE(loop->runs.empty());
}

TEST_F(SearchAgentControllerTest, EditingAMessageCutsTheConversationAndResends) {
    run(controller->submitQuery(QStringLiteral("First question")));
    run(controller->submitQuery(QStringLiteral("Second question")));
    ASSERT_EQ(controller->currentConversation()->messages.size(), 4);
    const QString second = controller->currentConversation()->messages.at(2).id;
    EXPECT_TRUE(run(controller->editAndResend(second, QStringLiteral("Better question"))));
    const auto &messages = controller->currentConversation()->messages;
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages.at(2).content, QStringLiteral("Better question"));
    EXPECT_EQ(loop->runs.size(), 3u);
    const auto saved = stored(controller->conversationId());
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->messages.size(), 4);
    EXPECT_EQ(saved->messages.at(2).content, QStringLiteral("Better question"));
}

TEST_F(SearchAgentControllerTest, InterruptedTurnsResumeWithinThirtyMinutes) {
    // A turn of the last run of the program answered while it was away.
    run(controller->submitQuery(QStringLiteral("Remember me")));
    const QString id = controller->conversationId();
    const QDateTime now = Clock::instance().now();
    const QVariantMap markers{
        {id,
         QVariantMap{{"conversationId", id}, {"query", "Remember me"}, {"startedAt", isoString(now.addSecs(-600))}}},
        {"chat_old",
         QVariantMap{{"conversationId", "chat_old"}, {"query", "x"}, {"startedAt", isoString(now.addSecs(-31 * 60))}}},
        {"chat_edge", QVariantMap{{"conversationId", "chat_edge"},
                                  {"query", "y"},
                                  {"startedAt", isoString(now.addSecs(-30 * 60 - 59))}}}};
    auto &prefs = platform::Platform::instance().preferences();
    prefs.setString(QStringLiteral("agent_inflight_") + uid, QString::fromUtf8(json::encode(markers)));

    controller = std::make_unique<SearchAgentController>();
    controller->setDesktopAgent(service);
    run(controller->resumeInFlightRequestsIfAny());
    QStringList live = controller->inFlightConversations();
    live.sort();
    QStringList expected{QStringLiteral("chat_edge"), id};
    expected.sort();
    EXPECT_EQ(live, expected);
    EXPECT_FALSE(prefs.getString(QStringLiteral("agent_inflight_") + uid).value_or("").contains("chat_old"));
    // The stored answer opens its conversation.
    ASSERT_TRUE(until([&] { return controller->conversationId() == id; }))
        << controller->conversationId().toStdString();
    EXPECT_EQ(controller->liveText(), QStringLiteral("Let me look. It says A."));

    // A marker that is not JSON is removed.
    prefs.setString(QStringLiteral("agent_inflight_") + uid, QStringLiteral("{not json"));
    run(controller->resumeInFlightRequestsIfAny());
    EXPECT_FALSE(prefs.getString(QStringLiteral("agent_inflight_") + uid).has_value());
}

TEST_F(SearchAgentControllerTest, MediaIsFollowedFromToolResultsOnlyAndDeliveredOnce) {
    run(controller->submitQuery(QStringLiteral("Draw a cat")));
    // An id in the model's words starts nothing.
    controller->handleStreamEvent(makeEvent<ChunkEvent>(QStringLiteral("Started execution_id: exec_fromtext1")));
    EXPECT_TRUE(controller->pendingMediaGenerations().isEmpty());

    auto tool = std::make_shared<ToolCallEvent>(QStringLiteral("generate_image"), QStringLiteral("running"));
    tool->executionId = QStringLiteral("exec_cat");
    controller->handleStreamEvent(tool);
    EXPECT_EQ(controller->pendingMediaGenerations().value("exec_cat"), QStringLiteral("generate_image"));
    put(QStringLiteral("generation_processes/exec_cat"),
        {{"status", "completed"}, {"image_url", "https://example.com/cat.png"}});
    until([&] { return controller->isDelivered(QStringLiteral("exec_cat")); });
    EXPECT_TRUE(controller->pendingMediaGenerations().isEmpty());
    // A second source settling the same execution delivers nothing more.
    controller->handleMediaGenerationComplete(QStringLiteral("exec_cat"), QStringLiteral("generate_image"),
                                              {{"type", "image"}, {"image_url", "https://example.com/cat.png"}});
    int media = 0;
    for (const auto &e : controller->liveEvents())
        media += eventAs<MediaGeneratedEvent>(e) ? 1 : 0;
    EXPECT_EQ(media, 1);
}

TEST_F(SearchAgentControllerTest, AnApprovalCardOfTheStreamShowsOnceAsAGateWithItsQuestionAndEvent) {
    run(controller->submitQuery(QStringLiteral("Send the invoice")));
    const QVariantMap card{
        {"approval_id", " ap_inv "},
        {"question", "Send the invoice to Ana?"},
        {"reason", "It is due today"},
        {"event_id", "ev_inv"},
        {"buttons", QVariantList{QVariantMap{{"label", "Send"}}, QVariantMap{{"label", " Not now "}}}},
        {"expires_at", "2030-01-02T10:00:00Z"}};
    ThinkingStep step;
    step.needsApproval = card;
    controller->handleStreamEvent(std::make_shared<const ThinkingStepEvent>(step));
    auto call = std::make_shared<ToolCallEvent>(QStringLiteral("send_invoice"), QStringLiteral("completed"));
    call->needsApproval = card;
    controller->handleStreamEvent(call);
    QList<const FlowGateEvent *> gates;
    for (const auto &e : controller->liveEvents())
        if (const auto *gate = eventAs<FlowGateEvent>(e))
            gates.append(gate);
    ASSERT_EQ(gates.size(), 1);
    const FlowGateEvent &gate = *gates.first();
    EXPECT_EQ(gate.approvalId.value_or(""), QStringLiteral("ap_inv"));
    // The card's own words, so that the gate can be read and answered before the record arrives.
    EXPECT_EQ(gate.title.value_or(""), QStringLiteral("Send the invoice to Ana?"));
    EXPECT_EQ(gate.brief, QStringLiteral("It is due today"));
    EXPECT_EQ(gate.eventId.value_or(""), QStringLiteral("ev_inv"));
    EXPECT_EQ(gate.options, (QStringList{QStringLiteral("Send"), QStringLiteral("Not now")}));
    ASSERT_TRUE(gate.expiresAt);
    EXPECT_EQ(gate.expiresAt->toUTC(), QDateTime(QDate(2030, 1, 2), QTime(10, 0), Qt::UTC));
}

TEST_F(SearchAgentControllerTest, MediaTimesOutAfterFifteenMinutesOrADayForVideo) {
    run(controller->submitQuery(QStringLiteral("Make things")));
    for (const char *name : {"generate_image", "generate_video"}) {
        auto tool = std::make_shared<ToolCallEvent>(QString::fromLatin1(name), QStringLiteral("running"));
        tool->executionId = QStringLiteral("exec_") + QString::fromLatin1(name);
        controller->handleStreamEvent(tool);
    }
    EXPECT_EQ(controller->pendingMediaGenerations().size(), 2);
    pass(15 * 60 * 1000 + 20000);
    EXPECT_EQ(controller->pendingMediaGenerations().keys(), QStringList{QStringLiteral("exec_generate_video")});
    bool failedRow = false;
    for (const auto &e : controller->liveEvents()) {
        if (const auto *t = eventAs<ToolCallEvent>(e); t && t->executionId == QStringLiteral("exec_generate_image"))
            failedRow =
                t->status == "failed" && t->resultPreview == QStringLiteral("Generation timed out. Please retry.");
    }
    EXPECT_TRUE(failedRow);
}

TEST_F(SearchAgentControllerTest, TwoDeliveriesIntoAClosedConversationBothLand) {
    loop->script = [](TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        for (const char *exec : {"agent_music_a1", "agent_music_b1"}) {
            onEvent(AgentEvent::toolStart(QStringLiteral("music_generation"), {{"prompt", "a song"}}));
            onEvent(AgentEvent::toolResult(QStringLiteral("music_generation"),
                                           {{"success", true}, {"execution_id", QString::fromLatin1(exec)}}));
        }
        run.sinks.text->add(QStringLiteral("Making two songs."));
        onEvent(AgentEvent::done(QStringLiteral("Making two songs.")));
        co_return;
    };
    run(controller->submitQuery(QStringLiteral("Two songs")));
    const QString id = controller->conversationId();
    EXPECT_EQ(controller->pendingMediaGenerations().size(), 2);
    // The person leaves the conversation; both songs arrive afterwards.
    run(controller->startNewConversation());
    EXPECT_TRUE(controller->conversationId().isEmpty());
    put(QStringLiteral("generation_processes/agent_music_a1"),
        {{"status", "completed"}, {"final_output", QVariantMap{{"music_url", "https://e.com/a.mp3"}}}});
    put(QStringLiteral("generation_processes/agent_music_b1"),
        {{"status", "completed"}, {"final_output", QVariantMap{{"music_url", "https://e.com/b.mp3"}}}});
    until([&] { return controller->isDelivered("agent_music_a1") && controller->isDelivered("agent_music_b1"); });
    pass(2000);
    const auto saved = stored(id);
    ASSERT_TRUE(saved);
    QStringList urls;
    for (const QVariant &e : saved->messages.last().streamingEvents.value_or(QVariantList())) {
        if (e.toMap().value("type") == "media_generated")
            urls << e.toMap().value("url").toString();
    }
    urls.sort();
    EXPECT_EQ(urls, (QStringList{"https://e.com/a.mp3", "https://e.com/b.mp3"}));
}

TEST_F(SearchAgentControllerTest, PendingApprovalsNewestFirstWithoutStaleOrSettled) {
    // The queue comes from the second backend: here the embedded one, whose thread the
    // test support does not watch, so virtual time waits for real quiet first.
    platform::EmbeddedBackend backend;
    ApiClient::setEmbeddedBaseUrl(backend.baseUrl());
    const auto restore = qScopeGuard([] { ApiClient::setEmbeddedBaseUrl(QString()); });
    awaitOptions.idleRealMs = 100;
    const QDateTime now = Clock::instance().now();
    const QString base = QStringLiteral("users/%1/action_required_events/").arg(uid);
    put(base + "old", {{"status", "pending"}, {"title", "Old"}, {"createdAt", now.addDays(-40)}});
    put(base + "a", {{"status", "pending"}, {"title", "A"}, {"createdAt", now.addSecs(-60)}});
    put(base + "b", {{"status", "generating"}, {"title", "B"}, {"createdAt", now.addSecs(-10)}});
    put(base + "done", {{"status", "approved"}, {"title", "Done"}, {"createdAt", now}});
    run(controller->loadPendingActionRequired());
    QStringList titles;
    for (const QVariantMap &row : controller->pendingActionRequired())
        titles << row.value("title").toString();
    EXPECT_EQ(titles, (QStringList{"B", "A"}));
}

TEST_F(SearchAgentControllerTest, ModelAndEffortAreKeptPerAccount) {
    controller->applyModelCatalogue(
        {{"models", QVariantList{QVariantMap{{"id", "m-big"},
                                             {"reasoning_efforts", QVariantList{"low", "medium", "high"}},
                                             {"default_reasoning_effort", "medium"},
                                             {"context_length", 1000000}},
                                 QVariantMap{{"id", "m-small"}}}},
         {"default", "m-small"}});
    EXPECT_EQ(controller->selectedModelId(), QStringLiteral("m-small"));
    controller->selectModel(QStringLiteral("m-big"));
    controller->selectReasoningEffort(QStringLiteral(" HIGH "));
    EXPECT_EQ(controller->selectedReasoningEffort(), std::optional<QString>("high"));
    controller->selectReasoningEffort(QStringLiteral("medium"));
    EXPECT_EQ(controller->selectedReasoningEffort(), std::nullopt); // the default is not sent
    controller->selectReasoningEffort(QStringLiteral("high"));
    run(controller->submitQuery(QStringLiteral("Think hard")));
    EXPECT_EQ(loop->model, std::optional<QString>("m-big"));
    EXPECT_EQ(loop->effort, std::optional<QString>("high"));

    // Another account starts from its own choice; the first one's comes back with it.
    const QString first = uid;
    uid = signIn(QStringLiteral("second_%1@example.com").arg(test::currentTestName().toLower()));
    until([&] { return controller->selectedModelId() != QLatin1String("m-big"); });
    EXPECT_EQ(controller->selectedModelId(), QStringLiteral("m-small"));
    signIn(QStringLiteral("chat_%1@example.com").arg(test::currentTestName().toLower()));
    until([&] { return controller->selectedModelId() == QLatin1String("m-big"); });
    EXPECT_EQ(controller->selectedReasoningEffort(), std::optional<QString>("high"));
}

TEST_F(SearchAgentControllerTest, AFlowGateAnswerIsSentOnlyWhenTheServerTookIt) {
    struct Case {
        QVariantMap answer;
        bool throws;
        GateAnswer expected;
    };
    const QList<Case> cases{{{{"success", true}}, false, GateAnswer::sent},
                            {{{"success", true}, {"resumed", false}}, false, GateAnswer::closed},
                            {{{"success", false}, {"error", "nope"}}, false, GateAnswer::failed},
                            {{}, false, GateAnswer::failed},
                            {{}, true, GateAnswer::failed}};
    for (const Case &c : cases) {
        SearchAgentController::setAgentWorkAnswerer([c](QString, QString, QString) -> QCoro::Task<QVariantMap> {
            if (c.throws)
                throw std::runtime_error("connection refused");
            co_return c.answer;
        });
        EXPECT_EQ(run(controller->answerFlowGate("act_1", true, "", "q1")), c.expected);
    }
    SearchAgentController::setAgentWorkAnswerer({});
    EXPECT_EQ(run(controller->answerFlowGate("", true, "", "", "")), GateAnswer::failed);
}

TEST(SearchAgentControllerRules, StoredEventsDropOnlyTheMapThatCannotBeRead) {
    const QVariantList stored{QVariantMap{{"type", "tool_call"}, {"tool_name", "read"}, {"status", "completed"}},
                              // A media map that names no address anywhere.
                              QVariantMap{{"type", "media_generated"}, {"title", "x"}, {"media", QVariantList{1, 2}}},
                              QVariantMap{{"type", "followups"}, {"questions", QVariantList{"Why?"}}},
                              QVariant(QStringLiteral("not a map")),
                              QVariantMap{{"type", "chunk"}, {"delta", "Hello"}}};
    const auto events = SearchAgentController::eventsFromStored(stored);
    ASSERT_EQ(events.size(), 3);
    EXPECT_TRUE(eventAs<ToolCallEvent>(events.at(0)));
    EXPECT_TRUE(eventAs<FollowupEvent>(events.at(1)));
    EXPECT_TRUE(eventAs<ChunkEvent>(events.at(2)));
}

TEST(SearchAgentControllerRules, StoredMediaReadsTheNestedMapThenTheEventUnderEitherSpelling) {
    const QVariantList stored{
        // Nested fields win; what the nested map lacks comes from the event itself.
        QVariantMap{{"type", "media_generated"},
                    {"title", "Outer title"},
                    {"execution_id", "ex_outer"},
                    {"duration", 12.5},
                    {"expired", true},
                    {"media", QVariantMap{{"mediaType", "video"},
                                          {"result_url", "https://e.com/clip.mp4"},
                                          {"coverUrl", "https://e.com/cover.jpg"},
                                          {"musicId", ""},
                                          {"id", "m_1"},
                                          {"localOnly", true},
                                          {"width", 1280.9},
                                          {"context", QVariantMap{{"prompt", "waves"}}}}}},
        // Flat, with the address under a later key and no kind: an image.
        QVariantMap{{"type", "media_generated"}, {"generated_image_url", "https://e.com/g.png"}, {"title", ""}},
        // The nested map's own "type" names the kind when no media type is given.
        QVariantMap{{"type", "media_generated"},
                    {"media", QVariantMap{{"type", "music"}, {"media_url", "https://e.com/s"}}}},
        // Kept only on this computer: a path and no address.
        QVariantMap{{"type", "media_generated"}, {"media_type", "image"}, {"local_path", "/tmp/p.png"}},
        // No address and no path: nothing to rebuild.
        QVariantMap{{"type", "media_generated"}, {"media", QVariantMap{{"title", "lost"}}}}};
    const auto events = SearchAgentController::eventsFromStored(stored);
    ASSERT_EQ(events.size(), 4);
    const auto *video = eventAs<MediaGeneratedEvent>(events.at(0));
    ASSERT_TRUE(video);
    EXPECT_EQ(video->mediaType, QStringLiteral("video"));
    EXPECT_EQ(video->url, QStringLiteral("https://e.com/clip.mp4"));
    EXPECT_EQ(video->title.value_or(QString()), QStringLiteral("Outer title"));
    EXPECT_EQ(video->coverUrl.value_or(QString()), QStringLiteral("https://e.com/cover.jpg"));
    EXPECT_EQ(video->executionId.value_or(QString()), QStringLiteral("ex_outer"));
    EXPECT_EQ(video->musicId.value_or(QString()), QStringLiteral("m_1"));
    EXPECT_EQ(video->duration.value_or(0), 12.5);
    EXPECT_TRUE(video->expired);
    EXPECT_TRUE(video->localOnly);
    EXPECT_EQ(video->width.value_or(0), 1280);
    EXPECT_FALSE(video->height.has_value());
    EXPECT_EQ(video->context.value_or(QVariantMap()).value("prompt"), QStringLiteral("waves"));

    const auto *image = eventAs<MediaGeneratedEvent>(events.at(1));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->mediaType, QStringLiteral("image"));
    EXPECT_EQ(image->url, QStringLiteral("https://e.com/g.png"));
    EXPECT_FALSE(image->title.has_value());
    EXPECT_FALSE(image->coverUrl.has_value());

    EXPECT_EQ(eventAs<MediaGeneratedEvent>(events.at(2))->mediaType, QStringLiteral("music"));
    EXPECT_EQ(eventAs<MediaGeneratedEvent>(events.at(2))->url, QStringLiteral("https://e.com/s"));
    EXPECT_EQ(eventAs<MediaGeneratedEvent>(events.at(3))->localPath.value_or(QString()), QStringLiteral("/tmp/p.png"));

    // A rebuilt picture is also one of the answer's images.
    const SearchAgentResponse response = SearchAgentResponse::of(QStringLiteral("q"), QStringLiteral("a"), events);
    ASSERT_EQ(response.images.size(), 1u);
    EXPECT_EQ(response.images.at(0).imageUrl, QStringLiteral("https://e.com/g.png"));
    EXPECT_EQ(response.images.at(0).title.value_or(QString()), QStringLiteral("Generated Image"));
}

TEST(SearchAgentControllerRules, ProgressEventsReadBackInTheFormTheyAreWritten) {
    const QList<AnswerEventPtr> live{
        makeEvent<ChunkEvent>("Some text"), makeEvent<FollowupEvent>(QStringList{"Next?"}),
        makeEvent<LinkImagesEvent>(std::vector<ImageResult>{ImageResult{"https://e.com/i.png", "web", std::nullopt}})};
    const QVariantList written = SearchAgentController::convertEventsToJsonForProgress(live);
    const auto back = SearchAgentController::eventsFromStored(written);
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(eventAs<ChunkEvent>(back.at(0))->text, QStringLiteral("Some text"));
    EXPECT_EQ(eventAs<FollowupEvent>(back.at(1))->questions, QStringList{"Next?"});
    ASSERT_TRUE(eventAs<LinkImagesEvent>(back.at(2)));
    EXPECT_EQ(eventAs<LinkImagesEvent>(back.at(2))->images.at(0).imageUrl, QStringLiteral("https://e.com/i.png"));
}

TEST(SearchAgentControllerRules, ErrorWordsFirstRuleWins) {
    struct Case {
        const char *error;
        const char *words;
    };
    for (const Case &c :
         {Case{"SocketException: Connection refused",
               "Unable to reach the server. Check your connection and try again."},
          Case{"503 and a timeout", "The response took too long to arrive. Please try again in a moment."},
          Case{"HTTP 429", "The service is busy right now. Please try again in a few minutes."},
          Case{"bad gateway", "The server is temporarily unavailable. Please try again in a few minutes."},
          Case{"odd", "Something went wrong on our side. Please try again in a few moments."},
          Case{" No model is set up on this computer. Write /home/a/.config/quillmere/model.json, then try again. ",
               "No model is set up on this computer. Write /home/a/.config/quillmere/model.json, then try again."},
          Case{"The model provider at http://127.0.0.1:5000/v1 refused the API key (401). Check "
               "QUILLMERE_MODEL_API_KEY.",
               "The model provider at http://127.0.0.1:5000/v1 refused the API key (401). Check "
               "QUILLMERE_MODEL_API_KEY."}})
        EXPECT_EQ(SearchAgentController::humanizeAgentError(c.error), QString::fromUtf8(c.words)) << c.error;
    EXPECT_EQ(SearchAgentController::humanizeAgentError("x", true),
              QStringLiteral("You're offline. Check your internet connection and try again."));
}

namespace {

// The name look-ups of the offline question: the backend's host and the network
// check's host, each answering with an address, with none or never.
enum class Lookup { resolves, fails, hangs };

void answerLookups(Lookup backend, Lookup network, QStringList &asked) {
    HostLookup::setResolver([=, &asked](QString host) -> QCoro::Task<QStringList> {
        asked.append(host);
        const Lookup how = host == QLatin1String("backend.example.test") ? backend : network;
        if (how == Lookup::hangs) {
            const Completer<QStringList> never;
            QStringList none = co_await never;
            co_return none;
        }
        co_return how == Lookup::resolves ? QStringList{"192.0.2.7"} : QStringList{};
    });
}

struct OfflineCase {
    const char *name;
    Lookup backend;
    Lookup network;
    bool offline;
    qint64 afterMs; // virtual time the answer takes
};

const QList<OfflineCase> kOfflineCases{
    {"the backend's name resolves", Lookup::resolves, Lookup::fails, false, 0},
    {"only the network check answers", Lookup::fails, Lookup::resolves, false, 0},
    {"neither answers", Lookup::fails, Lookup::fails, true, 0},
    {"the network check never answers", Lookup::fails, Lookup::hangs, true, 3000},
};

} // namespace

// A backend whose name does not resolve is not yet offline: the network check decides,
// waited for at most 3 s.
TEST_F(SearchAgentControllerTest, TheComputerIsOfflineOnlyWhenTheNetworkCheckFailsToo) {
    qputenv(ApiClient::kBaseUrlEnvVar, "https://backend.example.test:8443/api");
    const auto restore = qScopeGuard([] {
        HostLookup::setResolver({});
        qunsetenv(ApiClient::kBaseUrlEnvVar);
    });
    for (const OfflineCase &c : kOfflineCases) {
        SCOPED_TRACE(c.name);
        QStringList asked;
        answerLookups(c.backend, c.network, asked);
        const qint64 start = clock.elapsedMs();
        EXPECT_EQ(run(SearchAgentController::deviceOffline()), c.offline);
        EXPECT_EQ(clock.elapsedMs() - start, c.afterMs);
        EXPECT_EQ(asked.size(), c.backend == Lookup::resolves ? 1 : 2) << asked.join(",").toStdString();
    }
}

// A turn that cannot start says offline only once the network check has failed too.
TEST_F(SearchAgentControllerTest, AFailedTurnsWordsWaitForTheNetworkCheck) {
    qputenv(ApiClient::kBaseUrlEnvVar, "https://backend.example.test:8443/api");
    const auto restore = qScopeGuard([] {
        HostLookup::setResolver({});
        qunsetenv(ApiClient::kBaseUrlEnvVar);
    });
    // No agent here and no tools to make one: the turn fails before it starts.
    controller->setDesktopAgent(nullptr);
    const QString offline = QString::fromUtf8(SearchAgentController::kOfflineText);
    for (const OfflineCase &c : kOfflineCases) {
        SCOPED_TRACE(c.name);
        QStringList asked;
        answerLookups(c.backend, c.network, asked);
        run(controller->submitQuery(QStringLiteral("Tidy my downloads")));
        EXPECT_FALSE(controller->isLoading());
        if (c.offline)
            EXPECT_EQ(controller->errorText(), offline);
        else
            EXPECT_NE(controller->errorText(), offline);
        EXPECT_FALSE(controller->errorText().isEmpty());
        EXPECT_EQ(controller->composerText(), QStringLiteral("Tidy my downloads"));
    }
}

// A turn whose stream fails shows its words at once; they turn to the offline ones only
// once the network check has failed too.
TEST_F(SearchAgentControllerTest, AFailedStreamSaysOfflineOnlyOnceTheNetworkCheckFails) {
    qputenv(ApiClient::kBaseUrlEnvVar, "https://backend.example.test:8443/api");
    const auto restore = qScopeGuard([] {
        HostLookup::setResolver({});
        qunsetenv(ApiClient::kBaseUrlEnvVar);
    });
    loop->script = [](TurnLoopDriver::Run, std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        onEvent(AgentEvent::error(QStringLiteral("the model is not reachable")));
        co_return;
    };
    const QString offline = QString::fromUtf8(SearchAgentController::kOfflineText);
    for (const OfflineCase &c : kOfflineCases) {
        SCOPED_TRACE(c.name);
        QStringList asked;
        answerLookups(c.backend, c.network, asked);
        run(controller->submitQuery(QStringLiteral("Tidy my downloads")));
        EXPECT_FALSE(controller->errorText().isEmpty());
        pass(SearchAgentController::kNetworkCheckWaitMs + WaitingPhrases::kProbeTimeoutMs + 1000);
        if (c.offline)
            EXPECT_EQ(controller->errorText(), offline);
        else
            EXPECT_NE(controller->errorText(), offline);
    }
}

TEST(SearchAgentControllerRules, ReplyIdsMarkTheReplyOfTheAnsweredMessage) {
    auto message = [](const char *id, const char *role, std::optional<QVariantMap> meta = std::nullopt) {
        AgentChatMessage m;
        m.id = id;
        m.role = role;
        m.metadata = meta;
        return m;
    };
    const QList<AgentChatMessage> messages{message("u1", "user"), message("a1", "assistant"),
                                           message("s1", "user", QVariantMap{{"steer", true}}),
                                           message("a2", "assistant"), message("u2", "user")};
    const auto stamped = SearchAgentController::withReplyIds(messages, "u1", " run_x ");
    EXPECT_EQ(stamped.at(3).meta("replyClientId").toString(), QStringLiteral("run_x:reply"));
    EXPECT_EQ(stamped.at(3).meta("replyToClientId").toString(), QStringLiteral("u1"));
    EXPECT_FALSE(stamped.at(1).metadata.has_value());
    EXPECT_EQ(SearchAgentController::withReplyIds(messages, "u1", " "), messages);
    EXPECT_EQ(SearchAgentController::withReplyIds(stamped, "u1", "run_x"), stamped);
}
