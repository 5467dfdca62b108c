// quillmere-local-service: the program's helper on this computer, which keeps the media
// library (service.h says what it answers). The program starts it with
//   QUILLMERE_PARENT_PID      the program's process: the service ends when it ends
//   QUILLMERE_LOCAL_LOG       the service's log
//   QUILLMERE_LOCAL_ENDPOINT  where it writes endpoint.json (its token goes to "token"
//                             beside it)
//   QUILLMERE_LOCAL_KEY_FILE  the key it proves itself with at /health
// Started by hand, it writes them in QUILLMERE_PRIVATE_DIR, else in
// ~/.local/share/Quillmere/local-service, and reads the key as service.key there.
// One service runs per private folder (service.lock); a second one waits a little for
// the first to end and otherwise leaves.

#include "private_files.h"
#include "service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

QString privateFolder() {
    const QString endpoint = qEnvironmentVariable("QUILLMERE_LOCAL_ENDPOINT").trimmed();
    if (!endpoint.isEmpty())
        return QFileInfo(endpoint).absolutePath();
    const QString given = qEnvironmentVariable("QUILLMERE_PRIVATE_DIR").trimmed();
    if (!given.isEmpty())
        return given;
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir(qEnvironmentVariable("HOME", QDir::homePath())).filePath(QStringLiteral(".local/share"));
    return QDir(base).filePath(QStringLiteral("Quillmere/local-service"));
}

// Ends the loop when the parent ends: the kernel's signal when the parent started the
// service itself, and a pidfd of the parent, which becomes readable when it exits, for
// a service started detached (its parent then is not the program).
bool watchParent(QCoreApplication &app, qint64 parent) {
    if (parent <= 0)
        return true;
    if (::getppid() == parent) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            return false;
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(parent), 0));
    if (pidfd >= 0) {
        auto *notifier = new QSocketNotifier(pidfd, QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
            lsvc::logLine(QStringLiteral("the program ended; the service ends with it"));
            QCoreApplication::quit();
        });
        return true;
    }
    if (errno == ESRCH)
        return false;
    // A kernel without pidfds: the parent is looked for every two seconds.
    auto *check = new QTimer(&app);
    QObject::connect(check, &QTimer::timeout, &app, [parent] {
        if (::kill(static_cast<pid_t>(parent), 0) != 0 && errno == ESRCH) {
            lsvc::logLine(QStringLiteral("the program ended; the service ends with it"));
            QCoreApplication::quit();
        }
    });
    check->start(2'000);
    return ::kill(static_cast<pid_t>(parent), 0) == 0 || errno != ESRCH;
}

// SIGTERM, SIGINT and SIGHUP end the loop (through a signalfd, read on the loop).
void endOnSignals(QCoreApplication &app) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    const int fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0)
        return;
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [fd] {
        signalfd_siginfo info{};
        while (::read(fd, &info, sizeof info) == sizeof info) {
        }
        QCoreApplication::quit();
    });
}

// The one service of this folder: a lock held while it runs.
bool holdLock(const QString &folder) {
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(QStringLiteral("service.lock")));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    for (int tries = 0; tries < 50; ++tries) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true; // held until the process ends
        ::usleep(200'000);
    }
    ::close(fd);
    return false;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillmere-local-service"));
    endOnSignals(app);
    const QString log = qEnvironmentVariable("QUILLMERE_LOCAL_LOG").trimmed();
    const QString folder = privateFolder();
    if (!lsvc::makePrivateFolder(folder)) {
        std::fprintf(stderr, "quillmere-local-service: the private folder %s cannot be made private\n",
                     qPrintable(folder));
        return 1;
    }
    // Whatever a library writes without a folder of its own lands in the private folder.
    QDir::setCurrent(folder);
    if (!log.isEmpty() && lsvc::makePrivateFolder(QFileInfo(log).absolutePath()))
        lsvc::setLogFile(log);
    bool numbered = false;
    const qint64 parent = qEnvironmentVariableIntValue("QUILLMERE_PARENT_PID", &numbered);
    if (!watchParent(app, numbered ? parent : 0)) {
        lsvc::logLine(QStringLiteral("the program that started the service has ended already"));
        return 0;
    }
    if (!holdLock(folder)) {
        lsvc::logLine(QStringLiteral("another service runs for this folder; this one leaves"));
        return 0;
    }
    QString keyFile = qEnvironmentVariable("QUILLMERE_LOCAL_KEY_FILE").trimmed();
    if (keyFile.isEmpty())
        keyFile = QDir(folder).filePath(QStringLiteral("service.key"));
    lsvc::Service service({folder, keyFile});
    if (!service.start())
        return 1;
    const int code = app.exec();
    service.stop();
    return code;
}
