#pragma once
// The one writer of the current-avatar pointer, "currentAvatar" of users/{uid}: a
// copy of the avatar's public document avatars/{id} with "id" and "cacheVersion" (the
// write's time in milliseconds), written in one store transaction that checks, after
// reading the user document and again just before writing, that the account that
// asked is still the signed-in one.

#include "platform/documents/document_store.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

class AvatarSelectionError : public std::runtime_error {
public:
    explicit AvatarSelectionError(const char *message) : std::runtime_error(message) {}
};

inline constexpr const char *kAvatarIdRequired = "Avatar ID is required";
inline constexpr const char *kAccountChanged = "Account changed during avatar selection";
inline constexpr const char *kAvatarNotOwned = "Avatar is no longer owned by this account";

// The owner of an avatar document: the first of "userId", "user_id", "ownerId",
// "ownerUid" whose text, trimmed, is not empty; else empty.
QString avatarOwnerOf(const QVariantMap &avatarDoc);

// Makes avatarId the account's current avatar and returns the pointer as written.
// With onlyIfMissing an existing pointer map with an id is returned as found and
// nothing is written; otherwise "onboardingComplete" is set with the pointer. Throws
// AvatarSelectionError (nothing written) with kAvatarIdRequired, kAccountChanged or
// kAvatarNotOwned; store failures pass through.
QCoro::Task<QVariantMap> selectOwnedAvatar(platform::DocumentStore &store, QString uid, QString avatarId,
                                           std::function<bool()> isCurrent, bool onlyIfMissing = false);

} // namespace qm
