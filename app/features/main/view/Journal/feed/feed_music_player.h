#pragma once
// The player inside a music post (QML FeedMusicPlayerState). It has no audio of its
// own: a tap plays the post's track through the music library on the one app-wide
// player, and the card mirrors that player (play state, position, length) only while
// the player's current track is this post's. A listen is counted once per shown card,
// after 2 s of playing the track the card started; in the feed, a playing card that
// scrolls below 65 % on screen pauses the music.

#include "models/music_track.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQmlIntegration>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// What the card needs of the music library (the library's controller, or a test's).
struct FeedMusicLibrary {
    std::function<QCoro::Task<void>(MusicTrack)> play;
    std::function<void()> expandPlayer;
    std::function<QCoro::Task<bool>(QString)> trackView;
};

class FeedMusicPlayerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString audioUrl READ audioUrl WRITE setAudioUrl NOTIFY inputsChanged)
    Q_PROPERTY(QString coverUrl READ coverUrl WRITE setCoverUrl NOTIFY inputsChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY inputsChanged)
    Q_PROPERTY(QString artist READ artist WRITE setArtist NOTIFY inputsChanged)
    Q_PROPERTY(QString postId READ postId WRITE setPostId NOTIFY inputsChanged)
    Q_PROPERTY(QVariant durationMs READ durationMsInput WRITE setDurationMsInput NOTIFY inputsChanged)
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY inputsChanged)
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY inputsChanged)
    Q_PROPERTY(bool pauseWhenHidden READ pauseWhenHidden WRITE setPauseWhenHidden NOTIFY inputsChanged)
    // Another screen lies over the one holding the card.
    Q_PROPERTY(bool covered READ covered WRITE setCovered NOTIFY inputsChanged)
    Q_PROPERTY(bool isCurrentTrack READ isCurrentTrack NOTIFY stateChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(bool canSeek READ canSeek NOTIFY stateChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY stateChanged)
    Q_PROPERTY(QString lengthText READ lengthText NOTIFY stateChanged)
public:
    static constexpr qint64 kTapGuardMs = 300;
    static constexpr qint64 kListenAfterMs = 2000;
    static constexpr double kVisibleAt = 0.65;

    explicit FeedMusicPlayerState(QObject *parent = nullptr);
    ~FeedMusicPlayerState() override;

    QString audioUrl() const { return m_audioUrl; }
    void setAudioUrl(const QString &v);
    QString coverUrl() const { return m_coverUrl; }
    void setCoverUrl(const QString &v);
    QString title() const { return m_title; }
    void setTitle(const QString &v);
    QString artist() const { return m_artist; }
    void setArtist(const QString &v);
    QString postId() const { return m_postId; }
    void setPostId(const QString &v);
    QVariant durationMsInput() const;
    void setDurationMsInput(const QVariant &v);
    QString sourceId() const { return m_sourceId; }
    void setSourceId(const QString &v);
    QString avatarId() const { return m_avatarId; }
    void setAvatarId(const QString &v);
    bool pauseWhenHidden() const { return m_pauseWhenHidden; }
    void setPauseWhenHidden(bool v);
    bool covered() const { return m_covered; }
    void setCovered(bool v);

    bool isCurrentTrack() const { return m_isCurrent; }
    // A seek reaches the player only while this post's track is current and its length known.
    bool canSeek() const { return m_isCurrent && m_durationMs != 0; }
    bool isPlaying() const { return m_isPlaying; }
    qint64 positionMs() const { return m_positionMs; }
    qint64 lengthMs() const { return m_durationMs; }
    bool viewCounted() const { return m_viewCounted; }
    double progress() const;
    QString positionText() const { return formatDuration(m_positionMs); }
    QString lengthText() const { return formatDuration(m_durationMs); }

    // Whole minutes, ":" and two digits of seconds (0:00, 3:07, 75:30).
    Q_INVOKABLE static QString formatDuration(qint64 ms);
    // Whether track is the post's: the same address, else the same published id.
    static bool matchesTrack(const MusicTrack &track, const QString &audioUrl, const QString &sourceId);
    // The track the card hands the library to play.
    MusicTrack track() const;

    Q_INVOKABLE void togglePlayPause();
    // A new place on the seek bar (0 to 1), while it is dragged.
    Q_INVOKABLE void seek(double fraction);
    Q_INVOKABLE void openInFullPlayer();
    Q_INVOKABLE void onVisibilityChanged(double fraction);

    static void setLibrary(FeedMusicLibrary library);
    static void resetLibrary();

Q_SIGNALS:
    void inputsChanged();
    void stateChanged();

private:
    void syncFromService();
    QCoro::Task<void> playTrack();
    QCoro::Task<void> playThenTrack();
    void startViewTracking();

    QString m_audioUrl, m_coverUrl, m_title, m_artist, m_postId, m_sourceId, m_avatarId;
    std::optional<qint64> m_durationInput;
    bool m_pauseWhenHidden = false;
    bool m_covered = false;
    bool m_isCurrent = false;
    bool m_isPlaying = false;
    qint64 m_positionMs = 0;
    qint64 m_durationMs = 0;
    bool m_isVisible = false;
    std::optional<qint64> m_lastToggleAt;
    quint64 m_viewTimer = 0;
    bool m_viewCounted = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
