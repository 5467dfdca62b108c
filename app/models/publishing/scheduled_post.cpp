#include "models/publishing/scheduled_post.h"

#include "foundation/values.h"
#include "models/publishing/calendar_rows.h"

namespace qm {

ScheduledPost ScheduledPost::fromJson(const QVariantMap &row) {
    using namespace calendar_rows;
    ScheduledPost post;
    post.draftId = text(row, "draft_id");
    post.avatarName = text(row, "avatar_name");
    post.status = text(row, "status", QStringLiteral("unknown"));
    post.platforms = texts(row, "platforms");
    post.contentType = text(row, "content_type", QStringLiteral("text"));
    post.content = text(row, "content");
    post.description = text(row, "description");
    post.imageUrl = optionalText(row, "image_url");
    post.imageUrls = texts(row, "image_urls");
    post.videoUrl = optionalText(row, "video_url");
    post.thumbnailUrl = optionalText(row, "thumbnail_url");
    post.audioUrl = optionalText(row, "audio_url");
    post.hashtags = texts(row, "hashtags");
    post.mood = optionalText(row, "mood");
    post.subreddit = optionalText(row, "subreddit");
    post.facebookPageId = optionalText(row, "facebook_page_id");
    post.facebookPageName = optionalText(row, "facebook_page_name");
    post.publishAtUtc = parseDate(row.value(QStringLiteral("publish_at_utc")));
    post.scheduleReason = optionalText(row, "schedule_reason");
    post.schedulingStrategy = optionalText(row, "scheduling_strategy");
    post.schedulingMode = optionalText(row, "scheduling_mode");
    const QVariant attempts = row.value(QStringLiteral("attempt_count"));
    if (!isNull(attempts) && attempts.isValid()) {
        const auto count = truncatedNumber(attempts);
        if (!count)
            throw CalendarRowError(QStringLiteral("attempt_count"));
        post.attemptCount = *count;
    }
    post.lastError = optionalText(row, "last_error");
    post.createdAt = parseDate(row.value(QStringLiteral("created_at")));
    post.approvedAt = parseDate(row.value(QStringLiteral("approved_at")));
    post.postedAt = parseDate(row.value(QStringLiteral("posted_at")));
    post.postUrls = parsePostUrls(row.value(QStringLiteral("post_urls")));
    return post;
}

QStringList ScheduledPost::parsePostUrls(const QVariant &value) {
    QStringList out;
    if (!isList(value))
        return out;
    for (const QVariant &element : value.toList()) {
        if (element.typeId() == QMetaType::QString) {
            if (!element.toString().isEmpty())
                out << element.toString();
        } else if (isMap(element)) {
            const QVariantMap map = mapOf(element);
            for (const char *key : {"url", "link", "permalink"}) {
                const QVariant address = map.value(QString::fromLatin1(key));
                if (!address.isValid() || isNull(address))
                    continue;
                const QString written = textForm(address);
                if (!written.isEmpty())
                    out << written;
                break;
            }
        }
    }
    return out;
}

QVariantMap ScheduledPost::toMap() const {
    QVariantMap out{{QStringLiteral("draft_id"), draftId},
                    {QStringLiteral("avatar_name"), avatarName},
                    {QStringLiteral("status"), status},
                    {QStringLiteral("platforms"), platforms},
                    {QStringLiteral("content_type"), contentType},
                    {QStringLiteral("content"), content},
                    {QStringLiteral("description"), description},
                    {QStringLiteral("image_urls"), imageUrls},
                    {QStringLiteral("hashtags"), hashtags},
                    {QStringLiteral("attempt_count"), attemptCount},
                    {QStringLiteral("post_urls"), postUrls}};
    auto putText = [&](const char *key, const std::optional<QString> &value) {
        if (value)
            out.insert(QString::fromLatin1(key), *value);
    };
    auto putTime = [&](const char *key, const std::optional<QDateTime> &value) {
        if (value)
            out.insert(QString::fromLatin1(key), isoString(*value));
    };
    putText("image_url", imageUrl);
    putText("video_url", videoUrl);
    putText("thumbnail_url", thumbnailUrl);
    putText("audio_url", audioUrl);
    putText("mood", mood);
    putText("subreddit", subreddit);
    putText("facebook_page_id", facebookPageId);
    putText("facebook_page_name", facebookPageName);
    putText("schedule_reason", scheduleReason);
    putText("scheduling_strategy", schedulingStrategy);
    putText("scheduling_mode", schedulingMode);
    putText("last_error", lastError);
    putTime("publish_at_utc", publishAtUtc);
    putTime("created_at", createdAt);
    putTime("approved_at", approvedAt);
    putTime("posted_at", postedAt);
    return out;
}

} // namespace qm
