#pragma once
// Views of the person's published songs, counted by the main backend under the
// published copy's id.

#include "models/music_track.h"

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct MusicEngagement {
    qint64 likeCount = 0;
    qint64 commentCount = 0;
    bool viewerHasLiked = false;
    bool operator==(const MusicEngagement &other) const = default;
    // No likes, no comments, not liked: what every failure answers.
    static MusicEngagement empty() { return {}; }
};

class MusicEngagementService {
public:
    // Likes or unlikes the published song for the signed-in account, the like document
    // and the count together in one transaction; true when it is now liked. Throws
    // ("User not authenticated", "Music track not found", the store's failure).
    static QCoro::Task<bool> toggleLike(QString musicId);
    // The song's like and comment counts (whole numbers only) and whether this account
    // likes it; empty on every failure.
    static QCoro::Task<MusicEngagement> getMusicEngagement(QString musicId);

    static constexpr qint64 kViewTimeoutMs = 15'000;

    // The trimmed published id of a published track; none otherwise.
    static std::optional<QString> publicPlayIdOf(const MusicTrack &track);
    // Counts one view; true only when the backend answered 200 with "counted" true.
    // Never throws (false on every failure).
    static QCoro::Task<bool> trackView(QString publicId);
};

} // namespace qm
