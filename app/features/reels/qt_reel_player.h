#pragma once
// The feed's video player on Qt Multimedia: a QMediaPlayer with its own audio output
// and its own video sink, whose frames are handed on to the VideoOutput of the page
// that shows it. Initialised once the media is loaded (its duration known); never
// loops unless told to.
//
// The media pipeline only ever feeds the player's own sink. Pages come and go faster
// than players (the list keeps a page each side, the pool three players), and a
// pipeline linked to a page's sink went on writing into it after the page was
// destroyed; swapping a pipeline's sink also waits for its streaming thread, which can
// itself be waiting for the UI thread. Handing frames on is a plain signal instead,
// dropped with the page.

#include "foundation/async.h"
#include "repositories/reels_repository.h"

#include <QMetaObject>

class QAudioOutput;
class QMediaPlayer;
class QVideoSink;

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
    // A player still opening its media goes once it has opened or failed (at most
    // kRetireWaitMs later): stopping a pipeline that is starting up blocks the UI
    // thread until the media engine gives up waiting for it.
    void retire() override;
    static constexpr qint64 kRetireWaitMs = 5000;

    QMediaPlayer *mediaPlayer() const { return m_player; }
    QVideoSink *videoSink() const { return m_sink; }

    // Installs this player as the feed's player factory.
    static void install();

private:
    void settle();

    QUrl m_source;
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audio = nullptr;
    QVideoSink *m_sink = nullptr;
    QMetaObject::Connection m_forward;
    bool m_initialized = false;
    bool m_started = false;
    bool m_settled = false;
    bool m_retiring = false;
    Completer<void> m_ready;
};

} // namespace qm::reels
