#pragma once
// The agent's `code` tool: starts a coding job in one of the person's code projects and
// waits up to six minutes for it inside the turn, looks at a job's status or result,
// steers it, stops it, lists jobs, and restarts, kills or cleans up the coding agent.
// Every answer is a result map with "success" and, on failure, an "error" sentence
// written for the agent.

#include "foundation/run_context.h"
#include "services/agent/tools/delegate_steps.h"
#include "services/agent/tools/local_tools.h"
#include "services/device/approvals/approval_policy.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class DeviceTools;

struct CodeToolCall {
    QVariantMap arguments;
    QString conversationId;
    std::function<void(const QString &)> onProgress;
    std::function<void(const DelegateStep &)> onStep;
    // The approval facts of the turn that calls (none: attended, untainted, no words).
    std::optional<ApprovalRun> approval;
};

class CodeTool {
public:
    static constexpr qint64 kWaitInTurnMs = 360'000;
    static constexpr int kKnownProjectsShown = 15;

    // One call of the tool.
    static QCoro::Task<QVariantMap> run(CodeToolCall call);

    // The `code` tool as the dispatcher runs it: refuses while the coding agent is off,
    // downloading or broken, else runs the call with the turn's approval facts (the
    // turn's own attended flag, its outside words and the person's messages).
    static QCoro::Task<QVariantMap> runForTurn(DeviceTools *deviceTools, RunContext ctx, LocalToolCall call);
};

} // namespace qm
