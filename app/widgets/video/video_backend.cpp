#include "widgets/video/video_backend.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>

namespace qm {

MediaPlayerVideoBackend::MediaPlayerVideoBackend(const QUrl &address, QObject *parent)
    : VideoBackend(parent), m_address(address), m_player(new QMediaPlayer(this)) {
    // Sound only where the machine has an output device.
    if (!QMediaDevices::defaultAudioOutput().isNull()) {
        m_audio = new QAudioOutput(this);
        m_player->setAudioOutput(m_audio);
    }
    // Until a view gives its output, pictures go to a sink of our own, so the
    // video's size is known all the same.
    m_ownSink = new QVideoSink(this);
    m_player->setVideoOutput(m_ownSink);
    watchSink();

    connect(m_player, &QMediaPlayer::positionChanged, this, &VideoBackend::changed);
    connect(m_player, &QMediaPlayer::durationChanged, this, &VideoBackend::changed);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &VideoBackend::changed);
    connect(m_player, &QMediaPlayer::metaDataChanged, this, [this] {
        const QSize size = m_player->metaData().value(QMediaMetaData::Resolution).toSize();
        if (size.isValid() && !size.isEmpty() && size != m_size) {
            m_size = size;
            Q_EMIT changed();
        }
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        switch (status) {
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferingMedia:
        case QMediaPlayer::BufferedMedia:
        case QMediaPlayer::EndOfMedia:
            m_ready.complete();
            break;
        case QMediaPlayer::InvalidMedia:
            fail(m_player->errorString().isEmpty() ? QStringLiteral("The video cannot be played")
                                                   : m_player->errorString());
            break;
        default:
            break;
        }
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString &message) { fail(message); });
}

MediaPlayerVideoBackend::~MediaPlayerVideoBackend() {
    m_ready.completeError(VideoReleased());
    m_player->disconnect(this);
    m_player->stop();
}

void MediaPlayerVideoBackend::fail(const QString &message) {
    m_ready.completeError(
        VideoError(message.isEmpty() ? std::string("The video cannot be played") : message.toStdString()));
}

void MediaPlayerVideoBackend::watchSink() {
    QVideoSink *sink = m_player->videoSink();
    if (sink == m_watchedSink)
        return;
    if (m_watchedSink)
        m_watchedSink->disconnect(this);
    m_watchedSink = sink;
    if (!sink)
        return;
    // The frame carries its size: asking the sink (videoSize()) from this signal
    // would wait on the lock the sink holds while it emits.
    connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        const QSize size = frame.size();
        if (size.isValid() && !size.isEmpty() && size != m_size) {
            m_size = size;
            Q_EMIT changed();
        }
    });
}

QCoro::Task<void> MediaPlayerVideoBackend::initialize() {
    if (!m_started) {
        m_started = true;
        m_player->setSource(m_address);
    }
    QCoro::Task<void> ready = m_ready.future();
    co_await ready;
}

void MediaPlayerVideoBackend::setLooping(bool looping) { m_player->setLoops(looping ? QMediaPlayer::Infinite : 1); }

void MediaPlayerVideoBackend::play() { m_player->play(); }

void MediaPlayerVideoBackend::pause() { m_player->pause(); }

void MediaPlayerVideoBackend::seek(qint64 positionMs) { m_player->setPosition(std::max<qint64>(0, positionMs)); }

VideoValue MediaPlayerVideoBackend::value() const {
    VideoValue v;
    v.durationMs = m_player->duration();
    v.positionMs = m_player->position();
    v.playing = m_player->playbackState() == QMediaPlayer::PlayingState;
    if (m_size.isValid() && m_size.height() > 0)
        v.aspectRatio = double(m_size.width()) / double(m_size.height());
    return v;
}

void MediaPlayerVideoBackend::setVideoOutput(QObject *output) {
    m_player->setVideoOutput(output ? output : static_cast<QObject *>(m_ownSink));
    watchSink();
}

} // namespace qm
