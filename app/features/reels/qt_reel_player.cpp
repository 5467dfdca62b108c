#include "features/reels/qt_reel_player.h"

#include "features/reels/reel_video_surface.h"

#include "foundation/clock.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>

#include <stdexcept>

namespace qm::reels {

QtReelPlayer::QtReelPlayer(const QUrl &source, QObject *parent)
    : ReelPlayer(parent), m_source(source), m_player(new QMediaPlayer(this)), m_audio(new QAudioOutput(this)),
      m_sink(new QVideoSink(this)) {
    m_player->setAudioOutput(m_audio);
    m_player->setVideoSink(m_sink);
    m_player->setLoops(1);
    connect(m_player, &QMediaPlayer::positionChanged, this, &ReelPlayer::changed);
    connect(m_player, &QMediaPlayer::durationChanged, this, &ReelPlayer::changed);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &ReelPlayer::changed);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) {
            if (!m_initialized) {
                m_initialized = true;
                m_ready.complete();
            }
            settle();
        } else if (status == QMediaPlayer::InvalidMedia) {
            m_ready.completeError(std::runtime_error("The video cannot be played."));
            settle();
        } else if (status == QMediaPlayer::EndOfMedia) {
            Q_EMIT finished();
        }
        Q_EMIT changed();
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &message) {
        m_ready.completeError(std::runtime_error(message.toStdString()));
        settle();
        Q_EMIT changed();
    });
}

QtReelPlayer::~QtReelPlayer() {
    m_ready.completeError(std::runtime_error("The video player was released"));
    drawInto(nullptr);
    m_player->stop();
}

QCoro::Task<void> QtReelPlayer::initialize() {
    if (!m_started) {
        m_started = true;
        m_player->setSource(m_source);
    }
    const Completer<void> ready = m_ready;
    co_await ready;
}

bool QtReelPlayer::isPlaying() const { return m_player->playbackState() == QMediaPlayer::PlayingState; }
qint64 QtReelPlayer::positionMs() const { return m_player->position(); }
qint64 QtReelPlayer::durationMs() const { return m_player->duration(); }
void QtReelPlayer::play() { m_player->play(); }
void QtReelPlayer::pause() { m_player->pause(); }
void QtReelPlayer::seek(qint64 positionMs) { m_player->setPosition(positionMs); }
void QtReelPlayer::setVolume(double volume) { m_audio->setVolume(static_cast<float>(volume)); }
void QtReelPlayer::setLooping(bool looping) { m_player->setLoops(looping ? QMediaPlayer::Infinite : 1); }

void QtReelPlayer::setVideoOutput(QObject *output) {
    if (m_forward)
        disconnect(m_forward);
    m_forward = {};
    if (auto *surface = qobject_cast<ReelVideoSurface *>(output)) {
        m_forward = connect(m_sink, &QVideoSink::videoFrameChanged, surface,
                            [surface](const QVideoFrame &frame) { surface->setVideoFrame(frame); });
        if (const QVideoFrame shown = m_sink->videoFrame(); shown.isValid())
            surface->setVideoFrame(shown);
        return;
    }
    QVideoSink *target = output ? qobject_cast<QVideoSink *>(output) : nullptr;
    if (output && !target)
        QMetaObject::invokeMethod(output, "videoSink", Q_RETURN_ARG(QVideoSink *, target));
    if (!target)
        return;
    // Frames arrive on the media engine's thread: queued to the page's sink, and
    // dropped with it.
    m_forward = connect(m_sink, &QVideoSink::videoFrameChanged, target,
                        [target](const QVideoFrame &frame) { target->setVideoFrame(frame); });
    // A paused player's page shows where it stands rather than nothing.
    if (const QVideoFrame shown = m_sink->videoFrame(); shown.isValid())
        target->setVideoFrame(shown);
}

void QtReelPlayer::settle() {
    m_settled = true;
    if (m_retiring)
        deleteLater();
}

void QtReelPlayer::retire() {
    if (m_retiring)
        return;
    m_retiring = true;
    if (!m_started || m_settled) {
        deleteLater();
        return;
    }
    Timer::singleShot(kRetireWaitMs, this, [this] { deleteLater(); });
}

void QtReelPlayer::install() {
    ReelsRepository::setPlayerFactory(
        [](const QUrl &source, bool) -> ReelPlayer * { return new QtReelPlayer(source); });
}

} // namespace qm::reels
