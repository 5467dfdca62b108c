#pragma once
// Text to speech: the agent's answers read aloud.
//
// SpeechEngine is the interface; the platform's engine is Qt's text to speech over
// speech-dispatcher, and FakeSpeechEngine records what it was asked and lets tests
// end utterances. Rate, volume and pitch are given as factors of the voice's normal
// speech (1.0 each is the voice as the system sets it up).
//
// Where no speech engine runs (no speech-dispatcher, no voice), setUp throws with the
// reason; the caller logs it once and never speaks. Qt's engine lives on a thread of
// its own: reaching speech-dispatcher (and starting it) takes seconds.

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "foundation/async.h"

#include <qcoro/qcorotask.h>

namespace qm::platform {

class SpeechEngine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SpeechEngine() override = default;

    // Applies the voice settings; throws with the reason when no engine can speak.
    virtual QCoro::Task<void> setUp(double rate, double volume, double pitch) = 0;
    // Speaks a text and completes when the utterance has ended (also when it was
    // stopped); throws when the engine refuses it.
    virtual QCoro::Task<void> speak(QString text) = 0;
    // Stops the utterance being spoken, if any.
    virtual void stop() = 0;

    // Qt's text to speech on speech-dispatcher (or the first engine Qt has).
    static std::unique_ptr<SpeechEngine> createForPlatform();
};

class FakeSpeechEngine final : public SpeechEngine {
    Q_OBJECT
public:
    using SpeechEngine::SpeechEngine;
    QString refuseSetUp;  // when set, setUp throws with it
    QString refuseSpeech; // when set, speak throws with it
    double rate = 0, volume = 0, pitch = 0;
    QStringList spoken; // every text given to speak, in order
    int stops = 0;

    QCoro::Task<void> setUp(double rate, double volume, double pitch) override;
    QCoro::Task<void> speak(QString text) override;
    void stop() override;
    // Ends the utterance being spoken; false when none is.
    bool finishUtterance();
    bool isSpeaking() const { return m_current.has_value(); }

private:
    std::optional<Completer<void>> m_current;
};

} // namespace qm::platform
