#include "platform/desktop/text_to_speech.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextToSpeech>
#include <QThread>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>

namespace qm::platform {

QCoro::Task<void> FakeSpeechEngine::setUp(double rateFactor, double volumeFactor, double pitchFactor) {
    if (!refuseSetUp.isEmpty())
        throw std::runtime_error(refuseSetUp.toStdString());
    rate = rateFactor;
    volume = volumeFactor;
    pitch = pitchFactor;
    co_return;
}

QCoro::Task<void> FakeSpeechEngine::speak(QString text) {
    if (!refuseSpeech.isEmpty())
        throw std::runtime_error(refuseSpeech.toStdString());
    spoken << text;
    Completer<void> ended;
    m_current = ended;
    co_await ended;
}

void FakeSpeechEngine::stop() {
    ++stops;
    finishUtterance();
}

bool FakeSpeechEngine::finishUtterance() {
    if (!m_current)
        return false;
    Completer<void> ended = *m_current;
    m_current.reset();
    ended.complete();
    return true;
}

namespace {

// Qt's text to speech on a thread of its own. The engine is made there (reaching
// speech-dispatcher, or starting it, takes seconds) and every call goes there; the
// answers come back to the caller's thread. An utterance has ended when the engine is
// back to ready (or has failed) after the say; a second say ends the wait of the first.
class QtSpeechEngine final : public SpeechEngine {
public:
    QtSpeechEngine() {
        m_thread.setObjectName(QStringLiteral("speech"));
        m_home = new QObject;
        m_home->moveToThread(&m_thread);
        m_thread.start();
        // The engine holds no instance of the process forever: it ends with the loop.
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, this, [this] { shutDown(); });
    }
    ~QtSpeechEngine() override { shutDown(); }

    QCoro::Task<void> setUp(double rate, double volume, double pitch) override {
        Completer<void> done;
        QPointer<QtSpeechEngine> self(this);
        if (!m_home)
            throw std::runtime_error("the speech engine has ended");
        QMetaObject::invokeMethod(m_home, [this, self, done, rate, volume, pitch]() mutable {
            QString failure;
            makeEngine();
            if (!m_engine)
                failure = QStringLiteral("no text-to-speech engine is installed");
            else if (m_engine->state() == QTextToSpeech::Error)
                failure = QStringLiteral("the speech engine did not start: ") + m_engine->errorString();
            else if (m_engine->availableVoices().isEmpty())
                failure = QStringLiteral("the speech engine has no voice");
            if (failure.isEmpty()) {
                // Qt counts rate and pitch from -1 to 1 around the voice's normal speech (0).
                m_engine->setRate(std::clamp(rate - 1.0, -1.0, 1.0));
                m_engine->setPitch(std::clamp(pitch - 1.0, -1.0, 1.0));
                m_engine->setVolume(std::clamp(volume, 0.0, 1.0));
            }
            backHome(self, [done, failure]() mutable {
                if (failure.isEmpty())
                    done.complete();
                else
                    done.completeError(std::runtime_error(failure.toStdString()));
            });
        });
        co_await done;
    }

    QCoro::Task<void> speak(QString text) override {
        if (!m_home)
            throw std::runtime_error("the speech engine has ended");
        endUtterance(QString());
        Completer<void> ended;
        m_current = ended;
        QPointer<QtSpeechEngine> self(this);
        QMetaObject::invokeMethod(m_home, [this, self, text] {
            if (!m_engine || m_engine->state() == QTextToSpeech::Error) {
                backHome(self, [this] { endUtterance(QStringLiteral("the speech engine is not available")); });
                return;
            }
            m_started = false;
            m_engine->say(text);
        });
        co_await ended;
    }

    void stop() override {
        if (m_home)
            QMetaObject::invokeMethod(m_home, [this] {
                if (m_engine)
                    m_engine->stop();
            });
        endUtterance(QString());
    }

private:
    // Ends the speech thread (the engine with it); the waits of callers end too.
    void shutDown() {
        if (!m_home)
            return;
        QObject *home = std::exchange(m_home, nullptr);
        QMetaObject::invokeMethod(
            home, [home] { delete home; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
        m_engine = nullptr;
        endUtterance(QString());
    }

    // On the speech thread.
    void makeEngine() {
        if (m_engine)
            return;
        const QStringList engines = QTextToSpeech::availableEngines();
        const QString wanted = QStringLiteral("speechd");
        if (engines.contains(wanted))
            m_engine = new QTextToSpeech(wanted, m_home);
        else if (!engines.isEmpty())
            m_engine = new QTextToSpeech(engines.first(), m_home);
        if (!m_engine)
            return;
        QPointer<QtSpeechEngine> self(this);
        QObject::connect(m_engine, &QTextToSpeech::stateChanged, m_home, [this, self](QTextToSpeech::State state) {
            if (state == QTextToSpeech::Speaking) {
                m_started = true;
            } else if (state == QTextToSpeech::Error) {
                const QString reason =
                    QStringLiteral("the speech engine failed while speaking: ") + m_engine->errorString();
                backHome(self, [this, reason] { endUtterance(reason); });
            } else if (state == QTextToSpeech::Ready && m_started) {
                m_started = false;
                backHome(self, [this] { endUtterance(QString()); });
            }
        });
    }

    // Runs fn on this object's own thread while it still exists.
    void backHome(QPointer<QtSpeechEngine> self, std::function<void()> fn) {
        QMetaObject::invokeMethod(
            this,
            [self, fn] {
                if (self)
                    fn();
            },
            Qt::QueuedConnection);
    }

    // On the caller's thread: ends the wait of the utterance, failed when a reason is given.
    void endUtterance(const QString &failure) {
        if (!m_current)
            return;
        Completer<void> ended = *m_current;
        m_current.reset();
        if (failure.isEmpty())
            ended.complete();
        else
            ended.completeError(std::runtime_error(failure.toStdString()));
    }

    QThread m_thread;
    QObject *m_home = nullptr;                // lives on the speech thread
    QTextToSpeech *m_engine = nullptr;        // made and used on the speech thread
    bool m_started = false;                   // speech thread
    std::optional<Completer<void>> m_current; // caller's thread
};

} // namespace

std::unique_ptr<SpeechEngine> SpeechEngine::createForPlatform() { return std::make_unique<QtSpeechEngine>(); }

} // namespace qm::platform
