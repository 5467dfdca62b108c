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

int ChatActivityState::waitingChats() const { return lightStarted() ? installedLight().chatsWaiting() : 0; }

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

bool ChatActivityState::isWaiting(const QString &chatId) const { return of(chatId) == ChatActivity::waiting; }

ChatsWaitingFilter &ChatsWaitingFilter::instance() { return StaticService<ChatsWaitingFilter>::instance(); }

void ChatsWaitingFilter::setOn(bool on) {
    if (m_on == on)
        return;
    m_on = on;
    Q_EMIT changed();
}

} // namespace qm
