// Running a claimed card: one agent turn with the card's context, beats, progress into
// the run's conversation, the outcome and its report.
#include "core/screen_requests.h"
#include "features/loops/model/time/activity_clock.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "services/agent/contract/contract_tables.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/delegation/delegation.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/loop/loop_guards.h"
#include "services/agent/loop/named_boards.h"
#include "services/agent/tools/local_tools.h"
#include "services/agent/tools/web_client.h"
#include "services/agent/turn/desktop_agent_service.h"
#include "services/browser/browseros/browseros_host.h"
#include "services/browser/editor_avatar.h"
#include "services/browser/social_post/approved_post_payload.h"
#include "services/browser/social_post/post_outcomes.h"
#include "services/browser/social_post/posting_flow.h"
#include "services/companion/desktop_companion.h"
#include "services/device/approvals/browser_approval_service.h"
#include "services/device/approvals/mcp_approval.h"
#include "services/device/device_tools.h"
#include "services/local/local_service.h"
#include "services/loops/loop_runner.h"
#include "services/loops/run_context.h"
#include "services/mcp/mcp_registry.h"
#include "utils/code_points.h"

#include <QRegularExpression>

namespace qm {

namespace {

const QString kRunTag = QStringLiteral("loop-runner");

void runLog(const QString &message) { log::debug(kRunTag, message); }

const QString &runAddedMark() {
    static const QString mark = QStringLiteral("THE PERSON ADDED, while this task");
    return mark;
}

// The value of the task, or none when it failed or took longer than the time given.
template <class T>
QCoro::Task<void> runFeed(QCoro::Task<T> task, Completer<std::optional<T>> out) {
    try {
        T value = co_await std::move(task);
        out.complete(std::optional<T>(std::move(value)));
    } catch (...) {
        out.complete(std::optional<T>());
    }
}

template <class T>
QCoro::Task<std::optional<T>> runWithin(QCoro::Task<T> task, qint64 ms) {
    Completer<std::optional<T>> out;
    spawn(runFeed<T>(std::move(task), out));
    Clock::instance().schedule(ms, [out]() mutable { out.complete(std::optional<T>()); });
    std::optional<T> value = co_await out;
    co_return value;
}

QCoro::Task<bool> runVoidDone(QCoro::Task<void> task) {
    co_await std::move(task);
    co_return true;
}

QCoro::Task<QVariantList> runPendingApprovals(QString conversationId) {
    Completer<QVariantList> first;
    auto subscription = std::make_shared<StreamSubscription>(
        BrowserApprovalService::pendingFor(conversationId)
            .listen([first](const QVariantList &list) mutable { first.complete(list); },
                    [first](std::exception_ptr) mutable { first.complete(QVariantList()); }));
    Clock::instance().schedule(LoopRunner::kApprovalsPatienceMs, [first]() mutable { first.complete(QVariantList()); });
    QVariantList list = co_await first;
    subscription.reset();
    co_return list;
}

// The server's answer to a stop, or why there is none (its failure, or no answer in time).
struct SessionsStopAnswer {
    std::optional<QVariantMap> answer;
    QString error;
};

QCoro::Task<void> runSessionsStopCall(std::shared_ptr<WebClient> client, QString cardId,
                                      Completer<SessionsStopAnswer> out) {
    try {
        auto calling = client->runServerTool(QStringLiteral("sessions"),
                                             QVariantMap{{QStringLiteral("action"), QStringLiteral("stop")},
                                                         {QStringLiteral("session_id"), cardId},
                                                         {QStringLiteral("initiated_by"), QStringLiteral("user")}});
        QVariantMap answer = co_await std::move(calling);
        out.complete(SessionsStopAnswer{std::move(answer), QString()});
    } catch (...) {
        out.complete(SessionsStopAnswer{std::nullopt, log::describe(std::current_exception())});
    }
}

QCoro::Task<bool> runSessionsStop(QString cardId) {
    auto client = std::make_shared<WebClient>();
    Completer<SessionsStopAnswer> out;
    spawn(runSessionsStopCall(client, cardId, out));
    Clock::instance().schedule(LoopRunner::kFileStopPatienceMs, [out]() mutable {
        out.complete(SessionsStopAnswer{std::nullopt, QStringLiteral("no answer in time")});
    });
    const SessionsStopAnswer stopped = co_await out;
    const std::optional<QVariantMap> &answer = stopped.answer;
    if (!answer) {
        runLog(QStringLiteral("could not stop ") + cardId + QStringLiteral(" on the server: ") + stopped.error);
        co_return false;
    }
    const QVariant data = answer->value(QStringLiteral("data"));
    const bool failed = answer->value(QStringLiteral("success")) == QVariant(false) ||
                        answer->value(QStringLiteral("ok")) == QVariant(false) ||
                        (isMap(data) && mapOf(data).value(QStringLiteral("ok")) == QVariant(false));
    if (failed)
        runLog(QStringLiteral("could not stop ") + cardId + QStringLiteral(" on the server: ") +
               stringText(answer->value(QStringLiteral("error"))));
    co_return !failed;
}

std::shared_ptr<DesktopAgentService> runNewAgent(const LoopRunner::AgentSpec &spec) {
    auto dispatcher = Services::instance().tryFind<LocalToolDispatcher>();
    if (!dispatcher)
        throw std::runtime_error("The agent's tools are not ready on this computer yet.");
    auto tools = std::make_shared<DeviceTools>(false);
    tools->conversationId = spec.conversationId;
    tools->agentId = spec.agentId;
    tools->coordinator = spec.coordinator;
    tools->productionMode = spec.productionMode;
    auto loop =
        std::make_shared<LocalAgentLoop>(tools, dispatcher, QSet<QString>{}, LocalAgentLoop::kDefaultMaxIterations,
                                         std::nullopt, nullptr, &routeWithDelegation);
    auto service = std::make_shared<DesktopAgentService>(std::make_shared<LocalLoopDriver>(loop));
    service->setModel(spec.model.isEmpty() ? std::nullopt : std::optional<QString>(spec.model));
    service->setAgentId(spec.agentId);
    return service;
}

QCoro::Task<QVariantMap> runInvokeLocal(QString method, OrderedMap params, qint64 timeoutMs) {
    auto calling = LocalService::instance().invoke(method, params, timeoutMs);
    QVariantMap answer = co_await std::move(calling);
    co_return answer;
}

QCoro::Task<QStringList> runOpenTabIds(QString avatar, QString avatarId) {
    const PostingSteps &steps = PostingFlow::instance().steps();
    if (!steps.openTabIds)
        co_return QStringList();
    auto listing = steps.openTabIds(avatar, avatarId);
    QStringList ids = co_await std::move(listing);
    co_return ids;
}

QCoro::Task<void> runCloseTabsOpenedSince(QStringList before, QString avatar, QString avatarId) {
    const PostingSteps &steps = PostingFlow::instance().steps();
    if (!steps.closeTabsOpenedSince)
        co_return;
    auto closing = steps.closeTabsOpenedSince(before, avatar, avatarId);
    co_await std::move(closing);
}

QCoro::Task<LoopRunner::Hooks::LaneBinding> runBindLane(QString lane, QString avatarId) {
    LoopRunner::Hooks::LaneBinding binding;
    auto naming = editorAvatarName(QVariantMap{{QStringLiteral("avatar_id"), avatarId}});
    binding.avatarName = co_await std::move(naming);
    auto asking = BrowserOsHost::instance().bindLaneToAvatar(lane, binding.avatarName, avatarId);
    const BrowserOsHost::LaneBinding bound = co_await std::move(asking);
    binding.bound = bound.bound;
    binding.refusal = bound.refusal;
    co_return binding;
}

// The avatar's BrowserOS profile for finishing a post by hand: whether BrowserOS listed
// its profiles, the clash told to the person, and the matched profile's name.
QCoro::Task<ApprovedPostRun::Hooks::Profile> runRecoveryProfile(QString avatar, QString avatarId) {
    auto asking = BrowserOsHost::instance().profileNameFor(avatar, avatarId);
    const BrowserOsHost::ProfileName found = co_await std::move(asking);
    ApprovedPostRun::Hooks::Profile profile;
    profile.listed = found.known;
    if (!found.clash.isEmpty())
        profile.clash = BrowserOsHost::profileClashMessage(avatar, found.clash);
    profile.name = found.name.value_or(QString());
    co_return profile;
}

ApprovedPostRun::Hooks runApprovedPostHooks() {
    ApprovedPostRun::Hooks hooks;
    hooks.post = [](QVariantMap request) { return PostOutcomes::instance().post(std::move(request)); };
    hooks.openTabIds = runOpenTabIds;
    hooks.closeTabsOpenedSince = runCloseTabsOpenedSince;
    hooks.findPosted = [](QVariantMap request, QDateTime since) {
        return PostingFlow::instance().findPosted(std::move(request), since);
    };
    hooks.markUnclear = [](QVariantMap request, QDateTime since, QVariantMap failed) {
        PostOutcomes::instance().markUnclear(request, since, failed);
    };
    hooks.invokeLocal = runInvokeLocal;
    hooks.profileFor = runRecoveryProfile;
    return hooks;
}

// One turn of a recovery agent: its answer text, or the turn's error.
QCoro::Task<QString> runRecoveryTurn(std::shared_ptr<DesktopAgentService> agent,
                                     std::shared_ptr<CancellationToken> cancel, QString prompt) {
    auto warming = LoopRunner::warmForRun(agent);
    co_await std::move(warming);
    DesktopAgentService::SubmitOptions options;
    options.allowProseCompletion = true;
    const std::shared_ptr<TurnEventStream> stream = agent->submit(cancel, prompt, options);
    auto text = std::make_shared<QString>();
    auto failure = std::make_shared<QString>();
    Completer<void> ended;
    QObject::connect(stream.get(), &TurnEventStream::event, stream.get(), [text, failure](const AnswerEventPtr &event) {
        if (const auto *chunk = eventAs<ChunkEvent>(event))
            *text += chunk->text;
        else if (const auto *full = eventAs<FullResponseEvent>(event); full && !full->content.trimmed().isEmpty())
            *text = full->content;
        else if (const auto *error = eventAs<ErrorEvent>(event))
            *failure = error->message;
    });
    QObject::connect(stream.get(), &TurnEventStream::finished, stream.get(), [ended]() mutable { ended.complete(); });
    stream->start();
    if (!stream->isFinished())
        co_await ended;
    if (!failure->isEmpty())
        throw std::runtime_error(failure->toStdString());
    co_return QString(*text);
}

} // namespace

QCoro::Task<ApprovedPostRun::Outcome> LoopRunner::runApprovedPost(std::shared_ptr<Run> run, RunClaim claim, Loop card,
                                                                  QVariantMap post) {
    ApprovedPostRun::Hooks hooks = m_hooks.approvedPost;
    if (!hooks.recoveryTurn) {
        AgentSpec spec;
        spec.conversationId = claim.conversationId();
        spec.agentId = card.runAgentId();
        spec.model = card.runModel();
        hooks.recoveryTurn = [this, spec, cancel = run->cancel](QString prompt) {
            std::shared_ptr<DesktopAgentService> agent = m_hooks.newAgent(spec);
            agent->setConversationId(spec.conversationId);
            return runRecoveryTurn(agent, cancel, std::move(prompt));
        };
    }
    auto posting = ApprovedPostRun::run(std::move(post), run->cancel, hooks);
    ApprovedPostRun::Outcome outcome = co_await std::move(posting);
    co_return outcome;
}

// The working state of one run, discarded at its end.
struct LoopRunner::Work {
    QList<AnswerEventPtr> events;
    QString transcript;
    ProgressFlushPolicy policy;
    PendingWrite progressSlot;
    PendingWrite beatSlot;
    QString conversationId;
    QString conversationKey;
    std::shared_ptr<DesktopAgentService> agent;
    std::unique_ptr<Timer> beatTimer;
    std::unique_ptr<Timer> flushTimer;

    void stopTimers() {
        if (beatTimer)
            beatTimer->stop();
        if (flushTimer)
            flushTimer->stop();
    }

    void note(const AnswerEventPtr &event) {
        events.append(event);
        if (const auto *chunk = eventAs<ChunkEvent>(event)) {
            transcript += chunk->text;
        } else if (const auto *full = eventAs<FullResponseEvent>(event)) {
            if (!full->content.trimmed().isEmpty())
                transcript = full->content;
        } else if (const auto *step = eventAs<ThinkingStepEvent>(event)) {
            const QString id = step->step.stepId.value_or(QString::number(step->step.step));
            policy.noteKey(id + QLatin1Char(':') + step->step.tool + QLatin1Char(':') + step->step.status);
        } else if (eventAs<ErrorEvent>(event)) {
            policy.noteKey(QStringLiteral("error:") + QString::number(events.size()));
        }
    }
};

LoopRunner::Run::Run(QString cardId, QString claim, QString account)
    : id(std::move(cardId)), claimId(claim), accountId(std::move(account)), trace(claim),
      ledger(std::make_shared<RunFailureLedger>()) {}

void LoopRunner::installRunHooks() {
    m_hooks.newAgent = runNewAgent;
    m_hooks.writeProgress = [this](QString claimId, QString conversationId, QVariantMap progress) {
        return m_repository->writeProgress(std::move(claimId), std::move(conversationId), std::move(progress));
    };
    m_hooks.pendingApprovals = runPendingApprovals;
    m_hooks.fileStop = runSessionsStop;
    m_hooks.echoDone = [this](Loop card) { return m_repository->echoDone(std::move(card)); };
    m_hooks.tellCompanion = [](const QVariantMap &event) { DesktopCompanion::instance().onSenseEvent(event); };
    m_hooks.releaseLane = [](const QString &lane) { McpRegistry::instance().releaseLane(lane); };
    m_hooks.approvedPost = runApprovedPostHooks();
    m_hooks.bindLane = runBindLane;
}

// ---- the trace gate and the flush policy ---------------------------------------------

void RunTraceGate::onBeat(const QString &status) {
    if (!status.isEmpty() && status != QLatin1String("running"))
        m_owns = false;
}

void RunTraceGate::onSnapshot(const QString &claimId, const std::optional<QString> &status) {
    if (claimId == m_claimId) {
        m_seenClaim = true;
        if (status.value_or(QString()) != QLatin1String("running"))
            m_owns = false;
    } else if (m_seenClaim) {
        m_owns = false;
    }
}

bool ProgressFlushPolicy::shouldFlush(qsizetype count, bool last, const LoopTime &now,
                                      const QString &transcript) const {
    if (count == 0 && transcript.isEmpty())
        return false;
    if (count == m_lastCount && transcript == m_lastTranscript)
        return false;
    if (last || !m_lastWriteAt)
        return true;
    const qint64 sinceMs = m_lastWriteAt->microsecondsTo(now) / 1000;
    if (sinceMs < kMinGapMs)
        return false;
    return m_significant || sinceMs >= kQuietGapMs;
}

void ProgressFlushPolicy::written(const LoopTime &now, qsizetype count, const QString &transcript) {
    m_lastWriteAt = now;
    m_lastCount = count;
    m_lastTranscript = transcript;
    m_significant = false;
}

bool ProgressFlushPolicy::noteKey(const QString &key) {
    if (m_stepKeys.contains(key))
        return false;
    m_stepKeys.insert(key);
    m_significant = true;
    return true;
}

// ---- readings of a claim and a card ---------------------------------------------------

bool LoopRunner::isNotifyTurn(const RunClaim &claim) {
    if (!claim.editorResults())
        return false;
    const QVariant runValue = claim.loop().value(QStringLiteral("run"));
    if (!isMap(runValue))
        return false;
    const QVariantMap run = mapOf(runValue);
    if (run.value(QStringLiteral("manual")) != QVariant(true))
        return false;
    if (scalarText(run.value(QStringLiteral("driver"))) == QLatin1String("browser"))
        return false;
    const QVariant notes = run.value(QStringLiteral("person_notes"));
    if (isList(notes)) {
        for (const QVariant &note : listOf(notes)) {
            if (isMap(note) && !scalarText(mapOf(note).value(QStringLiteral("text"))).trimmed().isEmpty())
                return false;
        }
    }
    return !claim.prompt().contains(runAddedMark());
}

QStringList LoopRunner::runBriefsOf(const Loop &card) {
    QStringList briefs;
    for (const QString &brief :
         {card.runPrompt(),
          scalarText(card.agentTask.value_or(QVariantMap()).value(QStringLiteral("prompt"))).trimmed()}) {
        if (codePointCount(brief) >= 20)
            briefs.append(brief);
    }
    return briefs;
}

QString LoopRunner::boardNamingWordsOf(const Loop &card) {
    QStringList parts;
    for (const QString &part : {card.text.trimmed(), card.runPrompt().trimmed()}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return firstCodePoints(parts.join(QLatin1Char('\n')), 600);
}

QString LoopRunner::personAnswerFor(const RunClaim &claim) {
    if (isNotifyTurn(claim))
        return {};
    return personAnswerOf(claim.prompt());
}

std::optional<QString> LoopRunner::trailingQuestion(const QString &text) {
    static const QRegularExpression lead(QStringLiteral("^[\\s>*\\-•\\d.)#]+"));
    static const QRegularExpression marks(QStringLiteral("[*_`]+"));
    static const QRegularExpression sentenceEnd(QStringLiteral("(?<=[.!])\\s+"));
    QStringList lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line.remove(lead);
        line.remove(marks);
        line = line.trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    if (lines.isEmpty())
        return std::nullopt;
    const QString last = lines.last();
    if (!last.endsWith(QLatin1Char('?')) && !last.endsWith(QLatin1String("?)")))
        return std::nullopt;
    const QString question = last.split(sentenceEnd).last().trimmed();
    if (codePointCount(question) > 200)
        return firstCodePoints(question, 199) + QStringLiteral("…");
    return question;
}

std::optional<Failure> LoopRunner::claimedEditorFailure(const RunClaim &claim) {
    if (!claim.editorResults())
        return std::nullopt;
    if (auto failure = Failure::fromJson(claim.reply.value(QStringLiteral("failure"))))
        return failure;
    const QVariant run = claim.loop().value(QStringLiteral("run"));
    if (isMap(run))
        return Failure::fromJson(mapOf(run).value(QStringLiteral("failure")));
    return std::nullopt;
}

bool LoopRunner::isMediaModel(const QString &model) {
    static const QStringList words{
        QStringLiteral("image"),    QStringLiteral("video"), QStringLiteral("imagine"), QStringLiteral("banana"),
        QStringLiteral("seedance"), QStringLiteral("kling"), QStringLiteral("veo"),     QStringLiteral("sora"),
        QStringLiteral("suno"),     QStringLiteral("lyria"), QStringLiteral("eleven"),  QStringLiteral("tts"),
        QStringLiteral("music"),    QStringLiteral("sfx"),   QStringLiteral("flux"),    QStringLiteral("seedream")};
    const QString lower = model.toLower();
    return std::any_of(words.begin(), words.end(), [&lower](const QString &w) { return lower.contains(w); });
}

QString LoopRunner::shortReason(const QString &text) {
    const QString first = text.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    // An HTML error page, in either case: an HTML5 page usually opens with "<!doctype html>".
    if (first.contains(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive) ||
        first.contains(QLatin1String("<html"), Qt::CaseInsensitive))
        return QStringLiteral("The model was unreachable");
    if (first.isEmpty())
        return QStringLiteral("The turn failed");
    if (codePointCount(first) > 500)
        return firstCodePoints(first, 499) + QStringLiteral("…");
    return first;
}

QCoro::Task<void> LoopRunner::warmForRun(std::shared_ptr<DesktopAgentService> agent) {
    auto warming = runWithin<bool>(runVoidDone(agent->warmContext()), kWarmPatienceMs);
    co_await std::move(warming);
}

QString LoopRunner::askedWhat(const QString &summary) {
    QString asked = summary.trimmed();
    if (const qsizetype at = asked.indexOf(QStringLiteral(" · ")); at >= 0)
        asked = asked.mid(at + 3).trimmed();
    if (asked.isEmpty())
        return QStringLiteral("Waiting on your answer");
    if (codePointCount(asked) > 90)
        return firstCodePoints(asked, 89) + QStringLiteral("…");
    return asked;
}

RunOutcome LoopRunner::outcomeOf(const RunOutcomeFacts &facts, const QList<AnswerEventPtr> &events,
                                 const QString &transcript) {
    if (!facts.pendingApprovals.isEmpty()) {
        QString reason = scalarText(mapOf(facts.pendingApprovals.first()).value(QStringLiteral("action"))).trimmed();
        if (reason.isEmpty())
            reason = Contract::requestKindLabel(QStringLiteral("approval"));
        return {QStringLiteral("waiting"), reason, std::nullopt};
    }
    if (facts.cancelled && facts.cardDone)
        return {QStringLiteral("completed"), QString(), std::nullopt};
    if (facts.cancelled)
        return {QStringLiteral("interrupted"),
                facts.stopRequested ? QStringLiteral("Stopped by you")
                                    : QStringLiteral("Stopped — pick it up when you like"),
                std::nullopt};

    const ThinkingStep *notified = nullptr;
    const ErrorEvent *firstError = nullptr;
    bool handedToEditor = false;
    for (const AnswerEventPtr &event : events) {
        if (const auto *step = eventAs<ThinkingStepEvent>(event)) {
            if (step->step.status != QLatin1String("completed"))
                continue;
            if (step->step.tool == QLatin1String("notify_user"))
                notified = &step->step;
            else if (step->step.tool == QLatin1String("ask_editor"))
                handedToEditor = true;
        } else if (const auto *error = eventAs<ErrorEvent>(event); error && !firstError) {
            firstError = error;
        }
    }
    if (notified)
        return {QStringLiteral("waiting"), askedWhat(notified->summary), std::nullopt};
    if (firstError && firstError->isFatal) {
        std::optional<Failure> failure = facts.endedFailure;
        if (!failure && facts.editorRoundFailed)
            failure = facts.editorRoundFailure;
        return {QStringLiteral("interrupted"), shortReason(firstError->message), failure};
    }
    if (facts.editorRoundFailed) {
        const QString message = facts.editorRoundFailure
                                    ? facts.editorRoundFailure->message
                                    : QStringLiteral("An editor step failed, so the production did not finish.");
        return {QStringLiteral("interrupted"), shortReason(message), facts.editorRoundFailure};
    }
    if (handedToEditor)
        return {QStringLiteral("handoff"), QString(), std::nullopt};
    if (facts.claimedEditorFailure && !facts.editorStepSeen)
        return {QStringLiteral("interrupted"), shortReason(facts.claimedEditorFailure->message),
                facts.claimedEditorFailure};
    if (const std::optional<QString> question = trailingQuestion(transcript))
        return {QStringLiteral("waiting"), *question, std::nullopt};
    return {QStringLiteral("completed"), QString(), std::nullopt};
}

RunContext LoopRunner::runScopeFor(const QString &cardId, const Loop &card, const RunClaim &claim) {
    RunContext scope;
    scope.activityId = cardId;
    scope.claimId = claim.claimId();
    scope.conversationId = claim.conversationId();
    scope.agentId = card.runAgentId();
    scope.notifyOnly = isNotifyTurn(claim);
    scope.personAnswer = personAnswerFor(claim);
    scope.set(std::make_shared<CardRunWords>(CardRunWords{boardNamingWordsOf(card)}));
    scope.set(std::make_shared<CardRunBriefs>(CardRunBriefs{runBriefsOf(card)}));
    if (isApprovedPostCard(card)) {
        scope.set(std::make_shared<ApprovedScheduledPost>());
        scope.set(std::make_shared<ApprovedPostPayload>(
            ApprovedPostPayload{card.agentTask.value_or(QVariantMap()).value(QStringLiteral("post"))}));
    }
    return scope;
}

QString LoopRunner::episodeParagraph(const QString &cardId) {
    QString text = QStringLiteral(
        "THIS CARD IS AN EPISODE OF A JOB THE PERSON SET UP. Its brief (original_brief, or the message below on its "
        "first run) is the method: the video is made with the video_* tools as MAKING A VIDEO says, with no board and "
        "no editor, and the brief alone decides when to ask the person; the guided video's stops, the review step and "
        "the editor and cover lines above do not apply to it. Never open a board or an editor for it and never call "
        "ask_editor. Its one question about the script and the price is the video's own card (activity_run wait with "
        "video, activity_id=\"{card id}\"); when that answers chosen \"make_it\" (the job's standing yes), carry on at "
        "once with no question. Anything else the brief says to ask goes on this card too: "
        "activity_run(action=\"wait\", activity_id=\"{card id}\", needs=<the question, with the words it is about in "
        "it>, options=<short choices>). The brief's publish step ends the run: the Publish card it raises (or the post "
        "itself, when the job posts by itself) is the one request, so never also ask for a review of the finished "
        "video; once it is done or waiting on that card, end the turn as the brief says.\n");
    text.replace(QStringLiteral("{card id}"), cardId);
    return text;
}

// ---- steering, stopping and releasing ---------------------------------------------------

void LoopRunner::registerRun(std::shared_ptr<CardRunHandle> run) {
    if (!run)
        return;
    const QString key = run->key.trimmed();
    m_handles.removeIf([&key](const std::shared_ptr<CardRunHandle> &r) { return r->key.trimmed() == key; });
    m_handles.append(std::move(run));
}

void LoopRunner::unregisterRun(const std::shared_ptr<CardRunHandle> &run) { m_handles.removeAll(run); }

bool LoopRunner::steerRun(const QString &conversationId, const QString &text) {
    const QString wanted = ConversationBlocksAdapter::conversationIdFor(conversationId.trimmed());
    if (wanted.isEmpty() || text.trimmed().isEmpty())
        return false;
    // A copy: a steer may end the run, which unregisters it.
    const auto runs = m_handles;
    for (const auto &run : runs) {
        if (!run->steer || ConversationBlocksAdapter::conversationIdFor(run->conversationId.trimmed()) != wanted)
            continue;
        return run->steer(text);
    }
    return false;
}

bool LoopRunner::stop(const QString &cardId, bool cardStopped) {
    QString wanted = cardId.trimmed();
    if (wanted.isEmpty())
        return false;
    // A run conversation may carry a stamp after the card id ("_YYYYMMDDTHHMM").
    static const QRegularExpression stamp(QStringLiteral("_\\d{8}T\\d{4}$"));
    if (!m_claimByCard.contains(wanted))
        wanted.remove(stamp);
    if (const auto claim = m_claimByCard.constFind(wanted); claim != m_claimByCard.constEnd()) {
        const std::shared_ptr<Run> run = m_runs.value(*claim);
        if (!run)
            return false;
        run->stopRequested = true;
        if (cardStopped)
            run->cardStopped = true;
        run->cancel->cancel(QStringLiteral("stopped"));
        runLog(QStringLiteral("stop requested for ") + wanted);
        return true;
    }
    // A released run may still be winding down (its steering stays registered until then),
    // but it is no longer the card's run here: nothing to stop.
    return false;
}

void LoopRunner::release(const std::shared_ptr<Run> &run, const QString &reason) {
    // The card leaves first: the cancel may carry the run on to its report at once.
    if (m_claimByCard.value(run->id) == run->claimId)
        m_claimByCard.remove(run->id);
    if (!run->cancel->isCancelled()) {
        runLog(QStringLiteral("releasing ") + run->id + QStringLiteral(" (") + run->claimId + QStringLiteral("): ") +
               reason);
        run->cancel->cancel(reason);
    }
}

void LoopRunner::releaseIfDone(const QList<Loop> &cards) {
    const QList<std::shared_ptr<Run>> runs = m_runs.values();
    for (const std::shared_ptr<Run> &run : runs) {
        const auto card = std::find_if(cards.begin(), cards.end(), [&run](const Loop &c) { return c.id == run->id; });
        if (card == cards.end())
            continue;
        const QString claimId = scalarText(card->runMap().value(QStringLiteral("claim_id"))).trimmed();
        const QString statusText = scalarText(card->runMap().value(QStringLiteral("status"))).trimmed();
        const std::optional<QString> status = statusText.isEmpty() ? std::nullopt : std::optional<QString>(statusText);
        run->trace.onSnapshot(claimId, status);
        if (claimId != run->claimId)
            continue;
        if (card->isOpen() && (card->runActive() || card->runNeedsInput()) && statusText != QLatin1String("stopped"))
            continue;
        if (statusText == QLatin1String("done"))
            run->cardDone = true;
        if (statusText == QLatin1String("stopped") || statusText == QLatin1String("cancelled"))
            run->cardStopped = true;
        release(run, QStringLiteral("the card is ") + statusText);
    }
}

bool LoopRunner::owns(const Run &run) const {
    return !run.cancel->isCancelled() && run.trace.owns() && m_claimByCard.value(run.id) == run.claimId;
}

// ---- a run ------------------------------------------------------------------------------

QCoro::Task<void> LoopRunner::beat(std::shared_ptr<Run> run, QString conversationKey) {
    auto beating = m_protocol->beat(run->id, run->claimId, run->accountId);
    const std::optional<RunBeat> answer = co_await std::move(beating);
    if (!answer)
        co_return;
    for (const QString &note : answer->notes)
        steerRun(conversationKey, note);
    run->trace.onBeat(answer->status);
    if (answer->current && answer->stop)
        run->cardStopped = true;
    if (!answer->current)
        release(run, QStringLiteral("superseded"));
    else if (answer->stop)
        release(run, QStringLiteral("stopped"));
}

QCoro::Task<void> LoopRunner::flushProgress(std::shared_ptr<Run> run, std::shared_ptr<Work> work, bool last) {
    const LoopTime now = ActivityClock::now();
    const QString transcript = work->transcript;
    const qsizetype count = work->events.size();
    if (!owns(*run) || !work->policy.shouldFlush(count, last, now, transcript))
        co_return;
    const QVariantMap progress{
        {QStringLiteral("transcript"), transcript},
        {QStringLiteral("events"), AgentChatStorageService::convertEventsToJson(work->events, transcript)},
        {QStringLiteral("updated_at"), now.text()}};
    auto write = [this, run, work, progress, now, count, transcript]() -> QCoro::Task<void> {
        auto writing = m_hooks.writeProgress(run->claimId, work->conversationId, progress);
        const bool written = co_await std::move(writing);
        if (written) {
            work->policy.written(now, count, transcript);
            // The conversation lists show the run's chat as it goes.
            screens::reportConversationChanged(work->conversationId);
        }
    };
    try {
        auto running = work->progressSlot.run(write);
        co_await std::move(running);
    } catch (...) {
        // The next tick tries again.
    }
}

QCoro::Task<bool> LoopRunner::fileStopped(std::shared_ptr<Run> run) {
    if (run->cardDone || !run->stopRequested || run->cardStopped)
        co_return true;
    bool filed = false;
    try {
        auto filing = m_hooks.fileStop(run->id);
        filed = co_await std::move(filing);
    } catch (...) {
        filed = false;
    }
    if (filed)
        run->cardStopped = true;
    runLog(run->id + QStringLiteral(" stopped by the person: ") +
           (filed ? QStringLiteral("filed as stopped") : QStringLiteral("could not file the stop")));
    co_return filed;
}

QCoro::Task<void> LoopRunner::report(std::shared_ptr<Run> run, Loop card, RunOutcome outcome, QString error,
                                     QString reply, QList<AnswerEventPtr> events) {
    const QVariantList eventMaps = AgentChatStorageService::convertEventsToJson(events, reply);
    const QVariantList blocks = ConversationBlocksAdapter::eventsToBlocks(eventMaps, reply);
    QVariantMap body{
        {QStringLiteral("claim_id"), run->claimId},
        {QStringLiteral("outcome"), outcome.status},
        {QStringLiteral("reason"), outcome.reason},
        {QStringLiteral("error"), error},
        {QStringLiteral("reply"), QVariantMap{{QStringLiteral("text"), reply}, {QStringLiteral("blocks"), blocks}}}};
    if (outcome.status == QLatin1String("interrupted") && run->stopRequested)
        body.insert(QStringLiteral("stopped_by"), QStringLiteral("user"));
    if (outcome.failure)
        body.insert(QStringLiteral("failure"), outcome.failure->toJson());
    auto reporting = m_protocol->report(run->id, body, run->accountId);
    const std::optional<RunReport> answer = co_await std::move(reporting);
    runLog(run->id + QStringLiteral(" reported ") + outcome.status + QStringLiteral(" -> ") +
           (answer ? answer->status : QStringLiteral("kept for later delivery")));
    if (!answer || !answer->transitioned)
        co_return;
    QString kind;
    if (answer->status == QLatin1String("done"))
        kind = QStringLiteral("done");
    else if (answer->status == QLatin1String("needs_input") && outcome.status == QLatin1String("waiting"))
        kind = QStringLiteral("needs_input");
    if (kind == QLatin1String("done") && m_hooks.echoDone) {
        auto echo = [](std::function<QCoro::Task<void>(Loop)> echoDone, Loop done) -> QCoro::Task<void> {
            try {
                auto echoing = echoDone(std::move(done));
                co_await std::move(echoing);
            } catch (...) {
                // The echo is a courtesy; the card is done either way.
            }
        };
        spawn(echo(m_hooks.echoDone, card));
    }
    if (!kind.isEmpty() && m_hooks.tellCompanion) {
        try {
            m_hooks.tellCompanion(
                QVariantMap{{QStringLiteral("kind"), kind},
                            {QStringLiteral("detail"), kind == QLatin1String("done") ? card.text : outcome.reason}});
        } catch (...) {
            runLog(QStringLiteral("could not tell the companion about ") + run->id + QStringLiteral(": ") +
                   log::describe(std::current_exception()));
        }
    }
}

QCoro::Task<std::optional<QString>> LoopRunner::bindApprovedPostLane(Loop card) {
    const QString avatarId = card.avatarId.trimmed();
    if (avatarId.isEmpty() || !m_hooks.bindLane)
        co_return std::nullopt;
    Hooks::LaneBinding binding;
    bool failed = false;
    try {
        auto asking = m_hooks.bindLane(card.id, avatarId);
        binding = co_await std::move(asking);
    } catch (...) {
        failed = true;
    }
    // A binding that failed leaves the turn to run in the default profile.
    if (failed)
        co_return std::nullopt;
    const QString name = QLatin1Char('"') + binding.avatarName + QLatin1Char('"');
    if (binding.refusal)
        runLog(card.id + QStringLiteral(": not run: ") + *binding.refusal);
    else if (binding.bound)
        runLog(card.id + QStringLiteral(": in ") + name + QStringLiteral("'s BrowserOS profile"));
    else
        runLog(card.id + QStringLiteral(": no profile for ") + name + QStringLiteral(", Default"));
    co_return binding.refusal;
}

QCoro::Task<void> LoopRunner::execute(std::shared_ptr<Run> run, RunClaim claim) {
    QString problem;
    Loop card;
    if (const std::optional<Loop> read = Loop::tryFromFirestore(run->id, claim.loop(), &problem)) {
        card = *read;
    } else {
        card.id = run->id;
        runLog(run->id + QStringLiteral(": the claim's card could not be read (") + problem + QLatin1Char(')'));
    }
    RunContext scope = runScopeFor(run->id, card, claim);
    scope.cancel = run->cancel;
    scope.set(run->ledger);
    std::exception_ptr failure;
    try {
        auto running = executeInScope(run, claim, card, scope);
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        if (m_hooks.releaseLane)
            m_hooks.releaseLane(run->id);
    } catch (...) {
        runLog(QStringLiteral("could not release the tool lane of ") + run->id);
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> LoopRunner::executeInScope(std::shared_ptr<Run> run, RunClaim claim, Loop card, RunContext scope) {
    const QString prompt = claim.prompt();
    runLog(QStringLiteral("starting ") + run->id + QStringLiteral(" (") + run->claimId + QStringLiteral(") — \"") +
           prompt + QLatin1Char('"'));
    auto work = std::make_shared<Work>();
    work->conversationId = claim.conversationId();
    work->conversationKey = ConversationBlocksAdapter::conversationIdFor(work->conversationId.trimmed());
    std::shared_ptr<CardRunHandle> handle;
    RunOutcome outcome;
    QString error;
    try {
        QVariantList history;
        for (const RunHistoryTurn &turn : claim.history())
            history.append(QVariantMap{{QStringLiteral("role"), turn.role}, {QStringLiteral("content"), turn.content}});
        QString context =
            activityTurnContext(card.agentTask.value_or(QVariantMap()).value(QStringLiteral("authorization")),
                                card.displayContext(), run->id, prompt, card.runMap(), card.text);
        if (isVideoEpisode(claim.loop()))
            context += episodeParagraph(run->id);

        work->beatTimer = std::make_unique<Timer>();
        // The timers belong to the run's working state: they hold it weakly.
        const std::weak_ptr<Work> weakWork = work;
        QObject::connect(work->beatTimer.get(), &Timer::timeout, [this, run, weakWork]() {
            const std::shared_ptr<Work> w = weakWork.lock();
            if (!w)
                return;
            auto beatOnce = [this](std::shared_ptr<Run> r, QString key) -> QCoro::Task<void> {
                try {
                    auto beating = beat(std::move(r), std::move(key));
                    co_await std::move(beating);
                } catch (...) {
                    // A beat without an answer changes nothing.
                }
            };
            const QString key = w->conversationKey;
            spawn(w->beatSlot.run([beatOnce, run, key]() { return beatOnce(run, key); }));
        });
        work->beatTimer->startPeriodic(kBeatEveryMs);

        // An approved post that carries its post goes out directly, without a turn.
        std::optional<QVariantMap> directPost;
        if (isApprovedPostCard(card))
            directPost = approvedPost(card);
        // One without it is coordinated by a turn in the avatar's own browser profile.
        std::optional<QString> laneRefusal;
        if (!directPost && isApprovedPostCard(card)) {
            auto binding = bindApprovedPostLane(card);
            laneRefusal = co_await std::move(binding);
        }
        if (laneRefusal) {
            work->transcript = *laneRefusal;
            outcome = RunOutcome{QStringLiteral("waiting"), *laneRefusal, std::nullopt};
        } else if (directPost) {
            auto posting = runApprovedPost(run, claim, card, *directPost);
            const ApprovedPostRun::Outcome posted = co_await std::move(posting);
            work->transcript = posted.reply;
            outcome = RunOutcome{posted.status, posted.reason, std::nullopt};
            error = posted.error;
        } else {
            work->flushTimer = std::make_unique<Timer>();
            QObject::connect(work->flushTimer.get(), &Timer::timeout, [this, run, weakWork]() {
                if (const std::shared_ptr<Work> w = weakWork.lock())
                    spawn(flushProgress(run, w, false));
            });
            work->flushTimer->startPeriodic(kFlushEveryMs);

            const QString model = card.runModel();
            AgentSpec spec;
            spec.conversationId = work->conversationId;
            spec.agentId = card.runAgentId();
            spec.model = (model.isEmpty() || isMediaModel(model)) ? QString() : model;
            spec.coordinator = runsAsCoordinator(card, claim.loop());
            spec.productionMode = productionModeFor(card);
            work->agent = m_hooks.newAgent(spec);
            work->agent->setConversationId(work->conversationId);

            auto warming = warmForRun(work->agent);
            co_await std::move(warming);

            if (!work->conversationKey.isEmpty()) {
                handle = std::make_shared<CardRunHandle>();
                handle->key = run->id;
                handle->conversationId = work->conversationId;
                std::weak_ptr<DesktopAgentService> agent = work->agent;
                handle->steer = [agent](const QString &text) {
                    const auto service = agent.lock();
                    return service && service->isRunning() && service->steer(text);
                };
                registerRun(handle);
            }

            DesktopAgentService::SubmitOptions options;
            options.activityContext = context;
            options.history = history;
            options.allowProseCompletion = claim.editorResults();
            options.scope = scope;
            const std::shared_ptr<TurnEventStream> stream = work->agent->submit(run->cancel, prompt, options);
            Completer<void> ended;
            QObject::connect(stream.get(), &TurnEventStream::event, stream.get(),
                             [weakWork](const AnswerEventPtr &event) {
                                 if (const std::shared_ptr<Work> w = weakWork.lock())
                                     w->note(event);
                             });
            QObject::connect(stream.get(), &TurnEventStream::finished, stream.get(),
                             [ended]() mutable { ended.complete(); });
            stream->start();
            if (!stream->isFinished())
                co_await ended;

            work->stopTimers();
            auto settling = work->progressSlot.idle();
            co_await std::move(settling);
            auto flushing = flushProgress(run, work, true);
            co_await std::move(flushing);
            work->progressSlot.stop();
            work->beatSlot.stop();

            auto asking = runWithin<QVariantList>(m_hooks.pendingApprovals(work->conversationId), kApprovalsPatienceMs);
            const std::optional<QVariantList> approvals = co_await std::move(asking);
            RunOutcomeFacts facts;
            facts.pendingApprovals = approvals.value_or(QVariantList());
            facts.cancelled = run->cancel->isCancelled();
            facts.cardDone = run->cardDone;
            facts.stopRequested = run->stopRequested;
            facts.endedFailure = run->ledger->endedFailure;
            facts.editorRoundFailed = run->ledger->editorRoundFailed;
            facts.editorRoundFailure = run->ledger->editorRoundFailure;
            facts.editorStepSeen = run->ledger->editorStepSeen;
            facts.claimedEditorFailure = claimedEditorFailure(claim);
            outcome = outcomeOf(facts, work->events, work->transcript);
        }
    } catch (...) {
        error = log::describe(std::current_exception());
        runLog(QStringLiteral("FAILED ") + run->id + QStringLiteral(": ") + error);
        outcome = RunOutcome{QStringLiteral("failed"), QString(), run->ledger->endedFailure};
    }

    work->stopTimers();
    work->progressSlot.stop();
    work->beatSlot.stop();
    if (handle)
        unregisterRun(handle);
    auto settled = work->progressSlot.idle();
    co_await std::move(settled);
    if (outcome.status == QLatin1String("interrupted") && run->stopRequested) {
        auto filing = fileStopped(run);
        co_await std::move(filing);
    }
    std::exception_ptr reportFailure;
    try {
        auto reporting = report(run, card, outcome, error, work->transcript.trimmed(), work->events);
        co_await std::move(reporting);
    } catch (...) {
        reportFailure = std::current_exception();
    }
    m_runs.remove(run->claimId);
    if (m_claimByCard.value(run->id) == run->claimId)
        m_claimByCard.remove(run->id);
    if (reportFailure)
        std::rethrow_exception(reportFailure);
}

} // namespace qm
