#pragma once
// Shared pieces of the avatar chat screen: the process's one presence of the open
// avatar thread, written to users/<uid>/presence/chat, and the backend calls of a
// thread (send, read receipt, clear).

#include "platform/documents/document_store.h"
#include "services/chat/active_conversation_presence.h"

#include <QString>
#include <QVariantList>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class AvatarChatHelpers {
public:
    // Made on first use with a 15 s gap and the two actions below.
    static ActiveConversationPresence &presence();
    // The person's presence document: users/<uid>/presence/chat.
    static platform::DocumentReference presenceDoc(const QString &uid);

    // Merges {activeConversationId: id, lastActive: server time} into the signed-in
    // account's presence document; nothing without an account; failures swallowed.
    static QCoro::Task<void> writePresence(QString conversationId);
    // Merges {activeConversationId: deleted, lastActive: server time}; the same rules.
    static QCoro::Task<void> clearPresence();

    // Whether the application counts as in the foreground: its window resumed or
    // inactive (or not reported yet).
    static bool appInForeground();
    // The presence calls of a chat screen.
    static QCoro::Task<void> setActiveConversation(QString conversationId);
    static QCoro::Task<void> tickActiveConversation(QString conversationId, bool screenOnTop);
    static QCoro::Task<void> clearActiveConversation(QString conversationId);
    static QCoro::Task<void> noteConversationActivity();

    static constexpr qint64 kSendTimeoutMs = 20'000;
    static constexpr qint64 kReadTimeoutMs = 10'000;
    static constexpr qint64 kClearTimeoutMs = 15'000;

    // "/api/v1/avatar/conversations/<id, percent-encoded>/<verb>".
    static QString threadPath(const QString &conversationId, const QString &verb);
    // Posts one message; completes when the backend stored it, fails otherwise with
    // "Send failed (<status>): <body or "no body">", a time-out or a transport error.
    static QCoro::Task<void> sendAvatarMessage(QString conversationId, QString userId, QString avatarId, QString text,
                                               QString clientMessageId, QVariantList attachments,
                                               std::optional<QString> replyToMessageId);
    // The read receipt of a reopened thread; a failure is only logged.
    static QCoro::Task<void> markConversationAsRead(QString conversationId);
    // Clears the thread for the signed-in person (at once without one); fails with
    // "Could not delete the chat (<status>): <body or "no body">" otherwise.
    static QCoro::Task<void> clearConversation(QString conversationId);
};

} // namespace qm
