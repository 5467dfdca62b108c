#pragma once
// The single app-wide audio player. Everything that plays music goes through it: it
// keeps the play queue, plays one track at a time through the audio engine, moves
// through the queue by the repeat and shuffle rules, and skips on (at most three times
// in a row) past tracks that fail to load when the chain of tracks began on its own.
//
// Every command that starts a load takes a new operation number; an older load checks
// it after each wait and gives way, so only the newest choice plays.

#include "models/music_track.h"
#include "services/music/audio_engine.h"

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
    static constexpr qint64 kReadyWaitMs = 8'000;
    static constexpr int kFailureLimit = 3;

    static BackgroundMusicService &instance();
    ~BackgroundMusicService() override;

    // One-time start (binds the engine's reports); a later call does nothing.
    QCoro::Task<void> onInit();
    bool isInitialised() const { return m_initialised; }

    // ---- observable state ----
    std::optional<MusicTrack> currentTrack() const { return m_current; }
    QList<MusicTrack> playlist() const { return m_playlist; }
    int currentIndex() const { return m_index; }
    bool isPlaying() const { return m_playing; }
    bool isLoading() const { return m_loading; }
    qint64 positionMs() const;
    std::optional<qint64> durationMs() const;
    RepeatMode repeatMode() const { return m_repeat; }
    bool shuffleEnabled() const { return m_shuffle; }
    ProcessingState processingState() const;

    // ---- commands ----
    QCoro::Task<void> playTrack(MusicTrack track);
    QCoro::Task<void> setPlaylist(QList<MusicTrack> tracks, int startIndex);
    QCoro::Task<void> playNext(bool autoAdvance = false);
    QCoro::Task<void> playPrevious();
    QCoro::Task<void> togglePlayPause();
    QCoro::Task<void> setPlaying(bool playing);
    void play();
    void pause();
    void seek(qint64 positionMs);
    void toggleShuffle();
    void toggleRepeatMode();
    // Runs load; when positionMs is above zero, waits (at most 8 s) until the engine is
    // ready after the load and seeks there when the same track is still current.
    QCoro::Task<void> loadThenSeek(MusicTrack track, qint64 positionMs, std::function<QCoro::Task<void>()> load);
    // Stops and empties the player.
    void stopAndClear();

    // Tests: back to an empty, stopped player.
    void reset();

Q_SIGNALS:
    void changed();

private:
    BackgroundMusicService();
    AudioEngine &engine();
    QCoro::Task<void> loadTrack(MusicTrack track, bool autoplay, quint64 operation);
    void silence();
    void onEngineState();
    void onCompleted();
    int randomOtherIndex() const;

    std::unique_ptr<AudioEngine> m_engine;
    std::optional<MusicTrack> m_current;
    QList<MusicTrack> m_playlist;
    int m_index = 0;
    bool m_playing = false;
    bool m_loading = false;
    RepeatMode m_repeat = RepeatMode::none;
    bool m_shuffle = false;
    bool m_initialised = false;
    quint64 m_operation = 0;
    quint64 m_listen = 0;
    qint64 m_completionMark = -1;
    int m_failures = 0;
    bool m_userInitiated = false;
    bool m_confirmed = false;
};

} // namespace qm
