#include "services/chat/avatar_chat_service.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

namespace qm {

namespace {

void printError(const char *operation, const QString &error) {
    log::print(QString::fromUtf8("[ERROR] AvatarChatService.") + QString::fromLatin1(operation) +
               QString::fromUtf8(": ") + error);
}

} // namespace

AvatarChatService::AvatarChatService()
    : AvatarChatService(platform::Platform::instance().documents(), platform::Platform::instance().auth()) {}

AvatarChatService::AvatarChatService(platform::DocumentStore &documents, platform::AuthService &auth)
    : m_documents(&documents), m_auth(&auth) {}

QCoro::Task<std::optional<QVariantMap>> AvatarChatService::currentAvatarMap() {
    const std::optional<platform::AuthUser> user = m_auth->currentUser();
    if (!user)
        co_return std::nullopt;
    const platform::DocumentReference userDoc(QString::fromUtf8("users/") + user->uid);
    const platform::DocumentSnapshot doc = co_await m_documents->get(userDoc);
    if (!doc.exists)
        co_return std::nullopt;
    const QVariant current = doc.data.value(QString::fromUtf8("currentAvatar"));
    if (!isMap(current))
        co_return std::nullopt;
    co_return current.toMap();
}

QCoro::Task<std::optional<AvatarCard>> AvatarChatService::getCurrentUserAvatar() {
    try {
        const std::optional<QVariantMap> current = co_await currentAvatarMap();
        if (!current)
            co_return std::nullopt;
        const QString id = readString(*current, "id");
        if (id.isEmpty())
            co_return std::nullopt;
        const platform::DocumentReference avatarDoc(QString::fromUtf8("avatars/") + id);
        const platform::DocumentSnapshot avatar = co_await m_documents->get(avatarDoc);
        if (!avatar.exists)
            co_return std::nullopt;
        co_return AvatarCard::fromFirestore(avatar);
    } catch (...) {
        printError("getCurrentUserAvatar", log::describe(std::current_exception()));
        co_return std::nullopt;
    }
}

QCoro::Task<void> AvatarChatService::updateOnlineStatus() {
    try {
        const std::optional<QVariantMap> current = co_await currentAvatarMap();
        const QString id = current ? readString(*current, "id") : QString();
        if (id.isEmpty())
            co_return;
        const QVariantMap fields{{QString::fromUtf8("isOnline"), true},
                                 {QString::fromUtf8("lastSeen"), platform::FieldValue::serverTimestamp()}};
        const platform::DocumentReference avatarDoc(QString::fromUtf8("avatars/") + id);
        co_await m_documents->update(avatarDoc, fields);
    } catch (...) {
        printError("updateOnlineStatus", log::describe(std::current_exception()));
    }
}

QCoro::Task<QVariantMap> AvatarChatService::getOrCreateConversation(AvatarCard other) {
    const std::optional<platform::AuthUser> user = m_auth->currentUser();
    if (!user)
        co_return QVariantMap{{QString::fromUtf8("error"), QString::fromUtf8("Not authenticated")}};
    const std::optional<AvatarCard> mine = co_await getCurrentUserAvatar();
    if (!mine)
        co_return QVariantMap{{QString::fromUtf8("error"), QString::fromUtf8("Current avatar not found")}};
    try {
        const QVariantMap body{{QString::fromUtf8("userId"), user->uid},
                               {QString::fromUtf8("avatarId"), mine->id},
                               {QString::fromUtf8("targetAvatarId"), other.id}};
        const HeaderMap noExtraHeaders;
        const ApiResponse response = co_await ApiClient::post(QString::fromLatin1(kGetOrCreatePath), body,
                                                              noExtraHeaders, kGetOrCreateTimeoutMs);
        if (response.isSuccess()) {
            json::DecodeError error;
            const std::optional<QVariant> decoded = json::decode(response.body, &error);
            if (!decoded || !isMap(*decoded))
                throw std::runtime_error(("Undecodable answer: " + error.message).toStdString());
            const QVariantMap answer = decoded->toMap();
            const QString conversationId = readString(answer, "conversationId");
            if (conversationId.isEmpty())
                co_return QVariantMap{
                    {QString::fromUtf8("error"), QString::fromUtf8("Server did not return a conversation id")}};
            const QVariant isNew = answer.value(QString::fromUtf8("isNew"));
            co_return QVariantMap{{QString::fromUtf8("conversationId"), conversationId},
                                  {QString::fromUtf8("isNew"), isNew.typeId() == QMetaType::Bool && isNew.toBool()}};
        }
        const QString text = response.body.isEmpty() ? QString::fromUtf8("no body") : response.text();
        co_return QVariantMap{
            {QString::fromUtf8("error"),
             QString::fromUtf8("Could not start the chat (%1): %2").arg(response.statusCode).arg(text)}};
    } catch (...) {
        const QString error = log::describe(std::current_exception());
        printError("getOrCreateConversation", error);
        co_return QVariantMap{{QString::fromUtf8("error"), error}};
    }
}

} // namespace qm
