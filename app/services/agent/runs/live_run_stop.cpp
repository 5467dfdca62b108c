#include "services/agent/runs/live_run_stop.h"

#include "services/ai/search_agent_service.h"

namespace qm {

namespace {

struct StopHereSlot {
    StopHereAction action;
    quint64 token = 0;
    quint64 lastToken = 0;
};

StopHereSlot &slot() {
    static StopHereSlot s;
    return s;
}

std::optional<QString> nonBlank(const QString &text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

} // namespace

quint64 LiveRunStop::installStopHere(StopHereAction action) {
    StopHereSlot &s = slot();
    s.action = std::move(action);
    s.token = ++s.lastToken;
    return s.token;
}

void LiveRunStop::removeStopHere(quint64 token) {
    StopHereSlot &s = slot();
    if (token == 0 || s.token != token)
        return;
    s.action = nullptr;
    s.token = 0;
}

bool LiveRunStop::hasStopHere() { return static_cast<bool>(slot().action); }

QCoro::Task<bool> LiveRunStop::stopHere(AgentRunInfo run) {
    // A copy of the action: the chat may close (and clear the slot) while it runs.
    const StopHereAction action = slot().action;
    if (!action)
        co_return false;
    try {
        auto stopping = action(std::move(run));
        const bool stoppedHere = co_await std::move(stopping);
        co_return stoppedHere;
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<bool> LiveRunStop::stop(AgentRunInfo run, std::shared_ptr<SearchAgentService> backend) {
    // A copy of the action: the chat may close (and clear the slot) while it runs.
    const StopHereAction action = slot().action;
    if (action) {
        auto stopping = action(run);
        const bool stoppedHere = co_await std::move(stopping);
        if (stoppedHere)
            co_return true;
    }
    if (!backend)
        backend = std::make_shared<SearchAgentService>();
    auto asking = backend->requestTurnStop(nonBlank(run.conversationId), nonBlank(run.runId));
    const TurnStopResult result = co_await std::move(asking);
    co_return result.reached;
}

} // namespace qm
