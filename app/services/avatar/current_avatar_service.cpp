#include "services/avatar/current_avatar_service.h"

#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

namespace qm {

QCoro::Task<std::optional<QString>> CurrentAvatarService::readCurrentAvatarId() {
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user)
        co_return std::nullopt;
    const auto ref = platform::DocumentStore::doc(QString::fromUtf8("users/") + user->uid);
    const auto snap = co_await platform::Platform::instance().documents().get(ref);
    if (!snap.exists)
        co_return std::nullopt;
    const QVariant current = snap.data.value(QString::fromUtf8("currentAvatar"));
    QString id;
    if (isMap(current)) {
        const QVariant v = current.toMap().value(QString::fromUtf8("id"));
        if (!isNull(v))
            id = v.toString().trimmed();
    } else if (current.typeId() == QMetaType::QString) {
        id = current.toString().trimmed();
    }
    if (id.isEmpty())
        co_return std::nullopt;
    co_return id;
}

QCoro::Task<std::optional<QString>> CurrentAvatarService::currentAvatarId() {
    try {
        auto reading = readCurrentAvatarId();
        const std::optional<QString> id = co_await std::move(reading);
        co_return id;
    } catch (const std::exception &e) {
        log::devLog(QString::fromUtf8("CurrentAvatarService"),
                    QString::fromUtf8("currentAvatarId failed: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

} // namespace qm
