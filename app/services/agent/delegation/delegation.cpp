#include "services/agent/delegation/delegation.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "services/agent/delegation/coding_jobs.h"
#include "services/agent/delegation/sub_agents.h"
#include "services/agent/tools/tool_names.h"
#include "services/device/device_tools.h"

#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

constexpr qint64 kDefaultWaitSecs = 120;
constexpr qint64 kMinWaitSecs = 1;
constexpr qint64 kMaxWaitSecs = 600;

bool absent(const QVariant &value) { return !value.isValid() || value.isNull(); }

// A text argument: "" when absent; any other type fails the call.
QString textArgument(const QVariantMap &args, const char *key) {
    const QVariant value = args.value(QString::fromLatin1(key));
    if (absent(value))
        return {};
    if (value.typeId() != QMetaType::QString)
        throw TaskToolArgumentError(std::string("The task tool's \"") + key + "\" must be text.");
    return value.toString();
}

qint64 timeoutArgument(const QVariantMap &args) {
    const QVariant value = args.value(QStringLiteral("timeout_seconds"));
    if (absent(value))
        return kDefaultWaitSecs;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return d > 0 ? kMaxWaitSecs : kMinWaitSecs;
        return static_cast<qint64>(std::trunc(std::clamp(d, -1e12, 1e12)));
    }
    default:
        throw TaskToolArgumentError("The task tool's \"timeout_seconds\" must be a number.");
    }
}

QVariantMap withEntries(QVariantMap map, std::initializer_list<std::pair<QString, QVariant>> entries) {
    for (const auto &[key, value] : entries)
        map.insert(key, value);
    return map;
}

QVariantMap failure(const QString &error) {
    return {{QStringLiteral("error"), error}, {QStringLiteral("success"), false}};
}

struct WaitPlan {
    QList<std::shared_ptr<SubAgentTask>> targets;
    QStringList unknown;
};

// The tasks a "wait" waits for: the named ones, else the running ones of the chat.
WaitPlan waitPlan(const QVariantMap &args, const QString &taskId, const QString &conversationId) {
    auto &registry = SubAgentRegistry::instance();
    QStringList wanted;
    auto want = [&wanted](const QString &id) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty() && !wanted.contains(trimmed))
            wanted.append(trimmed);
    };
    want(taskId);
    const QVariant ids = args.value(QStringLiteral("task_ids"));
    if (ids.typeId() == QMetaType::QVariantList) {
        for (const QVariant &id : ids.toList())
            want(scalarText(id));
    }
    WaitPlan plan;
    if (wanted.isEmpty()) {
        for (const auto &task : registry.list(true)) {
            if (canonicalChatId(conversationId).isEmpty() || sameCanonicalChat(task->conversationId, conversationId))
                plan.targets.append(task);
        }
        return plan;
    }
    for (const QString &id : wanted) {
        if (auto task = registry.get(id))
            plan.targets.append(task);
        else
            plan.unknown.append(id);
    }
    return plan;
}

QVariantMap nothingToWaitFor(const QStringList &unknown) {
    QVariantMap out{{QStringLiteral("finished"), QVariantList()},
                    {QStringLiteral("still_running"), QVariantList()},
                    {QStringLiteral("note"), QStringLiteral("Nothing is running to wait for.")},
                    {QStringLiteral("success"), unknown.isEmpty()}};
    if (!unknown.isEmpty()) {
        out.insert(QStringLiteral("unknown"), unknown);
        out.insert(QStringLiteral("error"),
                   QStringLiteral("No task ") + unknown.join(QStringLiteral(", ")) + QLatin1Char('.'));
    }
    return out;
}

QVariantMap waitOutcome(const WaitPlan &plan, qint64 waitedMs) {
    QVariantList finished;
    QVariantList stillRunning;
    for (const auto &task : plan.targets) {
        if (task->isRunning())
            stillRunning.append(task->snapshot());
        else
            finished.append(task->snapshot(true));
    }
    QVariantMap out{{QStringLiteral("waited_seconds"), waitedMs / 1000},
                    {QStringLiteral("finished"), finished},
                    {QStringLiteral("still_running"), stillRunning},
                    {QStringLiteral("success"), true}};
    if (!plan.unknown.isEmpty())
        out.insert(QStringLiteral("unknown"), plan.unknown);
    if (!stillRunning.isEmpty())
        out.insert(QStringLiteral("note"), QStringLiteral("Timed out with %1 still running. Call `wait` again, or "
                                                          "`stop` what is no longer needed.")
                                               .arg(stillRunning.size()));
    return out;
}

// Ends when every target's run has ended or the time-out passed; the tasks go on
// running either way.
QCoro::Task<void> waitForTargets(QList<std::shared_ptr<SubAgentTask>> targets, qint64 timeoutMs) {
    auto pending = std::make_shared<int>(0);
    for (const auto &task : targets) {
        if (!task->hasEnded())
            ++*pending;
    }
    if (*pending == 0)
        co_return;
    Completer<void> settled;
    for (const auto &task : targets) {
        if (task->hasEnded())
            continue;
        std::function<void()> onDone = [settled, pending]() mutable {
            if (--*pending == 0)
                settled.complete();
        };
        task->whenDone(std::move(onDone));
    }
    std::function<void()> onTimeout = [settled]() mutable { settled.complete(); };
    const Clock::TimerId timer = Clock::instance().schedule(timeoutMs, std::move(onTimeout));
    co_await settled;
    Clock::instance().cancel(timer);
}

QCoro::Task<QVariantMap> waitAction(QVariantMap args, QString taskId, QString conversationId) {
    const WaitPlan plan = waitPlan(args, taskId, conversationId);
    if (plan.targets.isEmpty())
        co_return nothingToWaitFor(plan.unknown);
    const qint64 timeoutSecs = std::clamp(timeoutArgument(args), kMinWaitSecs, kMaxWaitSecs);
    const qint64 began = Clock::instance().elapsedMs();
    auto wait = waitForTargets(plan.targets, timeoutSecs * 1000);
    co_await std::move(wait);
    co_return waitOutcome(plan, Clock::instance().elapsedMs() - began);
}

QCoro::Task<void> stopJobQuietly(QString jobId) {
    try {
        auto stop = CodingJobRegistry::instance().stop(jobId);
        co_await std::move(stop);
    } catch (...) {
    }
}

} // namespace

QCoro::Task<QVariantMap> runTaskTool(TaskToolCall call) {
    const QVariantMap &args = call.arguments;
    const QString action = textArgument(args, "action").trimmed().toLower();
    const QString taskId = textArgument(args, "task_id").trimmed();
    const QString brief = textArgument(args, "brief").trimmed();
    const QString app = textArgument(args, "app").trimmed().toLower();
    timeoutArgument(args);
    auto &registry = SubAgentRegistry::instance();

    if (action == QLatin1String("start")) {
        if (brief.isEmpty())
            co_return failure(QString::fromUtf8("A sub-agent needs a brief. It cannot ask you what you meant, so say "
                                                "the whole job in one go."));
        auto task = registry.start(app, brief, call.conversationId, call.model, call.reasoningEffort, call.deviceTools,
                                   call.dispatcher, call.onStep);
        co_return withEntries(
            task->snapshot(),
            {{QString::fromUtf8("note"),
              QString::fromUtf8("Started in the background. Do any other work you have; when there is nothing left "
                                "to do but wait for it, call `wait` (it returns the result the moment the task "
                                "finishes). Never sleep or poll `status` in a loop.")},
             {QString::fromUtf8("success"), true}});
    }
    if (action == QLatin1String("wait")) {
        auto wait = waitAction(args, taskId, call.conversationId);
        QVariantMap out = co_await std::move(wait);
        co_return out;
    }
    if (action == QLatin1String("status") || action == QLatin1String("result")) {
        const auto task = registry.get(taskId);
        if (!task)
            co_return failure(QString::fromUtf8("No task \"") + taskId + QString::fromUtf8("\"."));
        if (action == QLatin1String("status"))
            co_return withEntries(task->snapshot(), {{QString::fromUtf8("success"), true}});
        if (task->isRunning())
            co_return withEntries(task->snapshot(),
                                  {{QString::fromUtf8("note"),
                                    QString::fromUtf8("Still running. Do other work, or call `wait` to be handed the "
                                                      "result when it finishes; do not poll.")},
                                   {QString::fromUtf8("success"), true}});
        co_return withEntries(task->snapshot(true), {{QString::fromUtf8("success"), true}});
    }
    if (action == QLatin1String("stop")) {
        QVariantMap out = registry.stop(taskId);
        out.insert(QString::fromUtf8("success"), !out.contains(QString::fromUtf8("error")));
        co_return out;
    }
    if (action == QLatin1String("list")) {
        QVariantList tasks;
        int running = 0;
        for (const auto &task : registry.list()) {
            tasks.append(task->snapshot());
            if (task->isRunning())
                ++running;
        }
        co_return QVariantMap{{QString::fromUtf8("tasks"), tasks},
                              {QString::fromUtf8("running"), running},
                              {QString::fromUtf8("success"), true}};
    }
    co_return failure(QString::fromUtf8("Unknown action \"") + action +
                      QString::fromUtf8("\". Use start, wait, status, result, stop or list."));
}

void stopDelegated(const DelegatedWork &turn) {
    try {
        auto &registry = SubAgentRegistry::instance();
        for (const auto &task : registry.list(true)) {
            const bool mine =
                turn.taskIds.contains(task->taskId) || (sameCanonicalChat(task->conversationId, turn.chatId) &&
                                                        turn.startedAt.isValid() && task->startedAt >= turn.startedAt);
            if (mine)
                registry.stop(task->taskId);
        }
    } catch (...) {
    }
    try {
        for (const auto &job : CodingJobRegistry::instance().list()) {
            if (job->state != CodingJobState::running)
                continue;
            const bool mine =
                turn.jobIds.contains(job->id) || (sameCanonicalChat(job->conversation, turn.chatId) &&
                                                  turn.startedAt.isValid() && job->startedAt >= turn.startedAt);
            if (mine)
                spawn(stopJobQuietly(job->id));
        }
    } catch (...) {
    }
}

QCoro::Task<QVariantMap> routeWithDelegation(std::shared_ptr<LocalToolDispatcher> dispatcher,
                                             std::shared_ptr<DeviceTools> deviceTools, RunContext ctx,
                                             LocalToolCall call) {
    if (call.name != tools::kTask) {
        QVariantMap result = co_await dispatcher->runLocalTool(*deviceTools, ctx, call);
        co_return result;
    }
    TaskToolCall task;
    task.deviceTools = deviceTools;
    task.dispatcher = dispatcher;
    task.arguments = call.arguments;
    task.conversationId = call.conversationId;
    if (!call.model.isEmpty())
        task.model = call.model;
    task.onStep = call.onStep;
    if (!call.reasoningEffort.isEmpty())
        task.reasoningEffort = call.reasoningEffort;
    QString failure;
    try {
        auto running = runTaskTool(task);
        QVariantMap result = co_await std::move(running);
        co_return result;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    co_return QVariantMap{{QString::fromUtf8("error"), failure}, {QString::fromUtf8("success"), false}};
}

} // namespace qm
