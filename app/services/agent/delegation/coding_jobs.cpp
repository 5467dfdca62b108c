#include "services/agent/delegation/coding_jobs.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "services/agent/contract/contract_tables.h"
#include "services/agent/delegation/codex_session.h"
#include "services/device/approvals/approval_gate.h"
#include "services/device/coding/project_registry.h"
#include "services/device/user_ping.h"
#include "services/shell/command_rules.h"

#include <QStringList>

#include <algorithm>

namespace qm {

namespace {

const QString &twoHoursError() {
    static const QString text = QStringLiteral("The job ran for two hours without finishing and was stopped.");
    return text;
}

QString legacyStripped(const QString &id) {
    QString s = id.trimmed();
    if (s.startsWith(QLatin1String("c_legacy_")))
        s = s.mid(9);
    return s;
}

QVariantMap jobFailure(const QString &error) {
    return QVariantMap{{QStringLiteral("error"), error}, {QStringLiteral("success"), false}};
}

QString trimmedText(const QVariant &value) { return scalarText(value).trimmed(); }

// Newlines as blanks; past 120 characters the first 120 and an ellipsis.
QString shortForm(const QString &text) {
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (s.size() > 120)
        s = s.left(120) + QStringLiteral("\u2026");
    return s;
}

// Each line prefixed with two blanks.
QString indented(const QString &text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line.prepend(QLatin1String("  "));
    return lines.join(QLatin1Char('\n'));
}

QString lastSegment(const QString &path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

std::optional<qint64> exitCodeOf(const QVariant &value) {
    if (!isNumber(value))
        return std::nullopt;
    return truncatedNumber(value);
}

std::optional<QString> nonEmpty(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString stoppedWord() {
    const QString label = Contract::status(QStringLiteral("stopped")).label.trimmed();
    return label.isEmpty() ? QStringLiteral("Stopped") : label;
}

// Interrupts the job's coding-agent turn when it is connected; a failure is ignored,
// since the job is marked and settled either way.
QCoro::Task<void> interruptTurn(std::shared_ptr<CodingAgentSession> agent, std::shared_ptr<CodingJob> job) {
    if (!agent->connected() || !job->threadId || !job->turnId)
        co_return;
    try {
        auto interrupting = agent->interrupt(*job->threadId, *job->turnId);
        co_await std::move(interrupting);
    } catch (const std::exception &) {
    }
}

QCoro::Task<std::optional<QString>> declined() { co_return QStringLiteral("decline"); }

QCoro::Task<void> announce(QString title, QString body) {
    try {
        auto sending = UserPing::send(body, QStringLiteral("agent"), title);
        co_await std::move(sending);
    } catch (...) {
        // A failed announcement is only a missed push.
    }
}

} // namespace

QString codingJobStateName(CodingJobState state) {
    switch (state) {
    case CodingJobState::running:
        return QStringLiteral("running");
    case CodingJobState::completed:
        return QStringLiteral("completed");
    case CodingJobState::failed:
        return QStringLiteral("failed");
    case CodingJobState::stopped:
        return QStringLiteral("stopped");
    }
    return QStringLiteral("failed");
}

void CodingJob::settle() {
    if (!finishedAt)
        finishedAt = Clock::instance().now();
    reporter.closeSteps();
    openSteps.clear();
    if (m_settled)
        return;
    m_settled = true;
    auto listeners = std::move(m_onSettled);
    m_onSettled.clear();
    for (auto &fn : listeners)
        fn();
}

void CodingJob::whenSettled(std::function<void()> fn) {
    if (m_settled) {
        fn();
        return;
    }
    m_onSettled.push_back(std::move(fn));
}

QVariantMap CodingJob::snapshot(bool includeResult) const {
    const QDateTime end = finishedAt.value_or(Clock::instance().now());
    QVariantMap map{{QStringLiteral("job_id"), id},
                    {QStringLiteral("state"), codingJobStateName(state)},
                    {QStringLiteral("project"), projectName},
                    {QStringLiteral("brief"), brief},
                    {QStringLiteral("seconds"), startedAt.secsTo(end)},
                    {QStringLiteral("recent"), reporter.recentProgress(8)}};
    if (approvalsAsked > 0)
        map.insert(QStringLiteral("approvals_asked"), approvalsAsked);
    if (approvalsRefused > 0)
        map.insert(QStringLiteral("approvals_refused"), approvalsRefused);
    if (includeResult && result)
        map.insert(QStringLiteral("result"), *result);
    if (error)
        map.insert(QStringLiteral("error"), *error);
    return map;
}

CodingJobRegistry &CodingJobRegistry::instance() { return StaticService<CodingJobRegistry>::instance(); }

std::shared_ptr<CodingAgentSession> CodingJobRegistry::session() const {
    if (m_session)
        return m_session;
    return CodexSession::shared();
}

bool CodingJobRegistry::sameChat(const QString &a, const QString &b) {
    const QString first = legacyStripped(a);
    return !first.isEmpty() && first == legacyStripped(b);
}

void CodingJobRegistry::dropOld() {
    const QDateTime now = Clock::instance().now();
    m_jobs.erase(std::remove_if(m_jobs.begin(), m_jobs.end(),
                                [&now](const std::shared_ptr<CodingJob> &job) {
                                    return job->state != CodingJobState::running && job->finishedAt &&
                                           job->finishedAt->secsTo(now) > kKeepFinishedSeconds;
                                }),
                 m_jobs.end());
}

void CodingJobRegistry::fail(CodingJob &job, const QString &error) {
    job.state = CodingJobState::failed;
    job.error = error;
    job.finishedAt = Clock::instance().now();
}

QCoro::Task<std::shared_ptr<CodingJob>> CodingJobRegistry::start(QString brief, QString conversationId, bool fresh,
                                                                 QString projectName, QString projectPath) {
    CodeProject project;
    project.name = projectName;
    project.path = projectPath;
    auto starting = start(brief, conversationId, fresh, project);
    co_return co_await std::move(starting);
}

QCoro::Task<std::shared_ptr<CodingJob>> CodingJobRegistry::start(QString brief, QString conversationId, bool fresh,
                                                                 CodeProject project,
                                                                 std::optional<ApprovalRun> approval) {
    dropOld();
    auto job = std::make_shared<CodingJob>();
    job->id = QStringLiteral("code_") + QString::number(++m_counter);
    job->conversation = conversationId;
    job->brief = brief;
    job->projectName = project.name;
    job->projectPath = project.path;
    job->startedAt = Clock::instance().now();
    job->approval = approval.value_or(ApprovalRun{});
    m_jobs.append(job);

    const std::shared_ptr<CodingAgentSession> agent = session();
    std::optional<QString> notReady;
    try {
        auto readiness = agent->ensureReady();
        notReady = co_await std::move(readiness);
    } catch (const std::exception &e) {
        notReady = QStringLiteral("The coding agent would not start: ") + QString::fromUtf8(e.what());
    }
    if (notReady) {
        fail(*job, *notReady);
        co_return job;
    }

    // Only the latest job hears the app server's events and approval requests.
    std::weak_ptr<CodingJob> weak = job;
    agent->wire(
        [this, weak](const CodexEvent &event) {
            if (auto j = weak.lock())
                onEvent(j, event);
        },
        [this, weak](CommandApprovalRequest request) {
            auto j = weak.lock();
            return j ? decideCommand(j, request) : declined();
        },
        [this, weak](FileChangeApprovalRequest request) {
            auto j = weak.lock();
            return j ? decideFileChange(j, request) : declined();
        });

    try {
        const QString model = agent->model();
        const QString remembered = project.codexThreadId.value_or(QString()).trimmed();
        QString thread;
        bool resumed = false;
        if (!fresh && !remembered.isEmpty()) {
            try {
                auto resuming = agent->resumeThread(project.path, model, remembered);
                thread = co_await std::move(resuming);
                resumed = true;
                job->reporter.logStep(QStringLiteral("Picked up where we left off in ") + project.name);
            } catch (const std::exception &) {
                resumed = false;
            }
        }
        if (!resumed) {
            auto starting = agent->startThread(project.path, model);
            thread = co_await std::move(starting);
            job->reporter.logStep(QStringLiteral("Started a new session in ") + project.name);
        }
        job->threadId = thread;
        auto noting = ProjectRegistry::instance().noteSession(project.path, thread);
        co_await std::move(noting);
        auto turn = agent->startTurn(brief, thread);
        const QString turnId = co_await std::move(turn);
        job->turnId = turnId;
    } catch (const std::exception &e) {
        if (job->state == CodingJobState::running)
            fail(*job, QStringLiteral("The coding agent could not start the job: ") + QString::fromUtf8(e.what()));
        co_return job;
    }
    if (job->state == CodingJobState::running && !job->isFinished())
        armLimit(job);
    co_return job;
}

void CodingJobRegistry::armLimit(const std::shared_ptr<CodingJob> &job) {
    std::weak_ptr<CodingJob> weak = job;
    const Clock::TimerId timer = Clock::instance().schedule(kTwoHoursMs, [this, weak] {
        auto j = weak.lock();
        if (!j)
            return;
        m_limits.remove(j->id);
        if (j->state != CodingJobState::running)
            return;
        spawn(reachTwoHours(j));
    });
    m_limits.insert(job->id, timer);
}

QCoro::Task<void> CodingJobRegistry::reachTwoHours(std::shared_ptr<CodingJob> job) {
    fail(*job, twoHoursError());
    job->cancel->cancel(QStringLiteral("two hours"));
    // The coding agent stops too: a job that reads as failed must not go on changing
    // the project.
    auto interrupting = interruptTurn(session(), job);
    co_await std::move(interrupting);
    finish(job);
}

void CodingJobRegistry::finish(const std::shared_ptr<CodingJob> &job) {
    const bool wasSettled = job->isFinished();
    job->settle();
    const auto limit = m_limits.constFind(job->id);
    if (limit != m_limits.constEnd()) {
        Clock::instance().cancel(*limit);
        m_limits.remove(job->id);
    }
    if (wasSettled || job->waitedOn)
        return;
    const auto [title, body] = announcement(*job);
    spawn(announce(title, body));
}

QPair<QString, QString> CodingJobRegistry::announcement(const CodingJob &job) {
    if (job.state == CodingJobState::completed) {
        QString body = job.result.value_or(QString()).trimmed();
        if (body.isEmpty())
            body = QStringLiteral("The coding job is done.");
        if (body.size() > 200)
            body = body.left(200) + QStringLiteral("\u2026");
        return {QStringLiteral("Finished working on ") + job.projectName, body};
    }
    QString body = job.error.value_or(QString());
    if (body.isEmpty())
        body = QStringLiteral("The coding job stopped early.");
    return {QStringLiteral("Could not finish ") + job.projectName, body};
}

std::optional<CodingJobRegistry::ItemRow> CodingJobRegistry::describe(const QVariantMap &item, bool completed) {
    const QString type = scalarText(item.value(QStringLiteral("type")));
    const QString status = trimmedText(item.value(QStringLiteral("status")));
    const bool declined = completed && status == QLatin1String("declined");
    if (type == QLatin1String("commandExecution")) {
        const QString command = trimmedText(item.value(QStringLiteral("command")));
        const QString shortCommand = shortForm(unwrapShellInvocation(command));
        if (!completed)
            return ItemRow{QStringLiteral("Running: ") + shortCommand, QStringLiteral("  ") + command, false};
        if (declined)
            return ItemRow{QStringLiteral("Refused: ") + shortCommand,
                           QStringLiteral("  ") + command + QStringLiteral("\n\n  You did not allow this."), true};
        const std::optional<qint64> code = exitCodeOf(item.value(QStringLiteral("exitCode")));
        const bool ok = code && *code == 0;
        QString title = QStringLiteral("Ran: ") + shortCommand;
        if (!ok)
            title += QStringLiteral("  \u2192  exit ") + (code ? QString::number(*code) : QStringLiteral("?"));
        QString detail = QStringLiteral("  ") + command;
        QString output = trimmedText(item.value(QStringLiteral("aggregatedOutput")));
        if (!output.isEmpty()) {
            if (output.size() > 3000)
                output = output.left(3000) + QStringLiteral("\u2026");
            detail += QStringLiteral("\n\n") + indented(output);
        }
        return ItemRow{title, detail, !ok};
    }
    if (type == QLatin1String("fileChange")) {
        const QVariantList changes = listOf(item.value(QStringLiteral("changes")));
        QStringList paths;
        QStringList diffs;
        for (const QVariant &change : changes) {
            if (!isMap(change))
                continue;
            const QVariantMap map = change.toMap();
            QString path = trimmedText(map.value(QStringLiteral("path")));
            if (path.isEmpty())
                path = trimmedText(map.value(QStringLiteral("file")));
            if (!path.isEmpty())
                paths << path;
            const QString diff = trimmedText(map.value(QStringLiteral("diff")));
            if (!diff.isEmpty())
                diffs << diff;
        }
        QString names;
        if (paths.isEmpty()) {
            names = QString::number(changes.size()) + QStringLiteral(" file(s)");
        } else {
            QStringList segments;
            for (const QString &p : paths)
                segments << lastSegment(p);
            names = segments.join(QStringLiteral(", "));
        }
        std::optional<QString> detail;
        if (!diffs.isEmpty())
            detail = diffs.join(QLatin1Char('\n'));
        else if (!paths.isEmpty())
            detail = indented(paths.join(QLatin1Char('\n')));
        if (!completed)
            return ItemRow{QStringLiteral("Editing ") + names, detail, false};
        if (declined)
            return ItemRow{QStringLiteral("Edit refused: ") + names, detail, true};
        return ItemRow{QStringLiteral("Changed ") + names, detail, false};
    }
    if (type == QLatin1String("agentMessage")) {
        const QString text = trimmedText(item.value(QStringLiteral("text")));
        if (!completed || text.isEmpty())
            return std::nullopt;
        return ItemRow{QStringLiteral("Said: ") + shortForm(text), indented(text), false};
    }
    if (type == QLatin1String("reasoning")) {
        if (!completed)
            return std::nullopt;
        QStringList parts;
        for (const QVariant &entry : listOf(item.value(QStringLiteral("summary")))) {
            if (!isMap(entry))
                continue;
            const QString text = trimmedText(entry.toMap().value(QStringLiteral("text")));
            if (!text.isEmpty())
                parts << text;
        }
        if (parts.isEmpty())
            return std::nullopt;
        const QString text = parts.join(QLatin1Char('\n'));
        return ItemRow{QStringLiteral("Thought: ") + shortForm(text), indented(text), false};
    }
    if (type == QLatin1String("webSearch")) {
        const QString query = trimmedText(item.value(QStringLiteral("query")));
        if (query.isEmpty())
            return std::nullopt;
        return ItemRow{(completed ? QStringLiteral("Searched the web: ") : QStringLiteral("Searching the web: ")) +
                           QLatin1Char('"') + query + QLatin1Char('"'),
                       std::nullopt, false};
    }
    if (type == QLatin1String("contextCompaction")) {
        if (!completed)
            return std::nullopt;
        return ItemRow{QStringLiteral("Compacted its own history to keep going"), std::nullopt, false};
    }
    if (type == QLatin1String("mcpToolCall")) {
        const QString tool = trimmedText(item.value(QStringLiteral("tool")));
        const QString server = trimmedText(item.value(QStringLiteral("server")));
        if (tool.isEmpty())
            return std::nullopt;
        const QString label = server.isEmpty() ? tool : server + QStringLiteral(" \u00b7 ") + tool;
        return ItemRow{(completed ? QStringLiteral("Used ") : QStringLiteral("Using ")) + label, std::nullopt, false};
    }
    return std::nullopt;
}

void CodingJobRegistry::onEvent(const std::shared_ptr<CodingJob> &job, const CodexEvent &event) {
    const QVariantMap &params = event.params;
    const QString thread = trimmedText(params.value(QStringLiteral("threadId")));
    if (!thread.isEmpty() && job->threadId && *job->threadId != thread)
        return; // another thread's event
    const QString &method = event.method;
    if (method == QLatin1String("__exited__")) {
        if (job->state == CodingJobState::running) {
            const QString message = scalarText(params.value(QStringLiteral("message")));
            fail(*job, message.isEmpty() ? QStringLiteral("The coding agent stopped unexpectedly.") : message);
        }
        finish(job);
        return;
    }
    if (method == QLatin1String("item/started") || method == QLatin1String("item/completed")) {
        const QVariant itemValue = params.value(QStringLiteral("item"));
        if (!isMap(itemValue))
            return;
        const QVariantMap item = itemValue.toMap();
        const bool completed = method == QLatin1String("item/completed");
        const QString itemId = trimmedText(item.value(QStringLiteral("id")));
        if (const auto row = describe(item, completed)) {
            if (completed) {
                if (!itemId.isEmpty() && job->openSteps.contains(itemId))
                    job->reporter.endStep(job->openSteps.take(itemId), row->detail, row->failed, row->title);
                else
                    job->reporter.logStep(row->title, row->detail, row->failed);
            } else {
                const QString stepId = job->reporter.beginStep(row->title, row->detail);
                if (!itemId.isEmpty())
                    job->openSteps.insert(itemId, stepId);
            }
        }
        if (completed && scalarText(item.value(QStringLiteral("type"))) == QLatin1String("agentMessage")) {
            const QString text = trimmedText(item.value(QStringLiteral("text")));
            if (!text.isEmpty())
                job->result = text;
        }
        return;
    }
    if (method == QLatin1String("turn/plan/updated")) {
        QStringList steps;
        for (const QVariant &entry : listOf(params.value(QStringLiteral("plan")))) {
            if (!isMap(entry))
                continue;
            const QVariantMap map = entry.toMap();
            QString step = trimmedText(map.value(QStringLiteral("step")));
            if (step.isEmpty())
                step = trimmedText(map.value(QStringLiteral("text")));
            if (!step.isEmpty())
                steps << step;
        }
        if (listOf(params.value(QStringLiteral("plan"))).isEmpty())
            return;
        QStringList lines;
        for (const QString &step : steps)
            lines << QStringLiteral("  \u2022 ") + step;
        job->reporter.logStep(QStringLiteral("Planned ") + QString::number(steps.size()) + QStringLiteral(" step(s)"),
                              lines.isEmpty() ? std::nullopt : std::optional<QString>(lines.join(QLatin1Char('\n'))));
        return;
    }
    if (method == QLatin1String("error")) {
        const QVariantMap error = mapOf(params.value(QStringLiteral("error")));
        const QString message = trimmedText(error.value(QStringLiteral("message")));
        const QVariant retry = params.value(QStringLiteral("willRetry"));
        const bool retrying = retry.typeId() == QMetaType::Bool && retry.toBool();
        if (!message.isEmpty()) {
            if (retrying)
                job->reporter.logStep(QStringLiteral("Hit a problem, retrying"), message, false);
            else
                job->reporter.logStep(QStringLiteral("Error"), message, true);
        }
        if (!retrying)
            job->error = message.isEmpty() ? QStringLiteral("The coding agent reported an error.") : message;
        return;
    }
    if (method == QLatin1String("turn/completed")) {
        const QVariantMap turn = mapOf(params.value(QStringLiteral("turn")));
        const QString status = trimmedText(turn.value(QStringLiteral("status")));
        if (job->state == CodingJobState::running) {
            if (status == QLatin1String("completed")) {
                job->state = CodingJobState::completed;
            } else if (status == QLatin1String("interrupted")) {
                job->state = CodingJobState::stopped;
            } else {
                job->state = CodingJobState::failed;
                if (!job->error) {
                    const QString message =
                        trimmedText(mapOf(turn.value(QStringLiteral("error"))).value(QStringLiteral("message")));
                    job->error = message.isEmpty() ? QStringLiteral("The job did not finish.") : message;
                }
            }
        }
        finish(job);
    }
}

struct CodingJobRegistry::GateAnswer {
    GateOutcome outcome;
    bool asked = false;
};

QCoro::Task<CodingJobRegistry::GateAnswer> CodingJobRegistry::throughTheGate(std::shared_ptr<CodingJob> job,
                                                                             ApprovalFacts facts) {
    // The run keeps its own attended flag: a card run nobody watches must not ask as
    // if someone sat at this computer.
    ApprovalRun run = job->approval;
    if (!job->conversation.isEmpty())
        run.conversationId = job->conversation;
    auto step = std::make_shared<std::optional<QString>>();
    GateOptions options;
    options.onAsked = [job, step, facts](const ApprovalRequest &) {
        ++job->approvalsAsked;
        *step = job->reporter.beginStep(QStringLiteral("Waiting for your approval"), nonEmpty(facts.target),
                                        DelegateStepState::Waiting);
    };
    const RunContext ctx = bindToolCancel(RunContext(), job->cancel);
    auto checking = ApprovalGate::check(facts, run, QStringLiteral("code"), ctx, options);
    GateAnswer answer;
    answer.outcome = co_await std::move(checking);
    if (*step) {
        answer.asked = true;
        QString title = QStringLiteral("You allowed it");
        if (answer.outcome.answer) {
            switch (*answer.outcome.answer) {
            case ApprovalAnswer::unreachable:
                title = QStringLiteral("Could not reach you to ask, so it was refused");
                break;
            case ApprovalAnswer::timedOut:
                title = QStringLiteral("No answer in five minutes, so it was refused");
                break;
            case ApprovalAnswer::denied:
                title = QStringLiteral("You declined it");
                break;
            case ApprovalAnswer::stopped:
                title = stoppedWord();
                break;
            default:
                break;
            }
        }
        job->reporter.endStep(**step, nonEmpty(facts.target), !answer.outcome.allowed, title);
    }
    co_return answer;
}

QCoro::Task<std::optional<QString>> CodingJobRegistry::decideCommand(std::shared_ptr<CodingJob> job,
                                                                     CommandApprovalRequest request) {
    const ApprovalFacts facts =
        CommandRules::facts(request.innerCommand, job->projectPath, job->projectPath).withTarget(request.command);
    auto gate = throughTheGate(job, facts);
    const GateAnswer answer = co_await std::move(gate);
    if (answer.outcome.refused) {
        ++job->approvalsAsked;
        ++job->approvalsRefused;
        job->reporter.logStep(QStringLiteral("Refused: ") + answer.outcome.reason,
                              QStringLiteral("  ") + request.command, true);
        co_return QStringLiteral("decline");
    }
    if (answer.outcome.allowed && !answer.outcome.answer)
        co_return QStringLiteral("acceptForSession");
    if (answer.outcome.allowed)
        co_return request.proposedExecpolicyAmendment.isEmpty() ? QStringLiteral("accept")
                                                                : QStringLiteral("acceptWithExecpolicyAmendment");
    ++job->approvalsRefused;
    co_return QStringLiteral("decline");
}

QCoro::Task<std::optional<QString>> CodingJobRegistry::decideFileChange(std::shared_ptr<CodingJob> job,
                                                                        FileChangeApprovalRequest request) {
    const QString root = request.grantRoot.isEmpty() ? QStringLiteral("outside the project") : request.grantRoot;
    ApprovalFacts facts;
    facts.approvalClass = ApprovalClass::editOutside;
    facts.what = QStringLiteral("Let the coding agent change files outside ") + job->projectName;
    facts.target = QStringLiteral("It wants write access to ") + root + QStringLiteral(".");
    if (!request.reason.isEmpty())
        facts.target += QStringLiteral("\n\n") + request.reason;
    facts.reason = QStringLiteral("it is outside the project it was given");
    facts.rememberNote = nonEmpty(request.grantRoot);
    auto gate = throughTheGate(job, facts);
    const GateAnswer answer = co_await std::move(gate);
    if (answer.outcome.allowed)
        co_return QStringLiteral("acceptForSession");
    if (answer.asked)
        ++job->approvalsRefused;
    co_return QStringLiteral("decline");
}

QCoro::Task<QVariantMap> CodingJobRegistry::steer(QString jobId, QString text) {
    const QString said = text.trimmed();
    if (said.isEmpty())
        co_return jobFailure(QStringLiteral("Steering needs something to say."));
    std::shared_ptr<CodingJob> job = jobId.isEmpty() ? running() : find(jobId);
    if (!job)
        co_return jobFailure(
            jobId.isEmpty() ? QStringLiteral("Nothing is running, so there is nothing to steer. Start a job instead.")
                            : QStringLiteral("There is no job \"%1\".").arg(jobId));
    if (job->state != CodingJobState::running)
        co_return QVariantMap{{QStringLiteral("job_id"), job->id},
                              {QStringLiteral("state"), codingJobStateName(job->state)},
                              {QStringLiteral("error"),
                               QStringLiteral("That job has already finished, so it cannot be steered. Start a new "
                                              "one with what you want changed.")},
                              {QStringLiteral("success"), false}};
    auto agent = session();
    if (agent->connected() && job->threadId && job->turnId) {
        try {
            auto steering = agent->steer(text, *job->threadId, *job->turnId);
            co_await std::move(steering);
        } catch (const std::exception &e) {
            const QString why = QString::fromUtf8(e.what());
            job->reporter.logStep(QStringLiteral("Could not pass on: ") + text, why, true);
            co_return QVariantMap{{QStringLiteral("job_id"), job->id},
                                  {QStringLiteral("error"), QStringLiteral("Could not pass that on: ") + why},
                                  {QStringLiteral("success"), false}};
        }
        job->reporter.logStep(QStringLiteral("You said: ") + text);
        co_return QVariantMap{{QStringLiteral("job_id"), job->id},
                              {QStringLiteral("state"), codingJobStateName(job->state)},
                              {QStringLiteral("note"),
                               QStringLiteral("Passed on. It will take that into account from its next step \u2014 "
                                              "work already done is not undone.")},
                              {QStringLiteral("success"), true}};
    }
    co_return jobFailure(QStringLiteral("The job is not connected, so it cannot be steered."));
}

QCoro::Task<QVariantMap> CodingJobRegistry::stop(QString jobId) {
    std::shared_ptr<CodingJob> job = find(jobId);
    if (!job)
        co_return jobFailure(QStringLiteral("There is no coding job \"%1\".").arg(jobId));
    if (job->state != CodingJobState::running)
        co_return QVariantMap{
            {QStringLiteral("job_id"), job->id},
            {QStringLiteral("state"), codingJobStateName(job->state)},
            {QStringLiteral("note"), QStringLiteral("It had already finished, so there was nothing to stop.")},
            {QStringLiteral("success"), true}};
    job->cancel->cancel(QStringLiteral("stopped"));
    auto interrupting = interruptTurn(session(), job);
    co_await std::move(interrupting);
    if (job->state == CodingJobState::running) {
        job->state = CodingJobState::stopped;
        job->finishedAt = Clock::instance().now();
    }
    // Settled at once, so a later end of the turn is not announced.
    job->settle();
    finish(job);
    co_return QVariantMap{{QStringLiteral("job_id"), job->id},
                          {QStringLiteral("state"), QStringLiteral("stopped")},
                          {QStringLiteral("note"),
                           QStringLiteral("It will stop at its next step; a command already running finishes first. "
                                          "Anything it already changed stays changed \u2014 nothing is undone.")},
                          {QStringLiteral("success"), true}};
}

QList<std::shared_ptr<CodingJob>> CodingJobRegistry::list() {
    dropOld();
    QList<std::shared_ptr<CodingJob>> jobs = m_jobs;
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const auto &a, const auto &b) { return a->startedAt > b->startedAt; });
    return jobs;
}

std::shared_ptr<CodingJob> CodingJobRegistry::running() const {
    for (const auto &job : m_jobs) {
        if (job->state == CodingJobState::running)
            return job;
    }
    return nullptr;
}

std::shared_ptr<CodingJob> CodingJobRegistry::runningFor(const QString &conversationId) const {
    auto job = running();
    return job && sameChat(job->conversation, conversationId) ? job : nullptr;
}

std::shared_ptr<CodingJob> CodingJobRegistry::find(const QString &jobId) const {
    for (const auto &job : m_jobs) {
        if (job->id == jobId)
            return job;
    }
    return nullptr;
}

void CodingJobRegistry::clear() {
    for (const Clock::TimerId timer : std::as_const(m_limits))
        Clock::instance().cancel(timer);
    m_limits.clear();
    m_jobs.clear();
    m_counter = 0;
}

} // namespace qm
