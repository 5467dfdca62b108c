#pragma once
// The rows of the music library's home: tracks picked from the library by fixed rules,
// and the library score that ranks them (plays, recent activity, lyrics, a video,
// publication). Pure functions over track lists; nothing is kept.

#include "models/music_track.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

class MusicShelves {
public:
    static constexpr int kPickCount = 12;
    static constexpr int kShelfCount = 20;

    static QList<MusicTrack> ready(const QList<MusicTrack> &tracks);
    // How many of the tracks ready() would keep, with nothing copied.
    static qsizetype readyCount(const QList<MusicTrack> &tracks);
    // The library id, else the storage path.
    static QString keyOf(const MusicTrack &track);
    // Last played, else last changed, else made, else the start of 1970.
    static QDateTime activityDateOf(const MusicTrack &track);
    static qint64 libraryScoreOf(const MusicTrack &track, const QDateTime &now);
    // What the library order compares, worked out once per track so that long lists
    // sort without recomputing it at every comparison.
    struct LibraryRank {
        bool generating = false;
        qint64 score = 0;
        qint64 plays = 0;
        qint64 activityMs = 0;
        qint64 createdMs = 0;
    };
    static LibraryRank libraryRankOf(const MusicTrack &track, const QDateTime &now);
    // Negative when a comes first, as compareByLibraryScore.
    static int compareRanks(const LibraryRank &a, const LibraryRank &b);
    static int compareByLibraryScore(const MusicTrack &a, const MusicTrack &b, const QDateTime &now);
    static QList<MusicTrack> ranked(const QList<MusicTrack> &tracks);
    static QList<MusicTrack> recentlyPlayed(const QList<MusicTrack> &tracks, const QStringList &ids,
                                            std::optional<int> limit = std::nullopt);
    static QList<MusicTrack> recentlyAdded(const QList<MusicTrack> &tracks, const QSet<QString> &exclude, int limit);
    static QList<MusicTrack> quickPicks(const QList<MusicTrack> &tracks, const QSet<QString> &exclude);
    static QList<MusicTrack> speedDial(const QList<MusicTrack> &tracks, const QSet<QString> &likedIds);
    static bool isLiked(const MusicTrack &track, const QSet<QString> &likedIds);
    // Ready tracks, each title once, at most 20.
    static QList<MusicTrack> shelf(const QList<MusicTrack> &tracks);
    // The tracks of one avatar; none for an empty id.
    static std::optional<QList<MusicTrack>> filterForAvatar(const QList<MusicTrack> &tracks,
                                                            const std::optional<QString> &avatarId);
};

} // namespace qm
