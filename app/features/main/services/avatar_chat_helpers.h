#pragma once
// Shared pieces of the avatar chat screen: the process's one presence of the open
// avatar thread, written to users/<uid>/presence/chat.

#include "services/chat/active_conversation_presence.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace qm {

class AvatarChatHelpers {
public:
    // Made on first use with a 15 s gap and the two actions below.
    static ActiveConversationPresence &presence();

    // Merges {activeConversationId: id, lastActive: server time} into the signed-in
    // account's presence document; nothing without an account; failures swallowed.
    static QCoro::Task<void> writePresence(QString conversationId);
    // Merges {activeConversationId: deleted, lastActive: server time}; the same rules.
    static QCoro::Task<void> clearPresence();
};

} // namespace qm
