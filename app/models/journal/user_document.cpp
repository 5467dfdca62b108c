#include "models/journal/user_document.h"

#include "foundation/values.h"
#include "platform/documents/document_store.h"

namespace qm {

namespace {

QVariant fieldOf(const QVariantMap &data, const char *key) {
    const QVariant value = data.value(QString::fromLatin1(key));
    return isNull(value) ? QVariant() : value;
}

// The map at key, an empty map when missing or null; throws for another type.
std::optional<QVariantMap> mapField(const QVariantMap &data, const char *key) {
    const QVariant value = fieldOf(data, key);
    if (!value.isValid())
        return std::nullopt;
    if (!isMap(value))
        throw UserDocumentFieldError(std::string(key) + " is not a map");
    return value.toMap();
}

QString textOf(const QVariant &value) { return isNull(value) ? QString() : scalarText(value); }

} // namespace

QVariantMap UserDocument::creationFields(Road road, const Account &account) {
    QVariantMap profile{{QStringLiteral("profile_image"), QString()},
                        {QStringLiteral("full_name"), QString()},
                        {QStringLiteral("description"), QString()}};
    QVariantMap fields{
        {QStringLiteral("uid"), account.uid},
        {QStringLiteral("mobileNo"), road == Road::PhoneSignIn ? account.mobileNo : QString()},
        {QStringLiteral("role"), QStringLiteral("user")},
        {QStringLiteral("profile"), profile},
        {QStringLiteral("entries"), QVariantList()},
        {QStringLiteral("chats"), QVariantList()},
        {QStringLiteral("session"), qint64(1)},
        {QStringLiteral("Stage"), qint64(1)},
        {QStringLiteral("prompts"), qint64(0)},
        {QString::fromLatin1(kPrefs), QVariantList()},
    };
    switch (road) {
    case Road::EmailRegistration:
    case Road::EmailFirstSignIn:
    case Road::Repair:
        fields.insert(QStringLiteral("email"), account.email.value_or(QString()));
        break;
    case Road::PhoneSignIn:
        fields.insert(QStringLiteral("email"), QString());
        break;
    case Road::GoogleNewAccount:
    case Road::GoogleExistingNoDoc:
        // The account's address unchanged: null when the account has none.
        fields.insert(QStringLiteral("email"), account.email ? QVariant(*account.email) : QVariant::fromValue(nullptr));
        break;
    }
    if (road != Road::EmailRegistration && road != Road::GoogleNewAccount)
        fields.insert(QString::fromLatin1(kOnboardingComplete), false);
    if (road == Road::EmailRegistration)
        fields.insert(QString::fromLatin1(kEmailVerified), false);
    if (road == Road::Repair) {
        fields.insert(QString::fromLatin1(kEmailVerified), account.emailVerified);
        fields.insert(QStringLiteral("createdAt"), platform::FieldValue::serverTimestamp());
        fields.insert(QStringLiteral("updatedAt"), platform::FieldValue::serverTimestamp());
    }
    return fields;
}

bool UserDocument::onboardingComplete(const QVariantMap &data) {
    const QVariant value = fieldOf(data, kOnboardingComplete);
    if (!value.isValid())
        return false;
    if (value.typeId() != QMetaType::Bool)
        throw UserDocumentFieldError("onboardingComplete is not a boolean");
    return value.toBool();
}

bool UserDocument::hasAvatarPointer(const QVariantMap &data) {
    const auto pointer = mapField(data, kCurrentAvatar);
    return pointer && fieldOf(*pointer, "id").isValid();
}

bool UserDocument::hasPendingAvatarTask(const QVariantMap &data) {
    const auto task = pendingAvatarTask(data);
    return task && !task->executionId.isEmpty();
}

std::optional<PendingAvatarTask> UserDocument::pendingAvatarTask(const QVariantMap &data) {
    const auto task = mapField(data, kPendingAvatarTask);
    if (!task)
        return std::nullopt;
    const QVariant id = fieldOf(*task, "executionId");
    if (!id.isValid())
        return std::nullopt;
    PendingAvatarTask pending;
    pending.executionId = textOf(id);
    pending.avatarId = textOf(task->value(QStringLiteral("avatarId")));
    pending.name = textOf(task->value(QStringLiteral("name")));
    pending.description = textOf(task->value(QStringLiteral("description")));
    return pending;
}

} // namespace qm
