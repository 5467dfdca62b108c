#include "services/requests/chat_activity.h"

#include "foundation/services.h"

namespace qm {

namespace {

constexpr QLatin1String kLegacyPrefix("c_legacy_");

ChatActivityState::Light &installedLight() {
    static ChatActivityState::Light light;
    return light;
}

bool lightStarted() {
    const ChatActivityState::Light &light = installedLight();
    return light.started && light.started();
}

} // namespace

void ChatActivityState::installLight(Light light) { installedLight() = std::move(light); }

std::optional<ChatActivity> ChatActivityState::of(const QString &chatId) const {
    if (lightStarted())
        return installedLight().of(chatId);
    const Light &light = installedLight();
    if (light.live && light.live(chatId))
        return ChatActivity::working;
    return std::nullopt;
}

int ChatActivityState::waitingChats() const {
    if (lightStarted())
        return installedLight().chatsWaiting();
    return static_cast<int>(waitingKeys().size());
}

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

void ChatActivityState::replaceChats(QSet<QString> &kept, const QStringList &chatIds) {
    QSet<QString> chats;
    for (const QString &id : chatIds) {
        const QString key = chatKey(id);
        if (!key.isEmpty())
            chats.insert(key);
    }
    if (chats == kept)
        return;
    kept = chats;
    Q_EMIT changed();
}

void ChatActivityState::setApprovalCards(const QVariantList &cards) {
    QStringList ids;
    for (const QVariant &card : cards) {
        const QVariant chat = card.toMap().value(QStringLiteral("conversationId"));
        if (chat.typeId() == QMetaType::QString)
            ids.append(chat.toString());
    }
    replaceChats(m_cardChats, ids);
}

void ChatActivityState::setActionItems(const QList<ActionRequiredItem> &items) {
    QStringList ids;
    for (const ActionRequiredItem &item : items)
        ids.append(waitingChatOf(item));
    replaceChats(m_itemChats, ids);
}

QSet<QString> ChatActivityState::waitingKeys() const { return m_cardChats + m_itemChats; }

bool ChatActivityState::isWaiting(const QString &chatId) const {
    if (lightStarted())
        return installedLight().of(chatId) == ChatActivity::waiting;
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
