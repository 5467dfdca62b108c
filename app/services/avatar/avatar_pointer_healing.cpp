#include "avatar_pointer_healing.h"

#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

namespace qm {

namespace {
bool namesAvatar(const QVariant &pointer) {
    if (pointer.typeId() == QMetaType::QVariantMap)
        return !pointer.toMap().value(QStringLiteral("id")).toString().trimmed().isEmpty();
    if (pointer.typeId() == QMetaType::QString)
        return !pointer.toString().trimmed().isEmpty();
    return false;
}

bool stillSignedInAs(const QString &uid) {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user && user->uid == uid;
}
} // namespace

QCoro::Task<bool> AvatarPointerHealing::hasAvatarHealingPointer(QString uid, std::optional<QVariantMap> data) {
    if (data && namesAvatar(data->value(QString::fromUtf8("currentAvatar"))))
        co_return true;
    auto &store = platform::Platform::instance().documents();
    const auto own =
        platform::DocumentStore::collection(QString::fromUtf8("users/") + uid + QString::fromUtf8("/avatars"))
            .limit(kLookupLimit);
    platform::QuerySnapshot found = co_await store.query(own);
    if (found.empty()) {
        const auto pub = platform::DocumentStore::collection(QString::fromUtf8("avatars"))
                             .where(QString::fromUtf8("userId"), platform::FilterOp::Equal, uid)
                             .limit(kLookupLimit);
        found = co_await store.query(pub);
    }
    if (found.empty())
        co_return false;
    if (!stillSignedInAs(uid))
        co_return false;
    const platform::DocumentSnapshot &pick = found.documents.first();
    try {
        const auto userRef = platform::DocumentStore::doc(QString::fromUtf8("users/") + uid);
        const platform::DocumentSnapshot current = co_await store.get(userRef);
        if (!namesAvatar(current.data.value(QString::fromUtf8("currentAvatar")))) {
            QVariantMap pointer;
            pointer.insert(QString::fromUtf8("id"), pick.id);
            pointer.insert(QString::fromUtf8("name"), pick.data.value(QString::fromUtf8("name")).toString());
            QVariantMap merge;
            merge.insert(QString::fromUtf8("currentAvatar"), pointer);
            co_await store.set(userRef, merge, platform::SetOptions::mergeAll());
        }
    } catch (const std::exception &e) {
        log::debug(QString::fromUtf8("[avatar]"),
                   QString::fromUtf8("could not heal the avatar pointer: ") + QString::fromUtf8(e.what()));
    }
    co_return true;
}

} // namespace qm
