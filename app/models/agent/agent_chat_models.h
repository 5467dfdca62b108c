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
    // "duration", "metadata", "local_path" and "local_only" (only when true). The expiry
    // and the context belong to the stored blocks and are never written here.
    QVariantMap toJson() const;
    // A read attachment is never expired and has no context; "type" defaults to "unknown".
    static ChatMediaAttachment fromJson(const QVariantMap &map);

    // A copy with the description replaced, or dropped when clearDescription is set,
    // and the context replaced when one is given.
    ChatMediaAttachment copyWith(std::optional<QString> newDescription, bool clearDescription = false,
                                 std::optional<QVariantMap> newContext = std::nullopt) const;

    bool operator==(const ChatMediaAttachment &) const = default;
};

// A tool call recorded on a message.
struct ChatToolCall {
    QString id;
    QString name;
    QVariantMap arguments;
    std::optional<QString> result;
    QString status = QStringLiteral("pending");

    // Reads "name" (else "tool") and "arguments" (else "args"); writes "id", "name",
    // "arguments", "status" and "result" when set.
    QVariantMap toJson() const;
    static ChatToolCall fromJson(const QVariantMap &map);
    bool operator==(const ChatToolCall &) const = default;
};

// A web source cited by an answer.
struct ChatWebSource {
    QString title;
    QString url;
    std::optional<QString> snippet;
    std::optional<QString> faviconUrl;

    // Reads "url" (else "link") and "favicon_url" (else "faviconUrl"); writes "title",
    // "url" and, when set, "snippet" and "favicon_url".
    QVariantMap toJson() const;
    static ChatWebSource fromJson(const QVariantMap &map);
    bool operator==(const ChatWebSource &) const = default;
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

    // "id", "role", "content", "timestamp" (ISO-8601), "metadata", "streamingEvents",
    // "media_attachments", "tool_calls" and "sources" (null when absent), and
    // "sender_id" when set.
    QVariantMap toJson() const;
    static AgentChatMessage fromJson(const QVariantMap &map);

    // A copy with any of the three replaced.
    AgentChatMessage
    copyWith(std::optional<std::optional<QVariantMap>> newMetadata,
             std::optional<std::optional<QVariantList>> newEvents = std::nullopt,
             std::optional<std::optional<QList<ChatMediaAttachment>>> newAttachments = std::nullopt) const;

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

    // A copy with the message appended and the update time now; only the id, title,
    // creation time and owner are carried.
    AgentChatConversation addMessage(const AgentChatMessage &message) const;
    // The first count messages, the update time now; only the id, title, creation time
    // and owner are carried.
    AgentChatConversation truncateAt(qsizetype count) const;

    // A new message: id conversation id + "_msg_" + the current milliseconds, time now.
    static AgentChatMessage createMessage(const QString &content, const QString &conversationId, const QString &role,
                                          std::optional<QVariantMap> metadata = std::nullopt,
                                          std::optional<QList<ChatMediaAttachment>> mediaAttachments = std::nullopt,
                                          std::optional<QString> senderId = std::nullopt);
    // The trimmed text, cut to 47 characters and "..." when longer than 50.
    static QString generateTitle(const QString &text);

    // The title a conversation takes from a message: the trimmed text (cut to 47
    // characters and "..." when longer than 50), else a title from the attachments,
    // else empty.
    static QString titleFor(const QString &text, const QList<ChatMediaAttachment> &attachments = {});

    // ---- what the conversation list shows ----
    // The stored message count, else the number of loaded messages when there are any.
    std::optional<qint64> displayMessageCount() const;
    // A thread of an editor (image, board, video, music): a surface other than "chat".
    bool isEditorThread() const;
    // The surface with its first character in upper case for an editor thread, else empty.
    QString surfaceLabel() const;

    bool operator==(const AgentChatConversation &) const = default;
};

// Text (and attachments) typed while a turn was live, waiting to be delivered.
struct HeldMessage {
    QString text;
    QList<ChatMediaAttachment> mediaAttachments;
    // The stored-form id of the conversation it was typed in (may be empty).
    QString conversationId;
    // It only waits for the running turn to end, and is sent after a stop as well.
    bool nextTurn = false;

    QVariantMap toMap() const;
    bool operator==(const HeldMessage &) const = default;
};

} // namespace qm
