#pragma once
// The embedded backend's public feed: the home timeline, likes, shares, deletes,
// reports, comments and impressions of the posts stored in "quill_feed_posts". The
// caller is the signed-in account of the bearer token; a body's "userId" is never
// trusted over it.
//
//   GET    /api/v1/feed/timeline/home?limit=&offset=&avatarId=
//          200 {"posts": [...]}: published, not removed posts, newest first, without
//          the posts the caller reported and the authors the caller blocks; each in
//          the listing shape with "postId", "createdAt" (ISO-8601), the counters and
//          the caller's "viewerHasLiked" / "viewerHasShared"; "authorVerified" false.
//   POST   /api/v1/feed/posts/{id}/like     {"unlike": bool}: the caller's marker
//          (quill_feed_posts/{id}/likes/{uid}) and "likes" change in one transaction;
//          the count never goes below 0. 200 {"success", "likes", "viewerHasLiked"}.
//   POST   /api/v1/feed/posts/{id}/share    once per account: marker and "shareCount".
//   DELETE /api/v1/feed/posts/{id}          the author only (403 otherwise); the post
//          goes with its comments and markers. 200 {"success": true}.
//   POST   /api/v1/feed/posts/{id}/hide     {"reason"}: a report stored in
//          "quill_feed_reports" hides the post for the reporter; 200 {"reportId"} the
//          first time, 200 {"success": true} without "reportId" on a repeat.
//   POST   /api/v1/feed/posts/{id}/comment  {"avatarId", "avatarName", "text",
//          "parentCommentId"?}: the comment under the post, "commentCount" and the
//          parent's "replyCount" by increments. 201 {"commentId"}; a text longer
//          than kMaxCommentUnits after trimming is 400 {"detail": kCommentTooLong}.
//   POST   /api/v1/feed/impressions         {"postIds": [1 to 100 ids]}: each post's
//          "impressionCount" + 1, once per account. 200 {"counted": n}.
//
// A missing post is 404, an id holding "/" is 400, another method is 405 and
// signed out is 401. POST /api/v1/feed/posts itself (publishing) is not served here.

#include "platform/backend/server/http_server.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class FeedRoutes {
public:
    static constexpr const char *kTimelinePath = "/api/v1/feed/timeline/home";
    static constexpr const char *kPostsPrefix = "/api/v1/feed/posts/";
    static constexpr const char *kImpressionsPath = "/api/v1/feed/impressions";
    static constexpr const char *kPostsCollection = "quill_feed_posts";
    static constexpr const char *kReportsCollection = "quill_feed_reports";
    static constexpr const char *kCommentTooLong = "Comments can be up to 2,000 characters. Please shorten it.";
    static constexpr int kMaxCommentUnits = 2000;
    static constexpr int kDefaultLimit = 20;
    static constexpr int kMaxLimit = 100;
    static constexpr int kMaxImpressionIds = 100;

    static bool handles(const QString &path);
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid);

    // One stored post (its id and data) in the listing shape, with the caller's
    // markers.
    static QVariantMap listingOf(const QString &id, const QVariantMap &data, bool liked, bool shared);
    // Whether a stored post shows in the timeline: not removed and published (a
    // missing status reads as published).
    static bool isListed(const QVariantMap &data);
};

} // namespace qm::platform
