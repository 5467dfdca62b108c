#pragma once
// The main backend's avatar calls that the avatar screens make: renaming, deleting
// and starting an AI picture. None of them throws but rename (below). Also the
// signed-in account and the upload of a picture or sample the screens share.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm::avatar_calls {

inline constexpr const char *kRenamePath = "/avatars/rename";
inline constexpr const char *kDeletePath = "/avatars/delete";
inline constexpr const char *kGenerateImagePath = "/avatars/generate-image";
inline constexpr qint64 kGenerateImageTimeoutMs = 30'000;

// {"user_id", "avatar_name", "description", "reference_image_url" (null when none)}
// and "requested_style" (trimmed) only when the style is not blank.
QVariantMap avatarImageRequestBody(const QString &name, const QString &description,
                                   const std::optional<QString> &referenceUrl,
                                   const std::optional<QString> &requestedStyle, const QString &userId);

// POST /avatars/generate-image (30 s). 2xx: the answer's map ("success",
// "execution_id", "error"); another status: {"success": false, "error":
// FailureWords::ofImageService(status)}; a failure: {"success": false, "error": "Error starting
// avatar image generation: <why>"}.
QCoro::Task<QVariantMap> generateAvatarImage(QString name, QString description, std::optional<QString> referenceUrl,
                                             QString userId, std::optional<QString> requestedStyle = std::nullopt);

// POST /avatars/delete {"user_id", "avatar_id"}. 2xx: {"success": true}; another
// status: {"success": false, "error": the body's "detail" or "Failed to delete
// avatar"}; a failure: {"success": false, "error": "Error deleting avatar: <why>"}.
QCoro::Task<QVariantMap> deleteAvatar(QString avatarId, QString userId);

// POST /avatars/rename {"avatar_id", "name"}: the stored name (the answer's
// "avatar"."name"). Another status than 200 throws AvatarFailure with the body's
// "detail", or "Could not update display name".
QCoro::Task<QString> renameAvatar(QString avatarId, QString name);

// The signed-in account's uid ("" when signed out).
QString signedInUid();

// The bytes behind a picture address with a plain GET (no authorisation; a local file
// address of this program's storage is read). Another status than 200 throws
// AvatarFailure "Failed to download image: HTTP <status>".
QCoro::Task<QByteArray> fetchPicture(QString url);
inline constexpr qint64 kFetchPictureTimeoutMs = 60'000;

// Stores bytes at path in the object storage and gives their download address.
QCoro::Task<QString> uploadObject(QString path, QByteArray bytes, QString contentType);

} // namespace qm::avatar_calls
