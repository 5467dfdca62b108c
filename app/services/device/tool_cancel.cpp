#include "services/device/tool_cancel.h"

#include <QProcess>

#include <csignal>
#include <map>
#include <sys/types.h>
#include <unistd.h>

namespace qm {

namespace {
// The step tokens of one run, by the token a step's context carries. Lives in the
// run context's shared slots, so every copy of the run's context sees it.
struct ToolStepRegistry {
    std::map<const CancellationToken *, std::weak_ptr<StepCancelToken>> steps;
};
} // namespace

EitherCancelled::EitherCancelled(std::shared_ptr<CancellationToken> first, std::shared_ptr<CancellationToken> second)
    : m_first(std::move(first)), m_second(std::move(second)), m_joined(CancellationToken::create()) {
    std::weak_ptr<CancellationToken> joined = m_joined;
    auto forward = [joined] {
        if (auto j = joined.lock())
            j->cancel();
    };
    if (m_first)
        m_firstId = m_first->onCancel(forward);
    if (m_second)
        m_secondId = m_second->onCancel(forward);
}

EitherCancelled::~EitherCancelled() {
    if (m_first)
        m_first->removeListener(m_firstId);
    if (m_second)
        m_second->removeListener(m_secondId);
}

bool EitherCancelled::isCancelled() const {
    return (m_first && m_first->isCancelled()) || (m_second && m_second->isCancelled());
}

RunContext bindToolCancel(const RunContext &ctx, const std::shared_ptr<StepCancelToken> &step) {
    RunContext copy = ctx;
    copy.cancel = step;
    auto registry = copy.getOrCreate<ToolStepRegistry>();
    // Forget steps that have gone away.
    for (auto it = registry->steps.begin(); it != registry->steps.end();) {
        if (it->second.expired())
            it = registry->steps.erase(it);
        else
            ++it;
    }
    registry->steps[step.get()] = step;
    return copy;
}

std::shared_ptr<StepCancelToken> currentToolCancel(const RunContext &ctx) {
    if (!ctx.cancel)
        return {};
    auto registry = ctx.get<ToolStepRegistry>();
    if (!registry)
        return {};
    auto it = registry->steps.find(ctx.cancel.get());
    if (it == registry->steps.end())
        return {};
    auto step = it->second.lock();
    if (!step || step.get() != ctx.cancel.get())
        return {};
    return step;
}

std::function<void()> onStepStop(const RunContext &ctx, std::function<void()> callback) {
    auto step = currentToolCancel(ctx);
    if (!step)
        return [] {};
    step->honour();
    const auto id = step->onCancel(std::move(callback));
    auto done = std::make_shared<bool>(false);
    std::weak_ptr<StepCancelToken> weak = step;
    return [weak, id, done] {
        if (*done)
            return;
        *done = true;
        if (auto s = weak.lock()) {
            s->removeListener(id);
            s->release();
        }
    };
}

bool stepStopped(const RunContext &ctx) {
    auto step = currentToolCancel(ctx);
    return step && step->isCancelled();
}

QVariantMap stoppedToolResult(bool mayStillFinish) {
    QVariantMap result;
    result.insert(QStringLiteral("success"), false);
    result.insert(QStringLiteral("ok"), false);
    result.insert(QStringLiteral("stopped_by_user"), true);
    if (mayStillFinish) {
        result.insert(QStringLiteral("may_still_finish"), true);
        result.insert(QStringLiteral("error"),
                      QStringLiteral("Stopped by the user. This step could not be interrupted once it had started, "
                                     "so it may still finish on its own. Do not run it again unless they ask; say in "
                                     "one line that it may still complete."));
    } else {
        result.insert(QStringLiteral("error"),
                      QStringLiteral("Stopped by the user. Do not run this again unless they ask; carry on with the "
                                     "rest of the task or ask what they want instead."));
    }
    return result;
}

void startInOwnProcessGroup(QProcess &process) {
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void killProcessTree(qint64 pid) {
    if (pid <= 0)
        return;
    // The group first (the child and everything it started), then the child itself.
    ::killpg(static_cast<pid_t>(pid), SIGKILL);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

void killProcessTree(QProcess &process) {
    const qint64 pid = process.processId();
    if (pid > 0)
        killProcessTree(pid);
    if (process.state() != QProcess::NotRunning)
        process.kill();
}

} // namespace qm
