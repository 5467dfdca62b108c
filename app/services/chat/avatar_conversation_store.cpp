#include "services/chat/avatar_conversation_store.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/platform.h"

#include <memory>

namespace qm {

using platform::DocumentSnapshot;
using platform::FilterOp;
using platform::Query;
using platform::QuerySnapshot;

namespace {

std::optional<QString> textOrNone(const QVariantMap &data, const char *key) {
    const QVariant value = data.value(QString::fromLatin1(key));
    if (isNull(value))
        return std::nullopt;
    return value.toString();
}

} // namespace

platform::DocumentReference AvatarConversationStore::conversation(const QString &conversationId) {
    return platform::DocumentStore::doc(QStringLiteral("conversations/") + conversationId);
}

platform::CollectionReference AvatarConversationStore::messages(const QString &conversationId) {
    return conversation(conversationId).collection(QStringLiteral("messages"));
}

Query AvatarConversationStore::inbox(const QString &uid) {
    return platform::DocumentStore::collection(QStringLiteral("conversations"))
        .where(QStringLiteral("participantUserIds"), FilterOp::ArrayContains, uid)
        .where(QStringLiteral("type"), FilterOp::Equal, QStringLiteral("avatar"))
        .orderBy(QStringLiteral("updatedAt"), true)
        .limit(kPageSize);
}

namespace {

// The store's snapshots of a query or a document as a stream source.
template <class Snapshot, class Target>
StreamSource<Snapshot> snapshotsOf(Target target) {
    return [target](StreamHandlers<Snapshot> handlers) {
        auto onNext = [handlers](const Snapshot &snapshot) {
            if (handlers.onValue)
                handlers.onValue(snapshot);
        };
        auto onError = [handlers](const platform::DocumentStoreError &error) {
            if (handlers.onError)
                handlers.onError(std::make_exception_ptr(error));
        };
        auto registration = std::make_shared<platform::ListenerRegistration>(
            platform::Platform::instance().documents().listen(target, onNext, onError));
        return StreamSubscription([registration] { registration->remove(); });
    };
}

} // namespace

StreamSource<QuerySnapshot> AvatarConversationStore::watchInbox(const QString &uid) {
    const Query query = inbox(uid);
    StreamSource<QuerySnapshot> source = snapshotsOf<QuerySnapshot>(query);
    std::function<QStringList(const QuerySnapshot &)> idsOf = [](const QuerySnapshot &snapshot) {
        QStringList ids;
        for (const DocumentSnapshot &doc : snapshot.documents)
            ids += participantIds(doc.data);
        return ids;
    };
    return LiveAvatarNames::watch<QuerySnapshot>(std::move(source), std::move(idsOf));
}

StreamSource<DocumentSnapshot> AvatarConversationStore::watchConversation(const QString &conversationId) {
    const platform::DocumentReference ref = conversation(conversationId);
    StreamSource<DocumentSnapshot> source = snapshotsOf<DocumentSnapshot>(ref);
    std::function<QStringList(const DocumentSnapshot &)> idsOf = [](const DocumentSnapshot &snapshot) {
        return participantIds(snapshot.data);
    };
    return LiveAvatarNames::watch<DocumentSnapshot>(std::move(source), std::move(idsOf));
}

Query AvatarConversationStore::newestMessages(const QString &conversationId, const std::optional<QDateTime> &after) {
    Query query = messages(conversationId);
    if (after)
        query = query.where(QStringLiteral("createdAt"), FilterOp::GreaterThan, after->toUTC());
    return query.orderBy(QStringLiteral("createdAt"), true).limit(kPageSize);
}

Query AvatarConversationStore::olderMessages(const QString &conversationId, const std::optional<QDateTime> &after,
                                             const DocumentSnapshot &cursor) {
    return newestMessages(conversationId, after).startAfter(cursor);
}

QCoro::Task<void> AvatarConversationStore::loadNames(QVariantMap threadData) {
    co_await LiveAvatarNames::load(participantIds(threadData));
}

std::optional<QDateTime> AvatarConversationStore::readTimeValue(const QVariant &value) {
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime time = value.toDateTime();
        return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
    }
    if (value.typeId() == QMetaType::QString) {
        QDateTime time = QDateTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
        if (!time.isValid())
            time = QDateTime::fromString(value.toString().trimmed(), Qt::ISODate);
        return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<QDateTime> AvatarConversationStore::readTime(const QVariantMap &messageData) {
    return readTimeValue(messageData.value(QStringLiteral("createdAt")));
}

Message AvatarConversationStore::messageFrom(const DocumentSnapshot &document, const RoleFunction &roleOf) {
    const QVariantMap data = document.exists ? document.data : QVariantMap();
    const std::optional<QString> senderAvatarId = textOrNone(data, "senderAvatarId");
    std::optional<QString> senderName;
    if (senderAvatarId)
        senderName = LiveAvatarNames::name(*senderAvatarId);
    if (!senderName)
        senderName = textOrNone(data, "senderAvatarName");

    Message message;
    message.content = readString(data, "content");
    message.role = roleOf ? roleOf(senderAvatarId) : QStringLiteral("assistant");
    message.senderId = textOrNone(data, "senderUserId");
    message.senderDisplayName = senderName;
    const std::optional<QDateTime> time = readTime(data);
    message.time = time ? chatTimeText(*time) : chatTimeNow();
    message.id = document.id;
    message.attachments = MessageAttachment::listFrom(data.value(QStringLiteral("attachments")));
    message.replyToMessageId = textOrNone(data, "replyToMessageId");
    message.replyPreview = textOrNone(data, "replyPreview");
    message.replySenderName = textOrNone(data, "replySenderName");
    return message;
}

QStringList AvatarConversationStore::participantIds(const QVariantMap &threadData) {
    QStringList ids;
    const QVariant participants = threadData.value(QStringLiteral("participants"));
    if (!isList(participants))
        return ids;
    for (const QVariant &entry : participants.toList()) {
        if (!isMap(entry))
            continue;
        const QVariant avatarId = entry.toMap().value(QStringLiteral("avatarId"));
        if (!isNull(avatarId))
            ids.append(avatarId.toString());
    }
    return ids;
}

} // namespace qm
