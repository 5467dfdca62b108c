#include "avatar_pointer_healing.h"
#include "core/log_redaction.h"

#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/avatar/avatar_selection_store.h"
#include "services/avatar/current_avatar_service.h"

namespace qm {

namespace {
bool healNamesAvatar(const QVariant &pointer) {
    if (isMap(pointer)) {
        const QVariant id = pointer.toMap().value(QStringLiteral("id"));
        return !isNull(id) && !scalarText(id).trimmed().isEmpty();
    }
    if (pointer.typeId() == QMetaType::QString)
        return !pointer.toString().trimmed().isEmpty();
    return false;
}

QString healingUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

QString signedInName() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->displayName : QString();
}
} // namespace

QCoro::Task<bool> AvatarPointerHealing::hasAvatarHealingPointer(QString uid, std::optional<QVariantMap> data) {
    if (data && healNamesAvatar(data->value(QStringLiteral("currentAvatar"))))
        co_return true;
    auto &store = platform::Platform::instance().documents();
    const auto own = platform::DocumentStore::collection(QStringLiteral("users/") + uid + QStringLiteral("/avatars"))
                         .limit(kLookupLimit);
    platform::QuerySnapshot found = co_await store.query(own);
    if (found.empty()) {
        try {
            const auto pub = platform::DocumentStore::collection(QStringLiteral("avatars"))
                                 .where(QStringLiteral("userId"), platform::FilterOp::Equal, uid)
                                 .limit(kLookupLimit);
            found = co_await store.query(pub);
        } catch (const std::exception &e) {
            log::debug(QStringLiteral("avatar"), QStringLiteral("public avatars: ") + QString::fromUtf8(e.what()));
            found = platform::QuerySnapshot();
        }
    }
    if (found.empty())
        co_return false;
    QList<AvatarOption> options;
    for (const platform::DocumentSnapshot &doc : found.documents)
        options.append(AvatarOption::fromDoc(doc.id, doc.data));
    const std::optional<AvatarOption> pick = CurrentAvatarService::pickHealAvatar(options, signedInName());
    try {
        std::function<bool()> isCurrent = [uid] { return healingUid() == uid; };
        auto writing = selectOwnedAvatar(store, uid, pick->id, std::move(isCurrent), true);
        const QVariantMap pointer = co_await std::move(writing);
        if (healingUid() != uid)
            co_return false;
        try {
            auto refreshing =
                CurrentAvatarService::refreshBackendCache(stringText(pointer.value(QStringLiteral("id"))), uid);
            co_await std::move(refreshing);
        } catch (const std::exception &) {
            // The backend's own copy catches up at the next switch.
        }
        log::print(QStringLiteral("[AVATAR] healed drifted currentAvatar for ") + accountForLog(uid) +
                   QStringLiteral(" -> ") + pick->id);
    } catch (const std::exception &e) {
        log::print(QStringLiteral("[AVATAR] heal write failed (still an existing user): ") +
                   QString::fromUtf8(e.what()));
    }
    if (healingUid() != uid)
        co_return false;
    co_return true;
}

} // namespace qm
