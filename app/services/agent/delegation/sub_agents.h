#pragma once
// Sub-agents: separate agent loops with a context of their own that run a
// self-contained job in the background while the parent turn goes on. The
// process-wide registry starts, stops, lists and forgets them; each task keeps its
// brief, state, result, error and timing, and reports its tool steps through its
// DelegateReporter. Only the task's final words go back to the parent model.

#include "foundation/async.h"
#include "foundation/run_context.h"
#include "services/agent/loop/loop_events.h"
#include "services/agent/tools/delegate_steps.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace qm {

class DeviceTools;
class LocalToolDispatcher;

enum class SubAgentState { running, completed, failed, stopped };

QString subAgentStateName(SubAgentState state);

// A chat id as chats are matched: trimmed, without a leading "c_legacy_".
QString canonicalChatId(const QString &chatId);
// Both name the same chat (and it is not empty).
bool sameCanonicalChat(const QString &a, const QString &b);

// The loop that runs a sub-agent's job.
class SubAgentLoop {
public:
    virtual ~SubAgentLoop() = default;
    // Runs the job over transcript; every loop event reaches listener in order.
    virtual QCoro::Task<void> run(std::shared_ptr<QVariantList> transcript, RunContext ctx,
                                  std::function<void(const AgentEvent &)> listener) = 0;
    // Stops the tool step that is running, if any.
    virtual bool stopCurrentTool() = 0;
    // Closes the loop's model client.
    virtual void dispose() = 0;
};

// What a sub-agent's loop is made from.
struct SubAgentSpec {
    QString app;
    QString conversationId;
    std::optional<QString> model;
    std::optional<QString> reasoningEffort;
    std::shared_ptr<DeviceTools> deviceTools;
    std::shared_ptr<LocalToolDispatcher> dispatcher;
};

using SubAgentLoopMaker = std::function<std::shared_ptr<SubAgentLoop>(const SubAgentSpec &)>;

class SubAgentTask {
public:
    QString taskId;
    QString conversationId;
    QString brief;
    QString app;
    QDateTime startedAt;
    SubAgentState state = SubAgentState::running;
    std::optional<QString> result;
    std::optional<QString> error;
    std::optional<QDateTime> endedAt;
    std::shared_ptr<CancellationToken> cancel = CancellationToken::create();
    std::shared_ptr<SubAgentLoop> loop;
    // Fired once, when the run has ended.
    Completer<void> done;
    DelegateReporter reporter;

    bool isRunning() const { return state == SubAgentState::running; }
    bool hasEnded() const { return done.isCompleted(); }
    // Calls fn when the run ends (at once when it has).
    void whenDone(std::function<void()> fn);

    // "task_id", "state", "brief", "app" (when set), "seconds", "recent" (last 6
    // progress lines), "result" (when asked for and set), "error" (when set).
    QVariantMap snapshot(bool includeResult = false) const;

private:
    friend class SubAgentRegistry;
    void fireDone();
    std::vector<std::function<void()>> m_doneListeners;
};

class SubAgentRegistry {
public:
    static constexpr qint64 kForgetAfterSecs = 7200;
    static const QSet<QString> &excludedTools();

    static SubAgentRegistry &instance();

    // Gives the new task at once; its run goes on in the background. onStep is
    // subscribed to the task's steps before the run publishes anything. Throws
    // when no loop can be made for it.
    std::shared_ptr<SubAgentTask> start(const QString &app, const QString &brief, const QString &conversationId,
                                        const std::optional<QString> &model,
                                        const std::optional<QString> &reasoningEffort,
                                        std::shared_ptr<DeviceTools> deviceTools,
                                        std::shared_ptr<LocalToolDispatcher> dispatcher = nullptr,
                                        std::function<void(const DelegateStep &)> onStep = {});
    QVariantMap stop(const QString &taskId);
    // Forgets old tasks, then gives the tasks, newest first.
    QList<std::shared_ptr<SubAgentTask>> list(bool runningOnly = false);
    std::shared_ptr<SubAgentTask> get(const QString &taskId) const;

    // How sub-agent loops are made (the agent loop with the delegation tools left
    // out, unless replaced).
    void setLoopMaker(SubAgentLoopMaker maker) { m_loopMaker = std::move(maker); }
    // The dispatcher sub-agents run their tools through when a start names none.
    void setDefaultDispatcher(std::shared_ptr<LocalToolDispatcher> dispatcher) {
        m_defaultDispatcher = std::move(dispatcher);
    }

    // Stops every running task and forgets them all (sign-out).
    void clear();
    // clear() and the id counter back to 0 (tests).
    void resetForTests();

    // The sub-agent's system prompt for an app ("" for a general sub-agent).
    static QString subAgentPrompt(const QString &app);

private:
    SubAgentRegistry() = default;
    void evict();
    static QCoro::Task<void> runTask(std::shared_ptr<SubAgentTask> task, QVariantList transcript);

    QList<std::shared_ptr<SubAgentTask>> m_tasks; // in order of start
    int m_counter = 0;
    SubAgentLoopMaker m_loopMaker;
    std::shared_ptr<LocalToolDispatcher> m_defaultDispatcher;
};

} // namespace qm
