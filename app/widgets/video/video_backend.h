#pragma once
// The platform's video player as the inline video player uses it: made for a web
// address or a file, initialised (done when the video's duration and size are
// known, failing when it cannot be opened), then looped, played and paused; its
// current value read after each change notification; moved to a position; released
// by destroying it.
//
// MediaPlayerVideoBackend plays through Qt Multimedia (QMediaPlayer, drawing into
// a QML VideoOutput when one is given). Tests make their own backends through
// VideoPlayerState::setBackendFactory.

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUrl>

#include <functional>
#include <memory>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "foundation/async.h"

class QAudioOutput;
class QMediaPlayer;
class QVideoSink;

namespace qm {

class VideoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The player was released before it finished initialising.
class VideoReleased : public VideoError {
public:
    VideoReleased() : VideoError("The video player was released") {}
};

struct VideoValue {
    qint64 durationMs = 0;
    qint64 positionMs = 0;
    bool playing = false;
    // Width over height; 1 while the size is unknown.
    double aspectRatio = 1.0;
};

class VideoBackend : public QObject {
    Q_OBJECT
public:
    enum class Origin { network, file };

    using QObject::QObject;
    // Completes when the video can be played; throws VideoError when it cannot be
    // opened, VideoReleased when the backend is destroyed first.
    virtual QCoro::Task<void> initialize() = 0;
    virtual void setLooping(bool looping) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Moves to positionMs (clamped to the video by the player); changed() follows.
    virtual void seek(qint64 positionMs) = 0;
    virtual VideoValue value() const = 0;
    // Where the pictures go (a QML VideoOutput or a QVideoSink); may be null.
    virtual void setVideoOutput(QObject *output) = 0;

Q_SIGNALS:
    // Position, playing state, duration or size changed.
    void changed();
};

using VideoBackendFactory =
    std::function<std::unique_ptr<VideoBackend>(const QUrl &address, VideoBackend::Origin origin)>;

class MediaPlayerVideoBackend : public VideoBackend {
    Q_OBJECT
public:
    explicit MediaPlayerVideoBackend(const QUrl &address, QObject *parent = nullptr);
    ~MediaPlayerVideoBackend() override;

    QCoro::Task<void> initialize() override;
    void setLooping(bool looping) override;
    void play() override;
    void pause() override;
    void seek(qint64 positionMs) override;
    VideoValue value() const override;
    void setVideoOutput(QObject *output) override;

private:
    void watchSink();
    void fail(const QString &message);

    QUrl m_address;
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audio = nullptr;
    QVideoSink *m_ownSink = nullptr;
    QPointer<QVideoSink> m_watchedSink;
    QSize m_size;
    bool m_started = false;
    Completer<void> m_ready;
};

} // namespace qm
