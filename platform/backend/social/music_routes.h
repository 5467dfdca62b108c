#pragma once
// The embedded backend's music endpoints. Nothing ranks songs on this computer, so
// the recommendations are the songs published here; the generators the website runs
// (covers, songs from the journal, music videos) are not here and say so at once.
//
//   GET /api/music/recommendations/{avatar}?limit=N
//        200 {"music": [...], "recommendation_type": "published_here",
//        "user_profile_used": false}: the published documents of the "music"
//        collection (not private, with an audio address), most viewed first, then
//        newest, then by id; at most N (default 20, at most 100). Each entry has
//        "music_id", "creator_id", "music_title", "music_url", "style", "mood",
//        "has_lyrics", "duration_ms", "created_at" and, when stored, "avatar_id",
//        "avatar_name", "artist", "artwork_url".
//   POST /api/music/generate-cover     404 {"detail": kCoverNotServed}
//   POST /n8n/execute/journal-music    404 {"detail": kJournalMusicNotServed}
//   POST /video/generate-music-video   404 {"detail": {"message": kMusicVideoNotServed}}
//
// Another method on these paths is 405; signed out is 401.

#include "platform/backend/server/http_server.h"

#include <QString>
#include <QVariantList>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class MusicRoutes {
public:
    static constexpr const char *kRecommendationsPrefix = "/api/music/recommendations/";
    static constexpr const char *kCoverPath = "/api/music/generate-cover";
    static constexpr const char *kJournalMusicPath = "/n8n/execute/journal-music";
    static constexpr const char *kMusicVideoPath = "/video/generate-music-video";
    static constexpr const char *kCoverNotServed = "Cover generation is not available on this computer.";
    static constexpr const char *kJournalMusicNotServed = "Music generation is not available on this computer.";
    static constexpr const char *kMusicVideoNotServed = "Music video generation is not available on this computer.";
    static constexpr int kDefaultLimit = 20;
    static constexpr int kMaxLimit = 100;

    static bool handles(const QString &path);
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid);

    // The recommendation entries of the stored "music" documents (id, data pairs as
    // the store gives them): published ones only, ranked, at most limit.
    static QVariantList rankPublished(const QList<QPair<QString, QVariantMap>> &documents, int limit);
};

} // namespace qm::platform
