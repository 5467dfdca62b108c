#pragma once
// A feed video's player lent to the short-video feed: the QMediaPlayer the card or the
// full-screen video was running, seen by the short-video feed's pool as one of its own
// players, so the video goes on there without reloading. On the way back the player
// is taken out again (takePlayer) and handed to the card; a lent player the pool
// releases takes its media player with it.

#include "foundation/async.h"
#include "repositories/reels_repository.h"

#include <QPointer>

class QMediaPlayer;

namespace qm {

class FeedLentReelPlayer : public ReelPlayer {
    Q_OBJECT
public:
    // Takes player over (it becomes a child of this one).
    explicit FeedLentReelPlayer(QMediaPlayer *player, QObject *parent = nullptr);
    ~FeedLentReelPlayer() override;

    QCoro::Task<void> initialize() override;
    bool isInitialized() const override;
    bool isPlaying() const override;
    qint64 positionMs() const override;
    qint64 durationMs() const override;
    void play() override;
    void pause() override;
    void seek(qint64 positionMs) override;
    void setVolume(double volume) override;
    void setLooping(bool looping) override;
    QUrl source() const override;
    void setVideoOutput(QObject *output) override;

    QMediaPlayer *mediaPlayer() const { return m_player; }
    // Gives the media player back (no parent, this one no longer drives it).
    QMediaPlayer *takePlayer();

private:
    QPointer<QMediaPlayer> m_player;
    Completer<void> m_ready;
};

} // namespace qm
