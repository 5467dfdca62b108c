#pragma once
// CurrentAvatarService: the signed-in account's current avatar, read from the account
// document's "currentAvatar" (a copy of the avatar's public document with "id" and
// "cacheVersion", or in older accounts the id alone as text), switched through the
// home controller when one is registered (else written with selectOwnedAvatar), the
// person's avatars followed live and their count remembered per account.

#include "services/avatar/avatar_option.h"

#include <QString>
#include <QVariantMap>

#include <functional>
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
    // The same, but a failure to read the account document reaches the caller.
    static QCoro::Task<std::optional<QString>> readCurrentAvatarId();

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
    // Makes the count known when it is not: one read of users/{uid}/avatars, shared
    // by the callers that come while it runs; failures are ignored.
    static QCoro::Task<void> primeAvatarCount();
    // Makes option the current avatar: through the registered home controller when
    // there is one (a failure there falls back to the direct write), else with
    // selectOwnedAvatar and then the backend's cache refresh. False when signed out,
    // the id is empty, the write failed or the signed-in account changed meanwhile.
    // Never throws.
    static QCoro::Task<bool> switchTo(AvatarOption option);
    // The home controller's switch: none when no controller is registered. Installed
    // by the home controller (services do not reach the controllers themselves).
    using HomeSwitch = std::function<std::optional<QCoro::Task<bool>>(QVariantMap avatar)>;
    static void installHomeSwitch(HomeSwitch homeSwitch);
    // The refresh of the backend's copy of the current avatar after a write of the
    // pointer; installed by the journal's backend client. Never fails.
    using CacheRefresh = std::function<QCoro::Task<void>(QString avatarId, QString accountId)>;
    static void installCacheRefresh(CacheRefresh refresh);
    static QCoro::Task<void> refreshBackendCache(QString avatarId, QString accountId);
    // The option the heal chooses among the account's avatar documents (sorted by
    // lower-cased name): the one whose name (lower-cased, blanks removed) or id equals
    // the display name (lower-cased, blanks removed), else the first with a picture,
    // else the first; none for no documents.
    static std::optional<AvatarOption> pickHealAvatar(const QList<AvatarOption> &options, const QString &displayName);
    // The current avatar id a user document names: the trimmed "id" (as text) of the
    // "currentAvatar" map, or the trimmed text when it is text; empty otherwise.
    static QString currentAvatarIdOf(const QVariantMap &userDoc);
    // Tests and sign-out: forgets the counts and public pictures remembered in memory.
    static void forgetCounts();
    // How long a public avatar picture read for the avatar list is reused.
    static constexpr qint64 kPictureReuseMs = 600'000;
};

} // namespace qm
