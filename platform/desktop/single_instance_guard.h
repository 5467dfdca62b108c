#pragma once
// One running copy of the program per user and per log-in session.
//
// A guard name such as "Local\Quillmere.Desktop.Singleton.v1" becomes two local
// names that belong to this user and this session:
//  - a lock file, held with an advisory lock (flock) for the life of the process.
//    The kernel drops the lock when the process ends, however it ends, so the file
//    a crashed copy leaves behind never blocks a new start;
//  - a local socket on which the running copy answers raise requests.
// Both live in $XDG_RUNTIME_DIR when it is private to this user (0700, ours), else in
// the folder "quillmere-u<uid>" of the temporary folder, made 0700. A folder that is
// not private to this user (made first by someone else, open to others) is never used:
// the program then runs unguarded. The lock file is opened without following links;
// the running copy answers only processes of this user and a later start believes only
// a running copy of this user (the peer's user id, SO_PEERCRED). The session is
// XDG_SESSION_ID, else the display, so two people, or one person in two sessions, each
// run their own copy.
//
// Raise protocol: a later start connects to the socket and sends the links of its
// command line, each as a line "link <percent-encoded link>\n" (at most kMaxLinks,
// each at most kMaxLinkBytes), then the line "raise\n". The running copy hands each
// link to its link handler. When the handler cannot take them yet (the application
// is still starting) it answers "not-ready\n"; otherwise it answers "raised\n" when it
// had a window to bring to the front, else "no-window\n", and closes the connection.
// A later start tries at most kRaiseTries times, waiting kRaiseRetryMs after each miss
// (no answer, "not-ready", "no-window", or nobody listening), and gives up after about
// kRaiseBudgetMs in all; links once taken are not sent again. On Windows the system
// delivers a link to the running copy itself; here the later start carries it.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include <qcoro/qcorotask.h>

class QLocalServer;
class QLocalSocket;

namespace qm::platform {

struct SingleInstanceNames {
    QString lockPath;   // the lock file
    QString serverName; // the raise socket (a full path)
};

class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    enum class Acquire {
        First,          // this process holds the lock: it is the running copy
        AlreadyRunning, // another process of this user and session holds it
        Unavailable,    // the lock could not be set up at all (carry on unguarded)
    };

    struct RaiseOutcome {
        bool raised = false;     // the running copy brought its window to the front
        int tries = 0;           // how many tries were made
        bool linksTaken = false; // the running copy took the links (true when there were none)
    };

    // Called by the running copy for each raise request; returns whether it had a
    // window to raise.
    using RaiseHandler = std::function<bool()>;
    // Called by the running copy with the links of one request; returns whether they
    // were taken (false: not yet, the later start asks again).
    using LinkHandler = std::function<bool(const QStringList &links)>;

    static constexpr int kRaiseTries = 40;
    static constexpr qint64 kRaiseRetryMs = 50;
    static constexpr qint64 kRaiseBudgetMs = 2000;
    static constexpr qint64 kRaiseTryTimeoutMs = 250;
    static constexpr int kMaxLinks = 16;
    static constexpr qsizetype kMaxLinkBytes = 8192;

    explicit SingleInstanceGuard(const QString &guardName, QObject *parent = nullptr);
    ~SingleInstanceGuard() override;

    // The local names for guardName in the current environment (user, session,
    // runtime folder).
    static SingleInstanceNames namesFor(const QString &guardName);
    const SingleInstanceNames &names() const { return m_names; }

    // Takes the lock. Safe before the Qt application exists.
    Acquire acquire();
    bool isHeld() const { return m_lockFd >= 0; }

    // The running copy starts answering raise requests (needs the Qt application
    // and the lock). Returns false when the socket cannot be opened.
    bool listen(RaiseHandler handler, LinkHandler links = {});
    bool isListening() const;

    // A later start hands the running copy its links and asks it to raise its window.
    QCoro::Task<RaiseOutcome> requestRaise(QStringList links = {}) const;

    // Stops listening and drops the lock (also done by the destructor).
    void release();

private:
    void onNewConnection();
    void serve(QLocalSocket *socket);

    SingleInstanceNames m_names;
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
    RaiseHandler m_handler;
    LinkHandler m_linkHandler;
};

} // namespace qm::platform
