#pragma once
// The embedded backend's in-app feed posts, and the automation webhook that would
// publish to outside platforms.
//
//   POST /api/v1/feed/posts  {"userId", "avatarId", "avatarName", "contentType",
//        "title", "content", "mediaItems": [{"type", "url", "thumbnailUrl"}],
//        "hashtags", "mood", "source", "status", "sourceType", "sourceCollection",
//        "sourceId"?, "extra"?}: stores quill_feed_posts/{postId} with the request's
//        fields and what only the backend knows: "postId", "avatarDisplayName" (the
//        avatar's stored name, else "avatarName"), "avatarImageUrl" (the avatar's
//        stored picture, else ""), "createdAt" and "publishedAt" (now), and the
//        counters "likes", "commentCount", "shareCount" and "impressionCount" at 0.
//        The answer is 201 {"postId"}. A post that names its source ("sourceId") is
//        stored once per account and source: a repeat answers 409 {"detail",
//        "existingPostId"} and changes nothing. A body that is not a post is 400
//        {"detail"}; a "userId" other than the caller's is 403 {"detail"}.
//   POST /webhook/confirm-post  404 {"message"} at once: posting to outside
//        platforms is not done on this computer (the in-app post stays as it is).

#include "platform/backend/server/http_server.h"

#include <QString>
#include <QVariantMap>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class FeedPostRoutes {
public:
    static constexpr const char *kPostsPath = "/api/v1/feed/posts";
    static constexpr const char *kConfirmPostPath = "/webhook/confirm-post";
    static constexpr const char *kCollection = "quill_feed_posts";

    static bool handles(const QString &path);
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid);

    // The words of the webhook's refusal.
    static QString outsidePostingRefusal();
    // Why body is not a post the feed can store, or "" when it is one.
    static QString problemWith(const QVariantMap &body);
};

} // namespace qm::platform
