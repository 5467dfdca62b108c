#include "services/sandbox/child_tree.h"

#include "foundation/values.h"
#include "platform/host/local_peers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qm {

namespace {

// pidfds name one process for as long as they are open: a signal sent through one never
// reaches another process that was given the same number later.
int openPidfd(pid_t pid) { return pid > 0 ? int(::syscall(SYS_pidfd_open, pid, 0)) : -1; }

void signalPidfd(int fd, int sig) {
    if (fd >= 0)
        ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0);
}

// Whether the process of a pidfd has ended (reaped or not).
bool hasEnded(int fd) {
    pollfd watched{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&watched, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;
}

void closeFd(int &fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

pid_t parentOf(pid_t pid) {
    const std::optional<platform::ProcessStat> stat = platform::processStat(pid);
    return stat ? pid_t(stat->parent) : -1;
}

// The numbers of the children of pid (some may be gone, or be others, by the time they
// are used: openChild checks).
QList<pid_t> childrenOf(pid_t pid) {
    QList<pid_t> children;
    QFile listed(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (listed.open(QIODevice::ReadOnly)) {
        for (const QByteArray &number : listed.readAll().split(' ')) {
            if (const pid_t child = pid_t(number.trimmed().toLongLong()); child > 0)
                children << child;
        }
        return children;
    }
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t candidate = pid_t(entry.toLongLong(&number));
        if (number && parentOf(candidate) == pid)
            children << candidate;
    }
    return children;
}

// A pidfd of pid when that process is, as it is opened, a child of parent; -1 otherwise.
// The parent's number must be its own throughout: a child of this program not yet reaped
// (parentFd -1), or the process of parentFd, checked to be alive after the look.
int openChild(pid_t pid, pid_t parent, int parentFd) {
    const int fd = openPidfd(pid);
    if (fd < 0)
        return -1;
    // Read after the pidfd was opened, and the pidfd's process still alive after the
    // read: the parent read is that of the process the pidfd holds.
    const bool child = parentOf(pid) == parent && !hasEnded(fd) && (parentFd < 0 || !hasEnded(parentFd));
    if (child)
        return fd;
    ::close(fd);
    return -1;
}

} // namespace

namespace {

std::vector<ChildTree *> &trees() {
    static std::vector<ChildTree *> all;
    return all;
}

} // namespace

ChildTree::ChildTree(QProcess *process, bool sandboxed) : QObject(process), m_process(process), m_sandboxed(sandboxed) {
    trees().push_back(this);
    if (m_sandboxed) {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            m_report = ends[0];
            m_reportWriter = ends[1];
            ::fcntl(m_report, F_SETFL, ::fcntl(m_report, F_GETFL) | O_NONBLOCK);
        }
    }
    connect(process, &QProcess::finished, this, [this] { leaderEnded(); });
}

ChildTree *ChildTree::of(const QProcess *process) {
    return process ? process->findChild<ChildTree *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

ChildTree::~ChildTree() {
    std::erase(trees(), this);
    delete m_notifier;
    killSandbox();
    closeFd(m_first);
    closeFd(m_report);
    closeFd(m_reportWriter);
}

void ChildTree::launched() {
    closeFd(m_reportWriter);
    if (m_report < 0)
        return;
    m_notifier = new QSocketNotifier(m_report, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readReport(); });
}

void ChildTree::askToEnd() {
    if (!leaderRunning())
        return;
    m_endedHere = true;
    if (!m_sandboxed) {
        ::killpg(m_pid, SIGTERM);
        return;
    }
    if (m_first >= 0 || findFirst())
        askSandboxToEnd();
    else
        m_ending = true; // the request goes out when the report comes
}

void ChildTree::endNow() {
    if (leaderRunning())
        m_endedHere = true;
    if (m_sandboxed) {
        if (m_first < 0)
            findFirst();
        killSandbox();
    } else if (leaderRunning()) {
        // The group id is the leader's pid, which stays ours only until the leader is
        // reaped: once QProcess has seen it end, the number may belong to another
        // process group, so nothing is signalled any more.
        ::killpg(m_pid, SIGKILL);
    }
    if (leaderRunning())
        m_process->kill();
}

void ChildTree::endAll() {
    const std::vector<ChildTree *> all = trees();
    for (ChildTree *tree : all) {
        if (tree->leaderRunning())
            tree->m_process->closeWriteChannel();
        tree->askToEnd();
        tree->endNow();
    }
}

bool ChildTree::leaderRunning() const {
    if (m_process->state() == QProcess::NotRunning)
        return false;
    if (m_pid <= 0)
        m_pid = pid_t(m_process->processId());
    return m_pid > 0;
}

void ChildTree::readReport() {
    if (m_report < 0)
        return;
    char chunk[1024];
    bool closed = false;
    for (;;) {
        const ssize_t n = ::read(m_report, chunk, sizeof chunk);
        if (n > 0) {
            m_reportText.append(chunk, n);
            continue;
        }
        closed = n == 0 || errno != EAGAIN;
        break;
    }
    const std::optional<QVariantMap> report = json::decodeMap(m_reportText.trimmed());
    if (!report && !closed && m_reportText.size() < 64 * 1024)
        return;
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    closeFd(m_report);
    const pid_t first = report ? pid_t(report->value(QStringLiteral("child-pid")).toLongLong()) : 0;
    // Its number is checked to be bwrap's child while bwrap is not reaped: a number
    // read from a pipe is not trusted on its own.
    if (first > 0 && leaderRunning()) {
        m_first = openChild(first, m_pid, -1);
        m_firstPid = m_first >= 0 ? first : 0;
    }
    if (m_first >= 0 && m_ending)
        askSandboxToEnd();
}

// The sandbox's first process from the report when it is there, else as bwrap's
// child (while bwrap is not reaped, its children are its own); false when there is
// none yet (bwrap has only just started: then there is nothing in a sandbox yet).
bool ChildTree::findFirst() {
    readReport();
    if (m_first >= 0)
        return true;
    if (!leaderRunning())
        return false;
    for (const pid_t child : childrenOf(m_pid)) {
        if (const int fd = openChild(child, m_pid, -1); fd >= 0) {
            m_first = fd;
            m_firstPid = child;
            return true;
        }
    }
    return false;
}

void ChildTree::askSandboxToEnd() {
    bool asked = false;
    for (const pid_t child : childrenOf(m_firstPid)) {
        int fd = openChild(child, m_firstPid, m_first);
        if (fd >= 0) {
            signalPidfd(fd, SIGTERM);
            asked = true;
        }
        closeFd(fd);
    }
    // The program has not started yet (the sandbox is being set up), or has ended:
    // nothing is left to ask, and the sandbox ends at once.
    if (!asked)
        killSandbox();
}

void ChildTree::killSandbox() {
    if (m_first >= 0 && !hasEnded(m_first))
        signalPidfd(m_first, SIGKILL);
}

void ChildTree::leaderEnded() {
    readReport();
    killSandbox();
}

} // namespace qm
