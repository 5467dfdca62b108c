#include "services/requests/chat_activity.h"

#include "foundation/services.h"

namespace qm {

namespace {

constexpr QLatin1String kLegacyPrefix("c_legacy_");

} // namespace

ChatActivityState &ChatActivityState::instance() { return StaticService<ChatActivityState>::instance(); }

QString ChatActivityState::chatKey(const QString &chatId) {
    const QString id = chatId.trimmed();
    return id.startsWith(kLegacyPrefix) ? id.mid(kLegacyPrefix.size()) : id;
}

QString ChatActivityState::waitingChatOf(const ActionRequiredItem &item) {
    if (item.status.trimmed().toLower() != QLatin1String("pending"))
        return {};
    const QVariant chat = item.widgetConfig.value(QStringLiteral("conversationId"));
    return chat.typeId() == QMetaType::QString ? chat.toString().trimmed() : QString();
}

void ChatActivityState::reset() {
    m_cardChats.clear();
    m_itemChats.clear();
    Q_EMIT changed();
}

void ChatActivityState::setApprovalCards(const QVariantList &cards) {
    QSet<QString> chats;
    for (const QVariant &card : cards) {
        const QVariant chat = card.toMap().value(QStringLiteral("conversationId"));
        const QString key = chat.typeId() == QMetaType::QString ? chatKey(chat.toString()) : QString();
        if (!key.isEmpty())
            chats.insert(key);
    }
    if (chats == m_cardChats)
        return;
    m_cardChats = chats;
    Q_EMIT changed();
}

void ChatActivityState::setActionItems(const QList<ActionRequiredItem> &items) {
    QSet<QString> chats;
    for (const ActionRequiredItem &item : items) {
        const QString key = chatKey(waitingChatOf(item));
        if (!key.isEmpty())
            chats.insert(key);
    }
    if (chats == m_itemChats)
        return;
    m_itemChats = chats;
    Q_EMIT changed();
}

QSet<QString> ChatActivityState::waitingKeys() const { return m_cardChats + m_itemChats; }

bool ChatActivityState::isWaiting(const QString &chatId) const {
    const QString key = chatKey(chatId);
    return !key.isEmpty() && (m_cardChats.contains(key) || m_itemChats.contains(key));
}

ChatsWaitingFilter &ChatsWaitingFilter::instance() { return StaticService<ChatsWaitingFilter>::instance(); }

void ChatsWaitingFilter::setOn(bool on) {
    if (m_on == on)
        return;
    m_on = on;
    Q_EMIT changed();
}

} // namespace qm
