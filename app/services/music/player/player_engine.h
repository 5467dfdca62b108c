#pragma once
// What the app-wide player needs of an engine, and the engine the program plays with.
// The engine itself (libmpv, AudioEngine) lives in its own library, loaded the first
// time something plays; tests put a scripted engine in its place.

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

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
    // Playback rate (1 is normal); engines without one keep playing at 1.
    virtual void setSpeed(double speed) { Q_UNUSED(speed); }
    virtual double speed() const { return 1.0; }

    virtual bool playing() const = 0;
    virtual ProcessingState state() const = 0;
    virtual qint64 positionMs() const = 0;
    virtual std::optional<qint64> durationMs() const = 0;

Q_SIGNALS:
    // The playing flag or the processing state changed.
    void stateChanged();
    void positionChanged(qint64 positionMs);
    void durationChanged();
    // The source that was open ended with an error while playing (no sound device,
    // a broken stream); a failure before the source is open is thrown by open instead.
    void failed(const QString &reason);
};

// The program's engine: libmpv's, from the audio module. When the module cannot be
// loaded, an engine that plays nothing and fails every open with the reason.
std::unique_ptr<PlayerEngine> createAudioEngine();

} // namespace qm
