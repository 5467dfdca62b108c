#include "paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::platform {

namespace {

constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

bool isWithin(const QString &path, const QString &folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Makes one folder 0700 exactly: mkdir with 0700 (never wider whatever the umask),
// then chmod so that a narrower umask does not leave the owner without access.
bool makeOneFolder(const QString &folder) {
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), S_IRWXU) == 0)
        return ::chmod(name.constData(), S_IRWXU) == 0;
    return errno == EEXIST && QFileInfo(folder).isDir();
}

} // namespace

QString homeDir() {
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QDir::homePath() : home;
}

QString localAppDataDir() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return QString();
    return QDir::cleanPath(home + QStringLiteral("/.local/share"));
}

QString productLocalDir() {
    const QString base = localAppDataDir();
    if (!base.isEmpty())
        return base + QStringLiteral("/Quillmere");
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(home + QStringLiteral("/Quillmere"));
    return QDir::current().absoluteFilePath(QStringLiteral("Quillmere"));
}

bool makePrivateFolder(const QString &folder) {
    if (folder.trimmed().isEmpty())
        return false;
    const QString target = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // The folders to make, from the first missing one down.
    QStringList missing;
    for (QString at = target; !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
        if (QFileInfo(at).path() == at)
            break;
    }
    for (const QString &one : std::as_const(missing)) {
        if (!makeOneFolder(one))
            return false;
    }
    if (!QFileInfo(target).isDir())
        return false;
    const QString product = QDir::cleanPath(productLocalDir());
    if (isWithin(target, product)) {
        for (QString at = target;; at = QFileInfo(at).path()) {
            narrowToOwner(at);
            if (at == product || QFileInfo(at).path() == at)
                break;
        }
    }
    return true;
}

bool makePrivateFile(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        const bool exact = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
        ::close(fd);
        return exact;
    }
    if (errno != EEXIST)
        return false;
    return narrowToOwner(path);
}

bool narrowToOwner(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode) || (st.st_mode & kOthersBits) == 0)
        return true;
    return ::chmod(name.constData(), st.st_mode & (S_IRWXU | S_ISVTX)) == 0;
}

OwnerOnlyRepair narrowTreeToOwner(const QString &root) {
    OwnerOnlyRepair report;
    const auto visit = [&report](const QString &path) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISLNK(st.st_mode))
            return;
        ++report.entries;
        if ((st.st_mode & kOthersBits) == 0)
            return;
        if (narrowToOwner(path))
            ++report.narrowed;
        else
            report.failed.append(path);
    };
    if (!QFileInfo(root).isDir() || QFileInfo(root).isSymLink())
        return report;
    visit(root);
    // Folders are narrowed as they are reached; the iterator does not follow links.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        visit(it.next());
    return report;
}

} // namespace qm::platform
