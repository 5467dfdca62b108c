#pragma once
// The home screens' controller, registered lazily by the start-up bindings and
// deleted at sign-out. It holds no state yet: the current avatar and the journal
// entries arrive with the home screens.
//
// It also holds the two rules the agent chat reads of a board question waiting in the
// last reply: which gate waits for a typed answer, and a message with its gates
// settled.

#include "models/agent/agent_chat_models.h"
#include "models/agent/search_agent_stream_models.h"

#include <QObject>

#include <optional>
#include <utility>

namespace qm {

class HomeController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The board question that the last reply asks and that a typed answer settles:
    // the newest "flow_gate" event of the last message when that message is the
    // agent's, its flow is "editor-review", it has no approval id, its activity id is
    // not empty and its status is "pending" or "error"; with the message's index.
    static std::optional<std::pair<FlowGateEvent, qsizetype>> pendingTypedGate(const QList<AgentChatMessage> &messages);
    // A copy of the message whose "flow_gate" events carry the status (inside their
    // "gate" map when they have one, else at the top level) and the selected option
    // when one is given.
    static AgentChatMessage withGateStatus(const AgentChatMessage &message, const QString &status,
                                           const std::optional<QString> &selectedOption = std::nullopt);
};

} // namespace qm
