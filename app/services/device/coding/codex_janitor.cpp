#include "services/device/coding/codex_janitor.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "services/device/coding/codex_runtime.h"
#include "services/device/coding/project_registry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>
#include <stdexcept>

#include <sys/types.h>

namespace qm {

qint64 CodexJanitor::sizeOf(const QString &path) {
    const QFileInfo info(path);
    if (info.isSymLink())
        return 0;
    if (info.isFile())
        return info.size();
    if (!info.isDir())
        return 0;
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

bool CodexJanitor::removeEntry(const QString &path) {
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

namespace {

// The entries of a folder read in one go; a folder that cannot be listed fails.
QFileInfoList listing(const QString &folder, QDir::Filters filters) {
    QDir dir(folder);
    if (!dir.isReadable())
        throw std::runtime_error("could not list " + folder.toStdString());
    return dir.entryInfoList(filters | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                             QDir::Name);
}

class Sweeper {
public:
    explicit Sweeper(const CodexJanitor::SweepInput &input) : m_in(input) {}

    CleanupReport run() {
        pruneOldVersions();
        pruneStaging();
        pruneUnreferencedSessions();
        pruneTmp();
        if (m_in.aggressive)
            truncateLogDbs();
        return m_report;
    }

private:
    void remove(const QString &path, const QString &text) {
        const qint64 size = CodexJanitor::sizeOf(path);
        const bool removed = m_in.remove ? m_in.remove(path) : CodexJanitor::removeEntry(path);
        if (removed) {
            m_report.removed << text;
            m_report.bytesFreed += size;
        } else {
            m_report.problems << text + QStringLiteral(" could not be removed (in use)");
        }
    }

    void pruneOldVersions() {
        if (!QFileInfo(m_in.runtimeRoot).isDir())
            return;
        static const QRegularExpression versioned(QStringLiteral("^\\d+\\.\\d+"));
        for (const QFileInfo &entry : listing(m_in.runtimeRoot, QDir::Dirs)) {
            const QString name = entry.fileName();
            if (name == m_in.keptVersion)
                m_report.kept << name + QStringLiteral(" (in use)");
            else if (versioned.match(name).hasMatch())
                remove(entry.filePath(), QStringLiteral("old install ") + name);
        }
    }

    void pruneStaging() {
        if (!QFileInfo(m_in.runtimeRoot).isDir())
            return;
        for (const QFileInfo &entry : listing(m_in.runtimeRoot, QDir::Dirs))
            if (entry.fileName().startsWith(QLatin1String(".staging-")))
                remove(entry.filePath(), QStringLiteral("interrupted download"));
    }

    void pruneUnreferencedSessions() {
        const QString sessions = QDir(m_in.codexHome).filePath(QStringLiteral("sessions"));
        if (!QFileInfo(sessions).isDir())
            return;
        if (m_in.projectsUnreadable) {
            m_report.problems << QStringLiteral("could not read the project list, so sessions were left alone");
            return;
        }
        if (!QDir(sessions).isReadable())
            throw std::runtime_error("could not list " + sessions.toStdString());
        const qint64 cutoff = m_in.nowMs - CodexJanitor::kSessionKeepMs;
        int resumable = 0;
        QDirIterator it(sessions, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            const QString name = info.fileName();
            if (!name.startsWith(QLatin1String("rollout-")) || !name.endsWith(QLatin1String(".jsonl")))
                continue;
            bool referenced = false;
            for (const QString &thread : m_in.threadIds) {
                if (name.contains(thread)) {
                    referenced = true;
                    break;
                }
            }
            if (referenced) {
                ++resumable;
                continue;
            }
            const QDateTime changed = info.lastModified();
            if (!changed.isValid() || changed.toMSecsSinceEpoch() > cutoff)
                continue;
            remove(info.filePath(), QStringLiteral("session ") + name);
        }
        if (resumable > 0)
            m_report.kept << QString::number(resumable) + QStringLiteral(" resumable session") +
                                 (resumable == 1 ? QString() : QStringLiteral("s"));
    }

    void pruneTmp() {
        const QString tmp = QDir(m_in.codexHome).filePath(QStringLiteral("tmp"));
        if (!QFileInfo(tmp).isDir())
            return;
        for (const QFileInfo &entry : listing(tmp, QDir::AllEntries))
            remove(entry.filePath(), QStringLiteral("temp file ") + entry.fileName());
    }

    void truncateLogDbs() {
        if (!QFileInfo(m_in.codexHome).isDir())
            return;
        static const QRegularExpression logDb(QStringLiteral("^logs_\\d+\\.sqlite(-wal|-shm)?$"));
        for (const QFileInfo &entry : listing(m_in.codexHome, QDir::Files)) {
            const QString name = entry.fileName();
            if (!logDb.match(name).hasMatch())
                continue;
            if (name.endsWith(QLatin1String(".sqlite")) && entry.size() < CodexJanitor::kSmallLogDbBytes)
                m_report.kept << name + QStringLiteral(" (small)");
            else
                remove(entry.filePath(), QStringLiteral("log database ") + name);
        }
    }

    const CodexJanitor::SweepInput &m_in;
    CleanupReport m_report;
};

QList<qint64> processesUnder(const QString &runtimeRoot) {
    QList<qint64> ids;
    const QString prefix = QFileInfo(runtimeRoot).absoluteFilePath().toLower();
    QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QString exe = QFileInfo(proc.filePath(entry + QStringLiteral("/exe"))).symLinkTarget();
        if (exe.endsWith(QLatin1String(" (deleted)")))
            exe.chop(10);
        if (exe.isEmpty() || QFileInfo(exe).fileName() != QLatin1String("codex"))
            continue;
        if (exe.toLower().startsWith(prefix + QLatin1Char('/')))
            ids << pid;
    }
    return ids;
}

} // namespace

CodexJanitor &CodexJanitor::instance() { return StaticService<CodexJanitor>::instance(); }

CleanupReport CodexJanitor::sweepFolders(const SweepInput &input) { return Sweeper(input).run(); }

QCoro::Task<CleanupReport> CodexJanitor::sweep(bool aggressive) {
    SweepInput input;
    input.runtimeRoot = CodexRuntime::root();
    input.codexHome = CodexRuntime::codexHome();
    input.keptVersion = QString::fromLatin1(CodexRuntime::kVersion);
    input.aggressive = aggressive;
    input.nowMs = Clock::instance().nowMs();
    input.remove = m_remove;
    try {
        ProjectRegistry &registry = ProjectRegistry::instance();
        auto reading = registry.all();
        const QList<CodeProject> projects = co_await std::move(reading);
        input.projectsUnreadable = registry.unreadable();
        for (const CodeProject &project : projects)
            if (project.codexThreadId && !project.codexThreadId->isEmpty())
                input.threadIds.insert(*project.codexThreadId);
    } catch (const std::exception &) {
        input.projectsUnreadable = true;
    }
    auto job = [input] { return sweepFolders(input); };
    auto sweeping = runOnWorker(std::move(job));
    CleanupReport report = co_await std::move(sweeping);
    co_return report;
}

QCoro::Task<QList<qint64>> CodexJanitor::findOurProcesses() {
    const QString runtimeRoot = CodexRuntime::root();
    auto job = [runtimeRoot] { return processesUnder(runtimeRoot); };
    auto finding = runOnWorker(std::move(job));
    QList<qint64> ids;
    try {
        ids = co_await std::move(finding);
    } catch (...) {
        // Nothing found is the answer when the process list cannot be read.
    }
    co_return ids;
}

QCoro::Task<int> CodexJanitor::reapOrphans() {
    auto finding = findOurProcesses();
    const QList<qint64> ids = co_await std::move(finding);
    int stopped = 0;
    for (const qint64 pid : ids) {
        // Each was started in a process group of its own: the group goes with it.
        const bool hit = ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
        ::killpg(static_cast<pid_t>(pid), SIGKILL);
        if (hit)
            ++stopped;
    }
    co_return stopped;
}

} // namespace qm
