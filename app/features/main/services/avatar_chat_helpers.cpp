#include "features/main/services/avatar_chat_helpers.h"

#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

namespace qm {

namespace {

QCoro::Task<void> mergePresence(QVariant activeConversationId) {
    try {
        platform::Platform &platform = platform::Platform::instance();
        const std::optional<platform::AuthUser> user = platform.auth().currentUser();
        if (!user)
            co_return;
        const platform::DocumentReference ref(QString::fromUtf8("users/%1/presence/chat").arg(user->uid));
        const QVariantMap fields{{QString::fromUtf8("activeConversationId"), activeConversationId},
                                 {QString::fromUtf8("lastActive"), platform::FieldValue::serverTimestamp()}};
        const platform::SetOptions merge = platform::SetOptions::mergeAll();
        co_await platform.documents().set(ref, fields, merge);
    } catch (...) {
        // Presence is best effort.
    }
}

} // namespace

QCoro::Task<void> AvatarChatHelpers::writePresence(QString conversationId) {
    co_await mergePresence(QVariant(conversationId));
}

QCoro::Task<void> AvatarChatHelpers::clearPresence() { co_await mergePresence(platform::FieldValue::deleteField()); }

ActiveConversationPresence &AvatarChatHelpers::presence() {
    return StaticService<ActiveConversationPresence>::instance([] {
        return new ActiveConversationPresence(&AvatarChatHelpers::writePresence, &AvatarChatHelpers::clearPresence);
    });
}

} // namespace qm
