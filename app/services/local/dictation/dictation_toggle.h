#pragma once
// One text field's dictation as an on/off switch: it asks for the microphone before
// starting, records the use of dictation and hands failures to its owner as sentences.
// The chat input, the story screen and the remote screen viewer each make one for their
// field and dispose of it with their screen. DictationMicButton and
// DictationListeningBar (QML) draw it: the circular microphone button beside the field
// and the "Listening" bar above it.

#include "services/local/dictation/dictation_session.h"
#include "services/local/dictation/voice_stt.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class DictationToggle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A dictation toggle is made by the screen that owns the text field.")
    Q_PROPERTY(bool listening READ listening NOTIFY changed)

public:
    static constexpr const char *kNotAvailable = "Speech recognition is not available on this device.";

    DictationToggle(TextEditingController *field, std::function<void(QString)> onError, QObject *parent = nullptr);
    ~DictationToggle() override;

    bool listening() const { return m_listening; }
    DictationSession &session() { return *m_session; }

    QCoro::Task<void> start();
    QCoro::Task<void> stop();
    // stop() while listening, else start(): the microphone button's action.
    QCoro::Task<void> toggleNow();
    // Off without committing more text (the text was sent, the dictation cancelled).
    void discard();
    // discard(), then no listener is told anything more.
    void dispose();

    // The controls' actions; the work goes on without them waiting.
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void stopListening();

Q_SIGNALS:
    // After every change of its state and every change dictation writes into the field.
    void changed();

private:
    void fatal(const QString &message);
    void trackEnd();

    VoiceStt m_stt;
    DictationSession *m_session = nullptr;
    std::function<void(QString)> m_onError;
    bool m_listening = false;
    bool m_disposed = false;
    std::optional<QDateTime> m_startedAt;
};

} // namespace qm
