#pragma once
// Starts the making of a music video for one of the person's songs: the song, its
// timed lyrics, the chosen stretch, the current avatar and recent journal entries go
// to the main backend, which answers at once with the job's execution id.

#include "models/music_track.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class MusicSceneService {
public:
    static constexpr const char *kMusicVideoPath = "/video/generate-music-video";
    static constexpr qint64 kTimeoutMs = 30'000;
    static constexpr int kJournalEntries = 10;

    // {"success": true, "execution_id"} or {"success": false, "error"}. Never throws.
    static QCoro::Task<QVariantMap> generateMusicVideoAsync(QString customContext, MusicTrack track, qint64 trimEndMs,
                                                            qint64 trimStartMs);

    // The lyrics sent with a request: {"lines": [{"timestamp_ms", "text"}]} from the
    // timed lyrics ("[mm:ss.f]" with a fraction of any number of digits, read as the
    // decimal fraction of a second), else {"plain_text", "lines": []}, else none.
    static std::optional<QVariantMap> parseLyricsData(const MusicTrack &track);
    // The milliseconds of "[mm:ss.fraction]" parts.
    static qint64 lrcTimeMs(qint64 minutes, qint64 seconds, const QString &fraction);
    // Entries as sent: the newest with text and not still being analysed, at most limit,
    // each {"content", "timestamp", "picture" when not empty}.
    static QVariantList sentJournalEntries(const QVariantList &stored, int limit);
    // The current avatar's newest entries as sent (at most limit); empty when the
    // journal cannot be read.
    static QCoro::Task<QVariantList> getRecentJournalEntries(int limit);
    // The request body.
    static QVariantMap bodyOf(const QString &userId, const QString &customContext, const MusicTrack &track,
                              qint64 trimEndMs, qint64 trimStartMs, const QVariantList &entries,
                              const std::optional<QVariantMap> &avatar);
};

} // namespace qm
