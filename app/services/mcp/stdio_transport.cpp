#include "services/mcp/stdio_transport.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/host/local_peers.h"
#include "platform/paths.h"
#include "platform/secret_environment.h"
#include "services/device/tool_cancel.h"
#include "services/mcp/mcp_host.h"
#include "services/sandbox/sandbox.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <stdexcept>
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

// The processes of one server, until the last of them has ended. It lives as a child of
// the server's QProcess, so that it outlasts the transport (stop() leaves the process to
// end on its own) and goes with the process once that has been reaped.
//
// A server outside the sandbox is the leader of a process group of its own, signalled
// (by number) only while the leader is not reaped. A sandboxed one is a tree: bwrap
// (this program's child) -> the sandbox's first process (bwrap again, pid 1 of the
// sandbox's process table, in a session of its own) -> the server. bwrap reports the
// first process's number at start; it is held as a pidfd. The server is asked to end with
// SIGTERM, sent to it directly (the first process ignores SIGTERM from outside); the hard
// end is SIGKILL to the first process, which takes everything in the sandbox with it.
// The sandbox never outlives its bwrap: when bwrap has ended, so does the first process.
class StdioServerTree : public QObject {
public:
    StdioServerTree(QProcess *process, bool sandboxed) : QObject(process), m_process(process), m_sandboxed(sandboxed) {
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

    ~StdioServerTree() override {
        std::erase(trees(), this);
        delete m_notifier;
        killSandbox();
        closeFd(m_first);
        closeFd(m_report);
        closeFd(m_reportWriter);
    }

    // The descriptor bwrap writes its report to (kept open across its exec); -1 for none.
    int reportFd() const { return m_reportWriter; }

    // After the start (failed or not): the report is read as it comes.
    void launched() {
        closeFd(m_reportWriter);
        if (m_report < 0)
            return;
        m_notifier = new QSocketNotifier(m_report, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readReport(); });
    }

    // The polite end (its input is closed by the caller): SIGTERM to what handles it.
    void askToEnd() {
        if (!leaderRunning())
            return;
        if (!m_sandboxed) {
            ::killpg(m_pid, SIGTERM);
            return;
        }
        if (m_first >= 0 || findFirst())
            askSandboxToEnd();
        else
            m_ending = true; // the request goes out when the report comes
    }

    // The hard end: everything of the server is killed.
    void endNow() {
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

    // Every server still there: its input closed, asked to end and killed, at once.
    static void endAll() {
        const std::vector<StdioServerTree *> all = trees();
        for (StdioServerTree *tree : all) {
            if (tree->leaderRunning())
                tree->m_process->closeWriteChannel();
            tree->askToEnd();
            tree->endNow();
        }
    }

private:
    static std::vector<StdioServerTree *> &trees() {
        static std::vector<StdioServerTree *> all;
        return all;
    }

    bool leaderRunning() const {
        if (m_process->state() == QProcess::NotRunning)
            return false;
        if (m_pid <= 0)
            m_pid = pid_t(m_process->processId());
        return m_pid > 0;
    }

    void readReport() {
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
    bool findFirst() {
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

    void askSandboxToEnd() {
        bool asked = false;
        for (const pid_t child : childrenOf(m_firstPid)) {
            int fd = openChild(child, m_firstPid, m_first);
            if (fd >= 0) {
                signalPidfd(fd, SIGTERM);
                asked = true;
            }
            closeFd(fd);
        }
        // The server has not started yet (the sandbox is being set up), or has ended:
        // nothing is left to ask, and the sandbox ends at once.
        if (!asked)
            killSandbox();
    }

    void killSandbox() {
        if (m_first >= 0 && !hasEnded(m_first))
            signalPidfd(m_first, SIGKILL);
    }

    void leaderEnded() {
        readReport();
        killSandbox();
    }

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
};

void StdioTransport::endAll() { StdioServerTree::endAll(); }

namespace {

// Ends at CR, LF or CRLF: the offset of the first terminator at or after from and its
// length, or -1.
qsizetype lineEnd(const QByteArray &buffer, qsizetype from, qsizetype *terminator) {
    for (qsizetype i = from; i < buffer.size(); ++i) {
        const char c = buffer.at(i);
        if (c == '\n') {
            *terminator = 1;
            return i;
        }
        if (c == '\r') {
            // A CR at the very end may be the first half of CRLF: wait for more.
            if (i + 1 >= buffer.size())
                return -1;
            *terminator = buffer.at(i + 1) == '\n' ? 2 : 1;
            return i;
        }
    }
    return -1;
}

} // namespace

StdioTransport::StdioTransport(McpServerConfig config) : McpTransport(std::move(config)) {}

StdioTransport::~StdioTransport() { stop(); }

qint64 StdioTransport::processId() const { return m_process ? m_process->processId() : 0; }

QCoro::Task<void> StdioTransport::start() {
    auto resolving = McpHost::resolveLaunch(m_config);
    const McpLaunch launch = co_await std::move(resolving);
    if (launch.program.isEmpty())
        throw std::runtime_error("no command configured");

    // A server the person has not marked trusted runs in the sandbox; the program's own
    // (the computer-use driver's) is not one of the agent's processes.
    bool sandboxed = false;
    if (!m_config.trusted && m_config.source != QLatin1String("quillmere")) {
        auto readying = Sandbox::ready();
        sandboxed = co_await std::move(readying);
        if (!sandboxed)
            note(QStringLiteral("Started outside the sandbox, which cannot start on this computer."));
    }
    // A program that is not there fails here, as it would outside the sandbox.
    if (sandboxed && Sandbox::findProgram(launch.program, launch.env).isEmpty())
        throw std::runtime_error(("the program " + launch.program + " was not found").toStdString());
    auto *process = new QProcess();
    m_process = process;
    auto *tree = new StdioServerTree(process, sandboxed);
    m_tree = tree;
    if (sandboxed) {
        const QString home = platform::homeDir();
        // The folders its own settings name are the server's to write in.
        SandboxAccess access = Sandbox::serverAccess(home);
        access.writable << Sandbox::foldersNamedIn(launch.args + launch.env.toStringList(), home);
        const SandboxLaunch wrapped =
            Sandbox::wrap(launch.program, launch.args, access, home, QString(), tree->reportFd());
        process->setProgram(wrapped.program);
        process->setArguments(wrapped.arguments);
    } else {
        process->setProgram(launch.program);
        process->setArguments(launch.args);
    }
    // A tool server never gets the program's own secrets, whoever built its launch.
    process->setProcessEnvironment(platform::childEnvironment(launch.env));
    // A group of its own: stopping the server also ends what it started; in the
    // sandbox nothing but its standard streams comes with it.
    if (sandboxed)
        Sandbox::prepare(*process, tree->reportFd());
    else
        startInOwnProcessGroup(*process);
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process] { readLines(m_out, process->readAllStandardOutput(), true); });
    connect(process, &QProcess::readyReadStandardError, this,
            [this, process] { readLines(m_err, process->readAllStandardError(), false); });

    Completer<QString> launched;
    connect(process, &QProcess::started, this, [launched]() mutable { launched.complete(QString()); });
    connect(process, &QProcess::errorOccurred, this, [launched, process](QProcess::ProcessError error) mutable {
        if (error == QProcess::FailedToStart)
            launched.complete(process->errorString().isEmpty() ? QStringLiteral("the program could not be started")
                                                               : process->errorString());
    });
    connect(process, &QProcess::finished, this, [this, process] {
        // What is still buffered (a last line without its line feed) is read first.
        readLines(m_out, process->readAllStandardOutput(), true);
        readLines(m_err, process->readAllStandardError(), false);
        if (!m_out.isEmpty())
            readLines(m_out, "\n", true);
        if (!m_err.isEmpty())
            readLines(m_err, "\n", false);
        if (m_process == process) {
            m_process = nullptr;
            process->deleteLater();
        }
        finish();
    });
    process->start();
    tree->launched();
    const QString failure = co_await launched;
    if (!failure.isEmpty()) {
        if (m_process == process)
            m_process = nullptr;
        process->disconnect(this);
        process->deleteLater();
        throw std::runtime_error(failure.toStdString());
    }
}

QCoro::Task<void> StdioTransport::send(QVariantMap message) {
    if (m_process && m_process->state() == QProcess::Running)
        m_process->write(json::encode(message) + '\n'); // a failed write is left to the request's time-out
    co_return;
}

void StdioTransport::stop() {
    if (m_stopped)
        return;
    m_stopped = true;
    QPointer<QProcess> process = m_process;
    m_process = nullptr;
    if (process) {
        process->disconnect(this);
        // The tree is the process's child: it is there as long as the process is.
        QPointer<StdioServerTree> tree = m_tree;
        if (process->state() != QProcess::NotRunning && process->processId() > 0) {
            // Closing its input is the polite end for a stdio server; it is asked to end
            // at once and killed when anything of it is left after the grace.
            process->closeWriteChannel();
            if (tree)
                tree->askToEnd();
            QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
            Clock::instance().schedule(kStopGraceMs, [tree] {
                if (tree)
                    tree->endNow();
            });
        } else {
            process->deleteLater();
        }
    }
    finish();
}

void StdioTransport::readLines(QByteArray &buffer, const QByteArray &chunk, bool isOutput) {
    if (m_stopped)
        return;
    bool &skipping = isOutput ? m_skipOut : m_skipErr;
    qsizetype from = 0;
    while (from < chunk.size()) {
        if (skipping) {
            // The rest of an over-long diagnostic line: dropped up to its end.
            const qsizetype lf = chunk.indexOf('\n', from);
            const qsizetype cr = chunk.indexOf('\r', from);
            const qsizetype stop = lf < 0 ? cr : (cr < 0 ? lf : std::min(lf, cr));
            if (stop < 0)
                return;
            skipping = false;
            from = stop + (chunk.at(stop) == '\r' && chunk.mid(stop + 1, 1) == "\n" ? 2 : 1);
            continue;
        }
        const qsizetype room = (isOutput ? kMaxMessageBytes : kMaxNoteBytes) + 2 - buffer.size();
        const qsizetype taken = std::min(room, chunk.size() - from);
        // What was kept before holds no line end (but perhaps a last CR): only the new
        // bytes are searched.
        const qsizetype scan = std::max<qsizetype>(0, buffer.size() - 1);
        buffer.append(chunk.constData() + from, taken);
        from += taken;
        qsizetype terminator = 0;
        qsizetype end = 0;
        qsizetype consumed = 0;
        while ((end = lineEnd(buffer, std::max(consumed, scan), &terminator)) >= 0) {
            const QByteArray line = buffer.mid(consumed, end - consumed);
            consumed = end + terminator;
            takeLine(line, isOutput);
            if (m_stopped)
                return;
        }
        buffer.remove(0, consumed);
        if (buffer.size() <= (isOutput ? kMaxMessageBytes : kMaxNoteBytes))
            continue;
        if (isOutput) {
            // A message without its end that outgrows any real answer: the server is
            // broken (or hostile), and waiting for the rest would hold memory without end.
            buffer.clear();
            failWith(QStringLiteral("the server sent a message longer than %1 MiB without a line end")
                         .arg(kMaxMessageBytes / (1024 * 1024)));
            return;
        }
        // A diagnostic line this long is kept cut; the rest of it is dropped.
        takeLine(buffer.left(kMaxNoteBytes) + QByteArrayLiteral(" [cut]"), false);
        buffer.clear();
        skipping = true;
    }
}

void StdioTransport::failWith(const QString &why) {
    m_failure = why;
    note(why);
    stop();
}

void StdioTransport::takeLine(const QByteArray &raw, bool isOutput) {
    if (!isOutput) {
        note(QString::fromUtf8(raw));
        return;
    }
    const QByteArray line = raw.trimmed();
    // Servers that log plain text on standard output: only JSON objects are messages.
    if (line.isEmpty() || !line.startsWith('{'))
        return;
    const std::optional<QVariantMap> message = json::decodeMap(line);
    if (message)
        Q_EMIT received(*message);
}

} // namespace qm
