#pragma once
// The avatar-creation client of the main backend: starting the creation of an
// avatar, following its job, finalising it, checking a name and seeding the new
// avatar's life context. Every call goes through the shared backend client (its
// address, the Bearer ID token, its time-outs) and decodes a 200 answer into a map;
// any other status throws ApiServiceError with the texts below, as do network
// failures (ApiError) and time-outs.

#include "foundation/ordered_map.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

class ApiServiceError : public std::runtime_error {
public:
    explicit ApiServiceError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

struct AvatarCreationRequest {
    QString userId;
    std::optional<QString> userName; // null when no name was given
    bool isUsernameProvided = false;
    std::optional<QString> age;
    std::optional<QString> gender;
    std::optional<QString> bio;
    std::optional<QString> avatarDescription;
    std::optional<QString> referenceImageUrl;
    std::optional<QString> requestedStyle;
    bool skipImageGeneration = false;

    // The request body: "user_id", "username", "is_username_provided", "age",
    // "gender", "bio", "avatar_description", "reference_image_url",
    // "requested_style", "skip_image_generation" (absent values as null).
    // The body of the start call, its members in the order the backend documents.
    OrderedMap toJson() const;
};

class ApiService {
public:
    static constexpr const char *kStartPath = "/avatars/start";
    static constexpr const char *kJobStatusPath = "/avatars/job-status/";
    static constexpr const char *kFinalizePath = "/avatars/finalize";
    static constexpr const char *kCheckAvailabilityPath = "/avatars/check-availability/";
    static constexpr const char *kSeedLifeContextPath = "/avatars/seed-life-context";

    // POST /avatars/start: "success", "execution_id", "avatar_id", "name",
    // "description". Else "Failed to start avatar creation - <status>: <body>".
    QCoro::Task<QVariantMap> startAvatarCreation(AvatarCreationRequest request);
    // GET /avatars/job-status/<job>: "status" and what is known of the avatar. Else
    // "Failed to get avatar job status - <status>: <body>".
    QCoro::Task<QVariantMap> getAvatarJobStatus(QString jobId);
    // POST /avatars/finalize {"execution_id", "image_url"}. Else
    // "Failed to finalize avatar - <status>: <body>".
    QCoro::Task<QVariantMap> finalizeAvatar(QString jobId, QString imageUrl);
    // GET /avatars/check-availability/<encoded name>: "available", "message". Else
    // "Unable to validate display name".
    QCoro::Task<QVariantMap> validateAvatarName(QString name);
    // POST /avatars/seed-life-context; never throws: {"success": false, "status"} on
    // another status, {"success": false, "error"} when the call fails.
    QCoro::Task<QVariantMap> seedLifeContext(QString avatarId, QString userId);
    // DELETE /users/account {"user_id"}: the reply when its "success" is true. Else
    // "Account cleanup is incomplete. Please retry." (200 without success) or
    // "Failed to delete account - <status>: <body>".
    static constexpr const char *kDeleteAccountPath = "/users/account";
    QCoro::Task<QVariantMap> deleteAccount(QString userId);
};

} // namespace qm
