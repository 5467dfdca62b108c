#include "services/agent/delegation/code_tool.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "services/agent/delegation/coding_jobs.h"
#include "services/device/coding/codex_janitor.h"
#include "services/device/coding/codex_runtime.h"
#include "services/device/coding/project_registry.h"
#include "services/device/device_tools.h"

#include <QObject>

namespace qm {

namespace {

QVariantMap codeToolFailure(const QString &error) {
    return QVariantMap{{QStringLiteral("error"), error}, {QStringLiteral("success"), false}};
}

QVariantMap with(QVariantMap map, std::initializer_list<std::pair<QString, QVariant>> entries) {
    for (const auto &[key, value] : entries)
        map.insert(key, value);
    return map;
}

QString textArg(const QVariantMap &args, const char *key) { return scalarText(args.value(QString::fromLatin1(key))); }

QVariantList asMaps(const QList<CodeProject> &projects, int limit = -1) {
    QVariantList out;
    for (const CodeProject &p : projects) {
        if (limit >= 0 && out.size() >= limit)
            break;
        out << QVariantMap{{QStringLiteral("name"), p.name}, {QStringLiteral("path"), p.path}};
    }
    return out;
}

QVariantMap ambiguous(const ProjectMatch &match, bool passExactly) {
    QString error = QLatin1Char('"') + match.query +
                    QStringLiteral("\" matches more than one project. Ask the user which one they mean");
    error += passExactly ? QStringLiteral(" and pass it exactly.") : QStringLiteral(".");
    return QVariantMap{{QStringLiteral("error"), error},
                       {QStringLiteral("candidates"), asMaps(match.candidates)},
                       {QStringLiteral("success"), false}};
}

// Waits until the job settles or the time runs out; true when it settled.
QCoro::Task<bool> settledWithin(std::shared_ptr<CodingJob> job, qint64 limitMs) {
    Completer<bool> ended;
    job->whenSettled([ended]() mutable { ended.complete(true); });
    const Clock::TimerId timer = Clock::instance().schedule(limitMs, [ended]() mutable { ended.complete(false); });
    const bool settled = co_await ended;
    Clock::instance().cancel(timer);
    co_return settled;
}

QCoro::Task<QVariantMap> startIn(CodeProject project, QString brief, CodeToolCall call) {
    if (!project.confirmed) {
        auto confirming = ProjectRegistry::instance().confirm(project.path);
        co_await std::move(confirming);
        project.confirmed = true;
    }
    const bool fresh = textArg(call.arguments, "session").trimmed().toLower() == QLatin1String("fresh");
    auto starting = CodingJobRegistry::instance().start(brief, call.conversationId, fresh, project, call.approval);
    const std::shared_ptr<CodingJob> job = co_await std::move(starting);
    if (job->state == CodingJobState::failed)
        co_return with(job->snapshot(), {{QStringLiteral("error"),
                                          job->error.value_or(QStringLiteral("The coding job could not start."))},
                                         {QStringLiteral("success"), false}});
    if (call.onProgress)
        call.onProgress(QStringLiteral("Handed the job to the coding agent\u2026"));

    job->waitedOn = true;
    auto onStep = call.onStep;
    auto onProgress = call.onProgress;
    const QMetaObject::Connection following =
        QObject::connect(&job->reporter, &DelegateReporter::stepPublished, [onStep, onProgress](const DelegateStep &s) {
            if (onStep)
                onStep(s);
            if (onProgress && (s.state == DelegateStepState::Done || s.state == DelegateStepState::Failed))
                onProgress(s.label);
        });
    bool settled = false;
    try {
        auto waiting = settledWithin(job, CodeTool::kWaitInTurnMs);
        settled = co_await std::move(waiting);
    } catch (...) {
        job->waitedOn = false;
        QObject::disconnect(following);
        throw;
    }
    job->waitedOn = false;
    QObject::disconnect(following);

    if (settled && job->state == CodingJobState::completed)
        co_return with(job->snapshot(true), {{QStringLiteral("note"),
                                              QStringLiteral("Done. Tell the user what changed, in their words \u2014 "
                                                             "the `result` above is the coding agent's own summary.")},
                                             {QStringLiteral("success"), true}});
    if (settled) {
        QString error;
        if (job->state == CodingJobState::stopped)
            error =
                QStringLiteral("The job was stopped before it finished. Anything it already changed stays changed.");
        else
            error = job->error.value_or(QStringLiteral("The coding job did not finish."));
        co_return with(job->snapshot(true), {{QStringLiteral("error"), error}, {QStringLiteral("success"), false}});
    }
    co_return with(job->snapshot(),
                   {{QStringLiteral("note"),
                     QStringLiteral("Still working in ") + job->projectName +
                         QStringLiteral(". Tell the user it is running and that they will be notified when it lands "
                                        "\u2014 then get on with something else. Check `status` with this job_id if "
                                        "they ask; do not sit in a loop polling.")},
                    {QStringLiteral("success"), true}});
}

QCoro::Task<QVariantMap> startAction(CodeToolCall call) {
    auto &registry = CodingJobRegistry::instance();
    const QString brief = textArg(call.arguments, "brief").trimmed();
    if (brief.isEmpty())
        co_return codeToolFailure(
            QStringLiteral("A coding job needs a brief. The coding agent cannot ask you what you meant, so "
                           "say the whole job in one go: what to do, and what \"done\" looks like."));
    if (const auto busy = registry.running())
        co_return QVariantMap{
            {QStringLiteral("error"), QStringLiteral("The coding agent is already working on %1 (%2): \"%3\". Only one "
                                                     "coding job runs at a time. Check `status`, or `stop` that one "
                                                     "first \u2014 do not attempt this job yourself instead.")
                                          .arg(busy->projectName, busy->id, busy->brief)},
            {QStringLiteral("job_id"), busy->id},
            {QStringLiteral("success"), false}};

    auto &projects = ProjectRegistry::instance();
    auto resolving = projects.resolve(textArg(call.arguments, "project").trimmed());
    const ProjectMatch first = co_await std::move(resolving);
    if (first.ambiguous())
        co_return ambiguous(first, true);
    std::optional<CodeProject> project = first.project;
    QList<CodeProject> scanned;
    if (!project) {
        auto scanning = projects.scan();
        scanned = co_await std::move(scanning);
        auto again = projects.resolve(textArg(call.arguments, "project").trimmed());
        const ProjectMatch second = co_await std::move(again);
        if (second.ambiguous())
            co_return ambiguous(second, false);
        project = second.project;
    }
    if (project) {
        auto starting = startIn(*project, brief, call);
        co_return co_await std::move(starting);
    }
    const QString error =
        first.query.isEmpty()
            ? QStringLiteral(
                  "There is no project to work in yet. Ask the user which project they mean \u2014 a name or "
                  "a folder path \u2014 and pass it as `project`. Do not go hunting for it with shell "
                  "commands.")
            : QStringLiteral("I could not find a project called \"%1\". Ask the user for the folder, or the name as it "
                             "appears on disk, and pass it as `project`. Do not go hunting for it with shell commands.")
                  .arg(first.query);
    co_return QVariantMap{{QStringLiteral("error"), error},
                          {QStringLiteral("known_projects"), asMaps(scanned, CodeTool::kKnownProjectsShown)},
                          {QStringLiteral("success"), false}};
}

// Stops the running job, if any, and gives its id.
QCoro::Task<QString> stopRunning() {
    auto &registry = CodingJobRegistry::instance();
    const auto job = registry.running();
    if (!job)
        co_return QString();
    auto stopping = registry.stop(job->id);
    co_await std::move(stopping);
    co_return QString(job->id);
}

QCoro::Task<int> shutDownAndReap() {
    auto shutting = CodingJobRegistry::instance().session()->shutdown();
    co_await std::move(shutting);
    auto reaping = CodexJanitor::instance().reapOrphans();
    co_return co_await std::move(reaping);
}

QCoro::Task<QVariantMap> restartAction() {
    auto stopping = stopRunning();
    const QString stopped = co_await std::move(stopping);
    auto reaping = shutDownAndReap();
    const int killed = co_await std::move(reaping);
    auto readiness = CodingJobRegistry::instance().session()->ensureReady();
    const std::optional<QString> notReady = co_await std::move(readiness);
    if (notReady)
        co_return QVariantMap{
            {QStringLiteral("error"), QStringLiteral("Stopped everything, but could not start again: ") + *notReady},
            {QStringLiteral("processes_killed"), killed},
            {QStringLiteral("success"), false}};
    QVariantMap out{{QStringLiteral("restarted"), true}, {QStringLiteral("processes_killed"), killed}};
    if (!stopped.isEmpty())
        out.insert(QStringLiteral("stopped_job"), stopped);
    out.insert(QStringLiteral("note"),
               stopped.isEmpty()
                   ? QStringLiteral("Fresh session. Project memory is on disk, so \"carry on\" still works.")
                   : QStringLiteral("The job that was running was stopped \u2014 anything it already "
                                    "changed stays changed. Say so, and offer to start it again."));
    out.insert(QStringLiteral("success"), true);
    co_return out;
}

QCoro::Task<QVariantMap> killAction() {
    auto stopping = stopRunning();
    const QString stopped = co_await std::move(stopping);
    auto reaping = shutDownAndReap();
    const int killed = co_await std::move(reaping);
    QVariantMap out{{QStringLiteral("processes_killed"), killed}};
    if (!stopped.isEmpty())
        out.insert(QStringLiteral("stopped_job"), stopped);
    out.insert(QStringLiteral("note"),
               QStringLiteral("Everything is stopped, including any shells it had open. It starts "
                              "again by itself the next time coding work is asked for."));
    out.insert(QStringLiteral("success"), true);
    co_return out;
}

QCoro::Task<QVariantMap> cleanupAction() {
    const auto job = CodingJobRegistry::instance().running();
    int killed = 0;
    if (!job) {
        auto reaping = shutDownAndReap();
        killed = co_await std::move(reaping);
    }
    auto sweeping = CodexJanitor::instance().sweep(true);
    CleanupReport report = co_await std::move(sweeping);
    report.processesStopped += killed;
    if (job)
        report.kept << QStringLiteral("the running job (") + job->id + QStringLiteral(") and its process");
    QVariantMap out = report.toJson();
    out.insert(QStringLiteral("summary"), report.summary());
    out.insert(
        QStringLiteral("note"),
        report.didAnything()
            ? QStringLiteral("Tell the user what was freed. Session memory for projects they still use was kept.")
            : QStringLiteral("Nothing needed cleaning \u2014 say so plainly rather than implying work was done."));
    out.insert(QStringLiteral("success"), true);
    co_return out;
}

} // namespace

QCoro::Task<QVariantMap> CodeTool::run(CodeToolCall call) {
    auto &registry = CodingJobRegistry::instance();
    QString action = textArg(call.arguments, "action").trimmed().toLower();
    if (action.isEmpty())
        action = QStringLiteral("start");
    const QString jobId = textArg(call.arguments, "job_id").trimmed();

    if (action == QLatin1String("start")) {
        auto starting = startAction(call);
        co_return co_await std::move(starting);
    }
    if (action == QLatin1String("status") || action == QLatin1String("result")) {
        const auto job = jobId.isEmpty() ? registry.running() : registry.find(jobId);
        if (!job) {
            const bool status = action == QLatin1String("status");
            co_return codeToolFailure(status && jobId.isEmpty()
                                          ? QStringLiteral("No coding job is running.")
                                          : QStringLiteral("There is no coding job \"%1\".").arg(jobId));
        }
        if (action == QLatin1String("status"))
            co_return with(job->snapshot(), {{QStringLiteral("success"), true}});
        if (job->state == CodingJobState::running)
            co_return with(job->snapshot(), {{QStringLiteral("note"), QStringLiteral("Still running. Do not wait in a "
                                                                                     "loop for it \u2014 get on with "
                                                                                     "something else and check back.")},
                                             {QStringLiteral("success"), true}});
        co_return with(job->snapshot(true), {{QStringLiteral("success"), true}});
    }
    if (action == QLatin1String("steer")) {
        QString text = textArg(call.arguments, "brief");
        if (!call.arguments.contains(QStringLiteral("brief")))
            text = textArg(call.arguments, "message");
        auto steering = registry.steer(jobId, text.trimmed());
        co_return co_await std::move(steering);
    }
    if (action == QLatin1String("stop")) {
        QString id = jobId;
        if (id.isEmpty()) {
            if (const auto job = registry.running())
                id = job->id;
        }
        if (id.isEmpty())
            co_return codeToolFailure(QStringLiteral("No coding job is running, so there is nothing to stop."));
        auto stopping = registry.stop(id);
        co_return co_await std::move(stopping);
    }
    if (action == QLatin1String("restart")) {
        auto restarting = restartAction();
        co_return co_await std::move(restarting);
    }
    if (action == QLatin1String("kill")) {
        auto killing = killAction();
        co_return co_await std::move(killing);
    }
    if (action == QLatin1String("cleanup")) {
        auto cleaning = cleanupAction();
        co_return co_await std::move(cleaning);
    }
    if (action == QLatin1String("list")) {
        QVariantList jobs;
        int running = 0;
        for (const auto &job : registry.list()) {
            jobs << job->snapshot();
            if (job->state == CodingJobState::running)
                ++running;
        }
        co_return QVariantMap{
            {QStringLiteral("jobs"), jobs}, {QStringLiteral("running"), running}, {QStringLiteral("success"), true}};
    }
    co_return codeToolFailure(
        QStringLiteral("Unknown action \"%1\". Use start, status, result, stop or list.").arg(action));
}

QCoro::Task<QVariantMap> CodeTool::runForTurn(DeviceTools *deviceTools, RunContext ctx, LocalToolCall call) {
    Q_UNUSED(ctx);
    auto asking = CodexRuntime::instance().state();
    const CodingAgentState state = co_await std::move(asking);
    switch (state) {
    case CodingAgentState::off:
        co_return codeToolFailure(
            QStringLiteral("The coding agent is switched off. Ask the user to turn on Coding in agent "
                           "settings \u2014 it is one switch, and it downloads on first use. Do not try "
                           "to do the job yourself instead."));
    case CodingAgentState::notInstalled:
    case CodingAgentState::installing:
        co_return codeToolFailure(
            QStringLiteral("The coding agent is still downloading. Tell the user it will be ready shortly "
                           "and offer to pick this up then."));
    case CodingAgentState::failed:
        co_return codeToolFailure(
            QStringLiteral("The coding agent did not finish installing. Ask the user to open agent "
                           "settings and press Try again under Coding."));
    case CodingAgentState::ready:
        break;
    }
    CodeToolCall code;
    code.arguments = call.arguments;
    code.conversationId = call.conversationId;
    code.onProgress = call.onProgress;
    code.onStep = call.onStep;
    ApprovalRun approval;
    if (deviceTools) {
        // A card run nobody watches stays unattended for the coding agent too.
        approval.attended = deviceTools->attended;
        approval.tainted = deviceTools->outsideWordsSeen;
        approval.personsMessages = deviceTools->personsMessages;
        approval.approvedKeys = deviceTools->askedThisRun();
    }
    if (!call.conversationId.isEmpty())
        approval.conversationId = call.conversationId;
    code.approval = approval;
    try {
        auto running = run(code);
        co_return co_await std::move(running);
    } catch (const std::exception &e) {
        co_return codeToolFailure(QString::fromUtf8(e.what()));
    }
}

} // namespace qm
