#pragma once
// One avatar-to-avatar thread (conversations/<id>) as one viewing user sees it: the
// two participants sorted into my side and the other side, the last message, the
// viewer's unread count and the times that matter. The chat screen and the
// conversation list build it from the thread document.
//
// Its local cache entry is the form in which such a thread sits in the person's local
// conversations ("local_chats_<uid>", StoragePrefs) beside the story chats: side 1 is
// always the viewer. The chat screen keeps the shown messages with it
// (saveAvatarConversationToLocal); the conversation list reads the entries back.

#include "models/chat_message.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct AvatarConversationView {
    QString conversationId;
    QString userId;
    QString myAvatarId;
    QString myAvatarName;
    QString myAvatarImageUrl;
    QString otherUserId;
    QString otherAvatarId;
    QString otherAvatarName;
    QString otherAvatarImageUrl;
    QString title;
    QString lastMessagePreview;
    QString lastSenderName;
    QString lastMessageId;
    std::optional<QDateTime> lastMessageAt;
    qint64 unreadCount = 0;
    qint64 messageCount = 0;
    std::optional<QDateTime> updatedAt;
    std::optional<QDateTime> otherReadAt;
    std::optional<QDateTime> clearedAt;

    // The record of the thread for the viewing user, or none when either side cannot
    // be found. My side is the first participant of the viewer's account (and, when
    // avatarId is given, of that avatar); the other side the first other one. Names
    // are the live ones (LiveAvatarNames) when known, else those stored in the thread.
    // Counts that are not numbers read as 0.
    static std::optional<AvatarConversationView> from(const QString &conversationId, const QVariantMap &data,
                                                      const QString &userId,
                                                      const std::optional<QString> &avatarId = std::nullopt);

    // A stored time: a store timestamp in local time, ISO-8601 text; none otherwise.
    static std::optional<QDateTime> time(const QVariant &value);

    // The local cache entry ("lastUpdated" is updatedAt, else now, as local ISO text).
    QVariantMap toLocalCacheEntry() const;

    bool operator==(const AvatarConversationView &other) const = default;
};

// What a thread read gives the chat screen: the cache entry and the viewer's cleared time.
struct AvatarConversationMetadata {
    QVariantMap entry;
    std::optional<QDateTime> clearedAt;
};

// The thread's cache entry with the shown messages (oldest first), as the chat screen
// keeps it under the thread id: "messages" added (Message::toMap each), "type"
// "avatar" and "lastUpdated" the current UTC time.
QVariantMap storedAvatarConversation(const QVariantMap &entry, const QList<Message> &messages);

// Reads conversations/<id> once, loads its participants' live names and answers its
// cache entry and the viewer's cleared time; none when the document is missing or has
// no two sides. A failed read reaches the caller.
QCoro::Task<std::optional<AvatarConversationMetadata>>
fetchAvatarConversationMetadata(QString conversationId, QString uid, std::optional<QString> myAvatarId);

// Writes the thread with the shown messages into the signed-in person's local
// conversations: the thread is read again for a current entry, then the entry is
// replaced under the account's local-chats lock, so saves of this screen, of other
// chat screens and of the chat sync never drop each other's entries. Nothing without
// an account or an entry; every failure is swallowed (the store keeps what it had).
QCoro::Task<void> saveAvatarConversationToLocal(QString conversationId, QList<Message> messages,
                                                std::optional<QString> myAvatarId);

} // namespace qm
