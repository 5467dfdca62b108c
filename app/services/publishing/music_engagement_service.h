#pragma once
// Views of the person's published songs, counted by the main backend under the
// published copy's id.

#include "models/music_track.h"

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class MusicEngagementService {
public:
    static constexpr qint64 kViewTimeoutMs = 15'000;

    // The trimmed published id of a published track; none otherwise.
    static std::optional<QString> publicPlayIdOf(const MusicTrack &track);
    // Counts one view; true only when the backend answered 200 with "counted" true.
    // Never throws (false on every failure).
    static QCoro::Task<bool> trackView(QString publicId);
};

} // namespace qm
