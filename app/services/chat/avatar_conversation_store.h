#pragma once
// The threads between two avatars: the top-level conversations/<id> documents
// (written by the backend) with their messages in "messages". The application only
// reads them: the person's inbox, the newest and older pages of a thread, watching a
// thread, and turning a message document into the chat record Message.

#include "models/chat_message.h"
#include "platform/documents/document_store.h"
#include "services/avatar/live_avatar_names.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class AvatarConversationStore {
public:
    static constexpr int kPageSize = 30;

    // The role of a message from its sender avatar id (none when unknown).
    using RoleFunction = std::function<QString(const std::optional<QString> &senderAvatarId)>;

    static platform::DocumentReference conversation(const QString &conversationId);
    static platform::CollectionReference messages(const QString &conversationId);

    // The account's avatar threads, newest updatedAt first, at most 30.
    static platform::Query inbox(const QString &uid);
    // The inbox, firing again when a participant avatar's name changes.
    static StreamSource<platform::QuerySnapshot> watchInbox(const QString &uid);
    // The thread document, firing again when a participant avatar's name changes.
    static StreamSource<platform::DocumentSnapshot> watchConversation(const QString &conversationId);

    // The newest 30 messages (createdAt descending), after `after` when given.
    static platform::Query newestMessages(const QString &conversationId,
                                          const std::optional<QDateTime> &after = std::nullopt);
    // The same query continued after the cursor (the oldest message shown so far).
    static platform::Query olderMessages(const QString &conversationId, const std::optional<QDateTime> &after,
                                         const platform::DocumentSnapshot &cursor);

    // Loads the current names of the thread's participant avatars.
    static QCoro::Task<void> loadNames(QVariantMap threadData);

    // A time of these documents: a date-time or ISO-8601 text; none otherwise.
    static std::optional<QDateTime> readTimeValue(const QVariant &value);
    // The message's createdAt time.
    static std::optional<QDateTime> readTime(const QVariantMap &messageData);

    static Message messageFrom(const platform::DocumentSnapshot &document, const RoleFunction &roleOf);

    // The avatarId of each map in "participants" (other entries ignored).
    static QStringList participantIds(const QVariantMap &threadData);
};

} // namespace qm
