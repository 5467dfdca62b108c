#pragma once
// The embedded backend's stand-ins for publishing media: the qualified play of a
// published song, the rewrite of one post's text, the scene plan of a video from the
// journal, the video reviews' decision and status check, and the media generators and
// recommendation indexes that are not on this computer (they say so at once, so no
// caller waits or counts them as done).
// Every route acts for the signed-in person of the request's ID token (401 otherwise).
//
//   POST /api/v1/content/music/{id}/view   {"userId"}: music/{id}'s "viewCount" + 1;
//        {"counted": true, "viewCount"}; 404 {"detail"} when the song is not published.
//   POST /social/regenerate-post-text      {"post_number", "existing_post_text",
//        "other_post_texts"?, "avatar_data"?}: {"success": true, "text"} written by the
//        configured model (text only); without one, or when the model fails, 503
//        {"detail"} saying what to set or what went wrong.
//   POST /api/v1/notifications/reviews/action  {"user_id", "review_id", "action",
//        "selected_platforms"?, "title"?, "description"?}: the review is
//        users/{uid}/reviews/{id}, else the post draft of that id. "approve" publishes the
//        video for "quillmere" (the in-app feed; the default when no platform is named):
//        videos/{new id} and a quill_feed_posts document that points at it; the outside
//        platforms are answered as not reachable from here and are never posted. The
//        review's "status" becomes "approved" once the feed has it. "reject" sets
//        "rejected". 404 for an unknown review, 400 for another action.
//   POST /api/v1/notifications/reviews/{id}/check-status  {"success": true, "status",
//        "recovered": false, "postingStatus"?, "postingError"?}: the stored status.
//   POST /video/generate-journal-multipart  {"custom_context", "story_style",
//        "narration_mode", "mood"?, "aspect_ratio", "part_duration_seconds",
//        "journal_entries", "avatar_data"?}: the scene plan (one scene per 10 s) written
//        by the configured model, text only, stored as users/{uid}/scene_lists/{new id}
//        ("title", "total_scenes", "status" "active", "scenes": [{"scene_number",
//        "description", "narration", "duration_seconds"}], ...); {"success": true,
//        "stored_scene_list_ids": [id], "total_parts": 1, "total_scenes",
//        "scene_list_title", "series_title", "all_parts", "scenes"}. Without a model 503
//        {"detail"} saying what to set, at once; a model that writes no scenes 502.
//   404 {"detail"} at once: POST /api/studio/gen-frame, /videos/embedding/generate,
//        DELETE /videos/{id}, POST /api/music/embedding/generate, DELETE
//        /api/music/embedding/{id}, POST /n8n/execute/* (journal-music is the music
//        routes').

#include "platform/backend/relay/model_provider.h"
#include "platform/backend/server/http_server.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace qm::platform {

class MediaPublishRoutes {
public:
    static constexpr const char *kMusicViewPrefix = "/api/v1/content/music/";
    static constexpr const char *kRegeneratePostTextPath = "/social/regenerate-post-text";
    static constexpr const char *kReviewActionPath = "/api/v1/notifications/reviews/action";
    static constexpr const char *kReviewPrefix = "/api/v1/notifications/reviews/";
    static constexpr const char *kGenFramePath = "/api/studio/gen-frame";
    static constexpr const char *kVideoEmbeddingPath = "/videos/embedding/generate";
    static constexpr const char *kVideoPrefix = "/videos/";
    static constexpr const char *kMusicEmbeddingPath = "/api/music/embedding/generate";
    static constexpr const char *kMusicEmbeddingPrefix = "/api/music/embedding/";
    static constexpr const char *kWorkflowPrefix = "/n8n/execute/";
    static constexpr const char *kJournalVideoPath = "/video/generate-journal-multipart";

    static constexpr const char *kEmbeddingsNotServed =
        "Recommendations are not computed on this computer, so nothing was indexed.";
    static constexpr const char *kFrameNotServed = "Frames are not generated on this computer.";
    static constexpr const char *kWorkflowNotServed = "Automation workflows do not run on this computer.";

    static bool handles(const QString &path);
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                                   std::shared_ptr<ModelProviderSettings> settings, QNetworkAccessManager *network);

    // The platforms a review decision names: "selected_platforms", else
    // "selectedPlatforms", else "platforms" (texts, trimmed, lower-cased, each once).
    static QStringList platformsOf(const QVariantMap &body);
    // The words for the platforms that cannot be reached from this computer.
    static QString unreachableNote(const QStringList &platforms);
};

} // namespace qm::platform
