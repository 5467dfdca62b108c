#include "services/sandbox/sandbox.h"

#include "foundation/async.h"
#include "platform/secret_environment.h"
#include "services/device/approvals/ecma_pattern.h"
#include "services/device/approvals/protected_places.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qm {

namespace {

std::optional<bool> &readiness() {
    static std::optional<bool> ready;
    return ready;
}

bool &noticeGiven() {
    static bool given = false;
    return given;
}

// One trial start at a time: a second caller waits for the first one's answer.
std::optional<Completer<bool>> &trialRunning() {
    static std::optional<Completer<bool>> running;
    return running;
}

bool inside(const QString &path, const QString &folder) {
    if (folder.isEmpty())
        return false;
    if (path == folder || folder == QLatin1String("/"))
        return true;
    return path.startsWith(folder + u'/');
}

// Marks the descriptors first..last (last may be ~0) close-on-exec, in the child
// between fork and exec (async-signal-safe calls only).
void closeAtExec(unsigned first, unsigned last) {
#if defined(SYS_close_range)
    constexpr unsigned kCloseRangeCloexec = 1U << 2;
    if (::syscall(SYS_close_range, first, last, kCloseRangeCloexec) == 0)
        return;
#endif
    struct rlimit limit {};
    long end = 4096;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        end = std::min<long>(long(limit.rlim_cur), 1L << 20);
    if (last != ~0U)
        end = std::min<long>(end, long(last) + 1);
    for (long fd = first; fd < end; ++fd) {
        const int flags = ::fcntl(int(fd), F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
    }
}

// In the child between fork and exec: a process group of its own, and every
// descriptor past the standard three closed at exec but kept (when given).
void childSetUp(int kept) {
    ::setpgid(0, 0);
    if (kept < 3) {
        closeAtExec(3, ~0U);
        return;
    }
    if (kept > 3)
        closeAtExec(3, unsigned(kept) - 1);
    closeAtExec(unsigned(kept) + 1, ~0U);
    ::fcntl(kept, F_SETFD, 0);
}

} // namespace

QString Sandbox::program() {
    const QString named = qEnvironmentVariable(kProgramVariable).trimmed();
    if (!named.isEmpty())
        return QFileInfo(named).isExecutable() ? named : QString();
    QString found = QStandardPaths::findExecutable(QStringLiteral("bwrap"));
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(QStringLiteral("bwrap"),
                                               {QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin")});
    return found;
}

std::optional<bool> Sandbox::known() { return readiness(); }

void Sandbox::forgetForTests() {
    readiness().reset();
    noticeGiven() = false;
    trialRunning().reset();
}

bool Sandbox::takeUnavailableNotice() {
    if (noticeGiven())
        return false;
    noticeGiven() = true;
    return true;
}

QString Sandbox::unavailableSentence() {
    return QStringLiteral("The sandbox that keeps the agent's commands away from your passwords and keys cannot "
                          "start on this computer (bubblewrap is not installed, or this system does not allow it), "
                          "so every shell and Python command asks you first.");
}

QCoro::Task<bool> Sandbox::ready() {
    if (readiness())
        co_return *readiness();
    if (trialRunning()) {
        const Completer<bool> waiting = *trialRunning();
        const bool answer = co_await waiting;
        co_return answer;
    }
    const QString bwrap = program();
    if (bwrap.isEmpty()) {
        readiness() = false;
        co_return false;
    }
    Completer<bool> done;
    trialRunning() = done;
    // The trial uses what every real run uses: a fresh process table, /proc, /dev and /tmp.
    auto *process = new QProcess();
    process->setProgram(bwrap);
    process->setArguments({QStringLiteral("--ro-bind"), QStringLiteral("/"), QStringLiteral("/"),
                           QStringLiteral("--dev"), QStringLiteral("/dev"), QStringLiteral("--proc"),
                           QStringLiteral("/proc"), QStringLiteral("--tmpfs"), QStringLiteral("/tmp"),
                           QStringLiteral("--unshare-pid"), QStringLiteral("--unshare-net"),
                           QStringLiteral("--die-with-parent"), QStringLiteral("--"), QStringLiteral("true")});
    process->setProcessEnvironment(platform::childEnvironment());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    prepare(*process);
    QObject::connect(process, &QProcess::finished, process,
                     [done, process](int code, QProcess::ExitStatus status) mutable {
                         done.complete(status == QProcess::NormalExit && code == 0);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [done, process](QProcess::ProcessError error) mutable {
        if (error == QProcess::FailedToStart) {
            done.complete(false);
            process->deleteLater();
        }
    });
    process->start();
    process->closeWriteChannel();
    const bool answer = co_await done;
    readiness() = answer;
    trialRunning().reset();
    co_return answer;
}

QStringList Sandbox::arguments(const SandboxAccess &access, const QString &home, const QString &folder) {
    const QString homeDir = QDir::cleanPath(home);
    QStringList args{QStringLiteral("--ro-bind"), QStringLiteral("/"),       QStringLiteral("/"),
                     QStringLiteral("--dev"),     QStringLiteral("/dev"),    QStringLiteral("--proc"),
                     QStringLiteral("/proc"),     QStringLiteral("--tmpfs"), QStringLiteral("/tmp")};
    // A home folder under /tmp (a test's) comes back over the fresh /tmp, read-only.
    if (!homeDir.isEmpty() && inside(homeDir, QStringLiteral("/tmp")) && QFileInfo(homeDir).isDir())
        args << QStringLiteral("--ro-bind") << homeDir << homeDir;

    const QList<protected_places::Place> places = protected_places::places(homeDir);
    QStringList revealed;
    for (const QString &place : access.revealed)
        revealed << QDir::cleanPath(place);
    const auto isRevealed = [&revealed](const QString &path) {
        return std::any_of(revealed.cbegin(), revealed.cend(),
                           [&path](const QString &r) { return inside(path, r) || inside(r, path); });
    };
    const auto isHidden = [&](const QString &path) {
        for (const protected_places::Place &place : places) {
            if (place.guard == protected_places::Guard::hidden && inside(path, place.path) && !isRevealed(place.path))
                return true;
        }
        return false;
    };
    const auto holdsMissingGoverningPlace = [&](const QString &path) {
        for (const protected_places::Place &place : places) {
            if (place.guard == protected_places::Guard::readOnly && inside(place.path, path) &&
                !QFileInfo::exists(place.path) && !QFileInfo(place.path).isSymLink())
                return true;
        }
        return false;
    };

    // Writable folders, outer ones first; one inside another is writable already.
    QStringList writable;
    for (const QString &given : access.writable) {
        const QString path = QDir::cleanPath(given);
        if (path.isEmpty() || path == QLatin1String("/") || !QFileInfo(path).isDir() || isHidden(path) ||
            holdsMissingGoverningPlace(path) || writable.contains(path))
            continue;
        writable << path;
    }
    std::sort(writable.begin(), writable.end(), [](const QString &a, const QString &b) {
        return a.size() < b.size() || (a.size() == b.size() && a < b);
    });
    QStringList bound;
    for (const QString &path : std::as_const(writable)) {
        const bool covered =
            std::any_of(bound.cbegin(), bound.cend(), [&path](const QString &outer) { return inside(path, outer); });
        if (covered)
            continue;
        bound << path;
        args << QStringLiteral("--bind") << path << path;
    }

    // The protected places last: over everything mounted before them. A place inside a
    // hidden folder is hidden with it (and could not be mounted on: the empty folder
    // that hides it is read-only).
    QStringList hiddenFolders;
    for (const protected_places::Place &place : places) {
        const QFileInfo at(place.path);
        if (place.guard != protected_places::Guard::readOnly && at.isDir() && !at.isSymLink() &&
            !isRevealed(place.path))
            hiddenFolders << QDir::cleanPath(place.path);
    }
    const auto insideAHiddenFolder = [&hiddenFolders](const QString &path) {
        return std::any_of(hiddenFolders.cbegin(), hiddenFolders.cend(),
                           [&path](const QString &folder) { return path != folder && inside(path, folder); });
    };
    for (const protected_places::Place &place : places) {
        QStringList forms{place.path};
        const QFileInfo info(place.path);
        const QString real = info.canonicalFilePath();
        if (!real.isEmpty() && real != place.path)
            forms << real;
        for (const QString &path : std::as_const(forms)) {
            const QFileInfo at(path);
            if (!at.exists() || isRevealed(path) || insideAHiddenFolder(QDir::cleanPath(path)))
                continue;
            if (place.guard == protected_places::Guard::readOnly) {
                args << QStringLiteral("--ro-bind") << path << path;
            } else if (at.isDir() && !at.isSymLink()) {
                args << QStringLiteral("--tmpfs") << path << QStringLiteral("--remount-ro") << path;
            } else if (!at.isSymLink()) {
                args << QStringLiteral("--ro-bind") << QStringLiteral("/dev/null") << path;
            }
        }
    }

    args << QStringLiteral("--unshare-pid") << QStringLiteral("--unshare-ipc");
    if (!access.network)
        args << QStringLiteral("--unshare-net");
    args << QStringLiteral("--new-session") << QStringLiteral("--die-with-parent");
    if (!folder.isEmpty())
        args << QStringLiteral("--chdir") << QDir::cleanPath(folder);
    return args;
}

SandboxLaunch Sandbox::wrap(const QString &program, const QStringList &args, const SandboxAccess &access,
                            const QString &home, const QString &folder, int reportFd) {
    SandboxLaunch launch;
    launch.program = Sandbox::program();
    launch.arguments = arguments(access, home, folder);
    if (reportFd >= 0)
        launch.arguments << QStringLiteral("--info-fd") << QString::number(reportFd);
    launch.arguments << QStringLiteral("--") << program << args;
    return launch;
}

void Sandbox::prepare(QProcess &process, int keptFd) {
    process.setChildProcessModifier([keptFd] { childSetUp(keptFd); });
}

QStringList Sandbox::agentFolders(const QString &home) {
    if (home.isEmpty())
        return {};
    const QString own = QDir(home).filePath(QStringLiteral(".quillmere"));
    QDir().mkpath(QDir(own).filePath(QStringLiteral("runtime")));
    static const QStringList kept{QStringLiteral("skills"), QStringLiteral("agent-chrome"),
                                  QStringLiteral("codex-cli")};
    QStringList folders;
    for (const QFileInfo &entry : QDir(own).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!entry.isSymLink() && !kept.contains(entry.fileName()))
            folders << entry.absoluteFilePath();
    }
    return folders;
}

SandboxAccess Sandbox::serverAccess(const QString &home) {
    SandboxAccess access;
    if (!home.isEmpty())
        access.writable << QDir(home).filePath(QStringLiteral("Quillmere")) << agentFolders(home);
    return access;
}

QStringList Sandbox::foldersNamedIn(const QStringList &values, const QString &home) {
    const QString homeDir = QDir::cleanPath(home);
    QStringList folders;
    for (const QString &value : values) {
        QStringList candidates{value};
        if (const qsizetype at = value.indexOf(u'='); at >= 0)
            candidates << value.mid(at + 1);
        for (const QString &candidate : std::as_const(candidates)) {
            if (!candidate.startsWith(u'/'))
                continue;
            const QString path = QDir::cleanPath(candidate);
            const QString folder = existingFolderOf(QFileInfo(path).isDir() ? path : QFileInfo(path).path());
            const bool allowed =
                (!homeDir.isEmpty() && folder.startsWith(homeDir + u'/')) || folder.startsWith(QStringLiteral("/tmp/"));
            if (allowed && !folders.contains(folder))
                folders << folder;
        }
    }
    return folders;
}

QString Sandbox::findProgram(const QString &program, const QProcessEnvironment &env) {
    if (program.contains(u'/'))
        return QFileInfo(program).isExecutable() && QFileInfo(program).isFile() ? program : QString();
    const QStringList folders =
        env.value(QStringLiteral("PATH"), qEnvironmentVariable("PATH")).split(u':', Qt::SkipEmptyParts);
    return QStandardPaths::findExecutable(program, folders);
}

QStringList Sandbox::placesNamedIn(const QStringList &texts, const QString &home) {
    QStringList named;
    const QString homeDir = QDir::cleanPath(home);
    for (const protected_places::Place &place : protected_places::places(homeDir)) {
        QStringList forms{place.path};
        if (!homeDir.isEmpty() && inside(place.path, homeDir) && place.path != homeDir) {
            const QString relative = place.path.mid(homeDir.size() + 1);
            forms << QStringLiteral("~/") + relative << QStringLiteral("$HOME/") + relative
                  << QStringLiteral("${HOME}/") + relative;
        }
        const bool found = std::any_of(texts.cbegin(), texts.cend(), [&forms](const QString &text) {
            for (const QString &form : forms) {
                qsizetype at = text.indexOf(form);
                while (at >= 0) {
                    const qsizetype end = at + form.size();
                    if (end == text.size() || !(text.at(end).isLetterOrNumber() || text.at(end) == u'.' ||
                                                text.at(end) == u'-' || text.at(end) == u'_'))
                        return true;
                    at = text.indexOf(form, at + 1);
                }
            }
            return false;
        });
        if (found)
            named << place.path;
    }
    return named;
}

QString Sandbox::existingFolderOf(const QString &path) {
    QString at = QDir::cleanPath(path);
    while (!at.isEmpty()) {
        const QFileInfo info(at);
        if (info.isDir())
            return at;
        const QString parent = info.path();
        if (parent == at)
            break;
        at = parent;
    }
    return {};
}

bool Sandbox::wantsNetwork(const QString &text) {
    static const QRegularExpression asks = compileEcma(
        QStringLiteral(
            R"re(\b(curl|wget|aria2c|ssh|scp|sftp|ftp|rsync|nc|ncat|netcat|socat|telnet|ping|dig|nslookup|host|gh|http|https)\b(?!\.)|\b(pip3?|uv|poetry|pipx|conda|mamba)\s+(\w+\s+)*(install|download|add|sync|lock|update|upgrade|search)\b|-m\s+pip\b|\b(npm|npx|pnpm|yarn|bun|deno)\b|\b(apt|apt-get|dnf|yum|zypper|pacman|brew|snap|flatpak)\s+(\S+\s+)*(install|update|upgrade|download|search|refresh)\b|\bgit\s+(\S+\s+)*(clone|fetch|pull|push|ls-remote|submodule)\b|\b(cargo|go|gem|composer|docker|podman)\s+(install|get|fetch|pull|push|build|add|update|login|run)\b|\b(requests|httpx|aiohttp|urllib3?|http\.client|socket|smtplib|ftplib|paramiko|boto3|websockets?)\b|[a-z][a-z0-9+.-]*://)re"),
        CaseMode::Insensitive);
    return asks.match(text).hasMatch();
}

} // namespace qm
