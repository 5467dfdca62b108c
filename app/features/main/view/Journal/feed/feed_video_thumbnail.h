#pragma once
// The player behind a card's video: made when at least 30 % of the card's video is
// on screen and the card has stayed put for kSettleMs (a card flung past makes none),
// playing (silent, looping) from 65 %, paused below and released at 0 %.
// A tap hands the player to the full-screen video; coming back, the thumbnail plays
// its own player on, or takes the full-screen video's parked player back from the
// short-video repository when it is for the same address.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQmlIntegration>

#include <memory>

#include <QMediaPlayer>

namespace qm {

class Timer;

class FeedVideoThumbnail : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString videoUrl READ videoUrl WRITE setVideoUrl NOTIFY changed)
    Q_PROPERTY(QObject *videoOutput READ videoOutput WRITE setVideoOutput NOTIFY changed)
    Q_PROPERTY(bool hasPlayer READ hasPlayer NOTIFY changed)
    Q_PROPERTY(bool initialized READ initialized NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool muted READ muted NOTIFY changed)
    Q_PROPERTY(bool handedOff READ handedOff NOTIFY changed)
public:
    static constexpr double kCreateAt = 0.3;
    static constexpr double kPlayAt = 0.65;
    // How long the visible share must stay the same before a player is made.
    static constexpr qint64 kSettleMs = 180;

    explicit FeedVideoThumbnail(QObject *parent = nullptr);
    ~FeedVideoThumbnail() override;

    QString videoUrl() const { return m_videoUrl; }
    void setVideoUrl(const QString &url);
    QObject *videoOutput() const { return m_output; }
    void setVideoOutput(QObject *output);
    bool hasPlayer() const { return m_player != nullptr; }
    bool initialized() const { return m_initialized; }
    bool playing() const;
    bool muted() const { return m_muted; }
    bool handedOff() const { return m_handedOff; }
    // A player is to be made once the card has settled.
    bool settling() const;
    // A list of cards moved or laid its cards out again (the feed calls this each
    // time it works out their shares): the waiting thumbnails wait on.
    static void noteListMoved();
    QMediaPlayer *player() const { return m_player; }

    // A new visible share of the video (0 to 1).
    Q_INVOKABLE void onVisibilityChanged(double fraction);
    Q_INVOKABLE void toggleMute();
    // The tap: hands the player (or none) over; the thumbnail no longer releases it.
    // Gives the position in milliseconds (-1 without a player).
    Q_INVOKABLE qint64 handOff();
    // The receiver of a hand-off takes the player (the thumbnail keeps a weak link).
    QMediaPlayer *handedPlayer() const { return m_player; }
    Q_INVOKABLE QObject *currentPlayer() const { return m_player; }

Q_SIGNALS:
    void changed();

private:
    void ensureVideo();
    // Takes the full-screen video's parked player when it is for this address.
    bool reclaimParked();
    void settleThenEnsure();
    void disposeVideo();
    void adopt(QMediaPlayer *player, bool muted);
    void applyVolume();

    QString m_videoUrl;
    QPointer<QObject> m_output;
    QPointer<QMediaPlayer> m_player;
    bool m_initialized = false;
    bool m_shouldPlay = false;
    bool m_muted = true;
    bool m_handedOff = false;
    // The player is the card's own, taken back from the full-screen video.
    bool m_takenBack = false;
    double m_fraction = 0;
    Timer *m_settle = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
