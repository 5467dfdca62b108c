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

class AudioEngine : public QObject {
    Q_OBJECT
public:
    explicit AudioEngine(QObject *parent = nullptr);
    ~AudioEngine() override;

    // Loads the address as the only source and waits until it is open; throws with
    // the engine's reason when it cannot be opened (or a newer load replaced it).
    QCoro::Task<void> open(QString url, bool autoplay);
    void play();
    void pause();
    void seek(qint64 positionMs);
    void stop();
    void setVolume(double volume);

    bool playing() const { return m_playing; }
    ProcessingState state() const { return m_state; }
    qint64 positionMs() const { return m_positionMs; }
    std::optional<qint64> durationMs() const { return m_durationMs; }

Q_SIGNALS:
    // The playing flag or the processing state changed.
    void stateChanged();
    void positionChanged(qint64 positionMs);
    void durationChanged();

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
