#pragma once
// The person's side of the avatar-to-avatar chats: their current avatar, its online
// mark, and getting or creating the thread with another avatar through the backend.
// Made where needed; it keeps no state but the store and sign-in it works with.
// Its operations never throw: they answer none or an error map.

#include "models/avatar_card.h"

#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm::platform {
class AuthService;
class DocumentStore;
} // namespace qm::platform

namespace qm {

class AvatarChatService {
public:
    static constexpr const char *kGetOrCreatePath = "/api/v1/avatar/conversations/get-or-create";
    static constexpr qint64 kGetOrCreateTimeoutMs = 20'000;

    // The platform's document store and sign-in.
    AvatarChatService();
    AvatarChatService(platform::DocumentStore &documents, platform::AuthService &auth);

    // The current avatar's card (avatars/<id> of the account's currentAvatar), or none.
    QCoro::Task<std::optional<AvatarCard>> getCurrentUserAvatar();
    // Marks the current avatar online (isOnline true, lastSeen server time).
    QCoro::Task<void> updateOnlineStatus();
    // {"conversationId": id, "isNew": bool} or {"error": text}.
    QCoro::Task<QVariantMap> getOrCreateConversation(AvatarCard other);

private:
    // The current avatar as a map (with "id"), or none.
    QCoro::Task<std::optional<QVariantMap>> currentAvatarMap();

    platform::DocumentStore *m_documents;
    platform::AuthService *m_auth;
};

} // namespace qm
