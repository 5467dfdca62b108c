#include "features/main/view/s_page_navbar/helpers/avatar_conversation_view.h"

#include "common/storage_prefs/chat_store.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/avatar/live_avatar_names.h"
#include "services/chat/avatar_conversation_store.h"

namespace qm {

namespace {

QString sideText(const QVariantMap &side, const char *key) { return scalarText(side.value(QString::fromLatin1(key))); }

QString liveName(const QString &avatarId, const QString &stored) {
    if (!avatarId.isEmpty()) {
        if (const std::optional<QString> live = LiveAvatarNames::name(avatarId))
            return *live;
    }
    return stored;
}

qint64 countOf(const QVariant &value) { return truncatedNumber(value).value_or(0); }

QVariantMap participantEntry(const QString &userId, const QString &avatarId, const QString &name,
                             const QString &imageUrl) {
    return {{QStringLiteral("userId"), userId},
            {QStringLiteral("avatarId"), avatarId},
            {QStringLiteral("avatarName"), name},
            {QStringLiteral("imageUrl"), imageUrl},
            {QStringLiteral("type"), QStringLiteral("avatar")}};
}

} // namespace

std::optional<QDateTime> AvatarConversationView::time(const QVariant &value) {
    std::optional<QDateTime> read = AvatarConversationStore::readTimeValue(value);
    if (read && value.typeId() == QMetaType::QDateTime)
        read = read->toLocalTime();
    return read;
}

std::optional<AvatarConversationView> AvatarConversationView::from(const QString &conversationId,
                                                                   const QVariantMap &data, const QString &userId,
                                                                   const std::optional<QString> &avatarId) {
    const QVariant participants = data.value(QStringLiteral("participants"));
    if (!isList(participants))
        return std::nullopt;
    std::optional<QVariantMap> mine;
    std::optional<QVariantMap> other;
    for (const QVariant &element : participants.toList()) {
        if (!isMap(element))
            continue;
        const QVariantMap side = element.toMap();
        const bool viewer =
            sideText(side, "userId") == userId && (!avatarId || sideText(side, "avatarId") == *avatarId);
        if (!mine && viewer)
            mine = side;
        else if (!other)
            other = side;
    }
    if (!mine || !other)
        return std::nullopt;

    const QVariantMap last = mapOf(data.value(QStringLiteral("lastMessage")));
    const QVariantMap unread = mapOf(data.value(QStringLiteral("unreadCounts")));
    const QVariantMap cursors = mapOf(data.value(QStringLiteral("readCursors")));
    const QVariantMap cleared = mapOf(data.value(QStringLiteral("clearedAt")));

    AvatarConversationView view;
    view.conversationId = conversationId;
    view.userId = userId;
    view.myAvatarId = sideText(*mine, "avatarId");
    view.myAvatarName = liveName(view.myAvatarId, sideText(*mine, "avatarName"));
    view.myAvatarImageUrl = sideText(*mine, "imageUrl");
    view.otherUserId = sideText(*other, "userId");
    view.otherAvatarId = sideText(*other, "avatarId");
    view.otherAvatarName = liveName(view.otherAvatarId, sideText(*other, "avatarName"));
    view.otherAvatarImageUrl = sideText(*other, "imageUrl");
    view.title = scalarText(data.value(QStringLiteral("title")));
    view.lastMessagePreview = sideText(last, "preview");
    view.lastSenderName = liveName(sideText(last, "senderAvatarId"), sideText(last, "senderAvatarName"));
    view.lastMessageId = sideText(last, "id");
    view.lastMessageAt = time(last.value(QStringLiteral("at")));
    view.unreadCount = countOf(unread.value(userId));
    view.messageCount = countOf(data.value(QStringLiteral("messageCount")));
    view.updatedAt = time(data.value(QStringLiteral("updatedAt")));
    view.otherReadAt = time(cursors.value(view.otherUserId));
    view.clearedAt = time(cleared.value(userId));
    return view;
}

QVariantMap AvatarConversationView::toLocalCacheEntry() const {
    const QDateTime updated = updatedAt ? updatedAt->toLocalTime() : Clock::instance().now().toLocalTime();
    return {
        {QStringLiteral("conversationId"), conversationId},
        {QStringLiteral("type"), QStringLiteral("avatar")},
        {QStringLiteral("title"), title},
        {QStringLiteral("participants"),
         QVariantList{participantEntry(userId, myAvatarId, myAvatarName, myAvatarImageUrl),
                      participantEntry(otherUserId, otherAvatarId, otherAvatarName, otherAvatarImageUrl)}},
        {QStringLiteral("user1Id"), userId},
        {QStringLiteral("user2Id"), otherUserId},
        {QStringLiteral("avatar1Id"), myAvatarId},
        {QStringLiteral("avatar1Name"), myAvatarName},
        {QStringLiteral("avatar1ImageUrl"), myAvatarImageUrl},
        {QStringLiteral("avatar2Id"), otherAvatarId},
        {QStringLiteral("avatar2Name"), otherAvatarName},
        {QStringLiteral("avatar2ImageUrl"), otherAvatarImageUrl},
        {QStringLiteral("last_message_preview"), lastMessagePreview},
        {QStringLiteral("last_sender"), lastSenderName},
        {QStringLiteral("lastMessageId"), lastMessageId},
        {QStringLiteral("unreadCount"), unreadCount},
        {QStringLiteral("messageCount"), messageCount},
        {QStringLiteral("lastUpdated"), chatTimeText(updated)},
    };
}

QVariantMap storedAvatarConversation(const QVariantMap &entry, const QList<Message> &messages) {
    QVariantMap stored = entry;
    QVariantList maps;
    maps.reserve(messages.size());
    for (const Message &message : messages)
        maps.append(message.toMap());
    stored.insert(QStringLiteral("messages"), maps);
    stored.insert(QStringLiteral("lastUpdated"), isoString(Clock::instance().now().toUTC()));
    stored.insert(QStringLiteral("type"), QStringLiteral("avatar"));
    return stored;
}

QCoro::Task<std::optional<AvatarConversationMetadata>>
fetchAvatarConversationMetadata(QString conversationId, QString uid, std::optional<QString> myAvatarId) {
    const platform::DocumentSnapshot document =
        co_await platform::Platform::instance().documents().get(AvatarConversationStore::conversation(conversationId));
    const QVariantMap data = document.exists ? document.data : QVariantMap();
    co_await AvatarConversationStore::loadNames(data);
    if (!document.exists)
        co_return std::nullopt;
    const std::optional<AvatarConversationView> view =
        AvatarConversationView::from(conversationId, data, uid, myAvatarId);
    if (!view)
        co_return std::nullopt;
    co_return AvatarConversationMetadata{view->toLocalCacheEntry(), view->clearedAt};
}

QCoro::Task<void> saveAvatarConversationToLocal(QString conversationId, QList<Message> messages,
                                                std::optional<QString> myAvatarId) {
    try {
        const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
        if (!user)
            co_return;
        const QString uid = user->uid;
        const std::optional<AvatarConversationMetadata> metadata =
            co_await fetchAvatarConversationMetadata(conversationId, uid, myAvatarId);
        if (!metadata)
            co_return;
        const QVariantMap stored = storedAvatarConversation(metadata->entry, messages);
        std::function<void(QVariantMap &)> replace = [conversationId, stored](QVariantMap &all) {
            all.insert(conversationId, stored);
        };
        co_await StoragePrefs::updateAllConversationsLocal(uid, replace);
    } catch (...) {
        // A save that fails leaves the local conversations as they were.
    }
}

} // namespace qm
