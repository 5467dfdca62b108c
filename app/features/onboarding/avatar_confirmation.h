#pragma once
// The avatar confirmation screen's logic: while the first avatar is created it
// rotates the loading messages (3 s), lets the first-run controller attach its
// listener (every 4 s) and asks the backend what became of the job (every 45 s, the
// watchdog); it resumes a creation under way after a restart, offers "Try Again" and
// "Start Over" when the creation failed and, once ready, "Enter Quillmere", which
// completes the onboarding and leads to the journal.
//
// The screen makes one when it opens and closes it when it goes; the timers stop
// then, the controller goes on with whatever it was doing.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class FirstTimeFlowController;
class Timer;

class AvatarConfirmation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool generating READ generating NOTIFY changed)
    Q_PROPERTY(QString imageUrl READ imageUrl NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QString loadingMessage READ loadingMessage NOTIFY changed)
    Q_PROPERTY(bool pulsing READ pulsing NOTIFY changed)
    Q_PROPERTY(bool entering READ entering NOTIFY changed)
public:
    static constexpr qint64 kPollMs = 4000;
    static constexpr qint64 kMessageMs = 3000;
    static constexpr qint64 kWatchdogMs = 45000;

    explicit AvatarConfirmation(QObject *parent = nullptr);
    ~AvatarConfirmation() override;

    static const QStringList &loadingMessages();

    bool ready() const;
    bool failed() const;
    bool generating() const;
    QString imageUrl() const;
    QString name() const;
    QString description() const;
    QString loadingMessage() const { return loadingMessages().at(m_messageIndex); }
    int messageIndex() const { return m_messageIndex; }
    bool pulsing() const { return m_pulsing; }
    bool entering() const { return m_completing; }
    bool watchdogInstalled() const;
    bool polling() const;

    // The screen opened: the timers start and a creation under way is resumed.
    Q_INVOKABLE void open();
    // The screen went away.
    Q_INVOKABLE void close();
    Q_INVOKABLE void tryAgain();
    Q_INVOKABLE void startOver();
    Q_INVOKABLE void enter();

    QCoro::Task<void> resume();
    QCoro::Task<void> tryAgainTask();
    QCoro::Task<void> startOverTask();
    QCoro::Task<void> enterTask();

Q_SIGNALS:
    void changed();
    // Where the screen goes: the first run again, or the journal.
    void startOverRequested();
    void journalRequested();

private:
    void onControllerChanged();
    void installWatchdog();
    void onWatchdog();

    std::shared_ptr<FirstTimeFlowController> m_controller;
    std::unique_ptr<Timer> m_poll;
    std::unique_ptr<Timer> m_messages;
    std::unique_ptr<Timer> m_watchdog;
    int m_messageIndex = 0;
    bool m_pulsing = false;
    bool m_shown = false;
    bool m_completing = false;
};

} // namespace qm
