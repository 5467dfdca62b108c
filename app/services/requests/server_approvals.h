#pragma once
// Flow gates for approvals that the backend holds: a tool result that waits on the
// person's approval, and a job's question about its allowance.

#include "models/agent/search_agent_stream_models.h"

#include <QVariantMap>

#include <optional>

namespace qm {

class ServerApprovals {
public:
    // Shown when an approval names no question of its own.
    static QString fallbackQuestion();
    // A pending editor-review gate for the approval, asked now; nothing else set.
    static FlowGateEvent pendingReview(const QString &approvalId);

    // A pending gate for the result's "approval_id", or none when it has none.
    static std::optional<FlowGateEvent> fromToolResult(const QVariantMap &result);
    // A pending gate for a job's question ("approval_id" not empty, "reason" not
    // "denied"), or none.
    static std::optional<FlowGateEvent> fromJobQuestion(const QVariant &value);
};

} // namespace qm
