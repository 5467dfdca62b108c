#pragma once
// The signals that ask the program to end: SIGTERM (a log-out, `systemctl --user stop`,
// `kill`), SIGINT (Ctrl+C in the terminal it runs in) and SIGHUP (that terminal gone).
//
// The signal handler only writes the signal's number into a pipe of its own (nothing
// else is safe inside a handler); the UI thread's event loop reads it through a
// QSocketNotifier and calls the quit handler there, so the program ends the way its
// Quit does (the application sets that handler; until it does, the event loop is left
// with 0). Any later signal, while that quit is under way, ends the process at once
// with 128 + the signal's number, so a second Ctrl+C never waits on a stuck quit.
// The pipe's ends are closed on exec, and a child gets the default handlers back at
// exec as always, so nothing a child runs inherits any of this.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace qm::platform {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    static QuitSignals &instance();

    // Catches the three signals from now on (signals that come before watch() wait in
    // the pipe). False when the pipe or a handler could not be set up; the signals
    // then keep their default, which ends the process.
    bool install();
    // Reads the pipe in the event loop of this thread (the UI thread), from now on.
    // Needs a QCoreApplication.
    void watch();
    // What the first signal does, on the UI thread; empty puts back the default,
    // QCoreApplication::exit(0).
    void setQuitHandler(std::function<void()> handler);

    bool isInstalled() const { return m_installed; }
    // The signal that started the quit, 0 before any came.
    int receivedSignal() const { return m_received; }

Q_SIGNALS:
    // A quit signal was read (the first one), before the quit handler runs.
    void quitRequested(int signalNumber);

private:
    QuitSignals() = default;
    void onReadable();

    bool m_installed = false;
    int m_received = 0;
    std::function<void()> m_handler;
    QSocketNotifier *m_notifier = nullptr; // a child
};

} // namespace qm::platform
