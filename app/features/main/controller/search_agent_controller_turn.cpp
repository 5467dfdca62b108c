// The agent chat controller: routing typed text, one turn from its submit to its end,
// steering and holding text while a turn runs, and stopping a turn.

#include "features/main/controller/search_agent_controller.h"

#include "core/screen_requests.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/platform.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/conversations/turn_recovery.h"
#include "services/agent/delegation/coding_jobs.h"
#include "services/agent/delegation/sub_agents.h"
#include "services/agent/loop/turn_stopped.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/runs/desk_run_stops.h"
#include "services/agent/runs/run_process.h"
#include "services/agent/turn/desktop_agent_service.h"
#include "services/ai/search_agent_service.h"
#include "services/chat/waiting_phrases.h"
#include "services/loops/loop_runner.h"
#include "services/publishing/reviews/action_required_service.h"
#include "utils/text_utils.h"

namespace qm {

// The wait of one submitted turn: completed once by whichever ending comes first. A
// stop that cancels the stream completes it as cancelled: the stop has done the
// ending itself.
struct SearchAgentController::TurnWait {
    Completer<void> done;
    bool cancelled = false;
};

void SearchAgentController::submit(const QString &text) {
    setComposerText(text);
    spawn(submitQuery(text, m_pendingAttachments));
}

void SearchAgentController::stop() { spawn(stopActiveAgentTask(false, false)); }

QCoro::Task<void> SearchAgentController::submitQuery(QString text, QList<ChatMediaAttachment> mediaAttachments) {
    const std::shared_ptr<bool> alive = m_alive;
    if (text.trimmed().isEmpty() && mediaAttachments.isEmpty())
        co_return;
    // A send while a conversation opens goes to that conversation once it is open.
    if (isOpeningConversation()) {
        auto opening = waitForOpening();
        co_await std::move(opening);
        if (!*alive)
            co_return;
    }
    // The words dictated so far go with the text; nothing more is written into the
    // composer once it is sent.
    discardDictation();
    m_turnBrake.reset();
    m_replyActions.clear();

    const bool hasAttachments = !mediaAttachments.isEmpty();
    // A board question that the last reply asks takes the typed text as its answer.
    if (m_conversation && !m_isLoading && !m_isStreaming && !hasAttachments) {
        auto answering = answerPendingTypedGate(text);
        const bool answered = co_await std::move(answering);
        if (answered || !*alive)
            co_return;
    }
    // A card run of this conversation working on this computer takes it as a correction.
    if (m_conversation && !hasAttachments && !m_isStreaming && !m_isLoading &&
        LoopRunner::instance().steerRun(storedId(), text)) {
        clearSentFromComposer(text);
        Q_EMIT changed();
        screens::showInfoToast(QStringLiteral("Sent to the running task."));
        co_return;
    }
    const bool live = (m_isStreaming || m_isLoading) ? true : m_remoteTurnLive;
    const bool open = m_conversation.has_value();
    if (mayHoldForNextTurn(hasAttachments, open, live)) {
        // A picture sent while a turn runs waits for the turn's end.
        HeldMessage held;
        held.text = text;
        held.mediaAttachments = mediaAttachments;
        held.conversationId = storedId();
        setQueues(m_queuedSteers, m_heldMessages + QList<HeldMessage>{held});
        clearSentFromComposer(text);
        setPendingAttachments({});
        Q_EMIT changed();
        co_return;
    }
    if (mayQueueAsSteer(hasAttachments, open, live)) {
        bool steered = false;
        if (m_isStreaming || m_isLoading) {
            auto agent = desktopAgent();
            auto answering = agent->answerTypedReply(text);
            co_await std::move(answering);
            if (!*alive)
                co_return;
            steered = agent->steer(text);
        }
        if (!steered && m_searchAgentService) {
            const QList<AgentRunInfo> rows = rowsForChat(AgentRunsWatcher::instance().runs(), storedId());
            const QString target = stopTargetId(
                conversationId(), rows.isEmpty() ? std::nullopt : std::optional<QString>(rows.first().conversationId));
            auto steering = m_searchAgentService->steerRunningTurn(target, text);
            steered = co_await std::move(steering);
            if (!*alive)
                co_return;
        }
        const auto banner = bannerRunFor(AgentRunsWatcher::instance().runs(), storedId(), notRunningRunIds());
        const TypedRoute route = routeTypedWhileLive(steered, typedWaitsForTurn(banner, localTurnLive()));
        if (route == TypedRoute::steer) {
            setQueues(m_queuedSteers + QStringList{text}, m_heldMessages);
            clearSentFromComposer(text);
            Q_EMIT changed();
            co_return;
        }
        if (route == TypedRoute::hold) {
            // Not taken, but a turn of this chat still runs: the text waits for it.
            HeldMessage held;
            held.text = text;
            held.conversationId = storedId();
            held.nextTurn = heldForNextTurn(steered);
            setQueues(m_queuedSteers, m_heldMessages + QList<HeldMessage>{held});
            clearSentFromComposer(text);
            Q_EMIT changed();
            co_return;
        }
    }
    auto running = runNewTurn(text, mediaAttachments);
    co_await std::move(running);
}

QCoro::Task<void> SearchAgentController::runNewTurn(QString text, QList<ChatMediaAttachment> attachments) {
    const std::shared_ptr<bool> alive = m_alive;
    // The words of a turn a gone program left stand under their question before this one.
    auto placing = placeInterruptedTurn();
    co_await std::move(placing);
    if (!*alive)
        co_return;
    const qint64 requestId = ++m_requestCounter;
    m_activeRequestId = requestId;
    m_stoppedRequests.remove(requestId);
    m_serverRunId.reset();
    m_serverRunRequestId.reset();
    setStopState(QString());
    if (m_conversation) {
        m_stoppedConversationIds.remove(m_conversation->id);
        m_stoppedConversationIds.remove(storedId());
    }
    cancelActiveSubscription();
    clearAllResponses();
    m_errorText.reset();
    setTurnFlags(true, std::nullopt);
    clearSentFromComposer(text);
    setPendingAttachments({});
    Q_EMIT changed();

    const auto owner = userId();
    if (!owner) {
        m_lastErrorEvent = ErrorEvent(QString::fromUtf8(kSignInText), false);
        m_errorText = QString::fromUtf8(kSignInText);
        m_activeRequestId.reset();
        setTurnFlags(false, std::nullopt);
        Q_EMIT turnChanged();
        co_return;
    }

    // The question names the process sending it: stored with it, it tells the next start
    // that the turn ended with this process even when the in-flight marker (written to
    // the preferences in the background) did not reach the disk before a crash.
    QVariantMap metadata{{QString::fromLatin1(turn_recovery::kSenderField), run_process::current()}};
    if (!attachments.isEmpty()) {
        metadata.insert(QStringLiteral("has_image_attachments"), true);
        metadata.insert(QStringLiteral("attachment_count"), qint64(attachments.size()));
    }
    std::optional<QList<ChatMediaAttachment>> messageAttachments;
    if (!attachments.isEmpty())
        messageAttachments = attachments;
    if (!m_conversation) {
        AgentChatConversation c;
        c.id = newConversationId();
        c.title = AgentChatConversation::titleFor(text, attachments);
        c.createdAt = Clock::instance().now();
        c.updatedAt = c.createdAt;
        c.userId = *owner;
        AgentChatMessage first =
            AgentChatConversation::createMessage(text, c.id, QStringLiteral("user"), metadata, messageAttachments);
        // The first message of a new conversation carries the conversation's own number.
        first.id = c.id + QStringLiteral("_msg_") + QString::number(9999999999999LL - c.id.mid(5).toLongLong());
        c.messages.append(first);
        setConversation(c);
        ensureCurrentInHistory();
    } else {
        const AgentChatMessage message = AgentChatConversation::createMessage(
            text, m_conversation->id, QStringLiteral("user"), metadata, messageAttachments);
        setConversation(m_conversation->addMessage(message));
    }
    m_turnUserMessageId = m_conversation->messages.last().id;
    updateUIFromConversation();
    const QString conversationId = m_conversation->id;
    // The marker first: a program that ends while the question is stored still tells
    // the next start that this turn ended with it.
    saveInFlightMarker(conversationId, text);
    m_endedHereConversationIds.remove(conversationId);
    auto persisting = AgentChatStorageService::saveConversation(*m_conversation);
    bool questionSaved = false;
    try {
        questionSaved = co_await std::move(persisting);
    } catch (...) {
        // The turn goes on; the answer's save stores the message too.
    }
    if (!*alive)
        co_return;
    // A question the store refused says so until a save lands (the answer's, or Retry).
    noteConversationSave(questionSaved);
    attachInFlightConversationListener(conversationId);

    clearAllResponses();
    m_errorText.reset();
    m_currentQuery = text;
    m_currentQueryAttachments = attachments;
    {
        bool hasPlaceholder = false;
        for (const QVariantMap &row : m_chatMessages->rows()) {
            if (row.value(QStringLiteral("sender")) == QLatin1String("assistant") &&
                row.value(QStringLiteral("text")).toString().isEmpty())
                hasPlaceholder = true;
        }
        if (!hasPlaceholder)
            m_chatMessages->append({{QStringLiteral("id"), QStringLiteral("streaming")},
                                    {QStringLiteral("sender"), QStringLiteral("assistant")},
                                    {QStringLiteral("text"), QString()},
                                    {QStringLiteral("type"), QStringLiteral("streaming")}});
    }
    Q_EMIT turnChanged();

    if (m_stoppedRequests.contains(requestId)) {
        auto ending = turnEnd(requestId);
        co_await std::move(ending);
        co_return;
    }

    // Older stored messages of a long conversation reach the model's history too.
    auto readingEarlier = readEarlierForHistory();
    co_await std::move(readingEarlier);
    if (!*alive)
        co_return;

    auto wait = std::make_shared<TurnWait>();
    std::optional<QString> startFailure;
    try {
        const QString agentText =
            buildQueryWithImageAttachmentContext(agentMessageText(text, !attachments.isEmpty()), attachments);
        auto agent = desktopAgent();
        const QString model = takeModel(m_selectedModelId);
        agent->setModel(model.isEmpty() ? std::nullopt : std::optional<QString>(model));
        agent->setReasoningEffort(selectedReasoningEffort());
        agent->setConversationId(storedId());
        m_turnCancel = CancellationToken::create();
        const QString runId = AgentRunStatus::mintRunId();
        m_deskRunId = runId;
        m_deskRunRequestId = requestId;
        watchDeskRunStop(runId);

        DesktopAgentService::SubmitOptions options;
        options.runId = runId;
        options.history = providerHistory();
        for (const ChatMediaAttachment &a : attachments)
            options.attachments.append(a.toJson());
        options.postDraftIds = postDraftIdsInConversation();
        options.typedByPerson = true;
        options.personWords = text.trimmed();
        auto stream = agent->submit(m_turnCancel, agentText, options);
        m_activeSubscription = stream;
        m_activeWait = wait;
        QPointer<SearchAgentController> self(this);
        auto endWait = [wait]() { wait->done.complete(); };
        TurnEventStream *raw = stream.get();
        connect(raw, &TurnEventStream::event, this, [self, raw, endWait](const AnswerEventPtr &e) {
            if (!self || self->m_activeSubscription.get() != raw)
                return;
            self->handleStreamEvent(e);
            if (eventAs<DoneEvent>(e) || eventAs<ErrorEvent>(e)) {
                if (self->m_activeSubscription.get() == raw)
                    self->m_activeSubscription.reset();
                endWait();
            }
        });
        connect(raw, &TurnEventStream::finished, this, [self, raw, endWait]() {
            if (!self || self->m_activeSubscription.get() != raw)
                return;
            self->m_activeSubscription.reset();
            self->handleStreamEvent(makeEvent<DoneEvent>(false));
            endWait();
        });
        try {
            stream->start();
        } catch (const std::exception &failure) {
            // The stream failed: the failure stays in the answer text and the turn ends.
            if (m_activeSubscription == stream) {
                m_activeSubscription.reset();
                handleStreamEvent(
                    makeEvent<ChunkEvent>(QString::fromUtf8(kStreamFailedPrefix) + QString::fromUtf8(failure.what())));
                handleStreamEvent(makeEvent<DoneEvent>(false));
                endWait();
            }
        }
    } catch (const std::exception &failure) {
        startFailure = QString::fromUtf8(failure.what());
    }
    if (startFailure) {
        if (!*alive || m_stoppedRequests.contains(requestId) || wait->cancelled)
            co_return;
        auto failing = turnFailed(requestId, text, attachments, *startFailure);
        co_await std::move(failing);
        co_return;
    }
    co_await wait->done;
    if (!*alive || wait->cancelled)
        co_return;
    auto ending = turnEnd(requestId);
    co_await std::move(ending);
}

QCoro::Task<void> SearchAgentController::turnFailed(qint64 requestId, QString text,
                                                    QList<ChatMediaAttachment> attachments, QString error) {
    if (!text.isEmpty())
        setComposerText(text);
    if (!attachments.isEmpty() && !m_detachedToBackground) {
        HeldMessage back;
        back.text = text;
        back.mediaAttachments = attachments;
        setPendingAttachments(restoredComposer(m_pendingAttachments, QString(), back).mediaAttachments);
    }
    if (m_conversation && !m_conversation->messages.isEmpty()) {
        const AgentChatMessage &last = m_conversation->messages.last();
        if (last.isUser() && last.content == text)
            setConversation(m_conversation->truncateAt(m_conversation->messages.size() - 1));
        updateUIFromConversation();
    }
    const std::shared_ptr<bool> alive = m_alive;
    auto asking = deviceOffline();
    const bool offline = co_await std::move(asking);
    if (!*alive)
        co_return;
    const QString message = humanizeAgentError(error, offline);
    if (!m_detachedToBackground) {
        m_lastErrorEvent = ErrorEvent(message, false);
        m_errorText = message;
        m_failedQuery = text;
        m_lastFailedAttachments = attachments;
    }
    Q_EMIT turnChanged();
    auto ending = turnEnd(requestId);
    co_await std::move(ending);
}

QCoro::Task<void> SearchAgentController::turnEnd(qint64 requestId) {
    const std::shared_ptr<bool> alive = m_alive;
    m_endedRequests.insert(requestId);
    if (m_deskRunRequestId == requestId)
        endDeskRunWatch();
    const bool stopped = m_stoppedRequests.contains(requestId);
    const bool signalled = m_stopSignalledRequests.contains(requestId);
    if (stopped || signalled)
        recoverUndeliveredSteers(true);
    else
        spawn(sendUndeliveredSteersNext(true));

    const QString openId = conversationId();
    m_doneRequests.remove(requestId);
    if (!m_runStatus->runId().isEmpty())
        m_finishedRunIds.insert(m_runStatus->runId());
    if (m_serverRunId && m_serverRunRequestId == requestId)
        m_finishedRunIds.insert(*m_serverRunId);
    if (!openId.isEmpty())
        m_ownTurnEndedAt.insert(ConversationBlocksAdapter::conversationIdFor(openId), Clock::instance().now());
    auto finishing = m_runStatus->finish();
    co_await std::move(finishing);
    if (!*alive)
        co_return;
    m_runStatusPublishing = false;
    m_streamingConversationId.reset();
    m_streamingOwnerRequestId.reset();

    if (!stopped && m_steeredRequests.contains(requestId)) {
        m_steeredRequests.remove(requestId);
        if (m_activeRequestId == requestId)
            m_activeRequestId.reset();
        setTurnFlags(false, false);
        updateUIFromConversation();
        if (m_conversation)
            finishInFlightConversation(m_conversation->id);
        applyRunStatus();
    } else if (stopped || signalled) {
        if (m_activeRequestId == requestId)
            m_activeRequestId.reset();
        m_stoppedRequests.remove(requestId);
        m_stopSignalledRequests.remove(requestId);
        setTurnFlags(false, false);
        auto saving = saveStoppedTurn(requestId);
        co_await std::move(saving);
        if (!*alive)
            co_return;
        if (m_conversation)
            finishInFlightConversation(m_conversation->id);
        if (m_stopState == QLatin1String("stopping"))
            setStopState(QString());
    } else {
        const bool away = m_detachedToBackground;
        if (m_lastErrorEvent && m_liveText.trimmed().isEmpty() && !away) {
            QString words = m_errorText.value_or(QString()).trimmed();
            if (words.isEmpty())
                words = humanizeAgentError(m_lastErrorEvent->message);
            m_liveText = words;
            m_responseText = words;
            Q_EMIT liveTextChanged();
        }
        ensureAssistantMessage();
        updateUIFromConversation();
        const bool skipped = away && m_liveText.trimmed().isEmpty();
        bool saved = false;
        if (!skipped) {
            auto saving = saveConversationAfterResponse();
            saved = co_await std::move(saving);
            if (!*alive)
                co_return;
        }
        if (away)
            announceTurnIfStillAway();
        if (!m_lastErrorEvent && m_conversation) {
            const QString id = m_conversation->id;
            finishInFlightConversation(id);
            if (mayClearProgress(saved, skipped)) {
                stopProgressFlush();
                clearStreamingProgressField(id);
            }
        }
        setTurnFlags(false, std::nullopt);
        if (m_activeRequestId == requestId)
            m_activeRequestId.reset();
    }
    // Text typed while the turn was ending (its record finished, its answer saved) waited
    // for a turn that no longer runs: it goes too. What waited when the end began is on
    // its way already.
    if (!m_remoteTurnLive && !localTurnLive() && (!m_heldMessages.isEmpty() || !m_queuedSteers.isEmpty())) {
        if (stopped || signalled)
            recoverUndeliveredSteers(true);
        else
            spawn(sendUndeliveredSteersNext(true));
    }
    Q_EMIT changed();
    Q_EMIT stopChanged();
}

// ---- text typed while a turn ran --------------------------------------------------------------

void SearchAgentController::recoverUndeliveredSteers(bool sendNextTurn) {
    // What was typed for the next turn of this conversation is sent as that turn;
    // the rest goes back into the composer.
    const QString here = sendNextTurn ? conversationId() : QString();
    const auto [next, rest] = splitHeldOnStop(m_heldMessages, here);
    if (const auto back = nextMessageAfterTurn(m_queuedSteers, rest)) {
        const HeldMessage composer = restoredComposer(m_pendingAttachments, m_composerText, *back);
        setComposerText(composer.text);
        setPendingAttachments(composer.mediaAttachments);
        Q_EMIT changed();
    }
    setQueues({}, {});
    sendNextTurnAfterStop(next);
}

void SearchAgentController::sendNextTurnAfterStop(const QList<HeldMessage> &next) {
    if (next.isEmpty())
        return;
    setQueues(m_queuedSteers, m_heldMessages + next);
    spawn(sendUndeliveredSteersNext(false));
}

QCoro::Task<void> SearchAgentController::sendUndeliveredSteersNext(bool includeSteers) {
    const std::shared_ptr<bool> alive = m_alive;
    const QString conversation = m_heldMessages.isEmpty() ? QString() : m_heldMessages.first().conversationId;
    const auto message = nextMessageAfterTurn(includeSteers ? m_queuedSteers : QStringList(), m_heldMessages);
    setQueues(includeSteers ? QStringList() : m_queuedSteers, {});
    if (!message)
        co_return;
    for (int attempt = 0; attempt < kNextTurnTries; ++attempt) {
        co_await qm::delay(kNextTurnDelayMs);
        if (!*alive)
            co_return;
        if (m_remoteTurnLive) {
            HeldMessage held = *message;
            held.conversationId = conversation;
            setQueues(m_queuedSteers, m_heldMessages + QList<HeldMessage>{held});
            co_return;
        }
        if (!m_isLoading && !m_isStreaming) {
            auto sending = submitQuery(message->text, message->mediaAttachments);
            co_await std::move(sending);
            co_return;
        }
    }
    HeldMessage held = *message;
    held.conversationId = conversation;
    setQueues(m_queuedSteers, m_heldMessages + QList<HeldMessage>{held});
    recoverUndeliveredSteers(false);
}

// ---- stopping ------------------------------------------------------------------------------------

QCoro::Task<void> SearchAgentController::stopActiveAgentTask(bool fromRemote, bool leaving) {
    const std::shared_ptr<bool> alive = m_alive;
    if (m_pendingStop) {
        auto joined = m_pendingStop;
        co_await *joined;
        if (!*alive || !leaving || !localTurnLive())
            co_return;
    }
    auto pending = std::make_shared<Completer<void>>();
    m_pendingStop = pending;
    try {
        auto stopping = stopTurn(fromRemote, leaving);
        co_await std::move(stopping);
    } catch (...) {
        // A stop never fails towards its caller; the turn's state is reset below.
    }
    if (*alive && m_pendingStop == pending)
        m_pendingStop.reset();
    pending->complete();
}

QCoro::Task<void> SearchAgentController::stopTurn(bool fromRemote, bool leaving) {
    const std::shared_ptr<bool> alive = m_alive;
    const auto requestId = m_activeRequestId;
    const ChatStopRole role = stopRole();
    if (role == ChatStopRole::none) {
        if (m_stopState == QLatin1String("stopping"))
            setStopState(QString());
        co_return;
    }
    if (role == ChatStopRole::watcher) {
        if (!fromRemote && !leaving) {
            auto watching = stopWatchedTurn();
            co_await std::move(watching);
        }
        co_return;
    }
    if (requestId && m_endedRequests.contains(*requestId)) {
        if (m_stopState == QLatin1String("stopping"))
            setStopState(QString());
        co_return;
    }
    const QString openId = conversationId();
    const QString stored = storedId();
    if (!fromRemote && !leaving)
        setStopState(QStringLiteral("stopping"));
    recoverUndeliveredSteers(!leaving);
    if (requestId)
        m_stoppedRequests.insert(*requestId);
    if (!m_runStatus->runId().isEmpty())
        m_stoppedRunIds.insert(m_runStatus->runId());
    if (m_serverRunId && m_serverRunRequestId == requestId)
        m_stoppedRunIds.insert(*m_serverRunId);
    if (!stored.isEmpty())
        m_ownTurnEndedAt.insert(stored, Clock::instance().now());
    spawn(m_runStatus->finish());
    m_runStatusPublishing = false;
    spawn(stopDelegatedWork(openId, fromRemote));
    if (m_turnCancel) {
        m_turnCancel->cancel(QStringLiteral("you"));
        m_turnCancel.reset();
    }
    endDeskRunWatch();
    // A card's run conversation: the card's run stops too.
    if (const qsizetype at = openId.indexOf(QLatin1String("chat_run_")); at >= 0)
        LoopRunner::instance().stop(openId.mid(at + 9));
    // No further event of the turn reaches the chat; the submit's wait is released
    // without running its own ending, which this stop does.
    if (m_activeWait) {
        m_activeWait->cancelled = true;
        m_activeWait->done.complete();
        m_activeWait.reset();
    }
    cancelActiveSubscription();
    if (!openId.isEmpty())
        clearInFlightMarker(openId);
    if (requestId) {
        m_endedRequests.insert(*requestId);
        auto saving = saveStoppedTurn(*requestId);
        co_await std::move(saving);
        if (!*alive)
            co_return;
    }
    if (m_activeRequestId == requestId)
        m_activeRequestId.reset();
    setTurnFlags(false, false, true);
    m_lastErrorEvent.reset();
    m_composerFocused = false;
    if (m_stopState == QLatin1String("stopping"))
        setStopState(QString());
    if (!leaving) {
        bool nextHeld = false;
        for (const HeldMessage &h : m_heldMessages)
            nextHeld = nextHeld || h.nextTurn;
        if (nextHeld)
            recoverUndeliveredSteers(true);
    }
    Q_EMIT changed();
    Q_EMIT stopChanged();
}

QCoro::Task<void> SearchAgentController::stopWatchedTurn() {
    const std::shared_ptr<bool> alive = m_alive;
    QList<AgentRunInfo> rows;
    for (const AgentRunInfo &r : rowsForChat(AgentRunsWatcher::instance().runs(), conversationId())) {
        if (!notRunningRunIds().contains(r.runId))
            rows.append(r);
    }
    setStopState(QStringLiteral("stopping"));
    bool reached = false;
    if (m_searchAgentService) {
        const QString target = stopTargetId(
            conversationId(), rows.isEmpty() ? std::nullopt : std::optional<QString>(rows.first().conversationId));
        auto asking = m_searchAgentService->requestTurnStop(
            target.isEmpty() ? std::nullopt : std::optional<QString>(target), runIdForStop(rows));
        const TurnStopResult result = co_await std::move(asking);
        reached = result.reached;
    }
    if (!*alive)
        co_return;
    if (reached) {
        recoverUndeliveredSteers(false);
        if (m_remoteTurnLive)
            setStopState(QStringLiteral("stopping"), 25000);
        else
            setStopState(QString());
    } else {
        setStopState(QStringLiteral("unreached"), 6000);
    }
}

QCoro::Task<bool> SearchAgentController::saveStoppedTurn(qint64 requestId) {
    if (m_sealedStoppedRequests.contains(requestId))
        co_return true;
    m_sealedStoppedRequests.insert(requestId);
    if (!m_conversation)
        co_return false;
    sealStoppedPartial();
    const QString id = m_conversation->id;
    auto saving = saveConversationAfterResponse();
    const bool saved = co_await std::move(saving);
    updateUIFromConversation();
    if (saved)
        clearStreamingProgressField(id);
    co_return saved;
}

void SearchAgentController::sealStoppedPartial() {
    flushChunkUi();
    stopProgressFlush();
    // What the turn was still making: its running steps, else its running tool rows.
    std::optional<QString> arriving = stillArrivingIn(m_liveEvents);
    if (!arriving) {
        QList<StartedTool> running;
        for (const AnswerEventPtr &e : m_liveEvents) {
            if (const auto *tool = eventAs<ToolCallEvent>(e);
                tool && normalizeMediaToolStatus(tool->status) == QLatin1String("running"))
                running.append(StartedTool(tool->toolName, tool->arguments));
        }
        arriving = TurnStopped::stillArrivingOf(running);
    }
    const QList<AnswerEventPtr> closed = closeHeldCardsAsStopped(m_liveEvents);
    if (closed != m_liveEvents)
        setLiveEvents(closed);
    const QString sealed = stoppedReplyText(m_responseText, arriving, m_liveText);
    if (sealed != m_liveText) {
        m_liveText = sealed;
        m_responseText = sealed;
        Q_EMIT liveTextChanged();
    }
    if (m_conversation && !m_conversation->id.trimmed().isEmpty()) {
        m_stoppedConversationIds.insert(m_conversation->id);
        m_stoppedConversationIds.insert(storedId());
    }
    ensureAssistantMessage();
}

void SearchAgentController::cancelActiveSubscription() {
    if (!m_activeSubscription)
        return;
    disconnect(m_activeSubscription.get(), nullptr, this, nullptr);
    m_activeSubscription.reset();
    setTurnFlags(std::nullopt, false);
}

// ---- flow gates ----------------------------------------------------------------------------------

QCoro::Task<GateAnswer> SearchAgentController::answerFlowGate(QString activityId, bool approve, QString decision,
                                                              QString questionId, QString eventId, QString brief) {
    const QString failedTitle = !activityId.isEmpty() ? QStringLiteral("Could not send decision")
                                : approve             ? QStringLiteral("Could not start")
                                                      : QStringLiteral("Could not cancel");
    const QString failedWords = QStringLiteral("That did not reach the server. Check your connection and try again.");
    if (activityId.trimmed().isEmpty()) {
        if (eventId.trimmed().isEmpty()) {
            Q_EMIT notice(failedTitle, QStringLiteral("This approval is no longer connected to its work."));
            co_return GateAnswer::failed;
        }
        ActionRequiredAnswer answer;
        answer.approve = approve;
        if (!decision.trimmed().isEmpty())
            answer.decision = decision.trimmed();
        if (!brief.trimmed().isEmpty())
            answer.widgetResponse = QVariantMap{{QStringLiteral("brief"), brief.trimmed()}};
        auto responding = ActionRequiredService::respond(eventId.trimmed(), answer);
        const ActionRequiredResponse response = co_await std::move(responding);
        // Only an answer the server took counts as sent.
        if (!response.success) {
            Q_EMIT notice(failedTitle, failedWords);
            co_return GateAnswer::failed;
        }
        co_return GateAnswer::sent;
    }
    QString words = decision.trimmed();
    if (words.isEmpty())
        words = approve ? QStringLiteral("Approve") : QStringLiteral("Request changes");
    const AgentWorkAnswerer answerer = workAnswerer();
    if (!answerer) {
        Q_EMIT notice(failedTitle, failedWords);
        co_return GateAnswer::failed;
    }
    QVariantMap answer;
    try {
        auto answering = answerer(activityId.trimmed(), words, questionId);
        answer = co_await std::move(answering);
    } catch (...) {
        Q_EMIT notice(failedTitle, failedWords);
        co_return GateAnswer::failed;
    }
    // Only an answer the server took counts as sent.
    if (answer.value(QStringLiteral("success")).typeId() != QMetaType::Bool ||
        !answer.value(QStringLiteral("success")).toBool()) {
        Q_EMIT notice(failedTitle, failedWords);
        co_return GateAnswer::failed;
    }
    if (answer.contains(QStringLiteral("resumed")) && !coerceBool(answer.value(QStringLiteral("resumed")))) {
        Q_EMIT notice(QStringLiteral("Decision already settled"),
                      QStringLiteral("That question is no longer waiting \u2014 it was answered, or the task asked "
                                     "something newer."));
        co_return GateAnswer::closed;
    }
    co_return GateAnswer::sent;
}

} // namespace qm
