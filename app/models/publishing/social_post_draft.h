#pragma once
// One post draft of the person, users/{uid}/social_post_drafts/{draftId}: created and
// moved through its statuses by the backend, read by the post draft card, the social
// post sheet and the video reviews, written by the program only when the person edits
// it (DraftEditService). Texts absent in the document read as empty; lists as empty.

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qm {

struct SocialPostDraft {
    // How the backend's status words group.
    enum class Stage { waiting, planned, goingOut, out, partlyOut, failed, ended, other };

    QString id;
    QString status;
    QString title;
    QString content;
    QString body;
    QString caption;
    QString description;
    QStringList platforms;
    QMap<QString, QString> postUrlsByPlatform;
    QStringList missingPlatforms; // "missingPlatforms", else "missing_platforms"
    QString needsYou;             // "needs_you"
    QVariantMap reviewEdits;      // "review_edits"
    QString subreddit;
    QString publishVia;
    QString avatarId;
    QString placement;
    QString contentType;
    QString videoUrl;      // the first of the six video keys
    QString audioUrl;      // audio_url, audioUrl, music_url, musicUrl
    QString imageUrl;      // image_url, imageUrl
    QStringList imageUrls; // image_urls, imageUrls
    QString thumbnailUrl;  // thumbnail_url, thumbnailUrl, cover_url, coverUrl
    QStringList pendingExecutionIds;
    QString reviewId;    // reviewId, review_id
    QString executionId; // executionId, execution_id
    QString sceneListId; // scene_list_id, sceneListId
    QStringList storedSceneListIds;
    std::optional<QDateTime> createdAt; // createdAt, created_at
    std::optional<QDateTime> updatedAt; // updatedAt, lastUpdatedAt, updated_at
    QString lastEditedBy;
    QVariantMap raw;

    // The post's text: content, else body, caption, description.
    QString text() const;
    bool isMusic() const { return contentType == QLatin1String("music"); }
    Stage stage() const { return stageOf(status); }

    static Stage stageOf(const QString &status);
    static SocialPostDraft fromFirestore(const QString &id, const QVariantMap &data);
};

} // namespace qm
