#include "services/sandbox/sandbox.h"

#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "platform/paths.h"
#include "platform/secret_environment.h"
#include "services/device/approvals/ecma_pattern.h"
#include "services/device/approvals/protected_places.h"
#include "services/sandbox/net_gate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
    QStringList trial{QStringLiteral("--ro-bind"),
                      QStringLiteral("/"),
                      QStringLiteral("/"),
                      QStringLiteral("--dev"),
                      QStringLiteral("/dev"),
                      QStringLiteral("--proc"),
                      QStringLiteral("/proc"),
                      QStringLiteral("--tmpfs"),
                      QStringLiteral("/tmp"),
                      QStringLiteral("--unshare-pid"),
                      QStringLiteral("--unshare-net")};
    // As root every run takes a user namespace of its own and drops its capabilities:
    // the trial too, so that a system that refuses them asks before each run instead.
    if (::geteuid() == 0) {
        trial << QStringLiteral("--unshare-user") << QStringLiteral("--cap-drop") << QStringLiteral("ALL");
        log::print(QStringLiteral("[sandbox] ") + rootSentence());
    }
    trial << QStringLiteral("--die-with-parent") << QStringLiteral("--") << QStringLiteral("true");
    process->setArguments(trial);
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

namespace {

// The system folders shown read-only (a link, as Debian's merged /bin and /lib are, is
// made the same link inside). /var is left out but for the package manager's own
// records: it holds mail, spools and services' data.
const char *const kSystemFolders[] = {"usr", "bin", "sbin", "lib", "lib32", "lib64", "libx32", "etc", "opt"};
const char *const kSystemRecords[] = {"/var/lib/dpkg", "/var/lib/apt"};

// The system's secret files and folders inside the folders shown, hidden (an empty
// file or folder where they lie); the host keys of /etc/ssh are found by name.
const char *const kSystemSecrets[] = {"/etc/shadow",           "/etc/shadow-",
                                      "/etc/gshadow",          "/etc/gshadow-",
                                      "/etc/sudoers",          "/etc/sudoers.d",
                                      "/etc/security/opasswd", "/etc/ssl/private",
                                      "/etc/krb5.keytab",      "/etc/NetworkManager/system-connections",
                                      "/etc/wpa_supplicant",   "/etc/ppp/chap-secrets",
                                      "/etc/ppp/pap-secrets",  "/etc/libvirt/secrets",
                                      "/etc/docker/key.json"};

// Folders a sandboxed process is never shown, whatever it names.
const char *const kNeverShown[] = {"/proc", "/sys", "/dev", "/run", "/media", "/var/run"};

// The places in the home folder that start programs on their own: a writable folder
// that holds one keeps it read-only (and is not made writable while it is missing, so
// that it cannot be made).
QStringList starterPlaces(const QString &home) {
    static const char *const kPlaces[] = {".config/autostart",
                                          ".config/systemd",
                                          ".local/share/systemd",
                                          ".config/environment.d",
                                          ".local/bin",
                                          "bin",
                                          ".config/fish",
                                          ".profile",
                                          ".bash_profile",
                                          ".bash_login",
                                          ".bashrc",
                                          ".bash_logout",
                                          ".zshrc",
                                          ".zprofile",
                                          ".zshenv",
                                          ".zlogin",
                                          ".xprofile",
                                          ".xsessionrc",
                                          ".xinitrc",
                                          ".pam_environment",
                                          ".gitconfig",
                                          ".config/git"};
    QStringList places;
    if (home.isEmpty())
        return places;
    for (const char *place : kPlaces)
        places << QDir::cleanPath(home + u'/' + QString::fromLatin1(place));
    return places;
}

QString readLink(const QString &path) {
    char target[4096] = {};
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target - 1);
    return length > 0 ? QFile::decodeName(QByteArray(target, int(length))) : QString();
}

// Whether the path names a hidden entry of the home folder (".ssh", ".config/..."), or
// lies in one.
bool inHiddenPartOfHome(const QString &path, const QString &home) {
    if (home.isEmpty() || !path.startsWith(home + u'/'))
        return false;
    return path.mid(home.size() + 1).startsWith(u'.');
}

QString privateDataFolder() { return QDir::cleanPath(platform::productLocalDir()); }

// Whether path lies in a system folder, which is shown already.
bool inSystemFolder(const QString &path) {
    return std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders),
                       [&path](const char *name) { return inside(path, u'/' + QString::fromLatin1(name)); });
}

} // namespace

QString Sandbox::runtimeFolder() { return QDir(privateDataFolder()).filePath(QStringLiteral("runtime")); }

bool Sandbox::trustedToRun(const QString &path) {
    const QString own = privateDataFolder();
    const QString at = QDir::cleanPath(path);
    if (!inside(at, own))
        return false;
    for (QString step = at;; step = QFileInfo(step).path()) {
        struct stat info {};
        if (::lstat(QFile::encodeName(step).constData(), &info) != 0 || S_ISLNK(info.st_mode) ||
            info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return false;
        if (step == own || QFileInfo(step).path() == step)
            return true;
    }
}

QString Sandbox::rootSentence() {
    return QStringLiteral("Quillmere runs as root: the sandbox of the agent's commands takes a user namespace of "
                          "its own and drops every capability (--unshare-user --cap-drop ALL).");
}

namespace {

// Whether a file's name is one of a secret's: what holds a key or a login whatever it
// contains, and a key file by its ending when its first bytes hold a private key (a
// certificate bundle is no secret).
bool secretFileName(const QString &name, const QString &path) {
    static const QRegularExpression always(
        QStringLiteral(R"re(^(?:\.env(?:\.(?!example$|sample$|template$|dist$|defaults$)[\w.-]+)?|\.envrc|\.netrc|)re"
                       R"re(\.git-credentials|\.npmrc|\.pypirc|\.pgpass|\.my\.cnf|)re"
                       R"re(id_(?:rsa|dsa|ecdsa|ed25519|ecdsa_sk|ed25519_sk)|credentials(?:\.json|\.toml)?|)re"
                       R"re(.+\.(?:p12|pfx|ppk|jks|keystore|p8|kdbx|kdb|gpg|asc))$)re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression keyEnding(QStringLiteral(R"re(\.(?:pem|key)$)re"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (always.match(name).hasMatch())
        return true;
    if (!keyEnding.match(name).hasMatch())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // not readable by us either: hidden rather than guessed
    return file.read(64 * 1024).contains("PRIVATE KEY");
}

// Folders of the same kind inside the person's folders (a copied ~/.ssh, ~/.aws ...).
bool secretFolderName(const QString &name) {
    static const QStringList names{
        QStringLiteral(".ssh"),   QStringLiteral(".aws"),    QStringLiteral(".gnupg"),         QStringLiteral(".kube"),
        QStringLiteral(".azure"), QStringLiteral(".docker"), QStringLiteral(".password-store")};
    return names.contains(name);
}

} // namespace

QStringList Sandbox::secretsInside(const QStringList &folders) {
    // A bounded walk (the folders of a home can be large): so deep, so many folders,
    // never into a link, a package tree or a repository's own records.
    constexpr int kDepth = 8;
    constexpr int kFolderLimit = 4000;
    static const QStringList skipped{QStringLiteral("node_modules"), QStringLiteral(".git"),
                                     QStringLiteral("__pycache__"), QStringLiteral(".cache")};
    QStringList found;
    int visited = 0;
    QList<QPair<QString, int>> queue;
    for (const QString &folder : folders)
        queue.append({QDir::cleanPath(folder), 0});
    while (!queue.isEmpty() && visited < kFolderLimit) {
        const auto [folder, depth] = queue.takeFirst();
        ++visited;
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &entry : entries) {
            if (entry.isSymLink())
                continue;
            const QString name = entry.fileName();
            const QString path = folder + u'/' + name;
            if (entry.isDir()) {
                if (secretFolderName(name))
                    found << path;
                else if (depth + 1 < kDepth && !skipped.contains(name))
                    queue.append({path, depth + 1});
            } else if (entry.isFile() && secretFileName(name, path)) {
                found << path;
            }
        }
    }
    return found;
}

QStringList Sandbox::arguments(const SandboxAccess &access, const QString &home, const QString &folder) {
    const QString homeDir = QDir::cleanPath(home);
    const QString own = privateDataFolder();
    const QString runtime = runtimeFolder();
    QStringList args;

    // The system, read-only, with its secrets hidden.
    for (const char *name : kSystemFolders) {
        const QString path = u'/' + QString::fromLatin1(name);
        const QFileInfo at(path);
        if (at.isSymLink()) {
            const QString target = readLink(path);
            if (!target.isEmpty())
                args << QStringLiteral("--symlink") << target << path;
        } else if (at.isDir()) {
            args << QStringLiteral("--ro-bind") << path << path;
        }
    }
    for (const char *record : kSystemRecords) {
        if (QFileInfo(QString::fromLatin1(record)).isDir())
            args << QStringLiteral("--ro-bind") << QString::fromLatin1(record) << QString::fromLatin1(record);
    }
    QStringList systemSecrets;
    for (const char *secret : kSystemSecrets)
        systemSecrets << QString::fromLatin1(secret);
    for (const QFileInfo &key :
         QDir(QStringLiteral("/etc/ssh"))
             .entryInfoList({QStringLiteral("*_key")}, QDir::Files | QDir::System | QDir::Hidden))
        systemSecrets << key.absoluteFilePath();
    // The name server list may be a link into /run, which is not shown: its file alone.
    const QString resolver = QFileInfo(QStringLiteral("/etc/resolv.conf")).canonicalFilePath();
    if (!resolver.isEmpty() && !resolver.startsWith(QLatin1String("/etc/")))
        args << QStringLiteral("--ro-bind") << resolver << resolver;
    args << QStringLiteral("--dev") << QStringLiteral("/dev") << QStringLiteral("--proc") << QStringLiteral("/proc")
         << QStringLiteral("--tmpfs") << QStringLiteral("/tmp") << QStringLiteral("--tmpfs")
         << QStringLiteral("/var/tmp") << QStringLiteral("--tmpfs") << QStringLiteral("/dev/shm");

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
    // Never shown: the program's private data (but its runtime, read-only), the places
    // the kernel and the session keep, and what holds the home folder's parent.
    const auto neverShown = [&](const QString &path) {
        if (path.isEmpty() || path == QLatin1String("/") || (!homeDir.isEmpty() && inside(homeDir, path)))
            return true;
        if (inside(path, own) && !inside(path, runtime))
            return true;
        return std::any_of(std::begin(kNeverShown), std::end(kNeverShown),
                           [&path](const char *place) { return inside(path, QString::fromLatin1(place)); });
    };
    QStringList readOnlyPlaces;
    for (const protected_places::Place &place : places) {
        if (place.guard == protected_places::Guard::readOnly)
            readOnlyPlaces << place.path;
    }
    readOnlyPlaces << starterPlaces(homeDir);
    const auto holdsMissingReadOnlyPlace = [&](const QString &path) {
        return std::any_of(readOnlyPlaces.cbegin(), readOnlyPlaces.cend(), [&path](const QString &place) {
            return inside(place, path) && !QFileInfo::exists(place) && !QFileInfo(place).isSymLink();
        });
    };

    // Everything shown from here on, for the masks at the end.
    QStringList shown;
    QStringList writableShown;
    const auto show = [&](const QString &path, bool writable) {
        args << (writable ? QStringLiteral("--bind") : QStringLiteral("--ro-bind")) << path << path;
        shown << path;
        if (writable)
            writableShown << path;
    };

    // The home folder: empty, and the person's own folders that are not hidden come back
    // read-only.
    QStringList personsFolders;
    const QString workspace = homeDir.isEmpty() ? QString() : QDir(homeDir).filePath(QStringLiteral("Quillmere"));
    if (!homeDir.isEmpty() && homeDir != QLatin1String("/")) {
        args << QStringLiteral("--tmpfs") << homeDir;
        const QFileInfoList entries = QDir(homeDir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &entry : entries) {
            const QString path = QDir::cleanPath(entry.absoluteFilePath());
            if (entry.fileName().startsWith(u'.') || path == workspace || isHidden(path))
                continue;
            if (entry.isSymLink()) {
                // A link is shown as what it leads to, unless that is a hidden place.
                const QString real = entry.canonicalFilePath();
                if (real.isEmpty() || inHiddenPartOfHome(real, homeDir) || isHidden(real) || neverShown(real) ||
                    real == homeDir)
                    continue;
                args << QStringLiteral("--ro-bind") << real << path;
                shown << path;
                personsFolders << path;
                continue;
            }
            show(path, false);
            personsFolders << path;
        }
    }
    // The tool runtimes and the skills' folders, read-only.
    if (QFileInfo(runtime).isDir())
        show(runtime, false);
    for (const QString &skills : protected_places::skillFolders()) {
        const QString path = QDir::cleanPath(homeDir + u'/' + skills);
        const QFileInfo at(path);
        if (!homeDir.isEmpty() && at.isDir() && !at.isSymLink())
            show(path, false);
    }

    // What the call was given: read-only folders, the places a card named, writable
    // folders (outer ones first; one inside another is writable already).
    QStringList writable;
    for (const QString &given : access.writable) {
        const QString path = QDir::cleanPath(given);
        const bool inReadOnlyPlace = std::any_of(readOnlyPlaces.cbegin(), readOnlyPlaces.cend(),
                                                 [&path](const QString &place) { return inside(path, place); });
        if (!QFileInfo(path).isDir() || neverShown(path) || isHidden(path) || holdsMissingReadOnlyPlace(path) ||
            inReadOnlyPlace || inside(path, runtime) || writable.contains(path))
            continue;
        writable << path;
    }
    if (!workspace.isEmpty() && QFileInfo(workspace).isDir() && !writable.contains(workspace))
        writable.prepend(workspace);
    QStringList readable;
    for (const QString &given : access.readable + revealed) {
        const QString path = QDir::cleanPath(given);
        const QFileInfo at(path);
        if (!at.exists() || at.isSymLink() || neverShown(path) || isHidden(path) || inSystemFolder(path) ||
            readable.contains(path))
            continue;
        readable << path;
    }
    const auto byLength = [](const QString &a, const QString &b) {
        return a.size() < b.size() || (a.size() == b.size() && a < b);
    };
    std::sort(readable.begin(), readable.end(), byLength);
    std::sort(writable.begin(), writable.end(), byLength);
    for (const QString &path : std::as_const(readable)) {
        if (std::none_of(writable.cbegin(), writable.cend(), [&path](const QString &w) { return inside(path, w); }))
            show(path, false);
    }
    QStringList bound;
    for (const QString &path : std::as_const(writable)) {
        const bool covered =
            std::any_of(bound.cbegin(), bound.cend(), [&path](const QString &outer) { return inside(path, outer); });
        if (covered)
            continue;
        bound << path;
        show(path, true);
    }

    // The masks last, over everything mounted before them: the system's secrets, the
    // protected places inside what is shown (hidden ones empty, governing ones and the
    // places that start programs read-only inside a writable folder). A place inside a
    // hidden folder is hidden with it (and could not be mounted on).
    const auto isShown = [&shown](const QString &path) {
        return std::any_of(shown.cbegin(), shown.cend(), [&path](const QString &s) { return inside(path, s); });
    };
    const auto inWritable = [&writableShown](const QString &path) {
        return std::any_of(writableShown.cbegin(), writableShown.cend(),
                           [&path](const QString &s) { return inside(path, s); });
    };
    const auto mask = [&args](const QString &path) {
        const QFileInfo at(path);
        if (at.isSymLink() || !at.exists())
            return;
        if (at.isDir())
            args << QStringLiteral("--tmpfs") << path << QStringLiteral("--remount-ro") << path;
        else
            args << QStringLiteral("--ro-bind") << QStringLiteral("/dev/null") << path;
    };
    for (const QString &secret : std::as_const(systemSecrets))
        mask(secret);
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
        const QString real = QFileInfo(place.path).canonicalFilePath();
        if (!real.isEmpty() && real != place.path)
            forms << real;
        for (const QString &path : std::as_const(forms)) {
            const QString clean = QDir::cleanPath(path);
            if (!QFileInfo::exists(path) || isRevealed(path) || insideAHiddenFolder(clean) || !isShown(clean) ||
                systemSecrets.contains(clean))
                continue;
            if (place.guard == protected_places::Guard::readOnly) {
                if (inWritable(clean))
                    args << QStringLiteral("--ro-bind") << path << path;
            } else {
                mask(path);
            }
        }
    }
    for (const QString &place : starterPlaces(homeDir)) {
        if (QFileInfo::exists(place) && !QFileInfo(place).isSymLink() && inWritable(place))
            args << QStringLiteral("--ro-bind") << place << place;
    }
    // Secrets kept inside the person's own folders (a project's .env, a key copied next
    // to its project, a password database): hidden like the system's.
    for (const QString &secret : secretsInside(personsFolders)) {
        if (!isRevealed(secret) && !insideAHiddenFolder(secret))
            mask(secret);
    }

    args << networkArguments(access) << passedArguments(access);
    args << QStringLiteral("--unshare-pid") << QStringLiteral("--unshare-ipc");
    // As root bubblewrap would keep its capabilities (a mask could be unmounted, / made
    // writable): a user namespace of its own and none of them.
    if (::geteuid() == 0)
        args << QStringLiteral("--unshare-user") << QStringLiteral("--cap-drop") << QStringLiteral("ALL");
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
    launch.arguments << QStringLiteral("--") << bridgeCommand(access) << program << args;
    return launch;
}

bool Sandbox::shows(const SandboxAccess &access, const QString &home, const QString &folder) {
    struct Mount {
        QString type; // "bind", "tmpfs", "dev", "proc", "symlink"
        QString source;
    };
    // Mount points by place in the sandbox; a later mount over a place hides what was
    // mounted below it.
    QMap<QString, Mount> mounts;
    const auto add = [&mounts](const QString &dest, const Mount &mount) {
        const QString place = QDir::cleanPath(dest);
        for (auto it = mounts.begin(); it != mounts.end();) {
            if (it.key().startsWith(place + u'/'))
                it = mounts.erase(it);
            else
                ++it;
        }
        mounts.insert(place, mount);
    };
    const QStringList args = arguments(access, home, QString());
    static const QStringList withTwo{QStringLiteral("--bind"),        QStringLiteral("--ro-bind"),
                                     QStringLiteral("--dev-bind"),    QStringLiteral("--bind-try"),
                                     QStringLiteral("--ro-bind-try"), QStringLiteral("--symlink"),
                                     QStringLiteral("--setenv")};
    static const QStringList withOne{
        QStringLiteral("--tmpfs"), QStringLiteral("--dev"),        QStringLiteral("--proc"),
        QStringLiteral("--dir"),   QStringLiteral("--remount-ro"), QStringLiteral("--unsetenv"),
        QStringLiteral("--chdir"), QStringLiteral("--info-fd"),    QStringLiteral("--cap-drop")};
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &op = args.at(i);
        if (op == QLatin1String("--"))
            break;
        if (withTwo.contains(op) && i + 2 < args.size()) {
            if (op == QLatin1String("--symlink"))
                add(args.at(i + 2), {QStringLiteral("symlink"), args.at(i + 1)});
            else if (op != QLatin1String("--setenv"))
                add(args.at(i + 2), {QStringLiteral("bind"), args.at(i + 1)});
            i += 2;
        } else if (withOne.contains(op) && i + 1 < args.size()) {
            if (op == QLatin1String("--tmpfs") || op == QLatin1String("--dev") || op == QLatin1String("--proc") ||
                op == QLatin1String("--dir"))
                add(args.at(i + 1), {op.mid(2), QString()});
            i += 1;
        }
    }
    QString place = QDir::cleanPath(folder);
    for (int hops = 0; hops < 8; ++hops) {
        // The deepest mount at or above the place.
        QString at;
        for (auto it = mounts.cbegin(); it != mounts.cend(); ++it) {
            const QString &point = it.key();
            if ((place == point || place.startsWith(point == u'/' ? point : point + u'/')) && point.size() > at.size())
                at = point;
        }
        if (at.isEmpty())
            return false;
        const Mount mount = mounts.value(at);
        const QString rest = place.mid(at.size());
        if (mount.type == QLatin1String("symlink")) {
            const QString target =
                mount.source.startsWith(u'/') ? mount.source : QFileInfo(at).path() + u'/' + mount.source;
            place = QDir::cleanPath(target + rest);
            continue;
        }
        if (rest.isEmpty())
            return true;
        if (mount.type == QLatin1String("bind"))
            return QFileInfo(mount.source + rest).isDir();
        // A fresh /dev and /proc hold folders of their own; a tmpfs holds nothing.
        return mount.type == QLatin1String("dev") || mount.type == QLatin1String("proc");
    }
    return false;
}

QString Sandbox::notShownSentence(const QString &folder) {
    return QStringLiteral("Commands cannot run in ") + QDir::cleanPath(folder) +
           QStringLiteral(": the sandbox they run in does not show that folder. Your Quillmere folder and your own "
                          "folders (not the hidden ones) are shown.");
}

QString Sandbox::setprivProgram() {
    QString found = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(QStringLiteral("setpriv"),
                                               {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    return found;
}

namespace {

QString accountHome() {
    const struct passwd *entry = ::getpwuid(::geteuid());
    if (!entry || !entry->pw_dir)
        return {};
    const QString path = QDir::cleanPath(QString::fromLocal8Bit(entry->pw_dir));
    return path == QLatin1String("/") ? QString() : path;
}

} // namespace

QString Sandbox::socatProgram() {
    QString found = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(QStringLiteral("socat"), {QStringLiteral("/usr/bin")});
    return found;
}

namespace {

bool gated(const SandboxAccess &access) {
    return access.network && !access.netGate.isEmpty() && access.netGatePort != 0 &&
           !Sandbox::socatProgram().isEmpty() && !Sandbox::setprivProgram().isEmpty();
}

} // namespace

QStringList Sandbox::networkArguments(const SandboxAccess &access) {
    // The sandbox's network holds nothing but its own loopback; the gate is the way out.
    QStringList args{QStringLiteral("--unshare-net")};
    if (!gated(access))
        return args;
    const QString inside = QString::fromLatin1(NetGate::kInsidePath);
    args << QStringLiteral("--bind") << access.netGate << inside;
    const QString proxy = QStringLiteral("http://127.0.0.1:") + QString::number(access.netGatePort);
    for (const char *name : {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "http_proxy", "https_proxy", "all_proxy"})
        args << QStringLiteral("--setenv") << QString::fromLatin1(name) << proxy;
    // Nothing skips the gate (there is nothing to reach past it anyway).
    args << QStringLiteral("--unsetenv") << QStringLiteral("NO_PROXY") << QStringLiteral("--unsetenv")
         << QStringLiteral("no_proxy");
    return args;
}

QStringList Sandbox::passedArguments(const SandboxAccess &access) {
    QStringList args;
    const auto socket = [&args](const QString &path) {
        if (path.isEmpty() || !path.startsWith(u'/') || !QFileInfo::exists(path))
            return false;
        args << QStringLiteral("--bind") << path << path;
        return true;
    };
    const auto setenv = [&args](const char *name, const QString &value) {
        args << QStringLiteral("--setenv") << QString::fromLatin1(name) << value;
    };
    if (access.passed.contains(QLatin1String("ssh-agent"))) {
        const QString path = qEnvironmentVariable("SSH_AUTH_SOCK");
        if (socket(path))
            setenv("SSH_AUTH_SOCK", path);
    }
    if (access.passed.contains(QLatin1String("keyring"))) {
        // "unix:path=/run/user/1000/bus,guid=..." (an abstract address is not in the
        // sandbox's network, so it cannot be given).
        for (const QString &part : qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").split(u';')) {
            if (!part.startsWith(QLatin1String("unix:")))
                continue;
            for (const QString &field : part.mid(5).split(u',')) {
                if (field.startsWith(QLatin1String("path=")) && socket(field.mid(5))) {
                    setenv("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:") + field);
                    break;
                }
            }
        }
    }
    if (access.passed.contains(QLatin1String("display"))) {
        static const QRegularExpression local(QStringLiteral("^(?:unix)?:(\\d+)(?:\\.\\d+)?$"));
        const QString display = qEnvironmentVariable("DISPLAY");
        const QRegularExpressionMatch at = local.match(display);
        if (at.hasMatch() && socket(QStringLiteral("/tmp/.X11-unix/X") + at.captured(1))) {
            setenv("DISPLAY", display);
            const QString cookie = qEnvironmentVariable("XAUTHORITY");
            if (!cookie.isEmpty() && QFileInfo(cookie).isFile()) {
                args << QStringLiteral("--ro-bind") << cookie << cookie;
                setenv("XAUTHORITY", cookie);
            }
        }
        QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
        if (!wayland.isEmpty() && !wayland.startsWith(u'/'))
            wayland = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(wayland);
        if (socket(wayland))
            setenv("WAYLAND_DISPLAY", wayland);
    }
    return args;
}

QStringList Sandbox::passesNamedIn(const QString &text) {
    // A program at a command's place: the text's start, or after ; & | ( ` $( or a
    // newline, past "sudo", "env", "exec", "command" or "time".
    static const QString at =
        QStringLiteral(R"re((?:^|[;&|(`\n]|\$\()\s*(?:(?:sudo|env|exec|command|time|nohup)\s+)*(?:\S*/)?)re");
    static const QRegularExpression ssh = compileEcma(
        at + QStringLiteral(R"re((?:ssh|scp|sftp|ssh-add|sshfs)(?![\w.-])|\bgit@[\w.-]+:|\bssh://|GIT_SSH)re"),
        CaseMode::Sensitive);
    static const QRegularExpression keyring = compileEcma(
        at +
            QStringLiteral(
                R"re((?:secret-tool|gdbus|dbus-send|busctl|qdbus|gnome-keyring-daemon|kwallet-query)(?![\w.-])|\bimport\s+(?:keyring|secretstorage|dbus|jeepney)\b|\bfrom\s+(?:keyring|secretstorage|dbus|jeepney)\b)re"),
        CaseMode::Sensitive);
    static const QRegularExpression display = compileEcma(
        at +
            QStringLiteral(
                R"re((?:xdotool|xclip|xsel|xwd|scrot|gnome-screenshot|spectacle|wmctrl|xprop|xwininfo|xinput|xrandr|xev|wl-copy|wl-paste|grim|ydotool|wtype)(?![\w.-])|\bimport\s+(?:pyautogui|pynput|Xlib|mss|tkinter)\b|\bfrom\s+(?:pyautogui|pynput|Xlib|mss|tkinter|PIL\s+import\s+ImageGrab)\b)re"),
        CaseMode::Sensitive);
    QStringList passes;
    if (ssh.match(text).hasMatch())
        passes << QStringLiteral("ssh-agent");
    if (keyring.match(text).hasMatch())
        passes << QStringLiteral("keyring");
    if (display.match(text).hasMatch())
        passes << QStringLiteral("display");
    return passes;
}

QString Sandbox::passesInWords(const QStringList &passes) {
    QStringList words;
    if (passes.contains(QLatin1String("ssh-agent")))
        words << QStringLiteral("your ssh-agent (it signs with your SSH keys)");
    if (passes.contains(QLatin1String("keyring")))
        words << QStringLiteral("your keyring and session bus (they hold your saved passwords)");
    if (passes.contains(QLatin1String("display")))
        words << QStringLiteral("your screen (it can see and type into your windows)");
    if (words.size() <= 1)
        return words.join(QString());
    return words.mid(0, words.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + words.last();
}

QStringList Sandbox::bridgeCommand(const SandboxAccess &access) {
    if (!gated(access))
        return {};
    // socat listens on the sandbox's loopback and carries each connection to the gate's
    // socket; the program starts once the port listens (in /proc/net/tcp of the
    // sandbox's own network), at most ten seconds later. The shell then becomes the
    // program (exec), so socat is the program's child, and it is killed the moment the
    // program ends (setpriv --pdeathsig): the sandbox's first process waits for every
    // process in it, and a bridge left over would keep the sandbox open after its
    // program has gone. Nothing of the bridge is asked to end on a stop: it goes with
    // the program.
    static const QString script =
        QStringLiteral("setpriv_program=$1; socat_program=$2; port=$3; shift 3\n"
                       "\"$setpriv_program\" --pdeathsig KILL \"$socat_program\" "
                       "TCP-LISTEN:$port,bind=127.0.0.1,fork,reuseaddr UNIX-CONNECT:") +
        QString::fromLatin1(NetGate::kInsidePath) +
        QStringLiteral(" </dev/null >/dev/null 2>&1 &\n"
                       "hex=$(printf '%04X' \"$port\")\n"
                       "n=0\n"
                       "while [ $n -lt 1000 ] && ! PATH=/usr/bin:/bin grep -q \":$hex 00000000:0000 0A\" /proc/net/tcp "
                       "2>/dev/null; do\n"
                       "  PATH=/usr/bin:/bin sleep 0.01; n=$((n+1))\n"
                       "done\n"
                       "exec \"$@\"\n");
    return {QStringLiteral("/bin/sh"),          QStringLiteral("-c"), script,
            QString::fromLatin1(kBridgeName),   setprivProgram(),     socatProgram(),
            QString::number(access.netGatePort)};
}

void Sandbox::prepare(QProcess &process, int keptFd) {
    process.setChildProcessModifier([keptFd] { childSetUp(keptFd); });
}

SandboxAccess Sandbox::serverAccess(const QString &home) {
    SandboxAccess access;
    if (!home.isEmpty())
        access.writable << QDir(home).filePath(QStringLiteral("Quillmere"));
    return access;
}

QProcessEnvironment Sandbox::environment(const QProcessEnvironment &from, const QStringList &alsoKept) {
    static const QStringList kKept{
        QStringLiteral("PATH"),     QStringLiteral("HOME"),       QStringLiteral("USER"),
        QStringLiteral("LOGNAME"),  QStringLiteral("SHELL"),      QStringLiteral("LANG"),
        QStringLiteral("LANGUAGE"), QStringLiteral("TERM"),       QStringLiteral("TZ"),
        QStringLiteral("PWD"),      QStringLiteral("PYTHONUTF8"), QStringLiteral("PYTHONIOENCODING"),
        QStringLiteral("TMPDIR")};
    QProcessEnvironment kept;
    for (const QString &name : from.keys()) {
        if (kKept.contains(name) || name.startsWith(QLatin1String("LC_")) || alsoKept.contains(name))
            kept.insert(name, from.value(name));
    }
    // Still nothing of the program's own secrets, whoever asked to keep a name.
    return platform::childEnvironment(kept);
}

QStringList Sandbox::namesSetIn(const QProcessEnvironment &launch) {
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QStringList names;
    for (const QString &name : launch.keys()) {
        if (!system.contains(name) || system.value(name) != launch.value(name))
            names << name;
    }
    return names;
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

QStringList Sandbox::readableFoldersNamedIn(const QStringList &values, const QString &home) {
    static const QRegularExpression words(QStringLiteral(R"([\s"'=:;|&()<>]+)"));
    const QString homeDir = QDir::cleanPath(home);
    // The account's own home as the system keeps it is not another person's, even where
    // the program was given another home folder (HOME pointed elsewhere, as the tests do
    // while the checkout lies in the account's home): a folder inside it, never the home
    // itself, that neither lies in nor holds one of its hidden places is shown.
    const QString account = accountHome();
    const QList<protected_places::Place> accountPlaces =
        account.isEmpty() || account == homeDir ? QList<protected_places::Place>() : protected_places::places(account);
    const auto inOwnAccountHome = [&](const QString &folder) {
        if (account.isEmpty() || account == homeDir || folder == account || !inside(folder, account))
            return false;
        return std::none_of(accountPlaces.cbegin(), accountPlaces.cend(), [&folder](const protected_places::Place &p) {
            return p.guard == protected_places::Guard::hidden && (inside(folder, p.path) || inside(p.path, folder));
        });
    };
    QStringList folders;
    for (const QString &value : values) {
        for (const QString &word : value.split(words, Qt::SkipEmptyParts)) {
            if (!word.startsWith(u'/') || word.contains(u'*') || word.contains(u'?'))
                continue;
            const QString path = QDir::cleanPath(word);
            QString folder = existingFolderOf(QFileInfo(path).isDir() ? path : QFileInfo(path).path());
            // A script of a Node package needs the packages beside it: the whole
            // node_modules tree it lies in is shown.
            if (const qsizetype modules = folder.indexOf(QLatin1String("/node_modules/")); modules > 0)
                folder = folder.left(modules + qsizetype(sizeof("/node_modules") - 1));
            if (folder.isEmpty() || folder == QLatin1String("/") || (!homeDir.isEmpty() && inside(folder, homeDir)) ||
                inside(homeDir, folder) || inSystemFolder(folder))
                continue;
            const bool never = std::any_of(std::begin(kNeverShown), std::end(kNeverShown),
                                           [&folder](const char *p) { return inside(folder, QString::fromLatin1(p)); });
            // Nor other homes, nor a hidden folder anywhere (a launcher in ~/.pyenv/shims
            // would be shown without what it hands over to; the search path inside goes on
            // to the system's program instead).
            const bool otherHome =
                (inside(folder, QStringLiteral("/root")) || inside(folder, QStringLiteral("/home"))) &&
                !inOwnAccountHome(folder);
            const bool inHidden = folder.contains(QLatin1String("/."));
            if (!never && !otherHome && !inHidden && !folders.contains(folder))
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
    // A network program counts where a command starts (the line's start, after | ; & (
    // or $( or `, or after a prefix such as sudo, env, exec, time, nohup, xargs, or a
    // folder), never as a word in an argument: "grep ssh notes.txt" and "ls
    // /tmp/.X11-unix" run as they are.
    static const QRegularExpression asks = compileEcma(
        QStringLiteral(
            R"re((?:^|[|;&(`\n]|\$\()\s*(?:(?:sudo|env|exec|time|nohup|command|xargs|nice|timeout\s+\S+)\s+(?:-\S+\s+|\w+=\S*\s+)*)*(?:[\w./~-]*/)?(curl|wget|aria2c|ssh|scp|sftp|ftp|rsync|nc|ncat|netcat|socat|telnet|ping|dig|nslookup|host|gh|http|https|npm|npx|pnpm|yarn|bun|deno)(?=$|[\s;|&)`])|\b(pip3?|uv|poetry|pipx|conda|mamba)\s+(\w+\s+)*(install|download|add|sync|lock|update|upgrade|search)\b|-m\s+pip\b|\b(apt|apt-get|dnf|yum|zypper|pacman|brew|snap|flatpak)\s+(\S+\s+)*(install|update|upgrade|download|search|refresh)\b|\bgit\s+(\S+\s+)*(clone|fetch|pull|push|ls-remote|submodule)\b|\b(cargo|go|gem|composer|docker|podman)\s+(install|get|fetch|pull|push|build|add|update|login|run)\b|\b(requests|httpx|aiohttp|urllib3?|http\.client|socket|smtplib|ftplib|paramiko|boto3|websockets?)\b|[a-z][a-z0-9+.-]*://)re"),
        CaseMode::Insensitive);
    return asks.match(text).hasMatch();
}

} // namespace qm
