// The agent chat controller: taking the events of a live turn, the 80 ms flush of
// streamed text, the live reasoning step, the turn's assistant message and its
// saved form, and rebuilding a stored turn.

#include "features/main/controller/search_agent_controller.h"

#include "common/storage_prefs/storage_prefs.h"
#include "foundation/clock.h"
#include "foundation/let_go.h"
#include "foundation/time_limit.h"
#include "foundation/values.h"
#include "platform/platform.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/conversations/live_turn_copy.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/turn/desktop_agent_service.h"
#include "services/agent/turn/step_words.h"
#include "services/chat/waiting_phrases.h"
#include "services/requests/server_approvals.h"
#include "services/storage/disk_space_watch.h"
#include "services/usage/user_activity_service.h"

namespace qm {

namespace {

const char *const kLiveStepId = "mind_live";

// A text this long is let go off the window's thread once nothing else needs it.
constexpr qsizetype kLetGoOffThreadChars = 1024 * 1024;

QString stepIdOf(const AnswerEventPtr &e) {
    if (const auto *s = eventAs<ThinkingStepEvent>(e))
        return s->step.stepId.value_or(QString());
    return {};
}

} // namespace

// ---- taking one event -------------------------------------------------------------------

void SearchAgentController::handleStreamEvent(const AnswerEventPtr &event) {
    if (!event)
        return;
    if (eventAs<SteeredEvent>(event)) {
        if (m_activeRequestId)
            m_steeredRequests.insert(*m_activeRequestId);
        return;
    }
    publishRunStatus(event);
    if (const auto *started = eventAs<RunStartedEvent>(event)) {
        if (!started->runId.isEmpty()) {
            m_serverRunId = started->runId;
            m_serverRunRequestId = m_activeRequestId;
        }
        return;
    }
    if (m_activeRequestId && isStopSignal(event))
        m_stopSignalledRequests.insert(*m_activeRequestId);
    if (const auto *undelivered = eventAs<SteersUndeliveredEvent>(event)) {
        if (!undelivered->stopped()) {
            setQueues(m_queuedSteers + steersFromElsewhere(undelivered->messages, m_queuedSteers), m_heldMessages);
            return;
        }
    }

    // The turn claims the conversation open at its first event; once the person opens
    // another one, the turn's events no longer reach the live state.
    if (m_activeRequestId != m_streamingOwnerRequestId) {
        m_streamingOwnerRequestId = m_activeRequestId;
        m_streamingConversationId.reset();
    }
    if (!m_streamingConversationId && m_conversation && m_activeRequestId &&
        !m_stoppedRequests.contains(*m_activeRequestId))
        m_streamingConversationId = m_conversation->id;
    if (m_streamingConversationId && !isSameThread(*m_streamingConversationId, conversationId()))
        return;

    const bool ends = eventAs<DoneEvent>(event) || eventAs<ErrorEvent>(event);
    if (!ends && m_conversation)
        markStreamingProgressDirty(m_conversation->id);

    const auto *media = eventAs<MediaGeneratedEvent>(event);
    const bool content = media || eventAs<ToolCallEvent>(event) || eventAs<ReasoningChunkEvent>(event) ||
                         eventAs<SourcesEvent>(event) || eventAs<StatusEvent>(event) || eventAs<ChunkEvent>(event);
    if (content && !m_isStreaming)
        setTurnFlags(std::nullopt, true);
    if (media && !media->hasMedia())
        return;

    if (!eventAs<ReasoningChunkEvent>(event) && !eventAs<StatusEvent>(event) && !eventAs<ChunkEvent>(event)) {
        if (!placeEvent(event))
            return;
    }

    if (const auto *full = eventAs<FullResponseEvent>(event)) {
        if (full->brake) {
            // Only a brake after many rounds offers to continue.
            if (const auto brake = TurnBrake::parse(QVariant(*full->brake)); brake && brake->offersContinue())
                m_turnBrake = brake;
        }
        if (full->allowance) {
            if (auto gate = ServerApprovals::fromJobQuestion(QVariant(*full->allowance)))
                handleStreamEvent(std::make_shared<const FlowGateEvent>(*gate));
        }
        m_replyActions = full->actions;
        // The whole answer again (at the end of a streamed one): the names are looked
        // for only where the streamed pieces were not searched yet.
        const qsizetype unsearched = mediaNamesUnsearchedFrom();
        // The pieces' copy of a long answer is let go on a worker: giving back a hundred
        // megabytes held the window's thread for tens of milliseconds at the turn's end.
        // (The chat list's streaming row lets go of it first; it takes the whole answer below.)
        releaseAssistantMessageText();
        QString pieces = std::exchange(m_liveText, full->content);
        m_responseText = full->content;
        if (pieces.size() >= kLetGoOffThreadChars && !pieces.isSharedWith(m_liveText))
            letGoOnWorker(std::move(pieces));
        startMediaListenerFromTextIfNeeded(m_liveText, true,
                                           m_responseText.text().isSharedWith(m_liveText) &&
                                                   m_responseText.rewrites() == m_mediaNamesSearchedRewrites
                                               ? unsearched
                                               : 0);
        noteMediaNamesSearched();
    } else if (const auto *reasoning = eventAs<ReasoningChunkEvent>(event)) {
        m_reasoningBuffer += reasoning->text;
        scheduleChunkUiFlush();
    } else if (const auto *step = eventAs<ThinkingStepEvent>(event)) {
        if (step->step.tool == QLatin1String("steer"))
            applySteerSplit(step->step.details, step->step.clientIds);
        else if (step->step.stepId.value_or(QString()) != QLatin1String(kLiveStepId) &&
                 step->step.tool == QLatin1String("reasoning"))
            clearLiveReasoning();
    } else if (const auto *error = eventAs<ErrorEvent>(event)) {
        setTurnFlags(std::nullopt, false);
        if (!m_detachedToBackground) {
            m_lastErrorEvent = *error;
            // The words written for the person by the backend or the model client win;
            // the message's kind and status word the failures of servers that give none.
            m_errorText = error->shown ? *error->shown : humanizeAgentError(error->message);
            m_failedQuery = m_currentQuery;
            m_lastFailedAttachments = m_currentQueryAttachments;
            explainIfOffline();
        }
        setTurnFlags(std::nullopt, std::nullopt, true);
        Q_EMIT turnChanged();
    } else if (eventAs<DoneEvent>(event)) {
        if (m_activeRequestId)
            m_doneRequests.insert(*m_activeRequestId);
        flushChunkUi();
        setTurnFlags(std::nullopt, false, true);
        spawn(loadPendingActionRequired());
        const SearchAgentResponse response = SearchAgentResponse::of(m_currentQuery, m_liveText, m_liveEvents);
        m_currentResponse = response;
        Q_EMIT changed();
        Q_EMIT turnChanged();
    } else if (media) {
        const QString executionId = media->executionId.value_or(QString()).trimmed();
        if (!executionId.isEmpty())
            upsertMediaToolPlaceholder(executionId, media->title.value_or(QStringLiteral("Media generated")),
                                       QStringLiteral("completed"), QStringLiteral("generate-") + media->mediaType);
    } else if (const auto *tool = eventAs<ToolCallEvent>(event)) {
        // A media call with an execution id is followed from its result; ids the answer's
        // text names are picked up as the text arrives.
        const QString executionId = tool->executionId.value_or(QString()).trimmed();
        const QString status = normalizeMediaToolStatus(tool->status);
        if (!executionId.isEmpty() && isLikelyMediaToolCall(*tool)) {
            upsertMediaToolPlaceholder(executionId, tool->resultPreview.value_or(QString()), status, tool->toolName);
            if (status == QLatin1String("failed")) {
                handleMediaGenerationFailed(executionId, tool->toolName, tool->resultPreview.value_or(QString()));
            } else if (status == QLatin1String("running") || awaitingAsyncMedia(*tool)) {
                startListeningToReviewsCollection(executionId, tool->toolName);
            }
        }
    } else if (const auto *delivered = eventAs<SteerDeliveredEvent>(event)) {
        applySteerSplit(delivered->text);
    } else if (const auto *chunk = eventAs<ChunkEvent>(event)) {
        m_chunkBuffer += chunk->text;
        scheduleChunkUiFlush();
    }

    if (ends) {
        flushChunkUi();
        settleThinkingSteps();
        // The text is whole now: an id it ends with is complete too.
        if (eventAs<DoneEvent>(event)) {
            startMediaListenerFromTextIfNeeded(m_liveText, true, mediaNamesUnsearchedFrom());
            noteMediaNamesSearched();
        }
    } else if (eventAs<FullResponseEvent>(event)) {
        cancelChunkFlush();
        m_responseText = m_liveText;
        updateAssistantMessage();
        Q_EMIT liveTextChanged();
    }
}

bool SearchAgentController::placeEvent(const AnswerEventPtr &event) {
    QList<AnswerEventPtr> events = m_liveEvents;
    const auto *step = eventAs<ThinkingStepEvent>(event);
    const bool usage =
        step && step->step.tool == QLatin1String("usage") && step->step.stepId && !step->step.stepId->isEmpty();
    if (usage) {
        for (AnswerEventPtr &e : events) {
            if (stepIdOf(e) == *step->step.stepId) {
                e = event;
                setLiveEvents(events);
                return false;
            }
        }
    }
    if (!usage && (eventAs<ToolCallEvent>(event) || step || eventAs<ThinkingStepsEvent>(event)) &&
        m_liveText.size() > m_streamedLength) {
        events.append(makeEvent<ChunkEvent>(m_liveText.mid(m_streamedLength)));
        m_streamedLength = m_liveText.size();
    }
    auto hasDraft = [&events](const QString &draftId) {
        for (const AnswerEventPtr &e : events) {
            if (const auto *d = eventAs<PostDraftEvent>(e); d && d->draftId == draftId)
                return true;
        }
        return false;
    };
    if (const auto *draft = eventAs<PostDraftEvent>(event)) {
        if (!hasDraft(draft->draftId))
            events.append(event);
    } else {
        // An approval card carried by the event adds its gate after it, once per approval.
        ServerApprovals::addTo(events, event);
    }
    if (const auto *tool = eventAs<ToolCallEvent>(event)) {
        if (tool->postDraft && !hasDraft(tool->postDraft->draftId))
            events.append(std::make_shared<const PostDraftEvent>(*tool->postDraft));
        if (tool->recordVideo) {
            bool hasVideo = false;
            for (const AnswerEventPtr &e : events)
                hasVideo = hasVideo || eventAs<RecordVideoEvent>(e);
            if (!hasVideo)
                events.append(std::make_shared<const RecordVideoEvent>(*tool->recordVideo));
        }
    }
    setLiveEvents(events);
    return true;
}

void SearchAgentController::publishRunStatus(const AnswerEventPtr &event) {
    if (m_runStatusPublishing && (eventAs<ChunkEvent>(event) || eventAs<ReasoningChunkEvent>(event)))
        return;
    const auto uid = userId();
    if (!m_conversation || !uid)
        return;
    if (eventAs<DoneEvent>(event) || eventAs<ErrorEvent>(event)) {
        if (m_runStatusPublishing || m_runStatus->isOpen())
            spawn(m_runStatus->finish());
        m_runStatusPublishing = false;
        return;
    }
    if (m_activeRequestId && m_stoppedRequests.contains(*m_activeRequestId))
        return;
    if (!m_runStatusPublishing && (m_isLoading || m_isStreaming)) {
        m_runStatusPublishing = true;
        const QString runId = m_deskRunRequestId == m_activeRequestId ? m_deskRunId.value_or(QString()) : QString();
        spawn(m_runStatus->start(storedId(), runId, *uid));
    }
    if (!m_runStatusPublishing)
        return;
    if (const auto *tool = eventAs<ToolCallEvent>(event))
        spawn(m_runStatus->step(toolWords(tool->toolName)));
    else if (const auto *step = eventAs<ThinkingStepEvent>(event))
        spawn(m_runStatus->step(step->step.summary));
}

// ---- the 80 ms flush and the live reasoning ------------------------------------------------

void SearchAgentController::scheduleChunkUiFlush() {
    if (!m_chunkFlushTimer->isActive())
        m_chunkFlushTimer->start(kChunkFlushMs);
}

namespace {
// How far before a flush's new text a generation's name is looked for again.
constexpr qsizetype kMediaNameMargin = 512;
} // namespace

void SearchAgentController::flushChunkUi() {
    m_chunkFlushTimer->stop();
    flushLiveReasoning();
    if (m_chunkBuffer.isEmpty())
        return;
    // The generation names are looked for in the new text (and a margin before it for a
    // name the last piece cut or left unfinished), not in the whole answer again.
    const qsizetype scanFrom = std::max<qsizetype>(0, m_liveText.size() - kMediaNameMargin);
    // The new piece goes on at the end of the answer. Everything that holds the answer
    // lets go of it first (the chat list's streaming row here, the response text in
    // appendThrough), so that it grows in place instead of being copied whole each time.
    releaseAssistantMessageText();
    m_responseText.appendThrough(m_liveText, m_chunkBuffer);
    // The live copy on this computer takes the new words as they are, so that its next
    // write adds them without copying them out of the answer.
    m_liveCopy->grew(std::exchange(m_chunkBuffer, QString()));
    updateAssistantMessage();
    Q_EMIT liveTextChanged();
    startMediaListenerFromTextIfNeeded(m_liveText, false, scanFrom);
    noteMediaNamesSearched();
}

qsizetype SearchAgentController::mediaNamesUnsearchedFrom() const {
    if (m_mediaNamesSearchedTo < 0 || m_liveText.size() < m_mediaNamesSearchedTo ||
        m_responseText.rewrites() != m_mediaNamesSearchedRewrites || !m_responseText.text().isSharedWith(m_liveText))
        return 0;
    return std::max<qsizetype>(0, m_mediaNamesSearchedTo - kMediaNameMargin);
}

void SearchAgentController::noteMediaNamesSearched() {
    m_mediaNamesSearchedTo = m_liveText.size();
    m_mediaNamesSearchedRewrites = m_responseText.rewrites();
}

void SearchAgentController::cancelChunkFlush() {
    m_chunkFlushTimer->stop();
    m_chunkBuffer.clear();
    m_reasoningBuffer.clear();
    m_liveReasoning.clear();
}

void SearchAgentController::flushLiveReasoning() {
    if (m_reasoningBuffer.isEmpty())
        return;
    m_liveReasoning += m_reasoningBuffer;
    m_reasoningBuffer.clear();
    ThinkingStep step;
    step.step = 0;
    step.stepId = QString::fromLatin1(kLiveStepId);
    step.tool = QStringLiteral("reasoning");
    step.summary = QStringLiteral("Thinking");
    step.details = m_liveReasoning;
    step.status = QStringLiteral("running");
    step.timestamp = isoString(Clock::instance().now().toUTC());
    auto live = std::make_shared<const ThinkingStepEvent>(step, 0, 0);
    QList<AnswerEventPtr> events = m_liveEvents;
    for (qsizetype i = events.size() - 1; i >= 0; --i) {
        if (stepIdOf(events.at(i)) == QLatin1String(kLiveStepId)) {
            events[i] = live;
            setLiveEvents(events);
            return;
        }
    }
    events.append(live);
    setLiveEvents(events);
}

void SearchAgentController::clearLiveReasoning() {
    m_reasoningBuffer.clear();
    m_liveReasoning.clear();
    QList<AnswerEventPtr> events;
    for (const AnswerEventPtr &e : m_liveEvents) {
        if (stepIdOf(e) != QLatin1String(kLiveStepId))
            events.append(e);
    }
    if (events.size() != m_liveEvents.size())
        setLiveEvents(events);
}

void SearchAgentController::settleThinkingSteps() {
    QList<AnswerEventPtr> events = m_liveEvents;
    bool changedAny = false;
    for (AnswerEventPtr &e : events) {
        const auto *s = eventAs<ThinkingStepEvent>(e);
        if (!s)
            continue;
        const QString status = s->step.status.toLower();
        if (status == QLatin1String("completed") || status == QLatin1String("failed"))
            continue;
        ThinkingStep done = s->step;
        done.status = QStringLiteral("completed");
        e = std::make_shared<const ThinkingStepEvent>(done, s->index, s->total);
        changedAny = true;
    }
    if (changedAny)
        setLiveEvents(events);
}

void SearchAgentController::applySteerSplit(const QString &text, const QStringList &clientIds) {
    if (!m_conversation)
        return;
    const QString steering =
        m_queuedSteers.isEmpty() ? text.trimmed() : m_queuedSteers.join(QLatin1Char('\n')).trimmed();
    if (steering.isEmpty())
        return;
    flushChunkUi();
    ensureAssistantMessage();
    const QVariantMap metadata = steerMetadata(clientIds);
    setConversation(m_conversation->addMessage(
        AgentChatConversation::createMessage(steering, m_conversation->id, QStringLiteral("user"), metadata)));
    setQueues({}, m_heldMessages);
    m_liveText.clear();
    m_responseText.clear();
    m_streamedLength = 0;
    setLiveEvents({});
    updateUIFromConversation();
    Q_EMIT liveTextChanged();
    Q_EMIT changed();
}

QCoro::Task<bool> SearchAgentController::deviceOffline() {
    auto reaching = WaitingPhrases::reachable();
    const bool reachable = co_await std::move(reaching);
    if (reachable)
        co_return false;
    // The backend's name may not resolve while the network is there (a name of its
    // own, a resolver that knows only the wider world): offline only when the network
    // check says so too, or gives no answer in time.
    auto checking = withinTime(StoragePrefs::isNetworkAvailable(), kNetworkCheckWaitMs);
    const std::optional<bool> online = co_await std::move(checking);
    co_return !online.value_or(false);
}

void SearchAgentController::explainIfOffline() {
    if (!m_errorText || *m_errorText == QLatin1String(kOfflineText))
        return;
    const QString asked = *m_errorText;
    const std::shared_ptr<bool> alive = m_alive;
    QPointer<SearchAgentController> self(this);
    auto check = [](QPointer<SearchAgentController> controller, std::shared_ptr<bool> stillAlive,
                    QString askedText) -> QCoro::Task<void> {
        auto asking = deviceOffline();
        const bool away = co_await std::move(asking);
        if (!away || !*stillAlive || !controller || controller->m_errorText != askedText)
            co_return;
        const QString offline = QString::fromUtf8(kOfflineText);
        controller->m_errorText = offline;
        if (controller->m_lastErrorEvent)
            controller->m_lastErrorEvent = ErrorEvent(offline, false);
        if (controller->m_liveText == askedText) {
            controller->m_liveText = offline;
            controller->m_responseText = offline;
            Q_EMIT controller->liveTextChanged();
        }
        Q_EMIT controller->turnChanged();
    };
    spawn(check(self, alive, asked));
}

// ---- state helpers ------------------------------------------------------------------------------

void SearchAgentController::setLiveEvents(QList<AnswerEventPtr> events) {
    m_liveEvents = std::move(events);
    QList<QVariantMap> rows;
    rows.reserve(m_liveEvents.size());
    for (qsizetype i = 0; i < m_liveEvents.size(); ++i) {
        const QVariantMap map = m_liveEvents.at(i)->toMap();
        rows.append({{QStringLiteral("type"), map.value(QStringLiteral("type"))},
                     {QStringLiteral("event"), map},
                     {QStringLiteral("key"), QStringLiteral("live_%1").arg(i)}});
    }
    m_liveEventsModel->setRows(rows);
}

void SearchAgentController::setConversation(std::optional<AgentChatConversation> conversation) {
    m_conversation = std::move(conversation);
    Q_EMIT conversationChanged();
}

void SearchAgentController::clearAllResponses() {
    resetStreamingState();
    m_currentResponse.reset();
    setLiveEvents({});
    m_responseText.clear();
    Q_EMIT liveTextChanged();
    Q_EMIT turnChanged();
}

void SearchAgentController::resetStreamingState() {
    flushChunkUi();
    cancelChunkFlush();
    m_progressSize = 0;
    m_lastFlushedTextLength = -1;
    m_lastFlushedEvents.clear();
    m_isStreaming = false;
    m_liveText.clear();
    m_streamedLength = 0;
    m_streamEnded = false;
    m_lastErrorEvent.reset();
}

void SearchAgentController::updateUIFromConversation() {
    QList<QVariantMap> rows;
    if (m_conversation) {
        const auto &messages = m_conversation->messages;
        for (qsizetype i = 0; i < messages.size(); ++i) {
            const AgentChatMessage &m = messages.at(i);
            if (!m.isUser() && i == messages.size() - 1 && m_currentResponse && !m_isStreaming)
                continue;
            rows.append({{QStringLiteral("id"), m.id},
                         {QStringLiteral("sender"), m.isUser() ? QStringLiteral("user") : QStringLiteral("assistant")},
                         {QStringLiteral("text"), m.content},
                         {QStringLiteral("type"), QStringLiteral("text")},
                         {QStringLiteral("timestamp"), m.timestamp}});
        }
    }
    if (m_isLoading || m_isStreaming)
        rows.append({{QStringLiteral("id"), QStringLiteral("streaming")},
                     {QStringLiteral("sender"), QStringLiteral("assistant")},
                     {QStringLiteral("text"), m_liveText},
                     {QStringLiteral("type"), QStringLiteral("streaming")}});
    m_chatMessages->setRows(rows);
}

int SearchAgentController::streamingAssistantRow() const {
    const auto &rows = m_chatMessages->rows();
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        const QVariantMap &row = rows.at(i);
        if (row.value(QStringLiteral("sender")) == QLatin1String("assistant") &&
            row.value(QStringLiteral("type")) == QLatin1String("streaming"))
            return static_cast<int>(i);
    }
    return -1;
}

void SearchAgentController::updateAssistantMessage() {
    const int i = streamingAssistantRow();
    if (i < 0)
        return;
    const QVariantMap &row = m_chatMessages->rows().at(i);
    if (row.value(QStringLiteral("text")).toString() != m_liveText) {
        QVariantMap updated = row;
        updated.insert(QStringLiteral("text"), m_liveText);
        m_chatMessages->replace(i, updated);
    }
}

void SearchAgentController::releaseAssistantMessageText() {
    const int i = streamingAssistantRow();
    if (i < 0)
        return;
    const QVariantMap &row = m_chatMessages->rows().at(i);
    if (row.value(QStringLiteral("text")).toString().isSharedWith(m_liveText)) {
        QVariantMap released = row;
        released.insert(QStringLiteral("text"), QString());
        m_chatMessages->replace(i, released);
    }
}

void SearchAgentController::ensureCurrentInHistory() {
    if (!m_conversation)
        return;
    bool found = false;
    // The listed id may be the stored form of the open one ("c_legacy_" + a new chat's id).
    for (AgentChatConversation &c : m_history) {
        if (isSameThread(c.id, m_conversation->id)) {
            found = true;
            c.title = m_conversation->title;
        }
    }
    if (!found)
        m_history.prepend(*m_conversation);
    setHistory(m_history);
    Q_EMIT historyChanged();
}

void SearchAgentController::setHistory(QList<AgentChatConversation> history) {
    m_history = std::move(history);
    QList<QVariantMap> rows;
    for (const AgentChatConversation &c : m_history)
        rows.append({{QStringLiteral("id"), c.id},
                     {QStringLiteral("title"), c.title},
                     {QStringLiteral("updatedAt"), c.updatedAt},
                     {QStringLiteral("preview"), displayPreview(c)},
                     {QStringLiteral("messageCount"),
                      c.displayMessageCount() ? QVariant(*c.displayMessageCount()) : QVariant()},
                     {QStringLiteral("surfaceLabel"), c.surfaceLabel()},
                     {QStringLiteral("surface"), c.surface.value_or(QString())},
                     {QStringLiteral("agentId"), c.agentId.value_or(QString())}});
    m_chatHistory->setRows(rows);
}

// ---- the assistant message and its save ------------------------------------------------------------

void SearchAgentController::ensureAssistantMessage() {
    if (!m_conversation)
        return;
    QString text = m_liveText;
    if (text.isEmpty())
        text = m_responseText;
    if (text.isEmpty() && m_currentResponse)
        text = m_currentResponse->answer;
    if (text.isEmpty() && m_liveEvents.isEmpty())
        return;
    std::optional<QVariantList> events;
    if (!m_liveEvents.isEmpty())
        events = convertEventsToJsonFormat(m_liveEvents, text);
    std::optional<QVariantMap> metadata;
    if (m_currentResponse) {
        QVariantList sources;
        for (const auto &group : m_currentResponse->sources) {
            for (const Source &s : group)
                sources.append(s.toJson());
        }
        QVariantList images;
        for (const ImageResult &i : m_currentResponse->images)
            images.append(i.toJson());
        metadata = QVariantMap{{QStringLiteral("sources"), sources},
                               {QStringLiteral("images"), images},
                               {QStringLiteral("followUpQuestions"), m_currentResponse->followUpQuestions}};
    }
    auto withActions = [this](std::optional<QVariantMap> m) {
        if (m_replyActions.isEmpty())
            return m;
        QVariantMap out = m.value_or(QVariantMap());
        out.insert(QStringLiteral("actions"), m_replyActions);
        return std::optional<QVariantMap>(out);
    };
    QList<AgentChatMessage> messages = m_conversation->messages;
    if (messages.isEmpty() || messages.last().isUser()) {
        const auto agent = AgentRegistry::instance().active();
        AgentChatMessage reply = AgentChatConversation::createMessage(
            text, m_conversation->id, QStringLiteral("assistant"), withActions(metadata), std::nullopt,
            agent ? std::optional<QString>(agent->id) : std::nullopt);
        reply.streamingEvents = events;
        // Appended through addMessage, which gives it an id of its own; the stored
        // facts of the conversation stay.
        AgentChatConversation c = m_conversation->addMessage(reply);
        AgentChatConversation kept = *m_conversation;
        kept.messages = c.messages;
        kept.updatedAt = c.updatedAt;
        setConversation(kept);
        return;
    }
    const AgentChatMessage &last = messages.last();
    const bool textChanged = !text.isEmpty() && last.content != text;
    const bool eventsChanged = events && events->size() != last.streamingEvents.value_or(QVariantList()).size();
    if (textChanged || eventsChanged) {
        AgentChatMessage replaced = last;
        if (!text.isEmpty())
            replaced.content = text;
        replaced.metadata = withActions(m_currentResponse ? metadata : last.metadata);
        if (events)
            replaced.streamingEvents = events;
        messages.last() = replaced;
        AgentChatConversation c = *m_conversation;
        c.messages = messages;
        setConversation(c);
    }
}

QList<AgentChatMessage> SearchAgentController::withReplyIds(const QList<AgentChatMessage> &messages,
                                                            const QString &clientId, const QString &runId) {
    const QString run = runId.trimmed();
    qsizetype user = -1;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (messages.at(i).isUser() && messages.at(i).id == clientId)
            user = i;
    }
    if (user < 0 || run.isEmpty())
        return messages;
    qsizetype reply = -1;
    for (qsizetype i = user + 1; i < messages.size(); ++i) {
        const AgentChatMessage &m = messages.at(i);
        if (m.isUser()) {
            if (!coerceBool(m.meta(QStringLiteral("steer"))))
                break;
            continue;
        }
        reply = i;
    }
    if (reply < 0)
        return messages;
    const QString replyId = run + QStringLiteral(":reply");
    if (messages.at(reply).meta(QStringLiteral("replyClientId")).toString() == replyId)
        return messages;
    QList<AgentChatMessage> out = messages;
    QVariantMap metadata = out.at(reply).metadata.value_or(QVariantMap());
    metadata.insert(QStringLiteral("replyClientId"), replyId);
    metadata.insert(QStringLiteral("replyToClientId"), clientId);
    out[reply].metadata = metadata;
    return out;
}

void SearchAgentController::stampReplyIds() {
    if (!m_conversation || m_turnUserMessageId.isEmpty())
        return;
    // The server's run id when the turn announced one, else the run id minted here.
    QString runId = m_serverRunId.value_or(QString());
    if (runId.isEmpty())
        runId = m_deskRunId.value_or(QString());
    if (runId.isEmpty())
        return;
    const auto stamped = withReplyIds(m_conversation->messages, m_turnUserMessageId, runId);
    if (stamped == m_conversation->messages)
        return;
    AgentChatConversation c = *m_conversation;
    c.messages = stamped;
    setConversation(c);
}

namespace {
// Whether the store took the conversation; a store that throws did not.
QCoro::Task<bool> storeConversation(AgentChatConversation snapshot) {
    bool saved = false;
    try {
        auto saving = AgentChatStorageService::saveConversation(snapshot);
        saved = co_await std::move(saving);
    } catch (...) {
        saved = false;
    }
    co_return saved;
}
} // namespace

QCoro::Task<bool> SearchAgentController::saveConversationAfterResponse() {
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_conversation)
        co_return false;
    ensureAssistantMessage();
    stampReplyIds();
    ensureCurrentInHistory();
    spawn(savePlanForCurrentConversation());
    // Another writer may have stored this very turn already: its copy is taken instead.
    auto adopting = adoptStoredCopyIfCurrent();
    const bool adopted = co_await std::move(adopting);
    if (!*alive || adopted)
        co_return adopted;
    if (!m_conversation)
        co_return false;
    // An answer that is stored already (media that landed later, a sealed stop) is
    // written again from its own slot.
    if (!m_conversation->messages.isEmpty() && !m_conversation->messages.last().isUser() &&
        ConversationBlocksAdapter::slotOf(m_conversation->id, m_conversation->messages.last()))
        ConversationBlocksAdapter::rewindBefore(m_conversation->id, m_conversation->messages.last());
    const AgentChatConversation snapshot = *m_conversation;
    auto storing = storeConversation(snapshot);
    const bool saved = co_await std::move(storing);
    if (!*alive)
        co_return saved;
    noteConversationSave(saved);
    if (!saved)
        co_return saved;
    UserActivityService::trackAgentChatUsage(QStringLiteral("completed"), snapshot.id, std::nullopt,
                                             snapshot.messages.size());
    auto reloading = loadChatHistory();
    co_await std::move(reloading);
    if (*alive)
        updateUIFromConversation();
    co_return saved;
}

QVariantList SearchAgentController::convertEventsToJsonFormat(const QList<AnswerEventPtr> &events,
                                                              const QString &text) {
    // Text pieces, full responses, errors, done events, delivered steers and unknown
    // events are not part of the saved form.
    QList<AnswerEventPtr> kept;
    for (const AnswerEventPtr &e : events) {
        if (eventAs<ChunkEvent>(e) || eventAs<FullResponseEvent>(e) || eventAs<ErrorEvent>(e) ||
            eventAs<DoneEvent>(e) || eventAs<SteerDeliveredEvent>(e) || eventAs<UnknownEvent>(e) ||
            eventAs<GuidancePlanEvent>(e) || eventAs<RunStartedEvent>(e) || eventAs<SteeredEvent>(e) ||
            eventAs<SteersUndeliveredEvent>(e) || eventAs<SignInNeededEvent>(e) || eventAs<ReasoningChunkEvent>(e))
            continue;
        kept.append(e);
    }
    return AgentChatStorageService::convertEventsToJson(kept, text);
}

QString SearchAgentController::notSavedText() const {
    if (!m_unsavedConversation || !m_conversation || !isSameThread(m_unsavedConversation->id, m_conversation->id))
        return {};
    return m_notSavedText;
}

void SearchAgentController::noteConversationSave(bool saved) {
    const QString was = notSavedText();
    if (saved) {
        if (m_unsavedConversation && m_conversation && isSameThread(m_unsavedConversation->id, m_conversation->id)) {
            m_unsavedConversation.reset();
            m_notSavedText.clear();
            DiskSpaceWatch::instance().noteSavedAgain();
        }
    } else if (m_conversation) {
        m_unsavedConversation = *m_conversation;
        const QString error = AgentChatStorageService::lastSaveError();
        m_notSavedText = DiskSpaceWatch::notSavedText(error);
        if (DiskSpaceWatch::saysDiskFull(error))
            DiskSpaceWatch::instance().noteRefusedWrite();
        if (!m_watchingRoom) {
            m_watchingRoom = true;
            connect(&DiskSpaceWatch::instance(), &DiskSpaceWatch::roomReturned, this, [this] {
                if (m_unsavedConversation)
                    spawn(saveAgain());
            });
        }
    }
    if (notSavedText() != was)
        Q_EMIT turnChanged();
}

QCoro::Task<bool> SearchAgentController::saveAgain() {
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_unsavedConversation)
        co_return true;
    // The open conversation when it is the refused one (it may have grown since).
    const bool open = m_conversation && isSameThread(m_unsavedConversation->id, m_conversation->id);
    const AgentChatConversation snapshot = open ? *m_conversation : *m_unsavedConversation;
    auto storing = storeConversation(snapshot);
    const bool saved = co_await std::move(storing);
    if (!*alive)
        co_return false;
    if (saved && !open) {
        m_unsavedConversation.reset();
        m_notSavedText.clear();
    } else {
        noteConversationSave(saved);
    }
    co_return saved;
}

} // namespace qm
