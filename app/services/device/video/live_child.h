#pragma once
// A long-running child program of the video tools (the export worker, the video
// driver, the encoder): started from an argument vector, never through a shell, in a
// process group of its own so that a stop ends its whole tree, with the program's own
// secrets left out of its environment. The one secret a child is meant to have (the
// sign-in token) is handed over by name. Its output arrives as UTF-8 lines; its input
// stays open for the lines the caller writes.

#include "foundation/async.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

class LiveChild {
public:
    struct Start {
        QString program;
        QStringList arguments;
        QString folder;
        QProcessEnvironment env; // empty: this process's environment
        // Added after the program's secrets were taken out.
        QList<QPair<QString, QString>> secrets;
        bool keepInputOpen = false;
        std::function<void(const QString &)> onLine; // one standard-output line, without its end
        std::function<void(const QByteArray &)> onError;
    };

    // Starts the child; check started() / startError().
    static std::shared_ptr<LiveChild> start(Start start);

    bool started() const { return m_startError.isEmpty(); }
    QString startError() const { return m_startError; }
    qint64 pid() const { return m_pid; }
    bool exited() const { return m_exited.isCompleted(); }
    // The exit code of a normal exit; none after a crash, a kill or a failed start.
    std::optional<int> exitCode() const { return m_exitCode; }
    // Completes when the child has ended (or could not start).
    const Completer<void> &ended() const { return m_exited; }

    // Writes one line and a line feed to the child's input; nothing once it is closed.
    void writeLine(const QByteArray &line);
    void closeInput();
    // Ends the child and everything it started.
    void killTree();
    // Stops reading: later output is dropped.
    void stopReading() { m_reading = false; }

private:
    void onStdout();
    void flushLines(bool all);

    QProcess m_process;
    Completer<void> m_exited;
    QString m_startError;
    std::optional<int> m_exitCode;
    qint64 m_pid = 0;
    QByteArray m_pending;
    bool m_inputClosed = false;
    bool m_reading = true;
    std::function<void(const QString &)> m_onLine;
    std::function<void(const QByteArray &)> m_onError;
};

} // namespace qm
