#include "services/music/player/audio_engine.h"

#include "foundation/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include <mpv/client.h>

#include <clocale>
#include <cmath>
#include <stdexcept>

namespace qm {

namespace {

enum Observed : uint64_t { kTimePos = 1, kDuration, kPause, kCacheWait, kIdle, kEof };

} // namespace

struct AudioEngine::PendingOpen {
    Completer<void> done;
};

AudioEngine::AudioEngine(QObject *parent) : PlayerEngine(parent) {
    // libmpv refuses to start under a locale whose numbers are not written the C way,
    // which the application object may have set from the environment.
    std::setlocale(LC_NUMERIC, "C");
    m_mpv = mpv_create();
    if (!m_mpv)
        return;
    mpv_set_option_string(m_mpv, "vid", "no");
    mpv_set_option_string(m_mpv, "vo", "null");
    mpv_set_option_string(m_mpv, "idle", "yes");
    mpv_set_option_string(m_mpv, "keep-open", "yes");
    mpv_set_option_string(m_mpv, "terminal", "no");
    mpv_set_option_string(m_mpv, "input-default-bindings", "no");
    mpv_set_option_string(m_mpv, "pause", "yes");
    // The engine's files go to the "cache" folder of its own folder (MPV_HOME), by its
    // own setting: the process's XDG_CACHE_HOME stays the person's.
    if (const QString home = qEnvironmentVariable("MPV_HOME"); !home.isEmpty()) {
        const QString cache = QDir(home).filePath(QStringLiteral("cache"));
        if (QFileInfo(cache).isDir())
            mpv_set_option_string(m_mpv, "demuxer-cache-dir", QFile::encodeName(cache).constData());
    }
    const QByteArray output = qgetenv("QUILLMERE_AUDIO_OUTPUT");
    if (!output.isEmpty())
        mpv_set_option_string(m_mpv, "ao", output.constData());
    if (mpv_initialize(m_mpv) < 0) {
        mpv_terminate_destroy(m_mpv);
        m_mpv = nullptr;
        return;
    }
    mpv_observe_property(m_mpv, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_mpv, kDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_mpv, kPause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(m_mpv, kCacheWait, "paused-for-cache", MPV_FORMAT_FLAG);
    mpv_observe_property(m_mpv, kIdle, "idle-active", MPV_FORMAT_FLAG);
    // The source stays open at its end (keep-open), which eof-reached reports.
    mpv_observe_property(m_mpv, kEof, "eof-reached", MPV_FORMAT_FLAG);
    // libmpv calls this on its own thread: only hand the work to ours.
    mpv_set_wakeup_callback(
        m_mpv,
        [](void *self) {
            QMetaObject::invokeMethod(static_cast<AudioEngine *>(self), &AudioEngine::drainEvents,
                                      Qt::QueuedConnection);
        },
        this);
}

AudioEngine::~AudioEngine() {
    if (m_mpv) {
        mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
        mpv_terminate_destroy(m_mpv);
    }
    if (m_pendingOpen)
        m_pendingOpen->done.completeError(std::runtime_error("the player was closed"));
}

void AudioEngine::command(const QList<QByteArray> &args) {
    if (!m_mpv)
        return;
    QList<const char *> argv;
    for (const QByteArray &arg : args)
        argv << arg.constData();
    argv << nullptr;
    mpv_command_async(m_mpv, 0, argv.data());
}

QCoro::Task<void> AudioEngine::open(QString url, bool autoplay) {
    if (!m_mpv)
        throw std::runtime_error("no audio engine on this computer");
    if (m_pendingOpen)
        m_pendingOpen->done.completeError(std::runtime_error("a newer load replaced it"));
    auto pending = std::make_shared<PendingOpen>();
    m_pendingOpen = pending;
    mpv_set_property_string(m_mpv, "pause", autoplay ? "no" : "yes");
    m_durationMs.reset();
    m_positionMs = 0;
    setState(ProcessingState::loading);
    command({"loadfile", url.toUtf8(), "replace"});
    Completer<void> done = pending->done;
    co_await done;
}

void AudioEngine::play() {
    if (m_mpv)
        mpv_set_property_string(m_mpv, "pause", "no");
    if (m_state == ProcessingState::completed)
        seek(0);
}

void AudioEngine::pause() {
    if (m_mpv)
        mpv_set_property_string(m_mpv, "pause", "yes");
}

void AudioEngine::seek(qint64 positionMs) {
    command({"seek", QByteArray::number(static_cast<double>(positionMs) / 1000.0, 'f', 3), "absolute"});
    m_positionMs = positionMs;
    if (m_state == ProcessingState::completed)
        setState(ProcessingState::ready);
    Q_EMIT positionChanged(positionMs);
}

void AudioEngine::stop() {
    command({"stop"});
    m_durationMs.reset();
    m_positionMs = 0;
}

void AudioEngine::setVolume(double volume) {
    if (m_mpv)
        mpv_set_property_string(m_mpv, "volume", QByteArray::number(volume * 100.0, 'f', 1).constData());
}

void AudioEngine::setSpeed(double speed) {
    m_speed = speed;
    if (m_mpv)
        mpv_set_property_string(m_mpv, "speed", QByteArray::number(speed, 'f', 2).constData());
}

void AudioEngine::setState(ProcessingState state) {
    if (m_state == state)
        return;
    m_state = state;
    setPlaying(!m_paused && (state == ProcessingState::ready || state == ProcessingState::buffering));
    Q_EMIT stateChanged();
}

void AudioEngine::setPlaying(bool playing) {
    if (m_playing == playing)
        return;
    m_playing = playing;
    Q_EMIT stateChanged();
}

void AudioEngine::drainEvents() {
    while (m_mpv) {
        mpv_event *event = mpv_wait_event(m_mpv, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            return;
        switch (event->event_id) {
        case MPV_EVENT_START_FILE:
            setState(ProcessingState::loading);
            break;
        case MPV_EVENT_FILE_LOADED:
            setState(m_waitingForData ? ProcessingState::buffering : ProcessingState::ready);
            if (m_pendingOpen) {
                const std::shared_ptr<PendingOpen> pending = std::exchange(m_pendingOpen, nullptr);
                pending->done.complete();
            }
            break;
        case MPV_EVENT_END_FILE: {
            const auto *end = static_cast<mpv_event_end_file *>(event->data);
            if (end->reason == MPV_END_FILE_REASON_ERROR) {
                const bool wasOpen = m_state != ProcessingState::idle && m_state != ProcessingState::loading;
                setState(ProcessingState::idle);
                if (m_pendingOpen) {
                    const std::shared_ptr<PendingOpen> pending = std::exchange(m_pendingOpen, nullptr);
                    pending->done.completeError(std::runtime_error(mpv_error_string(end->error)));
                } else if (wasOpen) {
                    // The source had opened (libmpv opens the audio output only then),
                    // so nobody waits for this failure: report it.
                    Q_EMIT failed(QString::fromUtf8(mpv_error_string(end->error)));
                }
            } else if (end->reason == MPV_END_FILE_REASON_EOF) {
                setState(ProcessingState::completed);
            }
            break;
        }
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto *property = static_cast<mpv_event_property *>(event->data);
            const bool has = property->format != MPV_FORMAT_NONE && property->data;
            switch (event->reply_userdata) {
            case kTimePos:
                if (has) {
                    m_positionMs = std::llround(*static_cast<double *>(property->data) * 1000.0);
                    Q_EMIT positionChanged(m_positionMs);
                }
                break;
            case kDuration:
                m_durationMs =
                    has ? std::optional<qint64>(std::llround(*static_cast<double *>(property->data) * 1000.0))
                        : std::nullopt;
                Q_EMIT durationChanged();
                break;
            case kPause:
                if (has) {
                    m_paused = *static_cast<int *>(property->data) != 0;
                    setPlaying(!m_paused &&
                               (m_state == ProcessingState::ready || m_state == ProcessingState::buffering));
                }
                break;
            case kCacheWait:
                if (has) {
                    m_waitingForData = *static_cast<int *>(property->data) != 0;
                    if (m_state == ProcessingState::ready || m_state == ProcessingState::buffering)
                        setState(m_waitingForData ? ProcessingState::buffering : ProcessingState::ready);
                }
                break;
            case kEof:
                if (has && *static_cast<int *>(property->data) != 0 && m_state != ProcessingState::idle)
                    setState(ProcessingState::completed);
                break;
            case kIdle:
                if (has && *static_cast<int *>(property->data) != 0 && m_state != ProcessingState::completed)
                    setState(ProcessingState::idle);
                break;
            default:
                break;
            }
            break;
        }
        default:
            break;
        }
    }
}

} // namespace qm

extern "C" Q_DECL_EXPORT void *qm_audio_engine_create() {
    return static_cast<qm::PlayerEngine *>(new qm::AudioEngine());
}
