#pragma once
// The feed's video player on Qt Multimedia: a QMediaPlayer with its own audio output,
// drawing into the VideoOutput of the page that shows it. Initialised once the media
// is loaded (its duration known); never loops unless told to.

#include "foundation/async.h"
#include "repositories/reels_repository.h"

#include <QPointer>

class QAudioOutput;
class QMediaPlayer;

namespace qm::reels {

class QtReelPlayer : public ReelPlayer {
    Q_OBJECT
public:
    explicit QtReelPlayer(const QUrl &source, QObject *parent = nullptr);
    ~QtReelPlayer() override;

    QCoro::Task<void> initialize() override;
    bool isInitialized() const override { return m_initialized; }
    bool isPlaying() const override;
    qint64 positionMs() const override;
    qint64 durationMs() const override;
    void play() override;
    void pause() override;
    void seek(qint64 positionMs) override;
    void setVolume(double volume) override;
    void setLooping(bool looping) override;
    QUrl source() const override { return m_source; }
    void setVideoOutput(QObject *output) override;

    QMediaPlayer *mediaPlayer() const { return m_player; }

    // Installs this player as the feed's player factory.
    static void install();

private:
    QUrl m_source;
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audio = nullptr;
    bool m_initialized = false;
    bool m_started = false;
    Completer<void> m_ready;
};

} // namespace qm::reels
