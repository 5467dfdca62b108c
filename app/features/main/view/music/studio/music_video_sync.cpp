#include "features/main/view/music/studio/music_video_sync.h"

#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "services/music/player/background_music_service.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoSink>

#include <cstdlib>

namespace qm {

namespace {

// QtMultimedia's player, muted and looping; ready once the media is loaded.
class QtVideoController final : public MusicVideoController {
public:
    QtVideoController() {
        m_player.setAudioOutput(&m_audio);
        m_audio.setVolume(0.0);
        m_audio.setMuted(true);
    }
    QCoro::Task<void> initialize(QString url) override {
        Completer<void> ready;
        auto status =
            connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [ready](QMediaPlayer::MediaStatus s) mutable {
                if ((s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia) && !ready.isCompleted())
                    ready.complete();
                if (s == QMediaPlayer::InvalidMedia && !ready.isCompleted())
                    ready.completeError(std::runtime_error("the video cannot be played"));
            });
        auto error = connect(&m_player, &QMediaPlayer::errorOccurred, this,
                             [ready](QMediaPlayer::Error, const QString &text) mutable {
                                 if (!ready.isCompleted())
                                     ready.completeError(std::runtime_error(text.toStdString()));
                             });
        m_player.setSource(QUrl(url));
        try {
            co_await ready;
        } catch (...) {
            disconnect(status);
            disconnect(error);
            throw;
        }
        disconnect(status);
        disconnect(error);
    }
    qint64 positionMs() const override { return m_player.position(); }
    void seek(qint64 positionMs) override { m_player.setPosition(positionMs); }
    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void setVolume(double volume) override { m_audio.setVolume(static_cast<float>(volume)); }
    void setLooping(bool looping) override { m_player.setLoops(looping ? QMediaPlayer::Infinite : 1); }
    void setVideoSink(QVideoSink *sink) override { m_player.setVideoSink(sink); }

private:
    QMediaPlayer m_player;
    QAudioOutput m_audio;
};

MusicVideoSync::ControllerFactory &defaultFactory() {
    static MusicVideoSync::ControllerFactory factory;
    return factory;
}

} // namespace

void MusicVideoSync::setDefaultControllerFactory(ControllerFactory factory) { defaultFactory() = std::move(factory); }

MusicVideoSync::MusicVideoSync(QObject *parent) : QObject(parent) {
    if (defaultFactory())
        m_factory = defaultFactory();
    else
        m_factory = [] { return std::make_unique<QtVideoController>(); };
}

MusicVideoSync::~MusicVideoSync() {
    *m_alive = false;
    disconnect(m_playerFeed);
    disposeController();
}

QObject *MusicVideoSync::videoSink() const { return m_sink.data(); }

void MusicVideoSync::setVideoSink(QObject *sink) {
    auto *videoSink = qobject_cast<QVideoSink *>(sink);
    if (videoSink == m_sink)
        return;
    m_sink = videoSink;
    if (m_controller)
        m_controller->setVideoSink(m_sink);
    Q_EMIT changed();
}

void MusicVideoSync::setFollowPlayer(bool follow) {
    if (m_follow == follow)
        return;
    m_follow = follow;
    subscribePlayer();
    Q_EMIT changed();
}

void MusicVideoSync::subscribePlayer() {
    disconnect(m_playerFeed);
    if (!m_follow)
        return;
    auto &player = BackgroundMusicService::instance();
    m_playerFeed = connect(&player, &BackgroundMusicService::changed, this, [this, &player] {
        setAudioPlaying(player.isPlaying());
        setAudioPosition(player.positionMs());
    });
    setAudioPlaying(player.isPlaying());
}

void MusicVideoSync::setVideoUrl(const QString &url) {
    if (url == m_url)
        return;
    m_url = url;
    disposeController();
    m_failed = false;
    m_error.clear();
    Q_EMIT changed();
    if (m_active)
        spawn(initialize());
}

void MusicVideoSync::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT changed();
    if (m_active && !m_initialised && !m_controller && !m_failed) {
        spawn(initialize());
        return;
    }
    applyPlaybackState();
}

void MusicVideoSync::setAudioPlaying(bool playing) {
    if (playing == m_audioPlaying)
        return;
    m_audioPlaying = playing;
    applyPlaybackState();
}

void MusicVideoSync::setAudioPosition(qint64 positionMs) {
    if (!m_syncing || !m_initialised || !m_controller)
        return;
    if (std::llabs(positionMs - m_controller->positionMs()) > kDriftMs)
        m_controller->seek(positionMs);
}

QCoro::Task<void> MusicVideoSync::initialize() {
    if (m_url.isEmpty() || m_controller)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const int generation = ++m_generation;
    m_controller = m_factory();
    MusicVideoController *controller = m_controller.get();
    if (m_sink)
        controller->setVideoSink(m_sink);
    QString failure;
    try {
        auto opening = controller->initialize(m_url);
        co_await std::move(opening);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!*alive || generation != m_generation)
        co_return;
    if (!failure.isEmpty()) {
        log::devLog(QStringLiteral("music-video"),
                    QStringLiteral("\U0001F3AC MusicVideoPlayer: Error initializing video: ") + failure);
        m_failed = true;
        m_error = QStringLiteral("Failed to load video");
        Q_EMIT changed();
        co_return;
    }
    m_initialised = true;
    m_failed = false;
    controller->setVolume(0.0);
    controller->setLooping(true);
    Q_EMIT changed();
    applyPlaybackState();
}

void MusicVideoSync::applyPlaybackState() {
    if (!m_controller || !m_initialised)
        return;
    if (shouldPlay()) {
        m_syncing = true;
        if (m_follow)
            setAudioPosition(BackgroundMusicService::instance().positionMs());
        m_controller->play();
    } else {
        m_syncing = false;
        m_controller->pause();
    }
}

void MusicVideoSync::disposeController() {
    ++m_generation;
    m_syncing = false;
    m_initialised = false;
    if (m_controller)
        m_controller.release()->deleteLater();
}

QString MusicVideoSync::display() const {
    if (m_url.isEmpty())
        return QStringLiteral("none");
    if (m_failed)
        return QStringLiteral("failed");
    if (!m_initialised)
        return QStringLiteral("loading");
    return QStringLiteral("video");
}

} // namespace qm
