#pragma once
// The agent chat's own small display record: one user or assistant message as the
// agent chat shows it while a turn streams. Separate from the stored chat message
// of the avatar, character and scenario chats (chat_message.h).

#include <QDateTime>
#include <QString>

namespace qm::agentchat {

enum class MessageSender { User, Assistant };
enum class MessageType { Text, StreamingText };

struct Message {
    QString id;
    MessageSender sender = MessageSender::User;
    MessageType type = MessageType::Text;
    QString text;
    QDateTime timestamp;

    // An empty id is replaced by a fresh unique one; a null time by the clock's now.
    Message(QString text, MessageSender sender, MessageType type = MessageType::Text, QString id = {},
            QDateTime timestamp = {});

    // A copy with a new text; everything else kept (used while the answer streams).
    Message copyWith(const QString &newText) const;

    bool operator==(const Message &other) const = default;
};

} // namespace qm::agentchat
