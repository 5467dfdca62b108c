#pragma once
// The engine behind the app-wide player: one libmpv instance that plays one address at
// a time, without video. It reports its playing flag, processing state, position and
// duration as they change (libmpv's events arrive on its own thread and are handed to
// the interface's thread). QUILLMERE_AUDIO_OUTPUT names the audio output ("null" plays
// without a sound device, as in tests). Built as the module "qm_audio_engine", which
// hands out engines through qm_audio_engine_create().

#include "services/music/player/player_engine.h"

struct mpv_handle;

namespace qm {

class AudioEngine : public PlayerEngine {
    Q_OBJECT
public:
    explicit AudioEngine(QObject *parent = nullptr);
    ~AudioEngine() override;

    QCoro::Task<void> open(QString url, bool autoplay) override;
    void play() override;
    void pause() override;
    void seek(qint64 positionMs) override;
    void stop() override;
    void setVolume(double volume) override;
    void setSpeed(double speed) override;
    double speed() const override { return m_speed; }

    bool playing() const override { return m_playing; }
    ProcessingState state() const override { return m_state; }
    qint64 positionMs() const override { return m_positionMs; }
    std::optional<qint64> durationMs() const override { return m_durationMs; }

private:
    void drainEvents();
    void setState(ProcessingState state);
    void setPlaying(bool playing);
    void command(const QList<QByteArray> &args);

    mpv_handle *m_mpv = nullptr;
    bool m_playing = false;
    bool m_paused = true;
    bool m_waitingForData = false;
    ProcessingState m_state = ProcessingState::idle;
    qint64 m_positionMs = 0;
    double m_speed = 1.0;
    std::optional<qint64> m_durationMs;
    struct PendingOpen;
    std::shared_ptr<PendingOpen> m_pendingOpen;
};

} // namespace qm
