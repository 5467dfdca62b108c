#include "features/main/services/avatar_chat_helpers.h"

#include "core/api_client.h"
#include "core/screen_requests.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QUrl>

#include <stdexcept>

namespace qm {

namespace {

QCoro::Task<void> mergePresence(QVariant activeConversationId) {
    try {
        platform::Platform &platform = platform::Platform::instance();
        const std::optional<platform::AuthUser> user = platform.auth().currentUser();
        if (!user)
            co_return;
        const platform::DocumentReference ref = AvatarChatHelpers::presenceDoc(user->uid);
        const QVariantMap fields{{QString::fromUtf8("activeConversationId"), activeConversationId},
                                 {QString::fromUtf8("lastActive"), platform::FieldValue::serverTimestamp()}};
        const platform::SetOptions merge = platform::SetOptions::mergeAll();
        co_await platform.documents().set(ref, fields, merge);
    } catch (...) {
        // Presence is best effort.
    }
}

} // namespace

platform::DocumentReference AvatarChatHelpers::presenceDoc(const QString &uid) {
    return platform::DocumentReference(QString::fromUtf8("users/%1/presence/chat").arg(uid));
}

QCoro::Task<void> AvatarChatHelpers::writePresence(QString conversationId) {
    co_await mergePresence(QVariant(conversationId));
}

QCoro::Task<void> AvatarChatHelpers::clearPresence() { co_await mergePresence(platform::FieldValue::deleteField()); }

ActiveConversationPresence &AvatarChatHelpers::presence() {
    return StaticService<ActiveConversationPresence>::instance([] {
        return new ActiveConversationPresence(&AvatarChatHelpers::writePresence, &AvatarChatHelpers::clearPresence);
    });
}

bool AvatarChatHelpers::appInForeground() {
    const QString state = screens::lifecycleState();
    return state.isEmpty() || state == QLatin1String("resumed") || state == QLatin1String("inactive");
}

QCoro::Task<void> AvatarChatHelpers::setActiveConversation(QString conversationId) {
    co_await presence().open(conversationId);
}

QCoro::Task<void> AvatarChatHelpers::tickActiveConversation(QString conversationId, bool screenOnTop) {
    co_await presence().tick(conversationId, appInForeground(), screenOnTop);
}

QCoro::Task<void> AvatarChatHelpers::clearActiveConversation(QString conversationId) {
    co_await presence().close(conversationId);
}

QCoro::Task<void> AvatarChatHelpers::noteConversationActivity() { co_await presence().activity(appInForeground()); }

QString AvatarChatHelpers::threadPath(const QString &conversationId, const QString &verb) {
    return QStringLiteral("/api/v1/avatar/conversations/") +
           QString::fromLatin1(QUrl::toPercentEncoding(conversationId)) + QLatin1Char('/') + verb;
}

namespace {

QString bodyOrNone(const QByteArray &body) {
    return body.isEmpty() ? QStringLiteral("no body") : QString::fromUtf8(body);
}

} // namespace

QCoro::Task<void> AvatarChatHelpers::sendAvatarMessage(QString conversationId, QString userId, QString avatarId,
                                                       QString text, QString clientMessageId, QVariantList attachments,
                                                       std::optional<QString> replyToMessageId) {
    QVariantMap body{{QStringLiteral("userId"), userId},
                     {QStringLiteral("avatarId"), avatarId},
                     {QStringLiteral("text"), text},
                     {QStringLiteral("clientMessageId"), clientMessageId}};
    if (!attachments.isEmpty())
        body.insert(QStringLiteral("attachments"), attachments);
    if (replyToMessageId && !replyToMessageId->isEmpty())
        body.insert(QStringLiteral("replyToMessageId"), *replyToMessageId);
    const HeaderMap noExtraHeaders;
    const ApiResponse response = co_await ApiClient::post(threadPath(conversationId, QStringLiteral("messages")), body,
                                                          noExtraHeaders, kSendTimeoutMs);
    if (!response.isSuccess())
        throw std::runtime_error(QStringLiteral("Send failed (%1): %2")
                                     .arg(response.statusCode)
                                     .arg(bodyOrNone(response.body))
                                     .toStdString());
}

QCoro::Task<void> AvatarChatHelpers::markConversationAsRead(QString conversationId) {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user)
        co_return;
    try {
        const QVariantMap body{{QStringLiteral("userId"), user->uid}};
        const HeaderMap noExtraHeaders;
        co_await ApiClient::post(threadPath(conversationId, QStringLiteral("read")), body, noExtraHeaders,
                                 kReadTimeoutMs);
    } catch (const std::exception &error) {
        log::print(QStringLiteral("[WARN] Read receipt not recorded: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> AvatarChatHelpers::clearConversation(QString conversationId) {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user)
        co_return;
    const QVariantMap body{{QStringLiteral("userId"), user->uid}};
    const HeaderMap noExtraHeaders;
    const ApiResponse response = co_await ApiClient::post(threadPath(conversationId, QStringLiteral("clear")), body,
                                                          noExtraHeaders, kClearTimeoutMs);
    if (!response.isSuccess())
        throw std::runtime_error(QStringLiteral("Could not delete the chat (%1): %2")
                                     .arg(response.statusCode)
                                     .arg(bodyOrNone(response.body))
                                     .toStdString());
}

} // namespace qm
