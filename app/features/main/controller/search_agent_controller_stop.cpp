// The agent chat controller: the rules of text typed while a turn runs, sealing and
// stopping a turn (the stop-this-run-here action of the activity board, delegated
// work, the stop request written into this computer's run record), the banner of a
// run of the open conversation that runs elsewhere and what follows its end, the
// notice of a turn that finished while the person was away, and switching agents.

#include "features/main/controller/search_agent_controller.h"

#include "core/screen_requests.h"
#include "features/main/controller/home_controller.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "services/agent/contract/contract_tables.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/delegation/coding_jobs.h"
#include "services/agent/delegation/sub_agents.h"
#include "services/agent/loop/turn_stopped.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/agent/runs/desk_run_stops.h"
#include "services/agent/runs/run_stop_listener.h"
#include "services/agent/tools/web_client.h"
#include "services/agent/turn/step_words.h"
#include "services/ai/search_agent_service.h"
#include "services/notification/notification_service.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// Saves the conversation; a failure leaves the stored copy as it was.
QCoro::Task<void> storeQuietly(AgentChatConversation conversation) {
    try {
        auto saving = AgentChatStorageService::saveConversation(conversation);
        co_await std::move(saving);
    } catch (...) {
        // The settled card shows here; the store keeps the question until the next save.
    }
}

QString trimmedStored(const QString &id) {
    const QString t = id.trimmed();
    return t.isEmpty() ? QString() : ConversationBlocksAdapter::conversationIdFor(t);
}

std::optional<QDateTime> lastBeatOf(const AgentRunInfo &run) {
    if (run.heartbeatAt)
        return run.heartbeatAt;
    return run.startedAt;
}

} // namespace

// ---- reading a brake ---------------------------------------------------------------------

std::optional<TurnBrake> TurnBrake::parse(const QVariant &value) {
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const QVariant reason = map.value(QStringLiteral("reason"));
    if (reason.typeId() != QMetaType::QString || reason.toString().trimmed().isEmpty())
        return std::nullopt;
    TurnBrake brake;
    brake.reason = reason.toString().trimmed();
    const QVariant count = map.value(QStringLiteral("count"));
    bool ok = false;
    double n = 0;
    if (isNumber(count)) {
        n = count.toDouble();
        ok = true;
    } else if (count.typeId() == QMetaType::QString) {
        n = count.toString().trimmed().toDouble(&ok);
    }
    if (ok && std::isfinite(n))
        brake.count = std::llround(n);
    return brake;
}

// ---- routing typed text and steering --------------------------------------------------------

QString SearchAgentController::stopTargetId(const QString &chatId,
                                            const std::optional<QString> &liveRowConversationId) {
    const QString row = liveRowConversationId.value_or(QString()).trimmed();
    if (!row.isEmpty())
        return row;
    return trimmedStored(chatId);
}

QVariantMap SearchAgentController::steerMetadata(const QStringList &clientIds) {
    QVariantMap metadata{{QStringLiteral("steer"), true}};
    if (!clientIds.isEmpty())
        metadata.insert(QStringLiteral("steerClientIds"), clientIds);
    return metadata;
}

std::pair<QList<HeldMessage>, QList<HeldMessage>>
SearchAgentController::splitHeldOnStop(const QList<HeldMessage> &held, const QString &conversationId) {
    QList<HeldMessage> next;
    QList<HeldMessage> rest;
    for (const HeldMessage &h : held) {
        if (h.nextTurn && isSameThread(h.conversationId, conversationId))
            next.append(h);
        else
            rest.append(h);
    }
    return {next, rest};
}

QStringList SearchAgentController::steersStillPending(const QStringList &queued,
                                                      const QList<AgentChatMessage> &stored) {
    QSet<QString> users;
    for (const AgentChatMessage &m : stored) {
        if (m.role == QLatin1String("user"))
            users.insert(m.content.trimmed());
    }
    QStringList out;
    for (const QString &q : queued) {
        if (!users.contains(q.trimmed()))
            out.append(q);
    }
    return out;
}

QStringList SearchAgentController::steersNotRead(const QStringList &queued, const QList<AgentChatMessage> &stored) {
    QSet<QString> notRead;
    for (const AgentChatMessage &m : stored) {
        if (m.role == QLatin1String("user") &&
            m.meta(QStringLiteral("steerState")).toString() == QLatin1String("not_read"))
            notRead.insert(m.content.trimmed());
    }
    QStringList out;
    for (const QString &q : queued) {
        if (notRead.contains(q.trimmed()))
            out.append(q);
    }
    return out;
}

void SearchAgentController::offerBackNotRead(const QStringList &texts) {
    if (texts.isEmpty() || !m_composerText.trimmed().isEmpty())
        return;
    setComposerText(texts.join(QLatin1Char('\n')));
    screens::showInfoToast(QStringLiteral("Your message wasn't read before the turn stopped. It's back in the box."));
    Q_EMIT changed();
}

QCoro::Task<void> SearchAgentController::continueAfterBrake() {
    if (m_isStreaming || m_isLoading)
        co_return;
    m_turnBrake.reset();
    Q_EMIT turnChanged();
    auto sending = submitQuery(QStringLiteral("continue"));
    co_await std::move(sending);
}

QCoro::Task<bool> SearchAgentController::answerPendingTypedGate(QString text) {
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_conversation)
        co_return false;
    const auto pending = HomeController::pendingTypedGate(m_conversation->messages);
    if (!pending)
        co_return false;
    const QString conversation = m_conversation->id;
    const FlowGateEvent gate = pending->first;
    const qsizetype index = pending->second;
    setTurnFlags(true, std::nullopt);
    auto answering =
        answerFlowGate(gate.activityId.value_or(QString()), false, text, gate.questionId.value_or(QString()));
    const GateAnswer answer = co_await std::move(answering);
    if (!*alive)
        co_return true;
    if (answer != GateAnswer::failed && m_conversation && m_conversation->id == conversation &&
        index < m_conversation->messages.size()) {
        AgentChatConversation c = *m_conversation;
        c.messages[index] = answer == GateAnswer::sent
                                ? HomeController::withGateStatus(c.messages.at(index), QStringLiteral("approved"), text)
                                : HomeController::withGateStatus(c.messages.at(index), QStringLiteral("resolved"));
        setConversation(c);
        // The settled card is stored too, so that the conversation opened again does not
        // take the next message as an answer to a question already answered.
        spawn(storeQuietly(c));
        if (answer == GateAnswer::sent)
            clearComposer();
    }
    setTurnFlags(false, std::nullopt);
    if (!m_heldMessages.isEmpty() && !m_remoteTurnLive)
        spawn(sendUndeliveredSteersNext(true));
    Q_EMIT changed();
    co_return true;
}

// ---- sealing a stopped turn ----------------------------------------------------------------------

std::optional<QString> SearchAgentController::stillArrivingIn(const QList<AnswerEventPtr> &events) {
    QStringList order;
    QHash<QString, ThinkingStep> last;
    for (const AnswerEventPtr &e : events) {
        const auto *s = eventAs<ThinkingStepEvent>(e);
        if (!s)
            continue;
        const QString id = s->step.stepId.value_or(QString());
        const QString key = !id.isEmpty() ? id : s->step.tool + QLatin1Char('#') + QString::number(s->step.step);
        if (!last.contains(key))
            order.append(key);
        last.insert(key, s->step);
    }
    QList<StartedTool> running;
    for (const QString &key : order) {
        const ThinkingStep &step = last.value(key);
        if (step.status.trimmed().toLower() == QLatin1String("running"))
            running.append(StartedTool(step.tool, std::nullopt));
    }
    return TurnStopped::stillArrivingOf(running);
}

QList<AnswerEventPtr> SearchAgentController::closeHeldCardsAsStopped(const QList<AnswerEventPtr> &events) {
    bool waiting = false;
    for (const AnswerEventPtr &e : events) {
        if (const auto *g = eventAs<FlowGateEvent>(e); g && (g->isPending() || g->isLoading()))
            waiting = true;
    }
    if (!waiting)
        return events;
    QList<AnswerEventPtr> out;
    for (const AnswerEventPtr &e : events) {
        const auto *g = eventAs<FlowGateEvent>(e);
        if (g && (g->isPending() || g->isLoading()))
            out.append(std::make_shared<const FlowGateEvent>(g->withStatus(QStringLiteral("stopped"))));
        else
            out.append(e);
    }
    return out;
}

QString SearchAgentController::stoppedReplyText(const QString &answer, const std::optional<QString> &stillArriving,
                                                const QString &streamed) {
    QString base = streamed.trimmed().isEmpty() ? answer : streamed;
    while (!base.isEmpty() && base.back().isSpace())
        base.chop(1);
    const QString marker = TurnStopped::marker(stillArriving);
    if (base.isEmpty())
        return marker;
    if (TurnStopped::endsWithMarker(base))
        return base;
    return base + QStringLiteral("\n\n") + marker;
}

std::optional<AgentChatConversation> SearchAgentController::sealStoppedTurnNow(std::optional<qint64> requestId) {
    if (!m_conversation)
        return std::nullopt;
    if (requestId) {
        if (m_sealedStoppedRequests.contains(*requestId))
            return std::nullopt;
        m_sealedStoppedRequests.insert(*requestId);
    }
    sealStoppedPartial();
    return m_conversation;
}

QCoro::Task<void> SearchAgentController::persistStoppedSnapshot(AgentChatConversation conversation) {
    try {
        auto saving = AgentChatStorageService::saveConversation(conversation);
        const bool saved = co_await std::move(saving);
        if (saved)
            clearStreamingProgressField(conversation.id);
    } catch (...) {
        // The progress record stays; the next opening recovers the turn from it.
    }
}

// ---- stopping ------------------------------------------------------------------------------------

QString SearchAgentController::stopButtonLabel() const {
    if (m_stopState == QLatin1String("stopping") || m_remoteTurnStopping)
        return TurnStopped::stoppingWord();
    const QString word = Contract::word(QStringLiteral("stop")).trimmed();
    return word.isEmpty() ? QStringLiteral("Stop") : word;
}

bool SearchAgentController::runIsThisTurn(const AgentRunInfo &run, const QString &openConversationId,
                                          bool localTurnLive, const QStringList &turnRunIds) {
    if (!localTurnLive)
        return false;
    const QString id = run.runId.trimmed();
    if (!id.isEmpty() && turnRunIds.contains(id))
        return true;
    return isSameThread(run.conversationId, openConversationId);
}

QCoro::Task<bool> SearchAgentController::stopRunHere(AgentRunInfo run) {
    const std::shared_ptr<bool> alive = m_alive;
    const auto requestId = m_activeRequestId;
    QStringList turnRunIds;
    if (!m_runStatus->runId().isEmpty())
        turnRunIds.append(m_runStatus->runId());
    if (m_serverRunId && m_serverRunRequestId == requestId)
        turnRunIds.append(*m_serverRunId);
    if (m_deskRunId && m_deskRunRequestId == requestId)
        turnRunIds.append(*m_deskRunId);
    if (runIsThisTurn(run, conversationId(), localTurnLive(), turnRunIds)) {
        auto stopping = stopActiveAgentTask(false, false);
        co_await std::move(stopping);
        if (!*alive)
            co_return true;
        co_return !requestId || m_activeRequestId != requestId;
    }
    const QString id = run.runId.trimmed();
    if (!id.isEmpty() && DeskRunStops::instance().isLive(id))
        co_return DeskRunStops::instance().stop(id, QStringLiteral("you"));
    co_return false;
}

QCoro::Task<void> SearchAgentController::stopDelegatedWork(QString conversationId, bool fromRemote) {
    const QString stored = trimmedStored(conversationId);
    try {
        const auto job = CodingJobRegistry::instance().running();
        if (job && !stored.isEmpty() && isSameThread(job->conversation, stored)) {
            auto stopping = CodingJobRegistry::instance().stop(job->id);
            co_await std::move(stopping);
        }
    } catch (...) {
    }
    try {
        for (const auto &task : SubAgentRegistry::instance().list(true)) {
            if (task && !stored.isEmpty() && isSameThread(task->conversationId, stored))
                SubAgentRegistry::instance().stop(task->taskId);
        }
    } catch (...) {
    }
    const auto service = m_searchAgentService;
    if (!service || stored.isEmpty())
        co_return;
    if (!fromRemote) {
        try {
            auto cancelling = service->cancelRunningTurn(stored);
            co_await std::move(cancelling);
        } catch (...) {
        }
    }
    try {
        auto stoppingTasks = service->stopDelegatedTasks(stored);
        co_await std::move(stoppingTasks);
    } catch (...) {
    }
}

AgentWorkAnswerer SearchAgentController::webClientWorkAnswerer() {
    // The person answers, not the agent: the client carries no actor header.
    auto client = std::make_shared<WebClient>();
    return [client](QString activityId, QString decision, QString questionId) -> QCoro::Task<QVariantMap> {
        return client->answerAgentWork(activityId, decision,
                                       questionId.isEmpty() ? std::nullopt : std::optional<QString>(questionId));
    };
}

// ---- this computer's run record: stop requests from elsewhere ------------------------------------

void SearchAgentController::watchDeskRunStop(const QString &runId) {
    endDeskRunWatch();
    const auto uid = userId();
    if (!uid || runId.trimmed().isEmpty())
        return;
    QPointer<SearchAgentController> self(this);
    m_deskRunStopWatchId = runId;
    m_deskRunStopWatch = std::make_unique<platform::ListenerRegistration>(RunStopListener::watch(
        [self, runId] {
            if (self)
                self->onDeskRunStopAsked(runId);
        },
        runId, *uid));
}

void SearchAgentController::endDeskRunWatch() {
    m_deskRunStopWatch.reset();
    m_deskRunStopWatchId.clear();
}

void SearchAgentController::onDeskRunStopAsked(const QString &runId) {
    if (m_deskRunId == runId && localTurnLive()) {
        spawn(stopActiveAgentTask(true, false));
        return;
    }
    DeskRunStops::instance().stop(runId, QStringLiteral("remote"));
}

// ---- the banner of a run elsewhere ---------------------------------------------------------------

QList<AgentRunInfo> SearchAgentController::rowsForChat(const QList<AgentRunInfo> &rows, const QString &chatId) {
    if (chatId.trimmed().isEmpty())
        return {};
    QList<AgentRunInfo> out;
    for (const AgentRunInfo &r : rows) {
        if (isSameThread(r.conversationId, chatId))
            out.append(r);
    }
    std::stable_sort(out.begin(), out.end(), [](const AgentRunInfo &a, const AgentRunInfo &b) {
        if (a.startedAt && b.startedAt)
            return *a.startedAt > *b.startedAt;
        return a.startedAt.has_value() && !b.startedAt.has_value();
    });
    return out;
}

bool SearchAgentController::liveRowBehindQuestion(const std::optional<QDateTime> &lastBeat,
                                                  const std::optional<QDateTime> &waitingSince) {
    return lastBeat && waitingSince && *lastBeat < *waitingSince;
}

std::optional<QDateTime> SearchAgentController::waitingSinceOf(const QList<AgentChatMessage> &messages) {
    if (messages.isEmpty() || messages.last().isUser())
        return std::nullopt;
    for (const QVariant &v : messages.last().streamingEvents.value_or(QVariantList())) {
        const QVariantMap event = v.toMap();
        if (event.value(QStringLiteral("type")).toString() != QLatin1String("flow_gate"))
            continue;
        const QVariantMap gate = event.value(QStringLiteral("gate")).typeId() == QMetaType::QVariantMap
                                     ? event.value(QStringLiteral("gate")).toMap()
                                     : event;
        QString status = gate.value(QStringLiteral("status")).toString().trimmed().toLower();
        if (status.isEmpty())
            status = QStringLiteral("pending");
        if (status == QLatin1String("pending") || status == QLatin1String("error"))
            return messages.last().timestamp;
    }
    return std::nullopt;
}

std::optional<BannerRun> SearchAgentController::bannerRunFor(const QList<AgentRunInfo> &rows, const QString &chatId,
                                                             const QSet<QString> &notRunning,
                                                             const std::optional<QDateTime> &ownTurnEndedAt,
                                                             const std::optional<QDateTime> &waitingSince) {
    QList<AgentRunInfo> kept;
    for (const AgentRunInfo &r : rowsForChat(rows, chatId)) {
        if (notRunning.contains(r.runId))
            continue;
        if (ownTurnEndedAt && r.startedAt && *r.startedAt <= *ownTurnEndedAt)
            continue;
        if (liveRowBehindQuestion(lastBeatOf(r), waitingSince))
            continue;
        kept.append(r);
    }
    if (kept.isEmpty())
        return std::nullopt;
    // One row per chat, a run on the server preferred.
    QStringList order;
    QHash<QString, AgentRunInfo> perChat;
    for (const AgentRunInfo &r : kept) {
        const QString key = AgentRunsWatcher::chatKey(r.conversationId);
        if (!perChat.contains(key)) {
            order.append(key);
            perChat.insert(key, r);
        } else if (r.onOurServer() && !perChat.value(key).onOurServer()) {
            perChat.insert(key, r);
        }
    }
    BannerRun banner;
    banner.count = static_cast<int>(order.size());
    banner.shown = perChat.value(order.first());
    banner.shown.title = stepWords(banner.shown.title);
    for (const AgentRunInfo &r : kept)
        banner.stopping = banner.stopping || r.stopping();
    return banner;
}

std::optional<QString> SearchAgentController::runIdForStop(const QList<AgentRunInfo> &rows) {
    QList<AgentRunInfo> own;
    for (const AgentRunInfo &r : rows) {
        if (!r.mirrorsServer())
            own.append(r);
    }
    if (own.isEmpty())
        return std::nullopt;
    if (own.size() == 1)
        return own.first().runId;
    std::optional<QString> server;
    int servers = 0;
    for (const AgentRunInfo &r : own) {
        if (r.onOurServer()) {
            ++servers;
            server = r.runId;
        }
    }
    return servers == 1 ? server : std::nullopt;
}

void SearchAgentController::noteTurnEnded(QSet<QString> &ids, const std::optional<QString> &a,
                                          const std::optional<QString> &b) {
    for (const auto &id : {a, b}) {
        if (id && !id->trimmed().isEmpty())
            ids.insert(id->trimmed());
    }
}

RemoteEndAction SearchAgentController::afterRemoteTurnEnded(const QList<AgentChatMessage> &messages, bool lastTry) {
    if (!messages.isEmpty() && messages.last().role == QLatin1String("assistant"))
        return TurnStopped::endsWithMarker(messages.last().content) ? RemoteEndAction::toComposer
                                                                    : RemoteEndAction::sendHeld;
    return lastTry ? RemoteEndAction::toComposer : RemoteEndAction::wait;
}

bool SearchAgentController::sendHeldAfterRemoteEnd(const QList<HeldMessage> &held, const QString &chatId) {
    const QString chat = trimmedStored(chatId);
    if (held.isEmpty() || chat.isEmpty())
        return false;
    for (const HeldMessage &h : held) {
        if (trimmedStored(h.conversationId) != chat)
            return false;
    }
    return true;
}

std::optional<BannerRun> SearchAgentController::openBanner() const {
    if (!m_conversation)
        return std::nullopt;
    const QString chat = storedId();
    const QDateTime ownEnd = m_ownTurnEndedAt.value(chat);
    return bannerRunFor(AgentRunsWatcher::instance().runs(), chat, notRunningRunIds(),
                        ownEnd.isValid() ? std::optional<QDateTime>(ownEnd) : std::nullopt,
                        waitingSinceOf(m_conversation->messages));
}

void SearchAgentController::applyRunStatus() {
    // The chat's own turn is shown instead of a banner.
    if (m_isStreaming || m_isLoading) {
        clearRemoteTurn();
        return;
    }
    const QString chat = storedId();
    const auto banner = openBanner();
    if (banner) {
        const bool changedAny = !m_remoteTurnLive || m_remoteTurnDevice != banner->shown.device ||
                                m_remoteTurnTitle != banner->shown.title ||
                                m_remoteTurnSurface != banner->shown.surface || m_remoteTurnCount != banner->count ||
                                m_remoteTurnStopping != banner->stopping;
        m_remoteTurnLive = true;
        m_remoteTurnDevice = banner->shown.device;
        m_remoteTurnTitle = banner->shown.title;
        m_remoteTurnSurface = banner->shown.surface;
        m_remoteTurnCount = banner->count;
        m_remoteTurnStopping = banner->stopping;
        if (changedAny) {
            Q_EMIT remoteTurnChanged();
            Q_EMIT stopChanged();
        }
        return;
    }
    const bool shown = m_remoteTurnLive;
    const bool stopping = m_remoteTurnStopping || m_stopState == QLatin1String("stopping");
    clearRemoteTurn();
    if (m_stopState == QLatin1String("stopping"))
        setStopState(QString());
    if (shown)
        onRemoteTurnEnded(chat, stopping);
}

void SearchAgentController::stopWatchingRunStatus() {
    if (!m_heldMessages.isEmpty())
        recoverUndeliveredSteers(false);
    clearRemoteTurn();
}

void SearchAgentController::clearRemoteTurn() {
    const bool wasStopping = m_remoteTurnStopping;
    m_remoteTurnStopping = false;
    if (!m_remoteTurnLive) {
        if (wasStopping)
            Q_EMIT remoteTurnChanged();
        return;
    }
    m_remoteTurnLive = false;
    m_remoteTurnDevice.clear();
    m_remoteTurnTitle.clear();
    m_remoteTurnSurface.clear();
    m_remoteTurnCount = 0;
    Q_EMIT remoteTurnChanged();
    Q_EMIT stopChanged();
}

void SearchAgentController::onRemoteTurnEnded(const QString &chatId, bool stopped) {
    if (m_heldMessages.isEmpty() && m_queuedSteers.isEmpty())
        return;
    if (stopped) {
        recoverUndeliveredSteers(false);
        return;
    }
    if (m_settlingRemoteEnd)
        return;
    spawn(settleAfterRemoteEnd(chatId));
}

QCoro::Task<void> SearchAgentController::settleAfterRemoteEnd(QString chatId) {
    const std::shared_ptr<bool> alive = m_alive;
    m_settlingRemoteEnd = true;
    constexpr int kPasses = 16;
    for (int pass = 1; pass <= kPasses; ++pass) {
        co_await qm::delay(500);
        if (!*alive)
            co_return;
        if (m_remoteTurnLive || localTurnLive() || !m_conversation || !isSameThread(m_conversation->id, chatId))
            break;
        const RemoteEndAction action = afterRemoteTurnEnded(m_conversation->messages, pass == kPasses);
        if (action == RemoteEndAction::wait)
            continue;
        if (action == RemoteEndAction::toComposer) {
            recoverUndeliveredSteers(false);
        } else {
            // The turn elsewhere received the steers.
            setQueues({}, m_heldMessages);
            if (!m_heldMessages.isEmpty()) {
                if (sendHeldAfterRemoteEnd(m_heldMessages, chatId))
                    spawn(sendUndeliveredSteersNext(false));
                else
                    recoverUndeliveredSteers(false);
            }
        }
        break;
    }
    m_settlingRemoteEnd = false;
}

// ---- a turn that finished while the person was away ------------------------------------------------

void SearchAgentController::announceTurnIfStillAway() {
    if (m_lifecycleState == QLatin1String("resumed"))
        return;
    try {
        QString text = m_liveText.trimmed();
        if (text.isEmpty())
            return;
        // Media still to come brings its own notice.
        for (const AnswerEventPtr &e : m_liveEvents) {
            const auto *tool = eventAs<ToolCallEvent>(e);
            if (!tool)
                continue;
            const QString name = tool->toolName;
            if ((name == QLatin1String("image_generation") || name == QLatin1String("music_generation") ||
                 name == QLatin1String("video_generation")) &&
                !tool->executionId.value_or(QString()).trimmed().isEmpty() &&
                tool->status.trimmed().toLower() != QLatin1String("failed"))
                return;
        }
        const QString id = conversationId();
        if (id.isEmpty())
            return;
        const auto agent = AgentRegistry::instance().active();
        const QString title = agent && !agent->name.trimmed().isEmpty() ? agent->name : QStringLiteral("Quillmere");
        if (text.size() > 140) {
            text = text.left(139);
            while (!text.isEmpty() && text.back().isSpace())
                text.chop(1);
            text += QStringLiteral("\u2026");
        }
        NotificationService::showTurnCompletedLocally(text, id, title);
    } catch (const std::exception &failure) {
        qInfo().noquote() << "[log] local turn announcement skipped:" << failure.what();
    }
}

// ---- switching agents ------------------------------------------------------------------------------

QCoro::Task<void> SearchAgentController::switchAgent(AgentProfile profile) {
    // The agent already talked to (with no profiles listed, the primary one, which has
    // no id here) changes nothing.
    const auto active = AgentRegistry::instance().active();
    if (active ? active->id == profile.id : (profile.isPrimary || profile.id.isEmpty()))
        co_return;
    AgentRegistry::instance().talkTo(profile);
    auto starting = startNewConversation();
    co_await std::move(starting);
}

} // namespace qm
