#pragma once
// The request that asks the main backend for a post of the in-app feed, and its
// answer. The backend stores the post as quill_feed_posts/{postId} and adds what only
// it knows (the id, the time, the author's display data, the counters).
//
//   POST /api/v1/feed/posts with the person's authorisation headers and the body of
//   FeedPostRequest::body(). 200 or 201: "postId" (an absent id reads as ""); 409:
//   the post exists, "existingPostId" is its id (absent: no id); 403 or 429: refused,
//   "detail" (trimmed, when not blank) is the reason; anything else: no id.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct FeedMediaItem {
    QString type; // "image", "video" or "audio"
    QString url;
    QString thumbnailUrl;
    QVariantMap toMap() const;
    bool operator==(const FeedMediaItem &) const = default;
};

struct FeedPostRequest {
    static constexpr const char *kPath = "/api/v1/feed/posts";

    QString userId;
    QString avatarId;
    QString avatarName;
    QString contentType; // "text", "image", "carousel", "mixed" or "loop"
    QString content;
    QList<FeedMediaItem> mediaItems;
    QStringList hashtags;
    QString sourceType = QStringLiteral("post");                   // "post" or "video"
    QString sourceCollection = QStringLiteral("quill_feed_posts"); // or "videos"
    std::optional<QString> sourceId;
    std::optional<QVariantMap> extra;

    QVariantMap body() const;
};

struct FeedPostAnswer {
    std::optional<QString> postId;
    std::optional<QString> refusal; // the backend's reason on 403 or 429
};

// The words after each "#" ("#(\w+)"), in order, repeats kept.
QStringList extractFeedHashtags(const QString &text);
// A post's pictures as media items, each its own thumbnail.
QList<FeedMediaItem> feedImageItems(const QStringList &imageUrls);
// A cross-posted loop: its video (with the thumbnail) when there is one, then the
// thumbnail as a picture when there is one.
QList<FeedMediaItem> feedLoopItems(const QString &videoUrl, const QString &thumbnailUrl);
// What an answer of the backend means.
FeedPostAnswer readFeedPostAnswer(int status, const QByteArray &body);
// Sends the request; a failure to reach the backend gives no id.
QCoro::Task<FeedPostAnswer> sendFeedPost(FeedPostRequest request);

} // namespace qm
