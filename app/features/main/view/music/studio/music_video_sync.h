#pragma once
// The music video of the track the app-wide player plays: silent, looping, and kept
// in step with the song by seeking, only when the two are more than 300 ms apart. It
// opens only while its view is the one shown, plays exactly while that view is shown
// and the song plays, and otherwise pauses and stops following the song. A new
// address releases the old video; a video that fails to open stays failed until the
// address changes.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class QVideoSink;

namespace qm {

// The video itself: QtMultimedia in the program, a scripted one in tests.
class MusicVideoController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MusicVideoController() override = default;
    // Opens the address and waits until the first frame can be shown; throws otherwise.
    virtual QCoro::Task<void> initialize(QString url) = 0;
    virtual qint64 positionMs() const = 0;
    virtual void seek(qint64 positionMs) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void setVolume(double volume) = 0;
    virtual void setLooping(bool looping) = 0;
    virtual void setVideoSink(QVideoSink *sink) { Q_UNUSED(sink); }
};

class MusicVideoSync : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString videoUrl READ videoUrl WRITE setVideoUrl NOTIFY changed)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)
    Q_PROPERTY(bool followPlayer READ followPlayer WRITE setFollowPlayer NOTIFY changed)
    Q_PROPERTY(QObject *videoSink READ videoSink WRITE setVideoSink NOTIFY changed)
    // "none" (no address), "failed", "loading" or "video".
    Q_PROPERTY(QString display READ display NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    static constexpr qint64 kDriftMs = 300;
    using ControllerFactory = std::function<std::unique_ptr<MusicVideoController>()>;

    explicit MusicVideoSync(QObject *parent = nullptr);
    ~MusicVideoSync() override;

    void setControllerFactory(ControllerFactory factory) { m_factory = std::move(factory); }
    // Tests: the video every player made from now on opens (QtMultimedia when empty).
    static void setDefaultControllerFactory(ControllerFactory factory);

    QString videoUrl() const { return m_url; }
    void setVideoUrl(const QString &url);
    bool active() const { return m_active; }
    void setActive(bool active);
    bool audioPlaying() const { return m_audioPlaying; }
    void setAudioPlaying(bool playing);
    // One position of the song.
    void setAudioPosition(qint64 positionMs);
    bool followPlayer() const { return m_follow; }
    void setFollowPlayer(bool follow);
    QObject *videoSink() const;
    void setVideoSink(QObject *sink);

    QString display() const;
    QString errorText() const { return m_error; }
    bool initialised() const { return m_initialised; }
    bool failed() const { return m_failed; }
    bool syncing() const { return m_syncing; }
    bool shouldPlay() const { return m_active && m_audioPlaying; }
    MusicVideoController *controller() const { return m_controller.get(); }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> initialize();
    void applyPlaybackState();
    void disposeController();
    void subscribePlayer();

    ControllerFactory m_factory;
    std::unique_ptr<MusicVideoController> m_controller;
    QString m_url;
    bool m_active = false;
    bool m_audioPlaying = false;
    bool m_follow = false;
    bool m_initialised = false;
    bool m_failed = false;
    bool m_syncing = false;
    QString m_error;
    int m_generation = 0;
    QPointer<QVideoSink> m_sink;
    QMetaObject::Connection m_playerFeed;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
