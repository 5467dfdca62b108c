#pragma once
// The records of the avatar, character and scenario chats (and the avatar-to-avatar
// threads): Message with its MessageAttachment list and its answer choices
// ChatOption. They are read from the local chat store, from the chats' cloud
// documents and from older cached histories, so the readers are tolerant: both
// spellings of the sender keys, several forms of the time, options as maps or text.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace qm {

// A map that cannot be read as the record it should hold.
class RecordFormatError : public std::invalid_argument {
public:
    explicit RecordFormatError(const QString &message) : std::invalid_argument(message.toStdString()) {}
};

// One attached file of a chat message.
struct MessageAttachment {
    QString url;
    QString name;
    // "image", "video", "audio" or "document".
    QString kind = QStringLiteral("document");
    std::optional<qint64> bytes;

    // "url" and "name" ("" when absent), "kind" lowered (anything but the four kinds
    // reads as "document"), "bytes" as an integer or decimal text (none otherwise).
    static MessageAttachment fromMap(const QVariantMap &map);
    // "url", "name", "kind" and, only when known, "bytes".
    QVariantMap toMap() const;
    // The attachments of a stored "attachments" value: maps only, those without a
    // url dropped; anything but a list gives none.
    static QList<MessageAttachment> listFrom(const QVariant &value);

    bool isImage() const { return kind == QLatin1String("image"); }
    bool operator==(const MessageAttachment &other) const = default;
};

// One answer choice under a message.
struct ChatOption {
    QString text;

    // "text" when it is text, else the text form of any other value there, else
    // "Option". "chakra" and "energy" must be text when present (RecordFormatError
    // otherwise); they are not kept.
    static ChatOption fromMap(const QVariantMap &map);
    // Text holding "{" and "}" is read as a JSON object (with one pair of enclosing
    // quotes, escaped quotes and backslashes, and doubled braces undone); any other
    // text, and text that does not read that way, is the option's text as given.
    static ChatOption fromString(const QString &text);

    QVariantMap toMap() const { return {{QStringLiteral("text"), text}}; }
    bool operator==(const ChatOption &other) const = default;
};

// One message of an avatar, character or scenario chat.
struct Message {
    QString content;
    QString role;
    std::optional<QString> senderId;
    std::optional<QString> senderDisplayName;
    std::optional<QString> id;
    // ISO-8601 text as stored (local time for times read from values).
    QString time;
    std::optional<QList<ChatOption>> options;
    std::optional<QString> messageType;
    QList<MessageAttachment> attachments;
    std::optional<QString> replyToMessageId;
    std::optional<QString> replyPreview;
    std::optional<QString> replySenderName;

    // Reads "content" and "role" (both must be text: RecordFormatError otherwise),
    // "senderId" or "sender_id", "senderDisplayName", "senderAvatarName" or
    // "sender_display_name", "id", "time" (text unchanged; a time value as local
    // ISO-8601 text; otherwise the current local time), "options" (when a list),
    // "message_type", "attachments", "replyToMessageId", "replyPreview",
    // "replySenderName". Non-text values of the optional text fields are taken in
    // their text form.
    static Message fromMap(const QVariantMap &map);

    // The local form kept by the avatar chat screen: "content", "role", "time",
    // "senderId", "senderAvatarName", "id", then "attachments" only when there are
    // any, and "replyToMessageId", "replyPreview", "replySenderName" each only when set.
    QVariantMap toMap() const;

    // The one-line preview of conversation lists and reply bars: the trimmed content,
    // else a summary of the attachments ("Photo", "3 videos", "2 attachments" ...),
    // else "".
    QString previewText() const;

    bool operator==(const Message &other) const = default;
};

// A time as the chat records keep it: local ISO-8601 text with milliseconds, no zone.
QString chatTimeText(const QDateTime &time);
// The clock's now as a chat message's time: local ISO-8601 text to the microsecond,
// no zone ("yyyy-MM-ddTHH:mm:ss.ffffff"). Sorts as text among the millisecond times.
QString chatTimeNow();

} // namespace qm
