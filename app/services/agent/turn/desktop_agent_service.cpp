#include "services/agent/turn/desktop_agent_service.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "models/agent/search_agent_stream_readers.h"
#include "services/agent/contract/contract_tables.h"
#include "services/agent/delegation/coding_jobs.h"
#include "services/agent/loop/turn_stopped.h"
#include "services/agent/model/inference_client.h"
#include "services/agent/profiles/agent_context_client.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/agent/tools/tool_names.h"
#include "services/agent/turn/card_threads.h"
#include "services/agent/turn/post_draft_context.h"
#include "services/agent/turn/step_labels.h"
#include "services/agent/turn/step_words.h"
#include "services/agent/turn/system_prompt.h"
#include "services/requests/ads_cards.h"
#include "services/requests/server_approvals.h"
#include "services/requests/standing_permission_cards.h"
#include "services/shell/shell_tool.h"
#include "services/skills/skill_registry.h"

#include <QPointer>

#include <utility>

namespace qm {

// ---- the loop driver -----------------------------------------------------------------------

QCoro::Task<void> LocalLoopDriver::run(Run run, std::function<void(const AgentEvent &)> onEvent) {
    LoopRunOptions options;
    options.allowProseCompletion = run.allowProseCompletion;
    options.personMessage = run.personMessage;
    options.sinks = run.sinks;
    auto loop = m_loop; // the loop outlives this turn even when the driver is replaced
    auto running = loop->run(run.messages, run.context, options, std::move(onEvent));
    co_await running;
}

// ---- stream and turn -----------------------------------------------------------------------

TurnEventStream::TurnEventStream(std::function<void(std::shared_ptr<TurnEventStream>)> body)
    : m_body(std::move(body)) {}

void TurnEventStream::start() {
    if (m_started)
        return;
    m_started = true;
    if (auto body = std::exchange(m_body, {}))
        body(shared_from_this());
}

void TurnEventStream::put(const AnswerEventPtr &e) {
    if (m_finished || !e)
        return;
    m_events.append(e);
    Q_EMIT event(e);
}

void TurnEventStream::finish() {
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT finished();
}

void DeskTurn::stop(const QString &reason) {
    if (stopped || finished)
        return;
    stopped = true;
    if (record)
        stopLiveTurn(*record, reason);
    else if (context.cancel)
        context.cancel->cancel(QStringLiteral("stopped"));
}

// ---- working state of one turn ----------------------------------------------------------------

namespace {

struct OpenStep {
    QVariantMap args;
    QString id;
    qint64 n = 0;
    QString subject;
};

QString labelWithSubject(const QString &tool, const QString &subject) {
    const QString label = StepLabels::label(tool);
    return subject.isEmpty() ? label : label + QStringLiteral(" \u00b7 ") + subject;
}

using events::isFalse;
using events::isTrue;

QCoro::Task<void> warmAgentContext(QString agentId) {
    auto loading =
        AgentContextClient::instance().load(SystemPrompt::speakerId(SystemPrompt::speakerFor(agentId), agentId));
    co_await loading;
}

QCoro::Task<void> steerCodingJob(QString jobId, QString text) {
    auto steering = CodingJobRegistry::instance().steer(jobId, text);
    co_await steering;
}

// Whether the speaking agent (the one with that id, else the active one) may use the
// skill; every skill when there is no speaking agent.
bool speakerAllowsSkill(const QString &agentId, const QString &skill) {
    const std::optional<AgentProfile> speaker = AgentRegistry::instance().speakingAs(agentId);
    return !speaker || speaker->allowsSkill(skill);
}

QString base36(quint64 value) { return QString::number(value, 36).toLower(); }

QString delegateStatus(DelegateStepState state) {
    switch (state) {
    case DelegateStepState::Running:
    case DelegateStepState::Waiting:
        return QStringLiteral("running");
    case DelegateStepState::Done:
        return QStringLiteral("completed");
    case DelegateStepState::Failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("running");
}

} // namespace

struct DesktopAgentService::Work {
    std::shared_ptr<TurnEventStream> out;
    std::shared_ptr<DeskTurn> turn;
    std::shared_ptr<DeskRunHandle> handle;
    std::shared_ptr<CancellationToken> callerCancel;
    std::optional<CancellationToken::ListenerId> callerListener;
    LoopSinks sinks;
    // Keyed by tool name, in insertion order.
    QList<QPair<QString, OpenStep>> openSteps;
    std::optional<QString> stillArriving;
    QString buffer;
    std::optional<QString> finalText;
    bool answered = false;

    void send(const AnswerEventPtr &e) { out->put(e); }

    void appendToBuffer(const QString &text) {
        if (!buffer.isEmpty())
            buffer += QStringLiteral("\n\n");
        buffer += text;
    }

    int openIndex(const QString &tool) const {
        for (int i = 0; i < openSteps.size(); ++i) {
            if (openSteps[i].first == tool)
                return i;
        }
        return -1;
    }
};

// ---- the service ------------------------------------------------------------------------------------

DesktopAgentService::DesktopAgentService(std::shared_ptr<TurnLoopDriver> loop,
                                         std::shared_ptr<TypedReplyGuard> typedReplies, QObject *parent)
    : QObject(parent), m_loop(std::move(loop)), m_typedReplies(std::move(typedReplies)),
      m_skillLoader([] { return SkillRegistry::instance().advertisedSkills(); }) {}

QCoro::Task<void> DesktopAgentService::warmContext() {
    auto alive = m_alive;
    try {
        auto loading = AgentContextClient::instance().load(
            SystemPrompt::speakerId(SystemPrompt::speakerFor(m_agentId), m_agentId));
        co_await loading;
    } catch (const std::exception &) {
        // the prompt goes without the context
    }
    if (!*alive)
        co_return;
    auto indexing = loadSkillIndex();
    co_await indexing;
}

QCoro::Task<void> DesktopAgentService::loadSkillIndex() {
    auto alive = m_alive;
    if (!m_skillLoader)
        co_return;
    try {
        auto loading = m_skillLoader();
        const QVariantList skills = co_await loading;
        if (!*alive)
            co_return;
        QVariantList kept;
        for (const QVariant &skill : skills) {
            if (speakerAllowsSkill(m_agentId, skill.toMap().value(QString::fromUtf8("name")).toString()))
                kept.append(skill);
        }
        m_skillIndex = kept;
    } catch (const std::exception &) {
        // the index stays as it was
    }
}

std::optional<QVariantMap> DesktopAgentService::planSnapshot() const { return m_loop->planSnapshot(); }

void DesktopAgentService::restorePlan(const std::optional<QVariantMap> &snapshot) {
    m_loop->resetPlan();
    if (!snapshot || snapshot->isEmpty())
        return;
    try {
        m_loop->restorePlan(*snapshot);
    } catch (const std::exception &) {
        m_loop->resetPlan();
    }
}

void DesktopAgentService::resetConversationState() {
    m_loop->resetPlan();
    m_loop->newConversation();
    ShellTool::instance().forgetFolder();
    spawn(warmContext());
}

DesktopAgentService::~DesktopAgentService() { *m_alive = false; }

QString DesktopAgentService::mintRunId() {
    return QStringLiteral("drun_") + base36(static_cast<quint64>(Clock::instance().nowUs()));
}

QString DesktopAgentService::devicesLine(bool typedByPerson) { return SystemPrompt::devicesLine()(typedByPerson); }

QString DesktopAgentService::systemPrompt(const QSet<QString> &offeredTools) const {
    return SystemPrompt::forTurn(offeredTools, SystemPrompt::speakerFor(m_agentId), m_agentId, m_skillIndex);
}

QString DesktopAgentService::attachmentBlock(const QVariantList &attachments) {
    return SystemPrompt::attachmentBlock(attachments);
}

std::shared_ptr<TurnEventStream> DesktopAgentService::submit(std::shared_ptr<CancellationToken> cancel,
                                                             const QString &text, SubmitOptions options) {
    QPointer<DesktopAgentService> self(this);
    auto alive = m_alive;
    return std::make_shared<TurnEventStream>(
        [self, alive, cancel, text, options](std::shared_ptr<TurnEventStream> out) mutable {
            if (!self || !*alive) {
                out->put(makeEvent<FullResponseEvent>(QString()));
                out->put(makeEvent<DoneEvent>(false));
                out->finish();
                return;
            }
            spawn(self->runTurn(out, cancel, text, std::move(options)));
        });
}

namespace {

// What the system prompt adds for a turn besides the conversation: the post drafts in
// view (the card's own first), the card the conversation belongs to, and this
// computer's devices. Each is left out when it cannot be read.
struct PromptExtras {
    QString draftContext;
    QString cardSection;
    QString devices;
};

QCoro::Task<PromptExtras> gatherPromptExtras(QString conversationId, QStringList draftIds, bool typedByPerson) {
    std::optional<QVariantMap> card;
    try {
        auto cardLookup = CardThreads::cardRefOf(conversationId);
        card = co_await cardLookup;
    } catch (const std::exception &) {
        card.reset();
    }

    if (card && card->value(QString::fromUtf8("kind")).toString() == QLatin1String("post_draft")) {
        const QString cardDraft = card->value(QString::fromUtf8("id")).toString();
        draftIds.removeAll(cardDraft);
        draftIds.prepend(cardDraft);
    }
    PromptExtras extras;
    try {
        auto building = PostDraftContext::build(draftIds);
        extras.draftContext = co_await building;
    } catch (const std::exception &) {
        extras.draftContext.clear();
    }
    extras.cardSection = CardThreads::thisCardSection(card);
    try {
        extras.devices = DesktopAgentService::devicesLine(typedByPerson);
    } catch (const std::exception &) {
        extras.devices.clear();
    }
    co_return extras;
}

// The turn's transcript: the system prompt, the history, the extras as system messages
// and the person's message with its attachments.
std::shared_ptr<QVariantList> turnMessages(const QString &systemPrompt, const QString &text,
                                           const AgentSubmitOptions &options, const PromptExtras &extras) {
    auto messages = std::make_shared<QVariantList>();
    auto system = [&messages](const QString &content) {
        messages->append(QVariantMap{{QString::fromUtf8("role"), QString::fromUtf8("system")},
                                     {QString::fromUtf8("content"), content}});
    };
    system(systemPrompt);
    for (const QVariant &m : options.history)
        messages->append(m);
    if (!extras.devices.isEmpty())
        system(extras.devices);
    if (!options.activityContext.isEmpty())
        system(options.activityContext);
    if (!extras.draftContext.isEmpty())
        system(extras.draftContext);
    if (!extras.cardSection.isEmpty())
        system(extras.cardSection);
    messages->append(
        QVariantMap{{QString::fromUtf8("role"), QString::fromUtf8("user")},
                    {QString::fromUtf8("content"), text + DesktopAgentService::attachmentBlock(options.attachments)},
                    {QString::fromUtf8("turn_start"), true}});
    return messages;
}

} // namespace

QCoro::Task<void> DesktopAgentService::runTurn(std::shared_ptr<TurnEventStream> out,
                                               std::shared_ptr<CancellationToken> cancel, QString text,
                                               SubmitOptions options) {
    auto alive = m_alive;
    if (options.typedByPerson && options.attachments.isEmpty()) {
        auto settling = answeredByTypedReply(out, text);
        const bool over = co_await settling;
        if (over)
            co_return;
    }

    if (m_current && !m_current->finished)
        m_current->stop(QString::fromUtf8("new turn"));
    const QString given = options.runId.trimmed();
    auto work = std::make_shared<Work>();
    work->out = out;
    work->turn = startTurn(given, options.scope);
    work->handle = registerRunHandle(work->turn, !given.isEmpty());
    stopWithCaller(*work, cancel);
    // Warms the agent's context for later prompts; nobody waits for it.
    spawn(warmAgentContext(m_agentId));
    connectSinks(*work);

    std::optional<QString> failure;
    try {
        auto gathering =
            gatherPromptExtras(work->turn->context.conversationId, options.postDraftIds, options.typedByPerson);
        const PromptExtras extras = co_await gathering;
        if (!*alive)
            throw std::runtime_error("the agent service was closed");
        const std::shared_ptr<QVariantList> messages =
            turnMessages(systemPrompt(m_loop->offeredToolNames(options.allowProseCompletion)), text, options, extras);
        work->answered = false;
        auto running = runLoop(*work, messages, text, options);
        co_await running;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QString::fromUtf8("unknown error");
    }

    if (!*alive) {
        // The service went away mid-turn: still close the caller's stream properly.
        out->put(makeEvent<FullResponseEvent>(work->buffer));
        out->put(makeEvent<DoneEvent>(false));
        DeskRunStops::instance().unregister(work->handle);
        out->finish();
        co_return;
    }
    finishTurn(*work, failure);
}

// A typed answer that settles the one open question is the whole turn: its line is the
// reply. True when the turn is over, also when the service went away meanwhile.
QCoro::Task<bool> DesktopAgentService::answeredByTypedReply(std::shared_ptr<TurnEventStream> out, QString text) {
    auto alive = m_alive;
    std::optional<TypedReplyOutcome> outcome;
    try {
        auto reading = m_typedReplies->read(text, m_loop->conversationId(), TypedReplyOptions{});
        outcome = co_await reading;
    } catch (const std::exception &) {
        outcome.reset();
    }
    if (!*alive) {
        out->finish();
        co_return true;
    }
    if (!outcome)
        co_return false;
    const QString line = outcome->settled ? outcome->answeredLine : outcome->line;
    out->put(makeEvent<ChunkEvent>(line));
    out->put(makeEvent<FullResponseEvent>(line));
    out->put(makeEvent<DoneEvent>(false));
    out->finish();
    co_return true;
}

// The new turn becomes the current one, with the record that stopping it (and the work
// it delegates) goes through.
std::shared_ptr<DeskTurn> DesktopAgentService::startTurn(const QString &givenRunId,
                                                         const std::optional<RunContext> &scope) {
    auto turn = std::make_shared<DeskTurn>();
    if (scope)
        turn->context = scope->derive();
    turn->context.runId = givenRunId.isEmpty() ? mintRunId() : givenRunId;
    if (!scope || turn->context.conversationId.isEmpty())
        turn->context.conversationId = m_loop->conversationId();
    if (!scope || turn->context.agentId.isEmpty())
        turn->context.agentId = m_agentId;
    turn->record = std::make_shared<LiveTurnRecord>();
    turn->record->runId = turn->context.runId;
    turn->record->chatId = turn->context.conversationId;
    turn->record->startedAt = Clock::instance().now();
    turn->record->cancel = turn->context.cancel;
    m_current = turn;
    return turn;
}

// The turn's handle in the register of running turns: it stops the turn, or only the
// tool step running while it is this service's current turn.
std::shared_ptr<DeskRunHandle> DesktopAgentService::registerRunHandle(const std::shared_ptr<DeskTurn> &turn,
                                                                      bool runIdGiven) {
    auto handle = std::make_shared<DeskRunHandle>();
    handle->runId = turn->runId();
    handle->chatId = turn->context.conversationId;
    handle->runIdGiven = runIdGiven;
    std::weak_ptr<DeskTurn> weakTurn = turn;
    handle->stop = [weakTurn] {
        if (auto t = weakTurn.lock())
            t->stop();
    };
    QPointer<DesktopAgentService> self(this);
    handle->stopStep = [self, weakTurn]() -> bool {
        auto t = weakTurn.lock();
        if (!self || !t || self->m_current != t || t->finished)
            return false;
        return self->m_loop->stopCurrentTool();
    };
    DeskRunStops::instance().registerHandle(handle);
    return handle;
}

// The caller's stop (when it gave one) stops the turn.
void DesktopAgentService::stopWithCaller(Work &work, std::shared_ptr<CancellationToken> cancel) {
    if (!cancel)
        return;
    std::weak_ptr<DeskTurn> weakTurn = work.turn;
    work.callerCancel = cancel;
    work.callerListener = cancel->onCancel([weakTurn] {
        if (auto t = weakTurn.lock())
            t->stop();
    });
}

// What the loop streams while it works: the reply's words (also kept for the full
// response), its reasoning, progress lines and the steps of delegated work.
void DesktopAgentService::connectSinks(Work &work) {
    auto alive = m_alive;
    Work *w = &work;
    work.sinks.text = std::make_shared<LoopSink<QString>>([w](const QString &piece) {
        w->buffer += piece;
        w->send(makeEvent<ChunkEvent>(piece));
    });
    work.sinks.reasoning = std::make_shared<LoopSink<QString>>(
        [w](const QString &piece) { w->send(makeEvent<ReasoningChunkEvent>(piece)); });
    work.sinks.progress =
        std::make_shared<LoopSink<QString>>([w](const QString &line) { w->send(makeEvent<StatusEvent>(line)); });
    work.sinks.steps = std::make_shared<LoopSink<DelegateStep>>([this, w, alive](const DelegateStep &step) {
        if (!*alive)
            return;
        ThinkingStep s;
        s.step = m_steps.ordinal(step.id);
        s.stepId = QString::fromUtf8("delegate_") + step.id;
        s.tool = QString::fromUtf8("delegate");
        s.summary = step.label;
        s.details = step.detail.value_or(QString());
        s.status = delegateStatus(step.state);
        w->send(makeEvent<ThinkingStepEvent>(s));
    });
}

// The loop runs the turn; its events reach the turn's work while the service lives.
QCoro::Task<void> DesktopAgentService::runLoop(Work &work, std::shared_ptr<QVariantList> messages, const QString &text,
                                               const SubmitOptions &options) {
    TurnLoopDriver::Run run;
    run.context = work.turn->context;
    run.messages = messages;
    run.allowProseCompletion = options.allowProseCompletion;
    run.personMessage = options.typedByPerson ? options.personWords.value_or(text) : QString();
    run.sinks = work.sinks;
    auto alive = m_alive;
    Work *w = &work;
    auto onEvent = [this, w, alive](const AgentEvent &e) {
        if (*alive)
            onLoopEvent(*w, e);
    };
    return m_loop->run(run, onEvent);
}

void DesktopAgentService::onLoopEvent(Work &w, const AgentEvent &e) {
    const QString type = e.type;
    if (type == QLatin1String("text")) {
        w.answered = true;
    } else if (type == QLatin1String("tool_start")) {
        const QString tool = e.name.value_or(QStringLiteral("tool"));
        const QVariantMap args = e.data.value_or(QVariantMap());
        const qint64 n = m_steps.next();
        OpenStep step{args, QStringLiteral("tool_") + QString::number(n), n, StepLabels::subject(tool, args)};
        if (tool == tools::kImageGeneration) {
            ToolCallEvent call(tool, QStringLiteral("running"));
            QVariantMap callArgs{{QStringLiteral("call_id"), step.id}};
            const QString aspect = textForm(args.value(QStringLiteral("aspect_ratio")), DecimalForm::Shortest);
            if (!aspect.isEmpty())
                callArgs.insert(QStringLiteral("aspect_ratio"), aspect);
            call.arguments = callArgs;
            w.send(makeEvent<ToolCallEvent>(call));
        }
        ThinkingStep s;
        s.step = n;
        s.stepId = step.id;
        s.tool = tool;
        s.summary = labelWithSubject(tool, step.subject);
        s.details = StepLabels::inBlock(tool, args);
        s.status = QStringLiteral("running");
        w.send(makeEvent<ThinkingStepEvent>(s));
        const int existing = w.openIndex(tool);
        if (existing >= 0)
            w.openSteps.removeAt(existing);
        w.openSteps.append({tool, step});
    } else if (type == QLatin1String("tool_result")) {
        onToolResult(w, e.name.value_or(QStringLiteral("tool")), e.data.value_or(QVariantMap()));
    } else if (type == QLatin1String("needs_approval")) {
        if (auto gate = ServerApprovals::fromJobQuestion(e.data ? QVariant(*e.data) : QVariant()))
            w.send(makeEvent<FlowGateEvent>(*gate));
    } else if (type == QLatin1String("steer")) {
        w.send(makeEvent<SteerDeliveredEvent>(e.content.value_or(QString()).trimmed()));
        w.buffer.clear();
    } else if (type == QLatin1String("done")) {
        const QString finalText = e.content.value_or(QString()).trimmed();
        if (!finalText.isEmpty()) {
            w.finalText = finalText;
            w.answered = true;
        }
    } else if (type == QLatin1String("error")) {
        const QString message = e.content.value_or(QString()).trimmed();
        std::optional<QString> shown;
        if (e.data && e.data->value(QStringLiteral("shown")).typeId() == QMetaType::QString)
            shown = e.data->value(QStringLiteral("shown")).toString();
        w.send(makeEvent<ErrorEvent>(message.isEmpty() ? QString::fromUtf8(kUnfinishedText) : message, true, shown));
        // The reply reads the person's words when the failure gave them, not the
        // call's detail (a status and a body are for the log).
        const QString said = shown ? shown->trimmed() : message;
        if (!said.isEmpty()) {
            w.send(makeEvent<ChunkEvent>(said));
            w.appendToBuffer(said);
        }
        w.answered = true;
    } else if (type == QLatin1String("stopped")) {
        std::optional<QString> thing = w.stillArriving;
        if (!thing) {
            for (const auto &[tool, step] : w.openSteps) {
                if (Contract::isNamedSpend(tool)) {
                    thing = TurnStopped::madeThing(tool, step.args);
                    break;
                }
            }
        }
        const QString marker = TurnStopped::marker(thing);
        w.send(makeEvent<ErrorEvent>(TurnStopped::word(), false));
        w.send(makeEvent<ChunkEvent>(marker));
        w.appendToBuffer(marker);
        w.answered = true;
    }
}

namespace {

// The sub-agent tasks and coding jobs a turn started, kept so that stopping the turn
// stops them too.
void noteDelegatedWork(DeskTurn &turn, const QString &tool, const QVariantMap &result) {
    if (tool == tools::kTask) {
        const QString id = textForm(result.value(QStringLiteral("task_id")), DecimalForm::Shortest).trimmed();
        if (!id.isEmpty()) {
            turn.record->taskIds.insert(id);
        }
    } else if (tool == tools::kCode) {
        const QString id = textForm(result.value(QStringLiteral("job_id")), DecimalForm::Shortest).trimmed();
        if (!id.isEmpty()) {
            turn.record->jobIds.insert(id);
        }
    }
}

// An activity run's question for the person, a delivered video, and a video step the
// server refused for want of a fresh sign-in.
void sendRunNotices(TurnEventStream &out, const QString &tool, const QVariantMap &result) {
    if (tool == tools::kActivityRun) {
        if (auto gate = TypedReplyGuard::questionGate(result))
            out.put(makeEvent<FlowGateEvent>(*gate));
    }

    if (auto video = StepLabels::deliveredVideo(result))
        out.put(makeEvent<MediaGeneratedEvent>(*video));

    if ((tool == tools::kVideoWait || tool == tools::kVideoRender) && isTrue(result.value(QStringLiteral("refused"))))
        out.put(makeEvent<SignInNeededEvent>(QString::fromUtf8(DesktopAgentService::kSignInAgainText)));
}

// The cards a result put before the person.
struct SentApprovalCards {
    bool adsCard = false;          // an ads change waits on the person
    bool awaitingApproval = false; // a server step waits on the person's approval

    bool waitOnPerson() const { return awaitingApproval || adsCard; }
};

// The cards a result asks the person to answer: an ads change, a server step's
// approval and a standing permission.
SentApprovalCards sendApprovalCards(TurnEventStream &out, const QVariantMap &result) {
    SentApprovalCards cards;
    if (auto gate = AdsCards::fromToolResult(result)) {
        cards.adsCard = true;
        out.put(makeEvent<FlowGateEvent>(*gate));
    }
    if (isTrue(result.value(QStringLiteral("awaiting_approval"))) &&
        !textForm(result.value(QStringLiteral("approval_id")), DecimalForm::Shortest).trimmed().isEmpty()) {
        cards.awaitingApproval = true;
        if (auto gate = ServerApprovals::fromToolResult(result))
            out.put(makeEvent<FlowGateEvent>(*gate));
    }
    if (auto gate = StandingPermissionCards::fromToolResult(result))
        out.put(makeEvent<FlowGateEvent>(*gate));
    return cards;
}

// A picture: its tool call ends, and a picture made on the web becomes the chat's
// image card.
void sendImage(TurnEventStream &out, const QString &tool, const QVariantMap &result, bool failed,
               const std::optional<OpenStep> &open) {
    if (tool != tools::kImageGeneration)
        return;
    ToolCallEvent call(tool, failed ? QStringLiteral("failed") : QStringLiteral("completed"));
    call.arguments = open ? QVariantMap{{QStringLiteral("call_id"), open->id}} : QVariantMap();
    out.put(makeEvent<ToolCallEvent>(call));
    const QString url = textForm(result.value(QStringLiteral("url")), DecimalForm::Shortest).trimmed();
    if (failed || !url.startsWith(QLatin1String("http")))
        return;
    QVariantMap context{
        {QStringLiteral("cardKind"), QStringLiteral("image-gen")},
        {QStringLiteral("prompt"), textForm(result.value(QStringLiteral("prompt")), DecimalForm::Shortest)},
        {QStringLiteral("references"), result.contains(QStringLiteral("references"))
                                           ? result.value(QStringLiteral("references"))
                                           : QVariant(QVariantList())},
        {QStringLiteral("aspectRatio"), textForm(result.value(QStringLiteral("aspect_ratio")), DecimalForm::Shortest)},
        {QStringLiteral("takes"), QVariantList{url}},
        {QStringLiteral("takeIndex"), 0},
        {QStringLiteral("takeCount"), 1}};
    if (isTrue(result.value(QStringLiteral("is_edit"))))
        context.insert(QStringLiteral("isEdit"), true);
    if (result.contains(QStringLiteral("model")))
        context.insert(QStringLiteral("model"), result.value(QStringLiteral("model")));
    MediaGeneratedEvent::Options o;
    o.context = context;
    out.put(makeEvent<MediaGeneratedEvent>(QStringLiteral("Generated image"), QStringLiteral("image"), url, o));
}

// A rendered or exported video, on this computer or on the web.
void sendRenderedVideo(TurnEventStream &out, const QString &tool, const QVariantMap &result, bool failed) {
    if ((tool != tools::kRenderComposition && tool != tools::kExportProject) || failed)
        return;
    const QString path = textForm(result.value(QStringLiteral("path")), DecimalForm::Shortest).trimmed();
    const QString url = textForm(result.value(QStringLiteral("url")), DecimalForm::Shortest).trimmed();
    const bool web = url.startsWith(QLatin1String("http"));
    if (path.isEmpty() && !web)
        return;
    MediaGeneratedEvent::Options o;
    const QVariant ms = result.value(QStringLiteral("durationMs"));
    if (ms.typeId() == QMetaType::Double || ms.typeId() == QMetaType::LongLong || ms.typeId() == QMetaType::Int)
        o.duration = ms.toDouble() / 1000.0;
    if (!path.isEmpty())
        o.localPath = path;
    o.localOnly = !web;
    for (const char *key : {"width", "height"}) {
        const QVariant v = result.value(QString::fromLatin1(key));
        if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            (QLatin1String(key) == QLatin1String("width") ? o.width : o.height) = v.toLongLong();
    }
    QString title = textForm(result.value(QStringLiteral("title")), DecimalForm::Shortest);
    if (title.trimmed().isEmpty())
        title = QStringLiteral("Your video");
    out.put(makeEvent<MediaGeneratedEvent>(title, QStringLiteral("video"), url, o));
}

// A song the agent started: its tool call goes on while the track is composed.
void sendMusicProgress(TurnEventStream &out, const QString &tool, const QVariantMap &result, bool failed) {
    if (tool != tools::kMusicGeneration || failed)
        return;
    QString execution = textForm(result.value(QStringLiteral("execution_id")), DecimalForm::Shortest).trimmed();
    if (execution.isEmpty())
        execution = textForm(result.value(QStringLiteral("music")).toMap().value(QStringLiteral("execution_id")),
                             DecimalForm::Shortest)
                        .trimmed();
    if (execution.startsWith(QLatin1String("agent_music_"))) {
        ToolCallEvent call(tool, QStringLiteral("processing"));
        call.resultPreview = QStringLiteral("Composing your track\u2026");
        call.executionId = execution;
        out.put(makeEvent<ToolCallEvent>(call));
    }
}

// A post draft the agent made or changed.
void sendPostDraft(TurnEventStream &out, const QString &tool, const QVariantMap &result, bool failed) {
    if (tool != tools::kDraftPost || failed)
        return;
    const QVariant data = result.value(QStringLiteral("data"));
    const QVariantMap source = data.typeId() == QMetaType::QVariantMap ? data.toMap() : result;
    if (auto draft = PostDraftEvent::fromToolJson(source))
        out.put(makeEvent<PostDraftEvent>(*draft));
}

// The step as it ended: waiting for the person's OK, stopped, failed or completed, with
// what went in and what came out.
ThinkingStep endedStep(qint64 n, const QString &tool, const QVariantMap &result, const std::optional<OpenStep> &open,
                       bool waiting, bool failed) {
    ThinkingStep s;
    s.step = n;
    if (open)
        s.stepId = open->id;
    s.tool = tool;
    const QString subject = open ? open->subject : QString();
    if (waiting) {
        s.summary = QStringLiteral("Waiting for your OK");
        if (!subject.isEmpty())
            s.summary += QStringLiteral(" \u00b7 ") + subject;
    } else {
        s.summary = labelWithSubject(tool, subject);
        const QString preview = StepLabels::preview(tool, result).value_or(QString());
        if (!preview.isEmpty())
            s.summary += QStringLiteral("  \u2192  ") + preview;
    }
    s.details = StepLabels::inBlock(tool, open ? open->args : QVariantMap()) + QStringLiteral("\n\n") +
                StepLabels::outBlock(tool, result);
    if (waiting)
        s.status = QStringLiteral("running");
    else if (isTrue(result.value(QStringLiteral("stopped_by_user"))) || isTrue(result.value(QStringLiteral("not_run"))))
        s.status = QStringLiteral("stopped");
    else if (failed)
        s.status = QStringLiteral("failed");
    else
        s.status = QStringLiteral("completed");
    return s;
}

} // namespace

void DesktopAgentService::onToolResult(Work &w, const QString &tool, const QVariantMap &result) {
    const bool failed = isFalse(result.value(QStringLiteral("success")));
    const int openAt = w.openIndex(tool);
    const std::optional<OpenStep> open =
        openAt >= 0 ? std::optional<OpenStep>(w.openSteps[openAt].second) : std::nullopt;

    if (!w.stillArriving)
        w.stillArriving = StepLabels::stillArrivingAfter(tool, open ? open->args : QVariantMap(), result);
    noteDelegatedWork(*w.turn, tool, result);

    TurnEventStream &out = *w.out;
    sendRunNotices(out, tool, result);
    const SentApprovalCards cards = sendApprovalCards(out, result);
    sendImage(out, tool, result, failed, open);
    sendRenderedVideo(out, tool, result, failed);
    sendMusicProgress(out, tool, result, failed);
    sendPostDraft(out, tool, result, failed);

    // A step whose ads card waits on the person stays open.
    if (openAt >= 0 && !cards.adsCard)
        w.openSteps.removeAt(openAt);
    const qint64 n = open ? open->n : m_steps.next();
    w.send(makeEvent<ThinkingStepEvent>(endedStep(n, tool, result, open, cards.waitOnPerson(), failed)));
}

void DesktopAgentService::finishTurn(Work &w, const std::optional<QString> &failure) {
    if (failure)
        w.send(makeEvent<StatusEvent>(QString::fromUtf8(kStoppedUnexpectedly) + *failure));
    if (!w.answered)
        w.send(makeEvent<ChunkEvent>(QString::fromUtf8(kNoReplyText)));
    if (w.turn->stopped) {
        for (const auto &[tool, step] : w.openSteps) {
            ThinkingStep s;
            s.step = step.n;
            s.stepId = step.id;
            s.tool = tool;
            s.summary = labelWithSubject(tool, step.subject);
            s.details = StepLabels::inBlock(tool, step.args);
            s.status = QStringLiteral("stopped");
            w.send(makeEvent<ThinkingStepEvent>(s));
        }
        w.openSteps.clear();
    }
    const QString full = w.finalText && w.finalText->size() >= w.buffer.size() ? *w.finalText : w.buffer;
    w.send(makeEvent<FullResponseEvent>(full));
    w.send(makeEvent<DoneEvent>(false));

    w.turn->finished = true;
    DeskRunStops::instance().unregister(w.handle);
    if (w.callerCancel && w.callerListener)
        w.callerCancel->removeListener(*w.callerListener);
    for (auto *sink : {w.sinks.text.get(), w.sinks.reasoning.get(), w.sinks.progress.get()}) {
        if (sink)
            sink->close();
    }
    if (w.sinks.steps)
        w.sinks.steps->close();
    w.out->finish();
}

bool DesktopAgentService::steer(const QString &text) {
    auto job = CodingJobRegistry::instance().runningFor(m_loop->conversationId());
    if (job && !(m_current && m_current->stopped && !m_current->finished)) {
        spawn(steerCodingJob(job->id, text));
        return true;
    }
    return m_loop->steer(text);
}

QCoro::Task<bool> DesktopAgentService::answerTypedReply(QString text) {
    try {
        TypedReplyOptions options;
        options.turnLiveHere = true;
        options.answerOnly = true;
        auto reading = m_typedReplies->read(text, m_loop->conversationId(), options);
        const auto outcome = co_await reading;
        co_return outcome.has_value() && outcome->settled;
    } catch (const std::exception &) {
        co_return false;
    }
}

bool DesktopAgentService::stopCurrentTool() { return m_loop->stopCurrentTool(); }

bool DesktopAgentService::isRunning() const { return m_loop->isRunning(); }

void DesktopAgentService::setModel(const std::optional<QString> &model) { m_loop->setModel(routableAgentModel(model)); }

void DesktopAgentService::setReasoningEffort(const std::optional<QString> &effort) {
    if (!effort || effort->isEmpty())
        m_loop->setReasoningEffort(std::nullopt);
    else
        m_loop->setReasoningEffort(effort);
}

void DesktopAgentService::setConversationId(const QString &conversationId) {
    m_loop->setConversationId(conversationId);
}

} // namespace qm
