#pragma once
// The engine behind the app-wide player: one libmpv instance that plays one address
// at a time, without video. It reports its playing flag, processing state, position and
// duration as they change (libmpv's events arrive on its own thread and are handed to
// the interface's thread). QUILLMERE_AUDIO_OUTPUT names the audio output ("null" plays
// without a sound device, as in tests).

#include <QObject>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

struct mpv_handle;

namespace qm {

// The engine's processing state: nothing loaded, loading, waiting for data, ready
// (playing or paused), or at the end of the source.
enum class ProcessingState { idle, loading, buffering, ready, completed };

// What the app-wide player needs of an engine; tests put a scripted one in its place.
class PlayerEngine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PlayerEngine() override = default;

    // Loads the address as the only source and waits until it is open; throws with
    // the engine's reason when it cannot be opened (or a newer load replaced it).
    // With autoplay, playing is asked for at once, before the source is open.
    virtual QCoro::Task<void> open(QString url, bool autoplay) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(qint64 positionMs) = 0;
    virtual void stop() = 0;
    virtual void setVolume(double volume) = 0;

    virtual bool playing() const = 0;
    virtual ProcessingState state() const = 0;
    virtual qint64 positionMs() const = 0;
    virtual std::optional<qint64> durationMs() const = 0;

Q_SIGNALS:
    // The playing flag or the processing state changed.
    void stateChanged();
    void positionChanged(qint64 positionMs);
    void durationChanged();
};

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
    std::optional<qint64> m_durationMs;
    struct PendingOpen;
    std::shared_ptr<PendingOpen> m_pendingOpen;
};

} // namespace qm
