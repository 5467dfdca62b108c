#pragma once
// Stopping a tool step. Each tool call of a turn runs under its own step token;
// a tool finds that token through the run context it was given, hooks its own
// interruption onto it, and answers with the fixed stopped result when stopped.
// Tool children run in their own process group so that a stop ends the whole tree.

#include "foundation/run_context.h"

#include <QVariantMap>

#include <functional>
#include <memory>

class QProcess;

namespace qm {

// The token of one tool step. honourCount counts the hooks that the step's code
// has put on the token to interrupt its own work.
class StepCancelToken : public CancellationToken {
public:
    static std::shared_ptr<StepCancelToken> create() { return std::make_shared<StepCancelToken>(); }

    int honourCount() const { return m_honourCount; }
    void honour() { ++m_honourCount; }
    void release() {
        if (m_honourCount > 0)
            --m_honourCount;
    }

private:
    int m_honourCount = 0;
};

// Joins a turn's token (may be absent) with the token of the current model step:
// the joined token is cancelled as soon as either is. Nothing else cancels it.
// The links are removed when this object goes away.
class EitherCancelled {
public:
    EitherCancelled(std::shared_ptr<CancellationToken> first, std::shared_ptr<CancellationToken> second);
    ~EitherCancelled();
    EitherCancelled(const EitherCancelled &) = delete;
    EitherCancelled &operator=(const EitherCancelled &) = delete;

    const std::shared_ptr<CancellationToken> &token() const { return m_joined; }
    bool isCancelled() const;

private:
    std::shared_ptr<CancellationToken> m_first;
    std::shared_ptr<CancellationToken> m_second;
    std::shared_ptr<CancellationToken> m_joined;
    CancellationToken::ListenerId m_firstId = 0;
    CancellationToken::ListenerId m_secondId = 0;
};

// The context of work inside a tool step: a copy of ctx whose cancel token is the
// step's token, which currentToolCancel() then finds.
RunContext bindToolCancel(const RunContext &ctx, const std::shared_ptr<StepCancelToken> &step);

// The step token of the step that ctx belongs to; none outside a step.
std::shared_ptr<StepCancelToken> currentToolCancel(const RunContext &ctx);

// Hooks callback onto the current step (it runs at once when the step is
// already stopped) and counts the step as one that honours a stop. The returned
// function unhooks it; only its first call does anything. Outside a step the
// callback is never called and the unhook does nothing.
std::function<void()> onStepStop(const RunContext &ctx, std::function<void()> callback);

// True when ctx belongs to a step whose token is cancelled.
bool stepStopped(const RunContext &ctx);

// The fixed stopped result that the model reads.
QVariantMap stoppedToolResult(bool mayStillFinish = false);

// Makes process start its child in a process group of its own (call before start()).
void startInOwnProcessGroup(QProcess &process);

// Stops a started child and everything it started: the child's process group is
// killed, then the child itself. Never fails.
void killProcessTree(QProcess &process);
// The same for a process id whose group is its own id.
void killProcessTree(qint64 pid);

} // namespace qm
