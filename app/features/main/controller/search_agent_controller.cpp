// The agent chat controller: construction, start and end, the account and lifecycle
// watch, the remote-control hook, the observable state and the small rules the
// other parts share.

#include "features/main/controller/search_agent_controller.h"

#include "core/screen_requests.h"
#include "features/main/view/search_agent/thread/thread_scroll_controller.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/backend/relay/model_provider.h"
#include "platform/platform.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/conversations/live_turn_copy.h"
#include "services/agent/delegation/delegation.h"
#include "services/agent/loop/turn_stopped.h"
#include "services/agent/profiles/agent_remote_control.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/runs/live_run_stop.h"
#include "services/agent/tools/local_tools.h"
#include "services/agent/turn/desktop_agent_service.h"
#include "services/ai/search_agent_service.h"
#include "services/device/device_tools.h"
#include "services/loops/loop_runner.h"

#include <QRegularExpression>

#include <algorithm>

namespace qm {

namespace {

QCoro::Task<QVariantMap> noAgentHere() {
    co_return QVariantMap{{QStringLiteral("handled"), false},
                          {QStringLiteral("reason"), QStringLiteral("no-agent-on-this-machine")}};
}

QCoro::Task<bool> notStoppedHere() { co_return false; }

QStringList attachmentRoles() {
    return {QStringLiteral("type"),        QStringLiteral("url"),           QStringLiteral("title"),
            QStringLiteral("description"), QStringLiteral("thumbnail_url"), QStringLiteral("local_path")};
}

} // namespace

QVariantMap SearchAgentResponse::toMap() const {
    QVariantList groups;
    for (const auto &group : sources) {
        QVariantList list;
        for (const Source &s : group)
            list.append(s.toJson());
        groups.append(QVariant(list));
    }
    QVariantList imageMaps;
    for (const ImageResult &i : images)
        imageMaps.append(i.toJson());
    return {{QStringLiteral("query"), query},
            {QStringLiteral("answer"), answer},
            {QStringLiteral("sources"), groups},
            {QStringLiteral("followUpQuestions"), followUpQuestions},
            {QStringLiteral("images"), imageMaps}};
}

SearchAgentResponse SearchAgentResponse::of(const QString &query, const QString &answer,
                                            const QList<AnswerEventPtr> &events) {
    SearchAgentResponse response;
    response.query = query;
    response.answer = answer;
    for (const AnswerEventPtr &e : events) {
        if (const auto *s = eventAs<SourcesEvent>(e)) {
            for (const auto &group : s->sources)
                response.sources.push_back(group);
        } else if (const auto *f = eventAs<FollowupEvent>(e)) {
            response.followUpQuestions += f->questions;
        } else if (const auto *l = eventAs<LinkImagesEvent>(e)) {
            for (const ImageResult &i : l->images)
                response.images.push_back(i);
        }
    }
    for (const AnswerEventPtr &e : events) {
        if (const auto *m = eventAs<MediaGeneratedEvent>(e);
            m && m->mediaType == QLatin1String("image") && !m->url.isEmpty())
            response.images.push_back(
                ImageResult{m->url, QStringLiteral("generated"), m->title.value_or(QStringLiteral("Generated Image"))});
    }
    return response;
}

SearchAgentController::SearchAgentController(QObject *parent) : QObject(parent) {
    m_runStatus = new AgentRunStatus(this);
    m_threadScroll = new ThreadScrollController(this);
    m_chatMessages = new VariantListModel({QStringLiteral("id"), QStringLiteral("sender"), QStringLiteral("text"),
                                           QStringLiteral("type"), QStringLiteral("timestamp")},
                                          this);
    m_chatHistory =
        new VariantListModel({QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("updatedAt"),
                              QStringLiteral("preview"), QStringLiteral("messageCount"), QStringLiteral("surfaceLabel"),
                              QStringLiteral("surface"), QStringLiteral("agentId")},
                             this);
    m_liveEventsModel =
        new VariantListModel({QStringLiteral("type"), QStringLiteral("event"), QStringLiteral("key")}, this);
    m_heldMessagesModel = new VariantListModel({QStringLiteral("text"), QStringLiteral("mediaAttachments"),
                                                QStringLiteral("conversationId"), QStringLiteral("nextTurn")},
                                               this);
    m_pendingAttachmentsModel = new VariantListModel(attachmentRoles(), this);
    m_pendingActionRequired = new VariantListModel(
        {QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("body"), QStringLiteral("status"),
         QStringLiteral("media_url"), QStringLiteral("thumbnail_url"), QStringLiteral("created_at")},
        this);
    m_chunkFlushTimer = new Timer(this);
    connect(m_chunkFlushTimer, &Timer::timeout, this, [this] { flushChunkUi(); });
    m_progressFlushTimer = new Timer(this);
    connect(m_progressFlushTimer, &Timer::timeout, this, [this] { spawn(flushStreamingProgress()); });
    m_liveCopy = std::make_unique<LiveTurnCopy>();
    m_stopLineTimer = new Timer(this);
    m_mediaWatchdog = new Timer(this);
    connect(m_mediaWatchdog, &Timer::timeout, this, [this] { checkForStaleMediaGenerations(); });
    setUpComposer(); // composer attachments and dictation
    onInit();
}

SearchAgentController::~SearchAgentController() {
    onClose();
    *m_alive = false;
}

// ---- lifecycle --------------------------------------------------------------------------

void SearchAgentController::onInit() {
    if (m_started)
        return;
    m_started = true;
    QPointer<SearchAgentController> self(this);
    // The window's lifecycle: shown, turned away from, hidden or minimised.
    m_lifecycleState = screens::lifecycleState();
    m_lifecycleToken = screens::installLifecycleHandler([self](const QString &state) {
        if (self)
            self->didChangeAppLifecycleState(state);
    });
    // Not a coroutine itself: it hands back the controller's own task, so the hook's
    // copy of this function may go while the task runs.
    m_remoteControlToken = AgentRemoteControl::installHandler(
        [self](QString action, QString conversationId, QString message, QString scope) -> QCoro::Task<QVariantMap> {
            if (!self)
                return noAgentHere();
            return self->handleRemoteControl(action, conversationId, message, scope);
        });
    // ---- the stop-here hook and the open-conversation reader ----
    m_stopHereToken = LiveRunStop::installStopHere([self](AgentRunInfo run) -> QCoro::Task<bool> {
        if (!self)
            return notStoppedHere();
        return self->stopRunHere(run);
    });
    LoopRunner::instance().setOpenConversationReader([self]() { return self ? self->conversationId() : QString(); });
    const auto user = userId();
    if (user)
        AgentRunsWatcher::instance().start(*user);
    m_lastAuthUserId = user;
    connect(&AgentRunsWatcher::instance(), &AgentRunsWatcher::runsChanged, this, [this] { applyRunStatus(); });
    connect(this, &SearchAgentController::turnChanged, this, [this] { applyRunStatus(); });
    readModelChoiceForAccount();
    m_authFollower.follow(platform::Platform::instance().auth(), this,
                          [this](const std::optional<platform::AuthUser> &u) { followAccount(u); });
    watchConversations(user);
    spawn(resumeInFlightRequestsIfAny());
    // ---- approvals in the chat ----
    spawn(primePendingActionRequiredFromCache());
    spawn(loadPendingActionRequired());
    ensureActionRequiredListeners(user);
}

void SearchAgentController::onClose() {
    if (!m_started)
        return;
    m_started = false;
    screens::removeLifecycleHandler(m_lifecycleToken);
    AgentRemoteControl::removeHandler(m_remoteControlToken);
    // The open-conversation reader stays until the next controller replaces it.
    LiveRunStop::removeStopHere(m_stopHereToken);
    endDeskRunWatch();
    m_authFollower.stop();
    watchConversations(std::nullopt);
    if (m_runStatus && m_runStatus->isOpen())
        spawn(m_runStatus->finish());
    m_runStatusPublishing = false;
    m_inFlightListeners.clear();
    m_progressFlushTimer->stop();
    m_stopLineTimer->stop();
    cancelChunkFlush();
    m_progressDirty = false;
    m_mediaSubscriptions.clear();
    m_pendingMediaGenerations.clear();
    m_mediaStartTimes.clear();
    m_deliveredMediaExecutions.clear();
    m_mediaWatchdog->stop();
    m_actionListener.reset();
    stopActionRequiredListeners(); // approvals in the chat
    if (m_turnCancel)
        m_turnCancel->cancel(QStringLiteral("closed"));
    // ---- openers ----
    if (m_openerGraceTimer)
        m_openerGraceTimer->stop();
    if (m_primeTimer)
        m_primeTimer->stop();
    disconnect(m_agentWaitWorker);
    disconnect(m_agentWaitSelected);
}

void SearchAgentController::followAccount(const std::optional<platform::AuthUser> &user) {
    const std::optional<QString> uid = user ? std::optional<QString>(user->uid) : std::nullopt;
    if (uid == m_lastAuthUserId)
        return;
    m_progressFlushTimer->stop();
    m_progressDirty = false;
    m_progressConversationId.reset();
    // The listeners were the last account's; its markers stay for its next sign-in.
    m_inFlightListeners.clear();
    m_lastAuthUserId = uid;
    m_pendingActionRequired->clear();
    m_actionListener.reset();
    // ---- approvals in the chat ----
    m_actionItems.clear();
    m_liveActionIds.clear();
    ensureActionRequiredListeners(uid);
    watchConversations(uid);
    readModelChoiceForAccount();
    armOpenersOnAuthReady(uid);
    if (uid) {
        AgentRunsWatcher::instance().start(*uid);
        spawn(resumeInFlightRequestsIfAny());
    }
}

void SearchAgentController::didChangeAppLifecycleState(const QString &state) {
    m_lifecycleState = state;
    if (state == QLatin1String("paused") || state == QLatin1String("inactive") || state == QLatin1String("hidden")) {
        if (m_isStreaming || m_isLoading)
            m_detachedToBackground = true;
        spawn(flushStreamingProgressNow());
    } else if (state == QLatin1String("resumed")) {
        const bool detached = m_detachedToBackground;
        if (!m_isLoading && !m_isStreaming && !m_activeSubscription && !detached)
            return;
        spawn(recoverAfterResume(detached));
    }
}

std::shared_ptr<DesktopAgentService> SearchAgentController::desktopAgent() {
    if (m_desktopAgent)
        return m_desktopAgent;
    if (auto registered = Services::instance().tryFind<DesktopAgentService>()) {
        m_desktopAgent = registered;
        return m_desktopAgent;
    }
    // This computer's agent loop over the registered tool dispatcher; without one the
    // turn cannot start, and the person is told so.
    auto dispatcher = Services::instance().tryFind<LocalToolDispatcher>();
    if (!dispatcher)
        throw std::runtime_error("The agent's tools are not ready on this computer yet.");
    auto loop = std::make_shared<LocalAgentLoop>(std::make_shared<DeviceTools>(), dispatcher, QSet<QString>{},
                                                 LocalAgentLoop::kDefaultMaxIterations, std::nullopt, nullptr,
                                                 &routeWithDelegation);
    m_desktopAgent = std::make_shared<DesktopAgentService>(std::make_shared<LocalLoopDriver>(loop));
    return m_desktopAgent;
}

void SearchAgentController::setSearchAgentService(std::shared_ptr<SearchAgentService> service) {
    m_searchAgentService = std::move(service);
    // The model catalogue comes from the backend; it arrives in the background.
    if (m_searchAgentService)
        spawn(loadModelChoice());
}

AgentWorkAnswerer &SearchAgentController::workAnswerer() {
    static AgentWorkAnswerer answerer;
    return answerer;
}

void SearchAgentController::setAgentWorkAnswerer(AgentWorkAnswerer answerer) { workAnswerer() = std::move(answerer); }

// ---- remote control -------------------------------------------------------------------------

std::optional<QString> SearchAgentController::remoteControlRefusal(const QString &here, bool localTurnLive,
                                                                   const QString &target) {
    if (!here.isEmpty() && !target.isEmpty() && here == target)
        return localTurnLive ? std::nullopt : std::optional<QString>(QStringLiteral("no-live-turn"));
    return QStringLiteral("different-conversation");
}

QCoro::Task<QVariantMap> SearchAgentController::handleRemoteControl(QString action, QString conversationId,
                                                                    QString message, QString scope) {
    const QString here =
        m_conversation ? ConversationBlocksAdapter::conversationIdFor(m_conversation->id.trimmed()) : QString();
    const QString target = ConversationBlocksAdapter::conversationIdFor(conversationId.trimmed());
    const bool live = localTurnLive();
    // A card run of that conversation on this computer takes a steer first.
    if (action == QLatin1String("steer") && !target.isEmpty() && !message.isEmpty() &&
        (target != here || (!m_isStreaming && !m_isLoading)) && LoopRunner::instance().steerRun(target, message))
        co_return QVariantMap{{QStringLiteral("handled"), true}};
    if (const auto refusal = remoteControlRefusal(here, live, target)) {
        if (*refusal == QLatin1String("different-conversation"))
            co_return QVariantMap{{QStringLiteral("handled"), false},
                                  {QStringLiteral("reason"), *refusal},
                                  {QStringLiteral("here"), here}};
        co_return QVariantMap{{QStringLiteral("handled"), false}, {QStringLiteral("reason"), *refusal}};
    }
    if (action == QLatin1String("steer")) {
        if (message.isEmpty())
            co_return QVariantMap{{QStringLiteral("handled"), false},
                                  {QStringLiteral("reason"), QStringLiteral("empty-message")}};
        const bool taken = desktopAgent()->steer(message);
        if (!taken)
            co_return QVariantMap{{QStringLiteral("handled"), false},
                                  {QStringLiteral("reason"), QStringLiteral("turn-ended")}};
        setQueues(m_queuedSteers + QStringList{message}, m_heldMessages);
        Q_EMIT changed();
        co_return QVariantMap{{QStringLiteral("handled"), true}};
    }
    if (action != QLatin1String("stop"))
        co_return QVariantMap{{QStringLiteral("handled"), false},
                              {QStringLiteral("reason"), QStringLiteral("unknown-action")}};
    if (scope == QLatin1String("tool")) {
        const bool stopped = desktopAgent()->stopCurrentTool();
        QVariantMap answer{{QStringLiteral("handled"), stopped},
                           {QStringLiteral("stopped"), stopped ? QStringLiteral("tool") : QString()}};
        if (!stopped)
            answer.insert(QStringLiteral("reason"), QStringLiteral("no-step-running"));
        co_return answer;
    }
    auto stopping = stopActiveAgentTask(true, false);
    co_await std::move(stopping);
    co_return QVariantMap{{QStringLiteral("handled"), true}, {QStringLiteral("stopped"), QStringLiteral("turn")}};
}

// ---- state ----------------------------------------------------------------------------------

QVariantMap SearchAgentController::turnBrakeMap() const {
    if (!m_turnBrake)
        return {};
    return {{QStringLiteral("reason"), m_turnBrake->reason}, {QStringLiteral("count"), m_turnBrake->count}};
}

QString SearchAgentController::stopLineFor(const QString &state) {
    if (state == QLatin1String("stopping"))
        return TurnStopped::stoppingWord();
    if (state == QLatin1String("unreached"))
        return TurnStopped::stopFailedWord();
    return {};
}

ChatStopRole SearchAgentController::stopRole() const {
    if (localTurnLive())
        return ChatStopRole::runner;
    if (m_remoteTurnLive)
        return ChatStopRole::watcher;
    return ChatStopRole::none;
}

void SearchAgentController::setComposerText(const QString &text) {
    if (text == m_composerText)
        return;
    m_composerText = text;
    Q_EMIT composerChanged();
}

void SearchAgentController::focusComposer() {
    m_composerFocused = true;
    Q_EMIT composerChanged();
    Q_EMIT composerFocusRequested();
}

void SearchAgentController::clearComposer() {
    m_composerText.clear();
    m_composerFocused = false;
    Q_EMIT composerChanged();
}

QString SearchAgentController::composerAfterSend(const QString &composer, const QString &sent) {
    const QString words = sent.trimmed();
    if (words.isEmpty())
        return composer;
    const qsizetype at = composer.indexOf(words);
    // The sent words at the start (after blanks at most): the rest is what came after.
    if (at >= 0 && composer.left(at).trimmed().isEmpty()) {
        const QString rest = composer.mid(at + words.size());
        return rest.trimmed().isEmpty() ? QString() : rest.trimmed();
    }
    return composer;
}

void SearchAgentController::clearSentFromComposer(const QString &sent) {
    const QString rest = composerAfterSend(m_composerText, sent);
    if (rest.isEmpty()) {
        clearComposer();
        return;
    }
    setComposerText(rest);
}

void SearchAgentController::setPendingAttachments(const QList<ChatMediaAttachment> &attachments) {
    m_pendingAttachments = attachments;
    QList<QVariantMap> rows;
    for (const ChatMediaAttachment &a : attachments)
        rows.append(a.toJson());
    m_pendingAttachmentsModel->setRows(rows);
}

QVariantMap SearchAgentController::pendingMediaGenerations() const {
    QVariantMap out;
    for (auto it = m_pendingMediaGenerations.cbegin(); it != m_pendingMediaGenerations.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

void SearchAgentController::setQueues(QStringList steers, QList<HeldMessage> held) {
    m_queuedSteers = std::move(steers);
    m_heldMessages = std::move(held);
    QList<QVariantMap> rows;
    for (const HeldMessage &h : m_heldMessages)
        rows.append(h.toMap());
    m_heldMessagesModel->setRows(rows);
    Q_EMIT queuesChanged();
}

void SearchAgentController::setStopState(const QString &state, qint64 clearAfterMs) {
    m_stopLineTimer->stop();
    if (m_stopState != state) {
        m_stopState = state;
        Q_EMIT stopChanged();
    }
    if (clearAfterMs > 0 && !state.isEmpty()) {
        disconnect(m_stopLineTimer, nullptr, this, nullptr);
        connect(m_stopLineTimer, &Timer::timeout, this, [this, state] {
            if (m_stopState == state)
                setStopState(QString());
        });
        m_stopLineTimer->start(clearAfterMs);
    }
}

void SearchAgentController::setTurnFlags(std::optional<bool> loading, std::optional<bool> streaming,
                                         std::optional<bool> ended) {
    bool changedAny = false;
    if (loading && *loading != m_isLoading) {
        m_isLoading = *loading;
        changedAny = true;
    }
    if (streaming && *streaming != m_isStreaming) {
        m_isStreaming = *streaming;
        changedAny = true;
    }
    if (ended && *ended != m_streamEnded) {
        m_streamEnded = *ended;
        changedAny = true;
    }
    if (changedAny) {
        Q_EMIT turnChanged();
        Q_EMIT stopChanged();
    }
}

std::optional<QString> SearchAgentController::userId() const {
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user || user->uid.isEmpty())
        return std::nullopt;
    return user->uid;
}

QString SearchAgentController::storedId() const {
    return m_conversation ? ConversationBlocksAdapter::conversationIdFor(m_conversation->id.trimmed()) : QString();
}

bool SearchAgentController::isSameThread(const QString &a, const QString &b) {
    const QString x = a.trimmed();
    const QString y = b.trimmed();
    if (x.isEmpty() || y.isEmpty())
        return false;
    return ConversationBlocksAdapter::conversationIdFor(x) == ConversationBlocksAdapter::conversationIdFor(y);
}

QString SearchAgentController::newConversationId() {
    const qint64 ms = Clock::instance().nowUs() / 1000;
    return QStringLiteral("chat_") + QStringLiteral("%1").arg(9999999999999LL - ms, 13, 10, QLatin1Char('0'));
}

// ---- small rules ----------------------------------------------------------------------------

QString SearchAgentController::humanizeAgentError(const QString &error, bool offline) {
    if (offline)
        return QString::fromUtf8(kOfflineText);
    // A failure of the model setting on this computer says what to set and where (the
    // settings page, its file or its variables): those words are the person's, whatever else
    // they mention (an address with "500" in its port).
    if (error.contains(QLatin1String("quillmere/model.json")) || error.contains(QLatin1String("QUILLMERE_MODEL")) ||
        error.contains(platform::ModelProviderSettings::settingsPlace()))
        return error.trimmed();
    const QString e = error.toLower();
    auto any = [&e](std::initializer_list<const char *> words) {
        for (const char *w : words) {
            if (e.contains(QLatin1String(w)))
                return true;
        }
        return false;
    };
    if (any({"429", "too many requests", "rate limit"}))
        return QStringLiteral("The service is busy right now. Please try again in a few minutes.");
    if (any({"socketexception", "connection refused", "connection reset", "connection closed", "no route to host",
             "failed host lookup", "network is unreachable"}))
        return QStringLiteral("Unable to reach the server. Check your connection and try again.");
    if (any({"connection lost", "network error", "connection abort", "connection was lost"}))
        return QStringLiteral("The connection dropped before the reply finished. Check your internet and try again.");
    if (any({"timeout", "timed out", "deadline exceeded"}))
        return QStringLiteral("The response took too long to arrive. Please try again in a moment.");
    if (any({"handshake", "certificate", "ssl", "tls"}))
        return QStringLiteral("Secure connection failed. Please try again in a moment.");
    if (any({"500", "502", "503", "504", "bad gateway", "service unavailable", "internal server error"}))
        return QStringLiteral("The server is temporarily unavailable. Please try again in a few minutes.");
    return QStringLiteral("Something went wrong on our side. Please try again in a few moments.");
}

bool SearchAgentController::coerceBool(const QVariant &value) {
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isNumber(value))
        return value.toDouble() != 0;
    if (value.typeId() == QMetaType::QString) {
        const QString t = value.toString().trimmed().toLower();
        return t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes");
    }
    return false;
}

QString SearchAgentController::normalizeMediaToolStatus(const QString &status) {
    const QString s = status.trimmed().toLower();
    static const QSet<QString> running{"running", "processing", "pending", "queued", "started", "in_progress"};
    static const QSet<QString> failed{"failed", "error", "cancelled", "canceled", "timeout", "timed_out"};
    if (running.contains(s))
        return QStringLiteral("running");
    if (failed.contains(s))
        return QStringLiteral("failed");
    if (s == QLatin1String("completed"))
        return QStringLiteral("completed");
    return status;
}

bool SearchAgentController::isLikelyMediaToolCall(const ToolCallEvent &call) {
    const QString hay = (call.toolName + QLatin1Char(' ') + call.resultPreview.value_or(QString())).toLower();
    for (const char *w : {"generate-image", "generate_image", "generate-music", "generate_music", "generate-video",
                          "generate_video", "image", "music", "video", "suno", "flux", "dalle", "execution_id"}) {
        if (hay.contains(QLatin1String(w)))
            return true;
    }
    return false;
}

bool SearchAgentController::awaitingAsyncMedia(const ToolCallEvent &call) {
    const QString status = call.status.trimmed().toLower();
    if (status != QLatin1String("completed") && status != QLatin1String("orphaned"))
        return false;
    static const QRegularExpression pending(
        QStringLiteral("started|processing|queued|in progress|will appear|be ready"),
        QRegularExpression::CaseInsensitiveOption);
    return pending.match(call.resultPreview.value_or(QString())).hasMatch();
}

QStringList SearchAgentController::mediaExecutionIdsInText(const QString &text, bool complete) {
    static const QRegularExpression named(
        QStringLiteral("execution[_\\s-]?id[\"\\s:=]+[\"']?([a-zA-Z0-9_-]{6,})[\"']?"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList ids;
    for (auto it = named.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (!complete && match.capturedEnd(1) == text.size())
            continue;
        const QString id = match.captured(1).trimmed();
        if (!id.isEmpty() && !ids.contains(id))
            ids.append(id);
    }
    return ids;
}

QString SearchAgentController::inferMediaToolNameFromText(const QString &text) {
    const QString lower = text.toLower();
    auto any = [&lower](std::initializer_list<const char *> words) {
        return std::any_of(words.begin(), words.end(),
                           [&lower](const char *w) { return lower.contains(QLatin1String(w)); });
    };
    if (any({"music", "audio", "suno"}))
        return QStringLiteral("generate-music");
    if (any({"video", "clip", "animation"}))
        return QStringLiteral("generate-video");
    return QStringLiteral("generate-image");
}

QStringList SearchAgentController::steersFromElsewhere(const QStringList &messages, const QStringList &queued) {
    QSet<QString> seen;
    for (const QString &q : queued)
        seen.insert(q.trimmed());
    QStringList out;
    for (const QString &m : messages) {
        const QString t = m.trimmed();
        if (t.isEmpty() || seen.contains(t))
            continue;
        seen.insert(t);
        out.append(t);
    }
    return out;
}

std::optional<HeldMessage> SearchAgentController::nextMessageAfterTurn(const QStringList &steers,
                                                                       const QList<HeldMessage> &held) {
    QStringList texts;
    for (const QString &s : steers) {
        if (!s.trimmed().isEmpty())
            texts.append(s.trimmed());
    }
    QList<ChatMediaAttachment> attachments;
    QSet<QString> urls;
    for (const HeldMessage &h : held) {
        if (!h.text.trimmed().isEmpty())
            texts.append(h.text.trimmed());
        for (const ChatMediaAttachment &a : h.mediaAttachments) {
            if (a.url.trimmed().isEmpty() || urls.contains(a.url))
                continue;
            urls.insert(a.url);
            attachments.append(a);
        }
    }
    if (texts.isEmpty() && attachments.isEmpty())
        return std::nullopt;
    HeldMessage out;
    out.text = texts.join(QLatin1Char('\n'));
    out.mediaAttachments = attachments;
    return out;
}

HeldMessage SearchAgentController::restoredComposer(const QList<ChatMediaAttachment> &pending,
                                                    const QString &composerText, const HeldMessage &message) {
    HeldMessage out;
    out.text = composerText.trimmed().isEmpty() ? message.text : message.text + QLatin1Char('\n') + composerText;
    QSet<QString> urls;
    for (const auto *list : {&message.mediaAttachments, &pending}) {
        for (const ChatMediaAttachment &a : *list) {
            if (urls.contains(a.url))
                continue;
            urls.insert(a.url);
            out.mediaAttachments.append(a);
        }
    }
    return out;
}

QString SearchAgentController::buildQueryWithImageAttachmentContext(const QString &text,
                                                                    const QList<ChatMediaAttachment> &attachments) {
    QStringList lines;
    for (const ChatMediaAttachment &a : attachments) {
        if (a.type != QLatin1String("image"))
            continue;
        QString name = QStringLiteral("image");
        const QVariant original = a.metadata ? a.metadata->value(QStringLiteral("original_filename")) : QVariant();
        if (original.typeId() == QMetaType::QString)
            name = original.toString();
        else if (a.title)
            name = *a.title;
        QString line = QStringLiteral("- ") + name;
        if (a.description && !a.description->trimmed().isEmpty())
            line += QStringLiteral(" (\"") + *a.description + QStringLiteral("\")");
        line += QStringLiteral(" => ") + a.url;
        lines.append(line);
    }
    if (lines.isEmpty())
        return text;
    QStringList out{text, QString(), QStringLiteral("Attached images:")};
    out += lines;
    out << QString()
        << QStringLiteral("To see what is in them, use inspect_media with the URL. To change one, edit it with "
                          "image_generation (is_edit true, its URL in image_urls) and answer here.");
    return out.join(QLatin1Char('\n'));
}

} // namespace qm
