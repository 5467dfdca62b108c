#pragma once
// The desktop's one owner of how the app-wide player is shown. The player itself
// (queue, position, volume) is BackgroundMusicService; this controller adds the desktop
// state around it: whether the full player is open and owns full screen, which tab it
// shows, whether the queue or lyrics panel is open in the shell's context rail, the
// mute memory, and which small window the desktop rests in (the now-playing strip
// while audio is active, else the agent bubble). It also answers the window's close
// button. It reaches the window and the shell only through a NowPlayingHost.
//
// For the views it also offers the player's state as they show it (title and artist
// line, times, queue rows, chips) and the player's buttons, so the QML reads one
// object. Views call the waiting operations through run(name).
//
// One permanent instance per process: ensureRegistered() makes it, to() finds it.

#include "desktop/player/now_playing_host.h"
#include "foundation/clock.h"
#include "models/music_track.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace qm {

class BackgroundMusicService;

class NowPlayingController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // ---- the controller's own state ----
    Q_PROPERTY(bool isMuted READ isMuted NOTIFY stateChanged)
    Q_PROPERTY(bool isQueueOpen READ isQueueOpen NOTIFY stateChanged)
    Q_PROPERTY(bool isLyricsOpen READ isLyricsOpen NOTIFY stateChanged)
    Q_PROPERTY(bool isFullPlayerOpen READ isFullPlayerOpen NOTIFY stateChanged)
    Q_PROPERTY(int playerTab READ playerTabIndex NOTIFY stateChanged)
    Q_PROPERTY(bool isPlayerFullScreen READ isPlayerFullScreen NOTIFY stateChanged)
    Q_PROPERTY(bool hasPlayed READ hasPlayed NOTIFY stateChanged)
    Q_PROPERTY(bool hasActiveAudio READ hasActiveAudio NOTIFY stateChanged)
    Q_PROPERTY(int windowMode READ windowModeIndex NOTIFY stateChanged)

    // ---- the player as the views show it ----
    Q_PROPERTY(bool hasTrack READ hasTrack NOTIFY trackChanged)
    Q_PROPERTY(QString title READ title NOTIFY trackChanged)
    Q_PROPERTY(QString artistLine READ artistLine NOTIFY trackChanged)
    Q_PROPERTY(QString artworkSource READ artworkSource NOTIFY trackChanged)
    Q_PROPERTY(QString videoUrl READ videoUrl NOTIFY trackChanged)
    Q_PROPERTY(bool hasVideo READ hasVideo NOTIFY trackChanged)
    Q_PROPERTY(QStringList chips READ chips NOTIFY trackChanged)
    Q_PROPERTY(QString trackUrl READ trackUrl NOTIFY trackChanged)
    // The library's id of the current track (empty when it has none).
    Q_PROPERTY(QString trackMusicId READ trackMusicId NOTIFY trackChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY playbackChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY playbackChanged)
    Q_PROPERTY(double durationMs READ durationMs NOTIFY playbackChanged)
    Q_PROPERTY(double volume READ volume NOTIFY playbackChanged)
    Q_PROPERTY(double shownVolume READ shownVolume NOTIFY playbackChanged)
    Q_PROPERTY(int repeatMode READ repeatModeIndex NOTIFY playbackChanged)
    Q_PROPERTY(bool shuffle READ shuffle NOTIFY playbackChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY playbackChanged)
    Q_PROPERTY(double positionMs READ positionMs NOTIFY positionChanged)
    Q_PROPERTY(double progress READ progress NOTIFY positionChanged)
    Q_PROPERTY(QVariantList queue READ queue NOTIFY queueChanged)

public:
    enum class PlayerTab { cover, lyrics, video };
    static constexpr qint64 kRestingDelayMs = 400;
    static constexpr double kRestoredVolume = 0.6;
    static constexpr double kSilentVolume = 0.01;

    ~NowPlayingController() override;

    // Creates and registers the permanent instance when none is registered.
    static void ensureRegistered();
    static NowPlayingController &to(); // throws ServiceNotFound when none is registered
    static bool isRegistered();
    static NowPlayingController *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // The window and shell the controller asks; the desktop frame installs its own.
    // nullptr puts the plain main window back.
    static void setHost(std::shared_ptr<NowPlayingHost> host);
    NowPlayingHost &host();

    // ---- state ----
    bool isMuted() const { return m_muted; }
    bool isQueueOpen() const { return m_queueOpen; }
    bool isLyricsOpen() const { return m_lyricsOpen; }
    bool isFullPlayerOpen() const { return m_fullPlayerOpen; }
    PlayerTab playerTab() const { return m_tab; }
    int playerTabIndex() const { return int(m_tab); }
    bool isPlayerFullScreen() const { return m_playerFullScreen; }
    bool hasPlayed() const { return m_hasPlayed; }
    bool hasActiveAudio() const;
    double volumeBeforeMute() const { return m_volumeBeforeMute; }
    int windowModeIndex() const;

    // ---- operations ----
    Q_INVOKABLE void openNowPlaying();
    Q_INVOKABLE void toggleFullPlayer();
    Q_INVOKABLE void collapseFullPlayer();
    QCoro::Task<void> toggleFullScreen();
    QCoro::Task<void> enterFullScreen();
    QCoro::Task<void> exitFullScreen();
    QCoro::Task<void> closeDockedPlayer();
    QCoro::Task<void> collapseToPill();
    QCoro::Task<void> expandFromPill();
    QCoro::Task<void> closePillAndStop();
    Q_INVOKABLE void toggleQueuePanel();
    Q_INVOKABLE void toggleLyricsPanel();
    // Esc over the shell: clears both panel flags and hides the rail.
    Q_INVOKABLE void closePanels();
    void setPlayerTab(PlayerTab tab);
    Q_INVOKABLE void setPlayerTab(int tab);
    QCoro::Task<void> setVolume(double volume);
    QCoro::Task<void> toggleMute();
    QCoro::Task<void> handleWindowCloseRequest();

    // ---- what the views call ----
    // Starts a waiting operation without waiting: "toggleFullScreen", "enterFullScreen",
    // "exitFullScreen", "closeDockedPlayer", "collapseToPill", "expandFromPill",
    // "closePillAndStop", "toggleMute", "handleWindowCloseRequest", and the player's
    // "togglePlayPause", "playNext", "playPrevious", "toggleShuffle", "toggleRepeatMode".
    Q_INVOKABLE void run(const QString &operation);
    Q_INVOKABLE void changeVolume(double volume);
    // Seeks to the fraction of the track's length (rounded to the millisecond).
    Q_INVOKABLE void seekToFraction(double fraction);
    Q_INVOKABLE void playQueueRow(int row);

    // ---- the player as shown ----
    bool hasTrack() const { return m_track.has_value(); }
    QString title() const;
    QString artistLine() const;
    QString artworkSource() const;
    QString videoUrl() const;
    bool hasVideo() const { return !videoUrl().isEmpty(); }
    QStringList chips() const;
    QString trackUrl() const { return m_track ? m_track->url : QString(); }
    QString trackMusicId() const { return m_track ? m_track->musicId.value_or(QString()) : QString(); }
    bool isPlaying() const;
    bool isLoading() const;
    double durationMs() const;
    double positionMs() const;
    double progress() const;
    double volume() const;
    double shownVolume() const { return m_muted ? 0.0 : volume(); }
    int repeatModeIndex() const;
    bool shuffle() const;
    int currentIndex() const;
    QVariantList queue() const { return m_queueRows; }
    std::optional<MusicTrack> currentTrack() const { return m_track; }

    // The display rules of a track: its title, else its file name; its shown artist,
    // else "Quillmere". Chips: mood and genre (trimmed, non-empty), else the style up
    // to its first comma; repeats removed.
    static QString displayTitle(const MusicTrack &track);
    static QString displayArtist(const MusicTrack &track);
    static QStringList chipsFor(const MusicTrack &track);

    // Tests: whether a resting-surface run is pending.
    bool restingPending() const { return m_restingTimer.isActive(); }

Q_SIGNALS:
    void stateChanged();
    void trackChanged();
    void playbackChanged();
    void positionChanged();
    void queueChanged();

private:
    NowPlayingController();
    void onInit();
    void onPlayerChanged();
    void onFullScreenChanged();
    void syncRestingSurface();
    void applyRestingSurface();
    void setFlag(bool &flag, bool value);
    BackgroundMusicService &player() const;

    bool m_muted = false;
    bool m_queueOpen = false;
    bool m_lyricsOpen = false;
    bool m_fullPlayerOpen = false;
    PlayerTab m_tab = PlayerTab::cover;
    bool m_playerFullScreen = false;
    bool m_hasPlayed = false;
    double m_volumeBeforeMute = 1.0;
    bool m_windowWasFullScreen = false;
    Timer m_restingTimer;

    // The last seen player state, to tell which parts changed.
    std::optional<MusicTrack> m_track;
    bool m_playing = false;
    QList<MusicTrack> m_queue;
    QVariantList m_queueRows;
    QMetaObject::Connection m_playerWatch;
    QMetaObject::Connection m_modeWatch;
    QMetaObject::Connection m_fullScreenWatch;
    QPointer<NowPlayingHost> m_watchedHost;
};

} // namespace qm
