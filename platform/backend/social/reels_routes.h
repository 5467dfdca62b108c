#pragma once
// The embedded backend's short-video endpoints. Nothing ranks videos on this computer,
// so the recommendations are simply the newest videos anyone may play here.
//
//   GET  /videos/recommendations/{avatar}?limit=&offset=&exclude_ids=a,b
//        {"videos": [{"video_id", "creator_id", "video_url", "thumbnail_url",
//        "scene_text", "created_at"}], "total_count", "recommendation_type": "recent",
//        "user_profile_used": false}: the published videos newest first, without
//        deleted ones, private series media and those without an address. With
//        exclude_ids the excluded videos are left out and the offset is not applied
//        on top (the caller already skips what it holds); without, the offset skips.
//        "total_count" is the number of such videos. limit is 1 to 50 (default 10).
//   POST /api/v1/content/videos/{id}/view
//        {"counted": true, "viewCount"} the first time this account views the video
//        (viewCount raised in the same transaction); {"counted": false, "viewCount"}
//        afterwards. 404 {"detail"} for an unknown video.
// Another method is 405; signed out is 401.

#include "platform/backend/server/http_server.h"

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class ReelsRoutes {
public:
    static constexpr const char *kRecommendationsPrefix = "/videos/recommendations/";
    static constexpr const char *kViewPrefix = "/api/v1/content/videos/";
    static constexpr int kDefaultLimit = 10;
    static constexpr int kMaxLimit = 50;

    static bool handles(const QString &path);
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid);
};

} // namespace qm::platform
