#include "services/agent/delegation/sub_agents.h"

#include "foundation/clock.h"
#include "foundation/services.h"
#include "services/agent/delegation/delegation.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/tools/tool_names.h"

#include <QHash>
#include <QObject>

#include <algorithm>

#include <stdexcept>

namespace qm {

namespace {

const char *const kSubAgentRules = "You were given ONE job. Do it completely, then stop.\n"
                                   "\n"
                                   "Nobody is watching you work. Do not ask questions: there is no one to answer\n"
                                   "them. When something is unclear, make the sensible call and say in your final\n"
                                   "message what you assumed.\n"
                                   "\n"
                                   "Check your own work before you report it done: read the file back, list the\n"
                                   "folder, look at the render. A tool returning success is not the job being\n"
                                   "done.\n"
                                   "\n"
                                   "Your final message is the only thing the primary agent sees; every tool call\n"
                                   "and intermediate step is discarded. End with what was actually achieved,\n"
                                   "where the output is, and anything that went wrong or was assumed, specifically\n"
                                   "and briefly, as paths and facts rather than narration.\n";

// The agent loop of this computer as a sub-agent's loop.
class LocalSubAgentLoop final : public SubAgentLoop {
public:
    explicit LocalSubAgentLoop(std::shared_ptr<LocalAgentLoop> loop) : m_loop(std::move(loop)) {}

    QCoro::Task<void> run(std::shared_ptr<QVariantList> transcript, RunContext ctx,
                          std::function<void(const AgentEvent &)> listener) override {
        auto task = m_loop->run(std::move(transcript), std::move(ctx), LoopRunOptions{}, std::move(listener));
        co_await std::move(task);
    }
    bool stopCurrentTool() override { return m_loop->stopCurrentTool(); }
    void dispose() override { m_loop->dispose(); }

private:
    std::shared_ptr<LocalAgentLoop> m_loop;
};

std::shared_ptr<SubAgentLoop> makeLocalLoop(const SubAgentSpec &spec) {
    if (!spec.deviceTools || !spec.dispatcher)
        throw std::runtime_error("No tool dispatcher is ready for sub-agents on this computer.");
    auto loop = std::make_shared<LocalAgentLoop>(spec.deviceTools, spec.dispatcher, SubAgentRegistry::excludedTools(),
                                                 LocalAgentLoop::kDefaultMaxIterations, spec.model, nullptr,
                                                 &routeWithDelegation);
    loop->conversationId = spec.conversationId;
    loop->reasoningEffort = spec.reasoningEffort;
    return std::make_shared<LocalSubAgentLoop>(std::move(loop));
}

// Turns the loop's events into the task's steps, words, error and state.
std::function<void(const AgentEvent &)> taskListener(SubAgentTask *t, std::shared_ptr<QString> answer) {
    auto openSteps = std::make_shared<QHash<QString, QString>>();
    return [t, answer, openSteps](const AgentEvent &event) {
        if (event.type == QLatin1String("tool_start")) {
            const QString name = event.name.value_or(QStringLiteral("tool"));
            const QString subject = event.data ? DelegateReporter::subjectOf(*event.data) : QString();
            const QString label =
                subject.isEmpty() ? QStringLiteral("Running ") + name : name + QStringLiteral(" · ") + subject;
            openSteps->insert(name, t->reporter.beginStep(label, DelegateReporter::argsBlock(event.data)));
        } else if (event.type == QLatin1String("tool_result")) {
            const QString name = event.name.value_or(QStringLiteral("tool"));
            const QVariantMap result = event.data.value_or(QVariantMap());
            const QVariant success = result.value(QStringLiteral("success"));
            const bool failed = success.typeId() == QMetaType::Bool && !success.toBool();
            const QString finalLabel = name + (failed ? QStringLiteral(" failed") : QStringLiteral(" done"));
            if (openSteps->contains(name))
                t->reporter.endStep(openSteps->take(name), DelegateReporter::resultBlock(result), failed, finalLabel);
            else
                t->reporter.logStep(finalLabel, DelegateReporter::resultBlock(result), failed);
        } else if (event.type == QLatin1String("text")) {
            if (event.content && !event.content->isEmpty())
                *answer += *event.content;
        } else if (event.type == QLatin1String("error")) {
            t->error = event.content.value_or(QString());
            t->reporter.logStep(QStringLiteral("Error"), event.content, true);
        } else if (event.type == QLatin1String("stopped")) {
            t->state = SubAgentState::stopped;
        }
    };
}

} // namespace

QString subAgentStateName(SubAgentState state) {
    switch (state) {
    case SubAgentState::running:
        return QStringLiteral("running");
    case SubAgentState::completed:
        return QStringLiteral("completed");
    case SubAgentState::failed:
        return QStringLiteral("failed");
    case SubAgentState::stopped:
        return QStringLiteral("stopped");
    }
    return QStringLiteral("failed");
}

QString canonicalChatId(const QString &chatId) {
    QString id = chatId.trimmed();
    if (id.startsWith(QLatin1String("c_legacy_")))
        id = id.mid(9);
    return id;
}

bool sameCanonicalChat(const QString &a, const QString &b) {
    const QString ca = canonicalChatId(a);
    return !ca.isEmpty() && ca == canonicalChatId(b);
}

// ---- one task -----------------------------------------------------------------------------------

void SubAgentTask::whenDone(std::function<void()> fn) {
    if (hasEnded()) {
        fn();
        return;
    }
    m_doneListeners.push_back(std::move(fn));
}

void SubAgentTask::fireDone() {
    if (done.isCompleted())
        return;
    done.complete();
    auto listeners = std::move(m_doneListeners);
    m_doneListeners.clear();
    for (auto &fn : listeners)
        fn();
}

QVariantMap SubAgentTask::snapshot(bool includeResult) const {
    QVariantMap out{{QStringLiteral("task_id"), taskId},
                    {QStringLiteral("state"), subAgentStateName(state)},
                    {QStringLiteral("brief"), brief}};
    if (!app.isEmpty())
        out.insert(QStringLiteral("app"), app);
    const QDateTime until = endedAt ? *endedAt : Clock::instance().now();
    out.insert(QStringLiteral("seconds"), startedAt.msecsTo(until) / 1000);
    out.insert(QStringLiteral("recent"), reporter.recentProgress(6));
    if (includeResult && result)
        out.insert(QStringLiteral("result"), *result);
    if (error)
        out.insert(QStringLiteral("error"), *error);
    return out;
}

// ---- the registry -------------------------------------------------------------------------------

const QSet<QString> &SubAgentRegistry::excludedTools() {
    static const QSet<QString> excluded = {tools::kTask, tools::kAskEditor, tools::kCheckEditor, tools::kStopEditor,
                                           tools::kResearchBoard};
    return excluded;
}

SubAgentRegistry &SubAgentRegistry::instance() {
    return StaticService<SubAgentRegistry>::instance([] { return new SubAgentRegistry(); });
}

QString SubAgentRegistry::subAgentPrompt(const QString &app) {
    const QString role =
        app.isEmpty()
            ? QStringLiteral("You are working on the user's computer at large.")
            : QStringLiteral("You are the ") + app + QStringLiteral(" agent. Your job is ") + app +
                  QStringLiteral(" work: drive it, use the user's Quillmere library for assets, and save what you make "
                                 "back into the library. If asked for something that is not ") +
                  app + QStringLiteral(" work, say so rather than attempting it — the primary agent will handle it.");
    return QStringLiteral(
               "You are a sub-agent working for the Quillmere primary agent, on the user's own\ncomputer. ") +
           role + QStringLiteral("\n\n") + QString::fromUtf8(kSubAgentRules);
}

void SubAgentRegistry::evict() {
    const QDateTime now = Clock::instance().now();
    m_tasks.removeIf([&now](const std::shared_ptr<SubAgentTask> &task) {
        return task->endedAt && task->endedAt->msecsTo(now) > kForgetAfterSecs * 1000;
    });
}

std::shared_ptr<SubAgentTask>
SubAgentRegistry::start(const QString &app, const QString &brief, const QString &conversationId,
                        const std::optional<QString> &model, const std::optional<QString> &reasoningEffort,
                        std::shared_ptr<DeviceTools> deviceTools, std::shared_ptr<LocalToolDispatcher> dispatcher,
                        std::function<void(const DelegateStep &)> onStep) {
    evict();
    ++m_counter;
    auto task = std::make_shared<SubAgentTask>();
    task->taskId = QStringLiteral("task_%1").arg(m_counter);
    task->conversationId = conversationId;
    task->brief = brief;
    task->app = app.toLower();
    task->startedAt = Clock::instance().now();

    SubAgentSpec spec{
        task->app,       conversationId,         model,
        reasoningEffort, std::move(deviceTools), dispatcher ? std::move(dispatcher) : m_defaultDispatcher};
    task->loop = m_loopMaker ? m_loopMaker(spec) : makeLocalLoop(spec);
    if (!task->loop)
        throw std::runtime_error("No sub-agent could be made on this computer.");
    m_tasks.append(task);

    if (onStep)
        QObject::connect(&task->reporter, &DelegateReporter::stepPublished, &task->reporter, onStep);

    QVariantList transcript{QVariantMap{{QStringLiteral("role"), QStringLiteral("system")},
                                        {QStringLiteral("content"), subAgentPrompt(task->app)}},
                            QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                                        {QStringLiteral("content"), brief},
                                        {QStringLiteral("turn_start"), true}}};
    spawn(runTask(task, transcript));
    return task;
}

QCoro::Task<void> SubAgentRegistry::runTask(std::shared_ptr<SubAgentTask> task, QVariantList transcript) {
    auto messages = std::make_shared<QVariantList>(std::move(transcript));
    RunContext ctx;
    ctx.cancel = task->cancel;
    ctx.conversationId = task->conversationId;

    auto answer = std::make_shared<QString>();
    std::function<void(const AgentEvent &)> listener = taskListener(task.get(), answer);

    try {
        auto run = task->loop->run(messages, ctx, std::move(listener));
        co_await std::move(run);
        task->result = answer->trimmed();
        if (task->state == SubAgentState::running)
            task->state = task->error ? SubAgentState::failed : SubAgentState::completed;
    } catch (const std::exception &e) {
        task->state = SubAgentState::failed;
        task->error = QString::fromUtf8(e.what());
    } catch (...) {
        task->state = SubAgentState::failed;
        task->error = QString::fromUtf8("The sub-agent failed.");
    }
    task->endedAt = Clock::instance().now();
    task->fireDone();
    task->reporter.closeSteps();
    if (task->loop)
        task->loop->dispose();
}

QVariantMap SubAgentRegistry::stop(const QString &taskId) {
    const auto task = get(taskId);
    if (!task)
        return {{QStringLiteral("error"), QStringLiteral("There is no task \"") + taskId + QStringLiteral("\".")},
                {QStringLiteral("success"), false}};
    if (!task->isRunning())
        return {{QStringLiteral("task_id"), task->taskId},
                {QStringLiteral("state"), subAgentStateName(task->state)},
                {QStringLiteral("note"), QStringLiteral("It had already finished, so there was nothing to stop.")}};
    task->cancel->cancel(QStringLiteral("stopped"));
    if (task->loop)
        task->loop->stopCurrentTool();
    task->state = SubAgentState::stopped;
    task->endedAt = Clock::instance().now();
    return {{QStringLiteral("task_id"), task->taskId},
            {QStringLiteral("state"), QStringLiteral("stopped")},
            {QStringLiteral("note"), QStringLiteral("Stopped, including the step it was running.")}};
}

QList<std::shared_ptr<SubAgentTask>> SubAgentRegistry::list(bool runningOnly) {
    evict();
    QList<std::shared_ptr<SubAgentTask>> out;
    for (const auto &task : m_tasks) {
        if (!runningOnly || task->isRunning())
            out.append(task);
    }
    // Newest first; tasks started at the same moment keep their reverse start order.
    std::reverse(out.begin(), out.end());
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a->startedAt > b->startedAt; });
    return out;
}

std::shared_ptr<SubAgentTask> SubAgentRegistry::get(const QString &taskId) const {
    for (const auto &task : m_tasks) {
        if (task->taskId == taskId)
            return task;
    }
    return nullptr;
}

void SubAgentRegistry::clear() {
    for (const auto &task : QList<std::shared_ptr<SubAgentTask>>(m_tasks)) {
        if (task->isRunning())
            stop(task->taskId);
    }
    m_tasks.clear();
}

void SubAgentRegistry::resetForTests() {
    clear();
    m_counter = 0;
    m_loopMaker = nullptr;
    m_defaultDispatcher.reset();
}

} // namespace qm
