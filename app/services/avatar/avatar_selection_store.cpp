#include "services/avatar/avatar_selection_store.h"

#include "foundation/clock.h"
#include "foundation/values.h"

#include <memory>

namespace qm {

QString avatarOwnerOf(const QVariantMap &avatarDoc) {
    for (const char *key : {"userId", "user_id", "ownerId", "ownerUid"}) {
        const QVariant v = avatarDoc.value(QString::fromLatin1(key));
        const QString owner = isNull(v) ? QString() : scalarText(v).trimmed();
        if (!owner.isEmpty())
            return owner;
    }
    return QString();
}

QCoro::Task<QVariantMap> selectOwnedAvatar(platform::DocumentStore &store, QString uid, QString avatarId,
                                           std::function<bool()> isCurrent, bool onlyIfMissing) {
    if (avatarId.isEmpty())
        throw AvatarSelectionError(kAvatarIdRequired);
    auto result = std::make_shared<QVariantMap>();
    platform::TransactionFunction body = [uid, avatarId, isCurrent, onlyIfMissing,
                                          result](platform::Transaction &tx) -> QCoro::Task<void> {
        const platform::DocumentReference userRef(QStringLiteral("users/") + uid);
        const platform::DocumentSnapshot user = co_await tx.get(userRef);
        if (!user.exists || !isCurrent())
            throw AvatarSelectionError(kAccountChanged);
        if (onlyIfMissing) {
            const QVariant existing = user.data.value(QStringLiteral("currentAvatar"));
            if (isMap(existing)) {
                const QVariant id = existing.toMap().value(QStringLiteral("id"));
                if (!isNull(id) && !scalarText(id).isEmpty()) {
                    *result = existing.toMap();
                    co_return;
                }
            }
        }
        const platform::DocumentReference avatarRef(QStringLiteral("avatars/") + avatarId);
        const platform::DocumentSnapshot avatar = co_await tx.get(avatarRef);
        if (!avatar.exists || avatar.data.isEmpty() || avatarOwnerOf(avatar.data) != uid)
            throw AvatarSelectionError(kAvatarNotOwned);
        QVariantMap pointer = avatar.data;
        pointer.insert(QStringLiteral("id"), avatar.id);
        pointer.insert(QStringLiteral("cacheVersion"), Clock::instance().now().toMSecsSinceEpoch());
        if (!isCurrent())
            throw AvatarSelectionError(kAccountChanged);
        QVariantMap fields{{QStringLiteral("currentAvatar"), pointer}};
        if (onlyIfMissing)
            fields.insert(QStringLiteral("onboardingComplete"), true);
        tx.update(userRef, fields);
        *result = pointer;
    };
    co_await store.runTransaction(std::move(body));
    co_return QVariantMap(*result);
}

} // namespace qm
