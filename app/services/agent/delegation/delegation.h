#pragma once
// Delegation: the `task` tool through which the agent hands a self-contained job
// to a sub-agent and manages it (start, wait, status, result, stop, list), and the
// stop of everything a turn delegated (its sub-agents and coding jobs) when the
// turn itself is stopped.

#include "services/agent/tools/delegate_steps.h"
#include "services/agent/tools/local_tools.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

// One call of the `task` tool.
struct TaskToolCall {
    // The turn's device tools and tool dispatcher; every sub-agent runs through them.
    std::shared_ptr<DeviceTools> deviceTools;
    std::shared_ptr<LocalToolDispatcher> dispatcher;
    QVariantMap arguments;
    QString conversationId;
    // Routable model id (none for the automatic choice).
    std::optional<QString> model;
    // The turn's step listener: receives the started task's steps.
    std::function<void(const DelegateStep &)> onStep;
    std::optional<QString> reasoningEffort;
};

// An argument of the wrong type ("action", "task_id", "brief" or "app" not text,
// "timeout_seconds" not a number). The tool runner reports its text as the error.
class TaskToolArgumentError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Runs one call of the `task` tool and gives its result map. Only "wait" waits:
// "timeout_seconds" (default 120) clamped to 1 … 600 seconds on the process clock.
QCoro::Task<QVariantMap> runTaskTool(TaskToolCall call);

// The route of a turn that can delegate: a call of `task` goes to the sub-agents
// (with this dispatcher and the device tools, so every sub-agent runs through them;
// an error becomes a failed result), everything else to the dispatcher's
// runLocalTool. Fits ToolCallRouter.
QCoro::Task<QVariantMap> routeWithDelegation(std::shared_ptr<LocalToolDispatcher> dispatcher,
                                             std::shared_ptr<DeviceTools> deviceTools, RunContext ctx,
                                             LocalToolCall call);

// What a turn delegated, for stopping it with the turn.
struct DelegatedWork {
    QString chatId;
    QDateTime startedAt;
    QSet<QString> taskIds; // sub-agent tasks this turn started
    QSet<QString> jobIds;  // coding jobs this turn started
};

// Stops the running sub-agent tasks and coding jobs that belong to the turn: the
// ones it started, and the ones of the same chat started at or after the turn
// began. Failures are swallowed; one part failing does not keep the other from
// running. Coding jobs are stopped without waiting.
void stopDelegated(const DelegatedWork &turn);

} // namespace qm
