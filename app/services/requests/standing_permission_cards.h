#pragma once
// Standing permissions: permissions the agent asks the person for through a server
// tool, kept by the backend as action-required events whose ids start "sp_". These
// operations turn the permission card of a tool result into a gate of the running
// turn and read an event document into an approval record.

#include "models/agent/search_agent_stream_models.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

class StandingPermissionCards {
public:
    // Whether the trimmed text is "sp_" and 8 to 40 lower-case hex digits.
    static bool isCardId(const QString &text);
    // The gate of a tool result's permission card (in the result or in its "data"), or none.
    static std::optional<FlowGateEvent> fromToolResult(const std::optional<QVariantMap> &result);
    // The approval record of an event document; none when there are no fields.
    static std::optional<QVariantMap> answerOf(const QString &id, const std::optional<QVariantMap> &fields);
};

} // namespace qm
