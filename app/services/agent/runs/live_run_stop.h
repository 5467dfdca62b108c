#pragma once
// The activity board's stop of one live run. The agent chat fills the stop-here slot
// with its action, which stops the run when it is the chat's own turn (or a desktop
// run of this computer) and answers whether it did; a run that was not stopped here
// is stopped through the backend.

#include "services/agent/runs/agent_run_status.h"

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class SearchAgentService;

using StopHereAction = std::function<QCoro::Task<bool>(AgentRunInfo run)>;

class LiveRunStop {
public:
    // Fills the slot; the answer is a token for clearing it.
    static quint64 installStopHere(StopHereAction action);
    // Clears the slot only while it still holds the action of that token.
    static void removeStopHere(quint64 token);
    static bool hasStopHere();
    // Offers the run to the stop-here action: true when it stopped the run; false
    // without an action, when the action did not take it, or when it failed.
    static QCoro::Task<bool> stopHere(AgentRunInfo run);

    // Offers the run to the stop-here action first (true: stopped here); otherwise
    // asks the backend to stop it (its conversation and run id) and answers whether
    // the request reached the backend.
    static QCoro::Task<bool> stop(AgentRunInfo run, std::shared_ptr<SearchAgentService> backend = nullptr);
};

} // namespace qm
