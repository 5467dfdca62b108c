#pragma once
// The processes of one child program, until the last of them has ended: a child started
// in a process group of its own, or one started in the sandbox, whose processes are not
// in that group. It lives as a child of the program's QProcess, so that it outlasts its
// user (a stop may leave the process to end on its own) and goes with the process once
// that has been reaped.
//
// A child outside the sandbox is the leader of a process group of its own, signalled
// (by number) only while the leader is not reaped. A sandboxed one is a tree: bwrap
// (this program's child) -> the sandbox's first process (bwrap again, pid 1 of the
// sandbox's process table, in a session of its own) -> the program. bwrap reports the
// first process's number at start (reportFd(), given to Sandbox::wrap and kept by
// Sandbox::prepare); it is held as a pidfd. The program is asked to end with SIGTERM,
// sent to it directly (the first process ignores SIGTERM from outside); the hard end is
// SIGKILL to the first process, which takes everything in the sandbox with it. The
// sandbox never outlives its bwrap: when bwrap has ended, so does the first process.
//
// endAll() (the program's quit) ends every tree still there at once.

#include <QByteArray>
#include <QObject>

#include <sys/types.h>

class QProcess;
class QSocketNotifier;

namespace qm {

class ChildTree : public QObject {
    Q_OBJECT
public:
    ChildTree(QProcess *process, bool sandboxed);
    ~ChildTree() override;

    // The tree of process; nullptr when it has none.
    static ChildTree *of(const QProcess *process);

    // The descriptor bwrap writes its report to (kept open across its exec); -1 for none.
    int reportFd() const { return m_reportWriter; }

    // After the start (failed or not): the report is read as it comes.
    void launched();

    // The polite end (the caller closes the input where it has one): SIGTERM to what
    // handles it.
    void askToEnd();

    // The hard end: everything of the child is killed.
    void endNow();

    // Every tree still there: its input closed, asked to end and killed, at once.
    static void endAll();

    // Whether this program asked the tree to end (a stop, a time-out, the program's quit):
    // what the child's leader then exits with says nothing of the run (in the sandbox,
    // bwrap may see its child killed first and exit with 128 and the signal).
    bool endedHere() const { return m_endedHere; }

private:
    bool leaderRunning() const;
    void readReport();
    bool findFirst();
    void askSandboxToEnd();
    void killSandbox();
    void leaderEnded();

    QProcess *m_process;
    const bool m_sandboxed;
    mutable pid_t m_pid = 0;
    int m_report = -1;
    int m_reportWriter = -1;
    int m_first = -1;
    pid_t m_firstPid = 0;
    QByteArray m_reportText;
    QSocketNotifier *m_notifier = nullptr;
    bool m_ending = false;
    bool m_endedHere = false;
};

} // namespace qm
