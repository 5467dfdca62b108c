#pragma once
// Where music plays, and music play links: an address with the segments "music" and
// "play" and the query "song" (a song id) or "mine=1" (the person's own music) starts
// that song, or the person's newest tracks, in the app-wide player.

#include "models/music_track.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// On the desktop music always plays here.
class MusicOutput {
public:
    static MusicOutput &instance();
    bool isRemote() const { return false; }
    void didChangeAppLifecycleState(int) {}
};

struct MusicPlayRequest {
    std::optional<QString> song;
    bool mine = false;

    QString toString() const;
    bool operator==(const MusicPlayRequest &) const = default;
};

inline size_t qHash(const MusicPlayRequest &request, size_t seed = 0) {
    return qHashMulti(seed, request.song.value_or(QString()), request.song.has_value(), request.mine);
}

// What the music library offers a play link: its loaded tracks and its way of playing
// one (which notes the play and keeps its lists in step). The library screen installs
// it in the service container; without one, the library is read here and the track is
// played straight through the player.
class MusicLibraryPlayback {
public:
    virtual ~MusicLibraryPlayback() = default;
    virtual QList<MusicTrack> loadedTracks() const = 0;
    virtual QCoro::Task<void> play(MusicTrack track, bool skipPlaylistUpdate) = 0;
};

class MusicPlayLink {
public:
    static std::optional<MusicPlayRequest> parse(const QUrl &address);
    // True when a queue was started. Never throws.
    static QCoro::Task<bool> start(MusicPlayRequest request);
    // The ready tracks, newest first, with the given track (when ready) in front.
    static QList<MusicTrack> queueFor(const QList<MusicTrack> &tracks, const std::optional<MusicTrack> &track);
    static bool sameSong(const MusicTrack &track, const QString &songId);
};

} // namespace qm
