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

QCoro::Task<void> DesktopAgentService::runTurn(std::shared_ptr<TurnEventStream> out,
                                               std::shared_ptr<CancellationToken> cancel, QString text,
                                               SubmitOptions options) {
    auto alive = m_alive;

    // A typed answer that settles the one open question is the whole turn.
    if (options.typedByPerson && options.attachments.isEmpty()) {
        std::optional<TypedReplyOutcome> outcome;
        try {
            auto reading = m_typedReplies->read(text, m_loop->conversationId(), TypedReplyOptions{});
            outcome = co_await reading;
        } catch (const std::exception &) {
            outcome.reset();
        }
        if (!*alive) {
            out->finish();
            co_return;
        }
        if (outcome) {
            const QString line = outcome->settled ? outcome->answeredLine : outcome->line;
            out->put(makeEvent<ChunkEvent>(line));
            out->put(makeEvent<FullResponseEvent>(line));
            out->put(makeEvent<DoneEvent>(false));
            out->finish();
            co_return;
        }
    }

    if (m_current && !m_current->finished)
        m_current->stop(QString::fromUtf8("new turn"));

    const QString given = options.runId.trimmed();
    auto turn = std::make_shared<DeskTurn>();
    turn->context.runId = given.isEmpty() ? mintRunId() : given;
    turn->context.conversationId = m_loop->conversationId();
    turn->context.agentId = m_agentId;
    turn->record = std::make_shared<LiveTurnRecord>();
    turn->record->runId = turn->context.runId;
    turn->record->chatId = turn->context.conversationId;
    turn->record->startedAt = Clock::instance().now();
    turn->record->cancel = turn->context.cancel;
    m_current = turn;

    auto work = std::make_shared<Work>();
    work->out = out;
    work->turn = turn;

    auto handle = std::make_shared<DeskRunHandle>();
    handle->runId = turn->runId();
    handle->chatId = turn->context.conversationId;
    handle->runIdGiven = !given.isEmpty();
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
    work->handle = handle;

    if (cancel) {
        work->callerCancel = cancel;
        work->callerListener = cancel->onCancel([weakTurn] {
            if (auto t = weakTurn.lock())
                t->stop();
        });
    }

    // Warms the agent's context for later prompts; nobody waits for it.
    spawn(warmAgentContext(m_agentId));

    Work *w = work.get();
    work->sinks.text = std::make_shared<LoopSink<QString>>([w](const QString &piece) {
        w->buffer += piece;
        w->send(makeEvent<ChunkEvent>(piece));
    });
    work->sinks.reasoning = std::make_shared<LoopSink<QString>>(
        [w](const QString &piece) { w->send(makeEvent<ReasoningChunkEvent>(piece)); });
    work->sinks.progress =
        std::make_shared<LoopSink<QString>>([w](const QString &line) { w->send(makeEvent<StatusEvent>(line)); });
    work->sinks.steps = std::make_shared<LoopSink<DelegateStep>>([this, w, alive](const DelegateStep &step) {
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

    std::optional<QString> failure;
    try {
        std::optional<QVariantMap> card;
        try {
            auto cardLookup = CardThreads::cardRefOf(turn->context.conversationId);
            card = co_await cardLookup;
        } catch (const std::exception &) {
            card.reset();
        }

        QStringList draftIds = options.postDraftIds;
        if (card && card->value(QString::fromUtf8("kind")).toString() == QLatin1String("post_draft")) {
            const QString cardDraft = card->value(QString::fromUtf8("id")).toString();
            draftIds.removeAll(cardDraft);
            draftIds.prepend(cardDraft);
        }
        QString draftContext;
        try {
            auto building = PostDraftContext::build(draftIds);
            draftContext = co_await building;
        } catch (const std::exception &) {
            draftContext.clear();
        }
        const QString cardSection = CardThreads::thisCardSection(card);
        QString devices;
        try {
            devices = devicesLine(options.typedByPerson);
        } catch (const std::exception &) {
            devices.clear();
        }

        if (!*alive)
            throw std::runtime_error("the agent service was closed");

        auto messages = std::make_shared<QVariantList>();
        auto system = [&messages](const QString &content) {
            messages->append(QVariantMap{{QString::fromUtf8("role"), QString::fromUtf8("system")},
                                         {QString::fromUtf8("content"), content}});
        };
        system(systemPrompt(m_loop->offeredToolNames(options.allowProseCompletion)));
        for (const QVariant &m : options.history)
            messages->append(m);
        if (!devices.isEmpty())
            system(devices);
        if (!options.activityContext.isEmpty())
            system(options.activityContext);
        if (!draftContext.isEmpty())
            system(draftContext);
        if (!cardSection.isEmpty())
            system(cardSection);
        messages->append(QVariantMap{{QString::fromUtf8("role"), QString::fromUtf8("user")},
                                     {QString::fromUtf8("content"), text + attachmentBlock(options.attachments)},
                                     {QString::fromUtf8("turn_start"), true}});

        work->answered = false;
        TurnLoopDriver::Run run;
        run.context = turn->context;
        run.messages = messages;
        run.allowProseCompletion = options.allowProseCompletion;
        run.personMessage = options.typedByPerson ? options.personWords.value_or(text) : QString();
        run.sinks = work->sinks;
        auto onEvent = [this, w, alive](const AgentEvent &e) {
            if (*alive)
                onLoopEvent(*w, e);
        };
        auto running = m_loop->run(run, onEvent);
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
        w.send(makeEvent<ErrorEvent>(message.isEmpty() ? QString::fromUtf8(kUnfinishedText) : message, true));
        if (!message.isEmpty()) {
            w.send(makeEvent<ChunkEvent>(message));
            w.appendToBuffer(message);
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

void DesktopAgentService::onToolResult(Work &w, const QString &tool, const QVariantMap &result) {
    const bool failed = isFalse(result.value(QStringLiteral("success")));
    const int openAt = w.openIndex(tool);
    const std::optional<OpenStep> open =
        openAt >= 0 ? std::optional<OpenStep>(w.openSteps[openAt].second) : std::nullopt;

    if (!w.stillArriving)
        w.stillArriving = StepLabels::stillArrivingAfter(tool, open ? open->args : QVariantMap(), result);

    if (tool == tools::kTask) {
        const QString id = textForm(result.value(QStringLiteral("task_id")), DecimalForm::Shortest).trimmed();
        if (!id.isEmpty()) {
            w.turn->record->taskIds.insert(id);
        }
    } else if (tool == tools::kCode) {
        const QString id = textForm(result.value(QStringLiteral("job_id")), DecimalForm::Shortest).trimmed();
        if (!id.isEmpty()) {
            w.turn->record->jobIds.insert(id);
        }
    }

    if (tool == tools::kActivityRun) {
        if (auto gate = TypedReplyGuard::questionGate(result))
            w.send(makeEvent<FlowGateEvent>(*gate));
    }

    if (auto video = StepLabels::deliveredVideo(result))
        w.send(makeEvent<MediaGeneratedEvent>(*video));

    if ((tool == tools::kVideoWait || tool == tools::kVideoRender) && isTrue(result.value(QStringLiteral("refused"))))
        w.send(makeEvent<SignInNeededEvent>(QString::fromUtf8(kSignInAgainText)));

    bool adsCard = false;
    if (auto gate = AdsCards::fromToolResult(result)) {
        adsCard = true;
        w.send(makeEvent<FlowGateEvent>(*gate));
    }
    bool awaitingApproval = false;
    if (isTrue(result.value(QStringLiteral("awaiting_approval"))) &&
        !textForm(result.value(QStringLiteral("approval_id")), DecimalForm::Shortest).trimmed().isEmpty()) {
        awaitingApproval = true;
        if (auto gate = ServerApprovals::fromToolResult(result))
            w.send(makeEvent<FlowGateEvent>(*gate));
    }
    if (auto gate = StandingPermissionCards::fromToolResult(result))
        w.send(makeEvent<FlowGateEvent>(*gate));
    const bool waiting = awaitingApproval || adsCard;

    if (tool == tools::kImageGeneration) {
        ToolCallEvent call(tool, failed ? QStringLiteral("failed") : QStringLiteral("completed"));
        call.arguments = open ? QVariantMap{{QStringLiteral("call_id"), open->id}} : QVariantMap();
        w.send(makeEvent<ToolCallEvent>(call));
        const QString url = textForm(result.value(QStringLiteral("url")), DecimalForm::Shortest).trimmed();
        if (!failed && url.startsWith(QLatin1String("http"))) {
            QVariantMap context{
                {QStringLiteral("cardKind"), QStringLiteral("image-gen")},
                {QStringLiteral("prompt"), textForm(result.value(QStringLiteral("prompt")), DecimalForm::Shortest)},
                {QStringLiteral("references"), result.contains(QStringLiteral("references"))
                                                   ? result.value(QStringLiteral("references"))
                                                   : QVariant(QVariantList())},
                {QStringLiteral("aspectRatio"),
                 textForm(result.value(QStringLiteral("aspect_ratio")), DecimalForm::Shortest)},
                {QStringLiteral("takes"), QVariantList{url}},
                {QStringLiteral("takeIndex"), 0},
                {QStringLiteral("takeCount"), 1}};
            if (isTrue(result.value(QStringLiteral("is_edit"))))
                context.insert(QStringLiteral("isEdit"), true);
            if (result.contains(QStringLiteral("model")))
                context.insert(QStringLiteral("model"), result.value(QStringLiteral("model")));
            MediaGeneratedEvent::Options o;
            o.context = context;
            w.send(makeEvent<MediaGeneratedEvent>(QStringLiteral("Generated image"), QStringLiteral("image"), url, o));
        }
    }

    if ((tool == tools::kRenderComposition || tool == tools::kExportProject) && !failed) {
        const QString path = textForm(result.value(QStringLiteral("path")), DecimalForm::Shortest).trimmed();
        const QString url = textForm(result.value(QStringLiteral("url")), DecimalForm::Shortest).trimmed();
        const bool web = url.startsWith(QLatin1String("http"));
        if (!path.isEmpty() || web) {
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
            w.send(makeEvent<MediaGeneratedEvent>(title, QStringLiteral("video"), url, o));
        }
    }

    if (tool == tools::kMusicGeneration && !failed) {
        QString execution = textForm(result.value(QStringLiteral("execution_id")), DecimalForm::Shortest).trimmed();
        if (execution.isEmpty())
            execution = textForm(result.value(QStringLiteral("music")).toMap().value(QStringLiteral("execution_id")),
                                 DecimalForm::Shortest)
                            .trimmed();
        if (execution.startsWith(QLatin1String("agent_music_"))) {
            ToolCallEvent call(tool, QStringLiteral("processing"));
            call.resultPreview = QStringLiteral("Composing your track\u2026");
            call.executionId = execution;
            w.send(makeEvent<ToolCallEvent>(call));
        }
    }

    if (tool == tools::kDraftPost && !failed) {
        const QVariant data = result.value(QStringLiteral("data"));
        const QVariantMap source = data.typeId() == QMetaType::QVariantMap ? data.toMap() : result;
        if (auto draft = PostDraftEvent::fromToolJson(source))
            w.send(makeEvent<PostDraftEvent>(*draft));
    }

    // A step whose ads card waits on the person stays open.
    if (openAt >= 0 && !adsCard)
        w.openSteps.removeAt(openAt);

    ThinkingStep s;
    s.step = open ? open->n : m_steps.next();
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
    w.send(makeEvent<ThinkingStepEvent>(s));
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
