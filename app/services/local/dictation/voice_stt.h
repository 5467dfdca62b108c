#pragma once
// Speech to text for dictation. SttBridge is the desktop recogniser every front shares
// (the website's speech page in a hidden web page, DesktopSttService): it starts and
// stops, and reports partial texts, transcripts and its status. VoiceStt is one
// dictation session's front over it: partial results while it listens, the transcript
// as a final result, status changes once each.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

namespace qm {

class SttBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts recognising; whether it started.
    virtual QCoro::Task<bool> start() = 0;
    // Stops; the transcript of what was heard arrives on `transcript` and is given back.
    virtual QCoro::Task<QString> stop() = 0;
    virtual QString status() const = 0;

    // The one bridge of the process: the installed one, else the desktop's speech page
    // (DesktopSttService, from the module "qm_speech_bridge"); null when that module
    // cannot be loaded.
    static SttBridge *instance();
    static void install(SttBridge *bridge);

Q_SIGNALS:
    void partial(const QString &text);
    void transcript(const QString &text);
    void statusChanged(const QString &status);
};

struct RecognitionResult {
    QString words;
    bool isFinal = false;
};

struct RecognitionError {
    QString message;
    bool permanent = false;
};

class VoiceStt : public QObject {
    Q_OBJECT
public:
    using ResultHandler = std::function<void(const RecognitionResult &)>;
    using ErrorHandler = std::function<void(const RecognitionError &)>;
    using StatusHandler = std::function<void(const QString &)>;

    explicit VoiceStt(QObject *parent = nullptr);

    bool isAvailable() const { return m_available; }
    bool isListening() const { return m_listening; }

    bool initialize(ErrorHandler onError, StatusHandler onStatus);
    QCoro::Task<void> listen(ResultHandler onResult);
    QCoro::Task<void> stop();

private:
    bool m_available = false;
    bool m_listening = false;
    ResultHandler m_onResult;
    ErrorHandler m_onError;
    StatusHandler m_onStatus;
    QString m_lastStatus;
    QMetaObject::Connection m_partials;
    QMetaObject::Connection m_transcripts;
    QMetaObject::Connection m_status;
};

} // namespace qm
