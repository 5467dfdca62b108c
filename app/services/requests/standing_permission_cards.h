#pragma once
// Standing permissions: permissions the agent asks the person for through a server
// tool, kept by the backend as action-required events whose ids start "sp_" with the
// approval kind "standing_permission". These operations turn the permission card of a
// tool result into a gate of the running turn, read an event document into an
// approval record, and list the standing permissions of one chat thread.
//
// A thread keeps showing a permission that left the pending list (answered on another
// device, withdrawn or lapsed) as "answered_elsewhere". What the thread has seen is
// kept per account and forgotten at sign-out, so the next person on this computer
// never sees the previous one's permissions.

#include "models/agent/search_agent_stream_models.h"
#include "models/publishing/action_required_item.h"
#include "platform/documents/document_store.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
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

    // Whether an action-required item is a standing permission: a card id and the
    // approval kind "standing_permission".
    static bool isCard(const ActionRequiredItem &item);
    // The pending approval record of one item ("id", "eventId", "status", "question",
    // "options" when exactly two, "reason", "conversationId", "createdAt", "gate").
    static QVariantMap recordOf(const ActionRequiredItem &item);
    // The standing permissions of one thread among the pending action-required items:
    // the pending ones in their order, then those of the signed-in account seen pending
    // before and gone now, as "answered_elsewhere".
    static QVariantList recordsOf(const QList<ActionRequiredItem> &items, const QString &threadId);

    // Follows one event of the signed-in person: its record (answerOf) at every change,
    // none while the document does not exist. Nobody signed in, or an id that is no
    // card id: one empty value at once, and nothing follows. A failing listener is
    // swallowed: the last record stands.
    using RecordHandler = std::function<void(const std::optional<QVariantMap> &)>;
    static platform::ListenerRegistration watch(const QString &id, RecordHandler onRecord);

    // Forgets what every account has seen (tests; sign-out forgets it too).
    static void resetForTests();
};

} // namespace qm
