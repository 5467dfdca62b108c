#pragma once
// The single app-wide audio player. Everything that plays music goes through it: it
// keeps the play queue, plays one track at a time through its engine (libmpv), moves
// through the queue by the repeat and shuffle rules, skips on (at most three times in
// a row) past tracks that fail to load when the chain of tracks began on its own, and
// counts a play (play count, public view, history) once a track has been heard for
// half its length or 10 s. A track that cannot be played, whether it fails to load and
// the player does not move on, or its playing ends with an error (no sound device, a
// broken stream), stops the player and is reported once in an error snack bar:
// "Couldn't play <title>: <reason>".
//
// Every command that starts a load takes a new operation number; an older load checks
// it after each wait and gives way, so only the newest choice plays. The queue, the
// current track, the index and the modes are saved in the preferences store and come
// back at start (player_state.cpp); addresses of queued tracks are resolved ahead and
// the lyrics of a loaded track are fetched a little later.
//
// Lines of its log are printed as "🎵 BMS: " and the message.

#include "core/shared_stream.h"
#include "foundation/async.h"
#include "models/music_track.h"
#include "services/music/player/player_engine.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

enum class RepeatMode { none, single, all };
QString repeatModeName(RepeatMode mode); // "none", "single", "all"

class BackgroundMusicService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDebounceMs = 180;
    static constexpr qint64 kRetryDelayMs = 200;
    static constexpr qint64 kReadyWaitMs = 8'000;
    static constexpr int kFailureLimit = 3;
    static constexpr qint64 kRestartAfterMs = 3'000;
    static constexpr qint64 kSaveDelayMs = 1'000;
    static constexpr qint64 kLyricsDelayMs = 4'000;
    static constexpr qint64 kQualifiedCapMs = 10'000;

    using EngineFactory = std::function<std::unique_ptr<PlayerEngine>()>;

    static BackgroundMusicService &instance();
    ~BackgroundMusicService() override;

    // One-time start: binds the engine's reports and restores the saved state. A call
    // while the first run goes on waits for it; a later one does nothing.
    QCoro::Task<void> onInit();
    bool isInitialised() const { return m_initialised; }

    // ---- observable state ----
    std::optional<MusicTrack> currentTrack() const { return m_current; }
    QList<MusicTrack> playlist() const { return m_playlist; }
    // The queue assigned whole (a new copy of a track in its place included).
    void setPlaylistTracks(QList<MusicTrack> tracks);
    int currentIndex() const { return m_index; }
    bool isPlaying() const { return m_playing; }
    bool isLoading() const { return m_loading; }
    qint64 positionMs() const { return m_positionMs; }
    std::optional<qint64> durationMs() const { return m_durationMs; }
    RepeatMode repeatMode() const { return m_repeat; }
    bool shuffleEnabled() const { return m_shuffle; }
    double volume() const { return m_volume; }
    ProcessingState processingState() const;

    // ---- commands ----
    QCoro::Task<void> playTrack(MusicTrack track);
    QCoro::Task<void> setPlaylist(QList<MusicTrack> tracks, int startIndex);
    QCoro::Task<void> playNext(bool autoAdvance = false);
    QCoro::Task<void> playPrevious();
    QCoro::Task<void> togglePlayPause();
    // A newer copy of the current track (its publication changed, say) takes its place;
    // nothing happens when the current track has another library id.
    void refreshCurrentTrack(const MusicTrack &track);
    QCoro::Task<void> setPlaying(bool playing);
    void play();
    void pause();
    void seek(qint64 positionMs);
    void setVolume(double volume);
    void toggleShuffle();
    void toggleRepeatMode();
    // Runs load; when positionMs is above zero, waits (at most 8 s) until the engine is
    // ready after the load and seeks there when the same track is still current.
    QCoro::Task<void> loadThenSeek(MusicTrack track, qint64 positionMs, std::function<QCoro::Task<void>()> load);
    // Stops and empties the player, and saves the emptied state.
    QCoro::Task<void> stopAndClear();
    // Releases the engine and the subscriptions.
    void onClose();

    // The address the player would open for a track's url, when known.
    std::optional<QString> cachedAddress(const QString &url) const;

    // Tests: the engine the next start makes (a scripted one), and a fresh player.
    static void setEngineFactory(EngineFactory factory);
    void reset();
    PlayerEngine *engineForTests() { return m_engine.get(); }

Q_SIGNALS:
    void changed();
    void processingStateChanged(qm::ProcessingState state);

private:
    BackgroundMusicService();
    PlayerEngine &engine();
    void bindEngine();
    QCoro::Task<void> runInit();
    QCoro::Task<void> loadTrackFast(MusicTrack track, bool autoplay, quint64 operation);
    QCoro::Task<void> startCached(MusicTrack track, QString address, quint64 operation);
    void silence();
    void onEngineState();
    void onPosition(qint64 positionMs);
    void onCompleted();
    void onEngineFailed(const QString &reason);
    void stopForFailure(const QString &reason);
    void checkQualifiedPlay();
    void recordPlay(const MusicTrack &track);
    void applyFailurePolicy(const QString &error);
    int randomOtherIndex() const;
    int clampedIndex() const;
    void setCurrent(std::optional<MusicTrack> track);
    void followAvatar();

    // ---- saved state and prefetch (player_state.cpp) ----
    void scheduleSaveState();
    QCoro::Task<void> saveState();
    void restoreState();
    QCoro::Task<void> prefetchPlaylistUrlsOnStartup();
    void preResolvePlaylistUrls(int startIndex);
    QCoro::Task<void> resolveInOrder(QList<MusicTrack> tracks);
    QCoro::Task<bool> resolveAhead(MusicTrack track);
    QCoro::Task<void> prefetchLyrics(QString address);

    std::unique_ptr<PlayerEngine> m_engine;
    std::optional<MusicTrack> m_current;
    QList<MusicTrack> m_playlist;
    int m_index = 0;
    bool m_playing = false;
    bool m_loading = false;
    qint64 m_positionMs = 0;
    std::optional<qint64> m_durationMs;
    RepeatMode m_repeat = RepeatMode::none;
    bool m_shuffle = false;
    double m_volume = 1.0;
    bool m_initialised = false;
    SharedRun m_initRun;
    QHash<QString, QString> m_addressCache; // a track's url -> its playable address
    quint64 m_operation = 0;
    quint64 m_listen = 0;
    qint64 m_countedListen = -1;
    qint64 m_completionMark = -1;
    int m_failures = 0;
    bool m_userInitiated = false;
    bool m_confirmed = false;
    qint64 m_lastPositionAt = 0;
    std::optional<QString> m_artistSignature;
    ProcessingState m_lastState = ProcessingState::idle;
    bool m_playlistDirty = true;
    quint64 m_saveTimer = 0;
    bool m_saveTimerActive = false;
    std::optional<QString> m_followedAvatar;
    StreamSubscription m_avatarWatch;
};

} // namespace qm
