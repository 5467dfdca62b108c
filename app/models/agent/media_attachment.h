#pragma once
// One media item of an agent turn as the chat's media cards read it: a picture, a
// song or a video, with its address, its optional title, cover, length, the job that
// made it, the computer-only path and its expiry, and the item's media context (its
// takes, ids, covers and delivery).

#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

struct MediaAttachment {
    QString type; // "image", "music" or "video"
    QString url;  // a web address, or a path on the computer that made it
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> thumbnailUrl;
    std::optional<qint64> duration; // whole seconds
    std::optional<QString> executionId;
    std::optional<QVariantMap> metadata;
    std::optional<QString> localPath;
    bool localOnly = false;
    bool expired = false;
    std::optional<QString> expiredReason; // kept, never shown
    std::optional<QVariantMap> context;

    // "type" and "url" always; "title", "description", "thumbnail_url", "duration",
    // "execution_id", "metadata", "local_path", "expiredReason" and "context" only when
    // set; "local_only" and "expired" only when true.
    QVariantMap toJson() const;
    // The reverse of toJson(); unknown keys are ignored and a missing "type" reads "".
    static MediaAttachment fromJson(const QVariantMap &map);

    bool operator==(const MediaAttachment &) const = default;
};

} // namespace qm
