#pragma once
// Whether an avatar's profile is private and hidden from a viewer, who owns an avatar,
// whether the private-profile feature is switched on, and whether a failure is the
// document store's refusal.

#include <QString>
#include <QVariantMap>

#include <exception>

#include <qcoro/qcorotask.h>

namespace qm::avatar_privacy {

inline constexpr qint64 kFeatureAnswerMs = 300'000;

// "profileSettings" is a map whose "privateProfile" is true.
bool isPrivateProfile(const QVariantMap &avatar);
// The first of "userId", "ownerId", "uid", "user_id", "ownerUid" that is a non-blank
// text, trimmed; "" when none.
QString avatarOwnerOf(const QVariantMap &avatar);
// Private and the viewer is not the known owner (a missing viewer or owner hides it).
bool privateProfileHiddenFrom(const QVariantMap &avatar, const QString &viewerUid);
// The store refused the call ("permission-denied").
bool isPermissionDenied(const std::exception &error);
// "private_profile" of the feature document is true.
bool privateProfileFlagOn(const QVariantMap &featureDoc);
// Reads site_config/app_features (a failed read answers false); the answer is kept
// for 300 s on the process clock.
QCoro::Task<bool> privateProfileSupported();
// Tests: forgets the kept answer.
void forgetFeatureAnswer();

} // namespace qm::avatar_privacy
