#pragma once
// CurrentAvatarService: the signed-in account's current avatar, read from the account
// document's "currentAvatar" (a map with "id" and "name", or in older accounts the
// id alone as text).
//
// Only the look-up that the journal store needs lives here so far.

#include "services/avatar/avatar_option.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class AvatarListWatch;      // services/avatar/current_avatar_watch.h
class CurrentAvatarIdWatch; // services/avatar/current_avatar_watch.h

class CurrentAvatarService {
public:
    // The trimmed id of the current avatar: the "id" of a "currentAvatar" map, or the
    // "currentAvatar" text itself. nullopt when nobody is signed in, the field is
    // missing or empty, and on any failure. Never throws.
    static QCoro::Task<std::optional<QString>> currentAvatarId();

    // ---- the person's avatars and switching (current_avatar_watch.cpp) ----
    static constexpr const char *kAvatarCountKeyPrefix = "avatar_count_";
    // Follows users/{uid}/avatars (see AvatarListWatch).
    static std::unique_ptr<AvatarListWatch> watchAvatars();
    // Follows the current avatar id (see CurrentAvatarIdWatch).
    static std::unique_ptr<CurrentAvatarIdWatch> watchCurrentAvatarId();
    // The signed-in person's avatar count from an earlier list (this run, or the
    // settings box under "avatar_count_<uid>" when it is open); none when signed out
    // or never seen.
    static std::optional<int> knownAvatarCount();
    // Makes option the current avatar. False when signed out, the id is empty, the
    // write failed or the signed-in account changed meanwhile. Never throws.
    static QCoro::Task<bool> switchTo(AvatarOption option);
    // The current avatar id a user document names: the trimmed "id" of the
    // "currentAvatar" map, or the trimmed text when it is text; empty otherwise.
    static QString currentAvatarIdOf(const QVariantMap &userDoc);
    // Tests and sign-out: forgets the counts remembered in memory.
    static void forgetCounts();
};

} // namespace qm
