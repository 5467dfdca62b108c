#include "services/notification/avatar_chat_route.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/avatar/avatar_option.h"
#include "services/avatar/current_avatar_service.h"
#include "services/chat/avatar_conversation_store.h"
#include "services/notification/notification_service.h"

#include <QObject>

#include <stdexcept>

namespace qm {

namespace {

AvatarChatRoute::Screens &screens() {
    static AvatarChatRoute::Screens installed;
    return installed;
}

void routeLine(const QString &line) { log::print(QStringLiteral("\U0001F4EC [NOTIFICATION] ") + line); }

QString textOf(const QVariantMap &map, const char *key) { return scalarText(map.value(QString::fromLatin1(key))); }

} // namespace

void AvatarChatRoute::install(Screens installed) { screens() = std::move(installed); }

QString AvatarChatRoute::switchSentence(const QString &otherName, const QString &targetName) {
    return QStringLiteral("This chat with \"%1\" requires switching to \"%2\".").arg(otherName, targetName);
}

QCoro::Task<void> AvatarChatRoute::navigateToAvatarChat(std::optional<QString> conversationId) {
    routeLine(QStringLiteral("Navigating to avatar chat: ") + conversationId.value_or(QStringLiteral("null")));
    if (!conversationId || conversationId->isEmpty()) {
        routeLine(QStringLiteral("No conversationId for avatar_message, falling back to journal"));
        if (screens().openJournal)
            screens().openJournal();
        co_return;
    }
    const QString id = *conversationId;
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user) {
        routeLine(QStringLiteral("No user logged in, falling back to journal"));
        if (screens().openJournal)
            screens().openJournal();
        co_return;
    }
    bool openDirectly = false;
    try {
        const platform::DocumentSnapshot thread =
            co_await platform::Platform::instance().documents().get(AvatarConversationStore::conversation(id));
        if (!thread.exists) {
            routeLine(QStringLiteral("Conversation not found, navigating directly without mismatch check"));
            openDirectly = true;
        } else {
            const std::optional<QVariantMap> current = co_await NotificationService::resolveCurrentAvatar(user->uid);
            const QString currentName = current ? textOf(*current, "name") : QString();
            const QString currentId = current ? textOf(*current, "id") : QString();
            std::optional<QString> targetName;
            std::optional<QString> targetId;
            std::optional<QString> targetImage;
            std::optional<QString> otherName;
            QStringList ownIds;
            const QVariant participants = thread.data.value(QStringLiteral("participants"));
            for (const QVariant &entry : listOf(participants)) {
                if (!isMap(entry))
                    throw std::runtime_error("a participant of the conversation is not a map");
                const QVariantMap participant = mapOf(entry);
                auto optionalText = [&participant](const char *key) -> std::optional<QString> {
                    const QVariant value = participant.value(QString::fromLatin1(key));
                    return isNull(value) ? std::nullopt : std::optional<QString>(scalarText(value));
                };
                if (textOf(participant, "userId") == user->uid) {
                    targetName = optionalText("avatarName");
                    targetId = optionalText("avatarId");
                    targetImage = optionalText("imageUrl");
                    if (const auto own = optionalText("avatarId"))
                        ownIds.append(*own);
                } else {
                    otherName = optionalText("avatarName");
                }
            }
            if (targetId && !targetId->isEmpty() && (currentId.isEmpty() || !ownIds.contains(currentId))) {
                routeLine(QStringLiteral("Avatar mismatch detected! Need to switch from ") + currentName +
                          QStringLiteral(" to ") + targetName.value_or(QString()));
                showAvatarSwitchDialog(AvatarSwitchRequest{id, otherName.value_or(QStringLiteral("Avatar")), *targetId,
                                                           targetImage.value_or(QString()),
                                                           targetName.value_or(QStringLiteral("Avatar"))});
                co_return;
            }
            openDirectly = true;
        }
    } catch (const std::exception &error) {
        routeLine(QStringLiteral("Error navigating to avatar chat: ") + QString::fromUtf8(error.what()));
        openDirectly = true;
    }
    if (openDirectly)
        performAvatarChatNavigation(id);
}

void AvatarChatRoute::showAvatarSwitchDialog(AvatarSwitchRequest request, int retryCount) {
    if (screens().showSwitchDialog && screens().showSwitchDialog(request)) {
        routeLine(QStringLiteral("Showing avatar switch dialog"));
        return;
    }
    if (retryCount >= kDialogRetries) {
        routeLine(QStringLiteral("No context after 5 retries, navigating directly"));
        performAvatarChatNavigation(request.conversationId);
        return;
    }
    const qint64 delayMs = kDialogRetryStepMs * (retryCount + 1);
    routeLine(QStringLiteral("No context available, retrying in %1ms (attempt %2/5)").arg(delayMs).arg(retryCount + 1));
    static QObject context;
    Timer::singleShot(delayMs, &context, [request, retryCount] { showAvatarSwitchDialog(request, retryCount + 1); });
}

QCoro::Task<void> AvatarChatRoute::switchAvatarAndNavigate(QString conversationId, QString targetAvatarId) {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user)
        throw std::runtime_error("No user logged in");
    if (!LiveAvatarNames::isUsableId(targetAvatarId))
        throw std::runtime_error("Conversation avatar is no longer available");
    const platform::DocumentSnapshot doc = co_await platform::Platform::instance().documents().get(
        platform::DocumentStore::doc(QStringLiteral("users/%1/avatars/%2").arg(user->uid, targetAvatarId)));
    if (!doc.exists)
        throw std::runtime_error("Conversation avatar is no longer available");
    AvatarOption option;
    option.id = doc.id;
    option.name = stringText(doc.data.value(QStringLiteral("name")));
    option.imageUrl = stringText(doc.data.value(QStringLiteral("imageUrl")));
    option.description = stringText(doc.data.value(QStringLiteral("description")));
    const bool switched = co_await CurrentAvatarService::switchTo(option);
    routeLine(QStringLiteral("Switch to \"%1\": %2")
                  .arg(option.name, switched ? QStringLiteral("ok") : QStringLiteral("FAILED")));
    if (!switched)
        throw std::runtime_error("Could not switch to the conversation avatar");
    if (screens().closeSwitchDialog)
        screens().closeSwitchDialog();
    co_await delay(kAfterSwitchMs);
    performAvatarChatNavigation(conversationId);
}

void AvatarChatRoute::performAvatarChatNavigation(const QString &conversationId) {
    routeLine(QStringLiteral("Performing avatar chat navigation to: ") + conversationId);
    if (screens().openChat)
        screens().openChat(conversationId);
    routeLine(QStringLiteral("Navigation to avatar chat completed"));
}

} // namespace qm
