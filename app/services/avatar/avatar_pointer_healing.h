#pragma once
// Heals a missing current-avatar pointer of an account: when the user document
// names no current avatar but the account owns avatars, one of them becomes the
// current avatar.

#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class AvatarPointerHealing {
public:
    static constexpr int kLookupLimit = 12;

    // True at once when data's "currentAvatar" is a map with a non-empty "id", or
    // non-empty text. Otherwise looks for avatars the account owns (up to 12 of
    // users/{uid}/avatars, else up to 12 top-level avatars whose "userId" is the
    // account; a failure of that second read counts as none): none gives false; else
    // the one CurrentAvatarService::pickHealAvatar chooses is made current with
    // selectOwnedAvatar (only if the pointer is still missing), the backend's cache
    // refreshed, and the answer is true (also when the write is refused). False when
    // the signed-in account changed meanwhile. Failures of the first lookup propagate.
    static QCoro::Task<bool> hasAvatarHealingPointer(QString uid, std::optional<QVariantMap> data);
};

} // namespace qm
