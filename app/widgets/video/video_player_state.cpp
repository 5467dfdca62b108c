#include "widgets/video/video_player_state.h"

#include "core/log_redaction.h"
#include "foundation/diagnostics.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

VideoBackendFactory &factorySlot() {
    static VideoBackendFactory slot;
    return slot;
}

std::unique_ptr<VideoBackend> makeBackend(const QUrl &address, VideoBackend::Origin origin) {
    if (const VideoBackendFactory &factory = factorySlot())
        return factory(address, origin);
    return std::make_unique<MediaPlayerVideoBackend>(address);
}

} // namespace

VideoPlayerState::VideoPlayerState(QObject *parent) : QObject(parent) {}

VideoPlayerState::~VideoPlayerState() { release(); }

void VideoPlayerState::setBackendFactory(VideoBackendFactory factory) { factorySlot() = std::move(factory); }

bool VideoPlayerState::isNetworkSource(const QString &source) {
    return source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://"));
}

double VideoPlayerState::progressFraction(qint64 positionMs, qint64 durationMs) {
    if (durationMs < 1)
        return 0.0;
    return std::clamp(double(positionMs) / double(durationMs), 0.0, 1.0);
}

void VideoPlayerState::setSource(const QString &source) {
    if (source == m_source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
    if (m_complete)
        load();
}

void VideoPlayerState::setAutoplay(bool autoplay) {
    if (autoplay == m_autoplay)
        return;
    m_autoplay = autoplay;
    Q_EMIT settingsChanged();
}

void VideoPlayerState::setLooping(bool looping) {
    if (looping == m_looping)
        return;
    m_looping = looping;
    Q_EMIT settingsChanged();
}

void VideoPlayerState::setVideoOutput(QObject *output) {
    if (output == m_videoOutput)
        return;
    m_videoOutput = output;
    if (m_backend)
        m_backend->setVideoOutput(output);
    Q_EMIT videoOutputChanged();
}

void VideoPlayerState::classBegin() { m_complete = false; }

void VideoPlayerState::componentComplete() {
    m_complete = true;
    load();
}

void VideoPlayerState::release() {
    // A replaced player's late outcome must find itself out of date.
    ++m_generation;
    std::unique_ptr<VideoBackend> old = std::move(m_backend);
    old.reset();
}

void VideoPlayerState::load() {
    release();
    m_initialized = false;
    m_failed = false;
    m_errorText.clear();
    m_value = VideoValue{};
    Q_EMIT stateChanged();
    Q_EMIT valueChanged();
    if (m_source.isEmpty())
        return;
    spawn(initializeVideo(m_generation, m_source));
}

void VideoPlayerState::refreshValue() {
    if (!m_backend)
        return;
    m_value = m_backend->value();
    Q_EMIT valueChanged();
}

QCoro::Task<void> VideoPlayerState::initializeVideo(quint64 generation, QString source) {
    QPointer<VideoPlayerState> self(this);
    auto current = [&] { return self && self->m_generation == generation; };
    try {
        const bool network = isNetworkSource(source);
        if (network)
            log::print(QString::fromUtf8("🎬 [VIDEO PLAYER] Loading from URL: ") + addressForLog(source));
        else
            log::print(QString::fromUtf8("🎬 [VIDEO PLAYER] Loading from file: ") + source);
        const QUrl address = network ? QUrl(source, QUrl::StrictMode) : QUrl::fromLocalFile(source);
        if (network && !address.isValid())
            throw VideoError("Invalid video address: " + addressForLog(source).toStdString());
        std::unique_ptr<VideoBackend> made =
            makeBackend(address, network ? VideoBackend::Origin::network : VideoBackend::Origin::file);
        if (!made)
            throw VideoError("No video player is available");
        VideoBackend *backend = made.get();
        m_backend = std::move(made);
        if (m_videoOutput)
            backend->setVideoOutput(m_videoOutput);
        connect(backend, &VideoBackend::changed, this, [this, backend] {
            if (m_initialized && m_backend.get() == backend)
                refreshValue();
        });
        Q_EMIT stateChanged();

        QCoro::Task<void> initializing = backend->initialize();
        co_await initializing;
        if (!current())
            co_return;
        backend->setLooping(m_looping);
        if (m_autoplay)
            backend->play();
        if (!current())
            co_return;
        m_initialized = true;
        m_value = backend->value();
        Q_EMIT stateChanged();
        Q_EMIT valueChanged();
    } catch (const VideoReleased &) {
        // Replaced or removed while loading: nothing to show and nothing to report.
    } catch (const std::exception &e) {
        // A player's message may quote the address it failed on, signature and all.
        const QString message = addressesForLog(QString::fromUtf8(e.what()));
        log::print(QString::fromUtf8("❌ [VIDEO PLAYER] Error initializing video: ") + message);
        if (current()) {
            m_failed = true;
            m_errorText = message;
            Q_EMIT stateChanged();
        }
    }
}

void VideoPlayerState::togglePlayPause() {
    if (!m_backend || !m_initialized)
        return;
    if (m_backend->value().playing)
        m_backend->pause();
    else
        m_backend->play();
}

qint64 VideoPlayerState::seekTarget(double fraction, qint64 durationMs) {
    if (durationMs < 1 || !std::isfinite(fraction))
        return 0;
    return qint64(std::llround(std::clamp(fraction, 0.0, 1.0) * double(durationMs)));
}

void VideoPlayerState::seekTo(double fraction) {
    if (!m_backend || !m_initialized)
        return;
    const qint64 duration = m_backend->value().durationMs;
    if (duration < 1)
        return;
    m_backend->seek(seekTarget(fraction, duration));
}

} // namespace qm
