#include "models/publishing/social_post_draft.h"

#include "foundation/values.h"

namespace qm {

namespace {

QString draftText(const QVariantMap &data, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const QVariant value = data.value(QLatin1String(key));
        if (!isNull(value) && !textOrNumber(value).trimmed().isEmpty())
            return textOrNumber(value).trimmed();
    }
    return {};
}

QStringList draftTexts(const QVariantMap &data, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const QVariant value = data.value(QLatin1String(key));
        if (!isList(value))
            continue;
        QStringList out;
        for (const QVariant &element : listOf(value)) {
            const QString text = textOrNumber(element).trimmed();
            if (!text.isEmpty())
                out.append(text);
        }
        return out;
    }
    return {};
}

std::optional<QDateTime> draftTime(const QVariantMap &data, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const QVariant value = data.value(QLatin1String(key));
        if (value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid())
            return value.toDateTime();
        if (value.typeId() == QMetaType::QString) {
            const QDateTime parsed = QDateTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
            if (parsed.isValid())
                return parsed;
        }
    }
    return std::nullopt;
}

} // namespace

QString SocialPostDraft::text() const {
    for (const QString *candidate : {&content, &body, &caption, &description}) {
        if (!candidate->isEmpty())
            return *candidate;
    }
    return {};
}

SocialPostDraft::Stage SocialPostDraft::stageOf(const QString &status) {
    const QString word = status.trimmed().toLower();
    static const QHash<QString, Stage> stages{
        {QStringLiteral("pending_approval"), Stage::waiting},
        {QStringLiteral("awaiting_approval"), Stage::waiting},
        {QStringLiteral("scheduled"), Stage::planned},
        {QStringLiteral("approved_scheduled"), Stage::planned},
        {QStringLiteral("approved"), Stage::planned},
        {QStringLiteral("publishing"), Stage::goingOut},
        {QStringLiteral("posting"), Stage::goingOut},
        {QStringLiteral("posting_on_device"), Stage::goingOut},
        {QStringLiteral("processing"), Stage::goingOut},
        {QStringLiteral("published"), Stage::out},
        {QStringLiteral("posted"), Stage::out},
        {QStringLiteral("completed"), Stage::out},
        {QStringLiteral("success"), Stage::out},
        {QStringLiteral("partial"), Stage::partlyOut},
        {QStringLiteral("partially_posted"), Stage::partlyOut},
        {QStringLiteral("error"), Stage::failed},
        {QStringLiteral("failed"), Stage::failed},
        {QStringLiteral("rejected"), Stage::ended},
        {QStringLiteral("dismissed"), Stage::ended},
        {QStringLiteral("deleted"), Stage::ended},
    };
    return stages.value(word, Stage::other);
}

SocialPostDraft SocialPostDraft::fromFirestore(const QString &id, const QVariantMap &data) {
    SocialPostDraft d;
    d.id = id;
    d.status = draftText(data, {"status"});
    d.title = draftText(data, {"title"});
    d.content = draftText(data, {"content"});
    d.body = draftText(data, {"body"});
    d.caption = draftText(data, {"caption"});
    d.description = draftText(data, {"description"});
    d.platforms = draftTexts(data, {"platforms"});
    const QVariantMap urls = mapOf(data.value(QStringLiteral("postUrlsByPlatform")));
    for (auto it = urls.cbegin(); it != urls.cend(); ++it) {
        const QString url = textOrNumber(it.value()).trimmed();
        if (!url.isEmpty())
            d.postUrlsByPlatform.insert(it.key(), url);
    }
    d.missingPlatforms = draftTexts(data, {"missingPlatforms", "missing_platforms"});
    d.needsYou = draftText(data, {"needs_you"});
    d.reviewEdits = mapOf(data.value(QStringLiteral("review_edits")));
    d.subreddit = draftText(data, {"subreddit"});
    d.publishVia = draftText(data, {"publish_via"});
    d.avatarId = draftText(data, {"avatarId"});
    d.placement = draftText(data, {"placement"});
    d.contentType = draftText(data, {"content_type"});
    d.videoUrl = draftText(
        data, {"video_url", "videoUrl", "media_url", "mediaUrl", "generated_video_url", "rendered_video_url"});
    d.audioUrl = draftText(data, {"audio_url", "audioUrl", "music_url", "musicUrl"});
    d.imageUrl = draftText(data, {"image_url", "imageUrl"});
    d.imageUrls = draftTexts(data, {"image_urls", "imageUrls"});
    d.thumbnailUrl = draftText(data, {"thumbnail_url", "thumbnailUrl", "cover_url", "coverUrl"});
    d.pendingExecutionIds = draftTexts(data, {"pending_execution_ids"});
    d.reviewId = draftText(data, {"reviewId", "review_id"});
    d.executionId = draftText(data, {"executionId", "execution_id"});
    d.sceneListId = draftText(data, {"scene_list_id", "sceneListId"});
    d.storedSceneListIds = draftTexts(data, {"stored_scene_list_ids"});
    d.createdAt = draftTime(data, {"createdAt", "created_at"});
    d.updatedAt = draftTime(data, {"updatedAt", "lastUpdatedAt", "updated_at"});
    d.lastEditedBy = draftText(data, {"last_edited_by"});
    d.raw = data;
    return d;
}

} // namespace qm
