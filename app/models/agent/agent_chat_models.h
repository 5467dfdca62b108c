#pragma once
// The agent chat's records: one conversation, its messages and their media
// attachments, with the JSON forms the local chat list keeps and the title rule of
// a new conversation.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace qm {

// A picture, video, track or document shown with a message.
struct ChatMediaAttachment {
    QString type; // "image", "video", "audio", "music", "document", ...
    QString url;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> thumbnailUrl;
    std::optional<qint64> duration; // whole seconds
    std::optional<QVariantMap> metadata;
    std::optional<QString> localPath;
    bool localOnly = false;
    bool expired = false;
    std::optional<QString> expiryReason;
    std::optional<QVariantMap> context;

    // "type", "url", then each only when set: "title", "description", "thumbnail_url",
    // "duration", "metadata", "local_path", "local_only", "expired", "expired_reason", "context".
    QVariantMap toJson() const;
    static ChatMediaAttachment fromJson(const QVariantMap &map);

    bool operator==(const ChatMediaAttachment &) const = default;
};

struct AgentChatMessage {
    QString id;
    QString role; // "user" or "assistant" (others may appear and count as assistant)
    QString content;
    QDateTime timestamp;
    std::optional<QVariantMap> metadata;
    // The turn's events in their stored map form ({"type": ..., ...}).
    std::optional<QVariantList> streamingEvents;
    std::optional<QList<ChatMediaAttachment>> mediaAttachments;
    std::optional<QVariantList> toolCalls;
    std::optional<QVariantList> sources;
    std::optional<QString> senderId;

    bool isUser() const { return role == QLatin1String("user"); }
    // The metadata value at key, or an invalid value.
    QVariant meta(const QString &key) const { return metadata ? metadata->value(key) : QVariant(); }

    // "id", "role", "content", "timestamp" (ISO-8601), and when set "metadata",
    // "streamingEvents", "media_attachments", "tool_calls", "sources", "sender_id".
    QVariantMap toJson() const;
    static AgentChatMessage fromJson(const QVariantMap &map);

    bool operator==(const AgentChatMessage &) const = default;
};

struct AgentChatConversation {
    QString id;
    QString title;
    QDateTime createdAt;
    QDateTime updatedAt;
    QList<AgentChatMessage> messages;
    QString userId;
    std::optional<QString> source;
    std::optional<QString> chatKind;
    std::optional<QString> agentId;
    std::optional<QString> surface;
    std::optional<qint64> messageCount;
    std::optional<QString> lastMessagePreview;

    // "id", "title", "created_at", "updated_at" (ISO-8601), "messages", "user_id", and
    // when set "source", "chat_kind", "agent_id", "surface", "message_count",
    // "last_message_preview".
    QVariantMap toJson() const;
    // None when "created_at" or "updated_at" is not readable ISO-8601 text.
    static std::optional<AgentChatConversation> fromJson(const QVariantMap &map);

    // A copy with another id and message list.
    AgentChatConversation copyWith(const QString &newId, const QList<AgentChatMessage> &newMessages) const;

    // The title a conversation takes from a message: the trimmed text (cut to 47
    // characters and "..." when longer than 50), else a title from the attachments,
    // else empty.
    static QString titleFor(const QString &text, const QList<ChatMediaAttachment> &attachments = {});

    bool operator==(const AgentChatConversation &) const = default;
};

} // namespace qm
