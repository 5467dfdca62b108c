#include "file_write.h"

#include "paths.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qm::platform {

namespace {

mode_t modeOf(QFileDevice::Permissions p) {
    mode_t mode = 0;
    if (p & QFileDevice::ReadOwner)
        mode |= S_IRUSR;
    if (p & QFileDevice::WriteOwner)
        mode |= S_IWUSR;
    if (p & QFileDevice::ExeOwner)
        mode |= S_IXUSR;
    if (p & QFileDevice::ReadGroup)
        mode |= S_IRGRP;
    if (p & QFileDevice::WriteGroup)
        mode |= S_IWGRP;
    if (p & QFileDevice::ExeGroup)
        mode |= S_IXGRP;
    if (p & QFileDevice::ReadOther)
        mode |= S_IROTH;
    if (p & QFileDevice::WriteOther)
        mode |= S_IWOTH;
    if (p & QFileDevice::ExeOther)
        mode |= S_IXOTH;
    return mode;
}

// Writes all of bytes to fd, through short writes and interruptions. 0 or an errno.
int writeAll(int fd, const QByteArray &bytes) {
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        at += n;
        left -= n;
    }
    return 0;
}

int syncFd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno == EINTR)
            continue;
        // A file system that cannot sync this kind of file (some special ones) has
        // nothing more to write.
        if (errno == EINVAL || errno == EROFS)
            return 0;
        return errno;
    }
    return 0;
}

int syncFolder(const QByteArray &folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = syncFd(fd);
    ::close(fd);
    return error;
}

struct Temp {
    QByteArray path;
    int fd = -1;
};

// A new temporary file beside target with the given mode; fd < 0 and errno on failure.
Temp makeTemp(const QString &target, mode_t mode, int *error) {
    const QFileInfo info(target);
    Temp temp;
    temp.path = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                                  QStringLiteral(".write-XXXXXX"));
    temp.fd = ::mkostemp(temp.path.data(), O_CLOEXEC);
    if (temp.fd < 0) {
        *error = errno;
        return temp;
    }
    // mkostemp makes it 0600; the mode asked for is set before any byte is written.
    if (::fchmod(temp.fd, mode) != 0) {
        *error = errno;
        ::close(temp.fd);
        ::unlink(temp.path.constData());
        temp.fd = -1;
    }
    return temp;
}

// Writes, syncs and closes the temporary file; 0 or the errno of the failing step (the
// temporary file is then removed).
int fillTemp(Temp &temp, const QByteArray &bytes) {
    int error = writeAll(temp.fd, bytes);
    if (error == 0)
        error = syncFd(temp.fd);
    // close() reports a write-back that failed late (network file systems, full disks).
    if (::close(temp.fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    temp.fd = -1;
    if (error != 0)
        ::unlink(temp.path.constData());
    return error;
}

FileOutcome failed(int error, const QString &doing) { return FileOutcome::fromErrno(error, doing); }

} // namespace

FileOutcome::Problem fileProblem(int errorNumber) {
    switch (errorNumber) {
    case 0:
        return FileOutcome::Problem::none;
    case ENOSPC:
    case EDQUOT:
        return FileOutcome::Problem::diskFull;
    case EACCES:
    case EPERM:
        return FileOutcome::Problem::permissionDenied;
    case EISDIR:
        return FileOutcome::Problem::isFolder;
    case EIO:
        return FileOutcome::Problem::ioError;
    case EROFS:
        return FileOutcome::Problem::readOnly;
    default:
        return FileOutcome::Problem::other;
    }
}

QString fileErrorReason(int errorNumber) {
    switch (errorNumber) {
    case 0:
        return {};
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("the disk is full");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    case EISDIR:
        return QStringLiteral("it is a folder");
    case EIO:
        return QStringLiteral("input/output error");
    case EROFS:
        return QStringLiteral("the disk is read-only");
    case ENOENT:
        return QStringLiteral("no such file or folder");
    case ENOTDIR:
        return QStringLiteral("a part of its path is not a folder");
    default: {
        QString text = QString::fromLocal8Bit(std::strerror(errorNumber));
        if (!text.isEmpty())
            text[0] = text[0].toLower();
        return text;
    }
    }
}

FileOutcome FileOutcome::fromErrno(int errorNumber, const QString &doing) {
    FileOutcome out;
    out.errorNumber = errorNumber;
    out.problem = fileProblem(errorNumber);
    out.reason = fileErrorReason(errorNumber);
    if (!doing.isEmpty() && out.problem == Problem::other)
        out.reason = doing + QStringLiteral(": ") + out.reason;
    return out;
}

QString FileOutcome::text() const { return ok() ? QString() : QStringLiteral("cannot be written: ") + reason; }

FileOutcome writeFileDurably(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir() && !makePrivateFolder(folder))
        return failed(errno != 0 ? errno : EACCES, QStringLiteral("making its folder"));
    const QByteArray target = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    struct stat st {};
    // A folder in the file's place is never renamed over (rename would fail anyway for
    // a non-empty one); say so in words.
    if (::stat(target.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return failed(EISDIR, {});
    int error = 0;
    Temp temp = makeTemp(path, modeOf(permissions), &error);
    if (temp.fd < 0)
        return failed(error, QStringLiteral("making a temporary file"));
    error = fillTemp(temp, bytes);
    if (error != 0)
        return failed(error, QStringLiteral("writing"));
    if (::rename(temp.path.constData(), target.constData()) != 0) {
        error = errno;
        ::unlink(temp.path.constData());
        return failed(error, QStringLiteral("renaming"));
    }
    // The new name is on the disk only once its folder is.
    error = syncFolder(QFile::encodeName(folder));
    if (error != 0)
        return failed(error, QStringLiteral("syncing its folder"));
    return {};
}

FileOutcome placeFileDurably(const QString &path, const QByteArray &bytes, bool *placed,
                             QFileDevice::Permissions permissions) {
    *placed = false;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir() && !makePrivateFolder(folder))
        return failed(errno != 0 ? errno : EACCES, QStringLiteral("making its folder"));
    int error = 0;
    Temp temp = makeTemp(path, modeOf(permissions), &error);
    if (temp.fd < 0)
        return failed(error, QStringLiteral("making a temporary file"));
    error = fillTemp(temp, bytes);
    if (error != 0)
        return failed(error, QStringLiteral("writing"));
    const QByteArray target = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    // link() never replaces what is there.
    const int linked = ::link(temp.path.constData(), target.constData());
    error = linked == 0 ? 0 : errno;
    ::unlink(temp.path.constData());
    if (linked != 0)
        return error == EEXIST ? FileOutcome{} : failed(error, QStringLiteral("placing"));
    *placed = true;
    error = syncFolder(QFile::encodeName(folder));
    if (error != 0)
        return failed(error, QStringLiteral("syncing its folder"));
    return {};
}

DurableFileWriter::DurableFileWriter(QString path, QFileDevice::Permissions permissions)
    : m_path(std::move(path)), m_permissions(permissions) {}

DurableFileWriter::~DurableFileWriter() { discard(); }

void DurableFileWriter::discard() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temp.isEmpty())
        ::unlink(m_temp.constData());
    m_temp.clear();
    if (isOpen())
        QIODevice::close();
}

FileOutcome DurableFileWriter::begin() {
    discard();
    m_outcome = {};
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QFileInfo(folder).isDir() && !makePrivateFolder(folder)) {
        m_outcome = failed(errno != 0 ? errno : EACCES, QStringLiteral("making its folder"));
        return m_outcome;
    }
    struct stat st {};
    if (::stat(QFile::encodeName(QFileInfo(m_path).absoluteFilePath()).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        m_outcome = failed(EISDIR, {});
        return m_outcome;
    }
    int error = 0;
    Temp temp = makeTemp(m_path, modeOf(m_permissions), &error);
    if (temp.fd < 0) {
        m_outcome = failed(error, QStringLiteral("making a temporary file"));
        return m_outcome;
    }
    m_temp = temp.path;
    m_fd = temp.fd;
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return m_outcome;
}

qint64 DurableFileWriter::writeData(const char *data, qint64 size) {
    if (m_fd < 0 || !m_outcome.ok())
        return -1;
    const int error = writeAll(m_fd, QByteArray::fromRawData(data, static_cast<qsizetype>(size)));
    if (error != 0) {
        m_outcome = failed(error, QStringLiteral("writing"));
        setErrorString(m_outcome.reason);
        return -1;
    }
    return size;
}

FileOutcome DurableFileWriter::commit() {
    if (m_fd < 0 && m_outcome.ok())
        m_outcome = failed(EBADF, QStringLiteral("writing"));
    if (!m_outcome.ok()) {
        discard();
        return m_outcome;
    }
    int error = syncFd(m_fd);
    if (::close(m_fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    m_fd = -1;
    if (error != 0) {
        m_outcome = failed(error, QStringLiteral("writing"));
        discard();
        return m_outcome;
    }
    const QByteArray target = QFile::encodeName(QFileInfo(m_path).absoluteFilePath());
    if (::rename(m_temp.constData(), target.constData()) != 0) {
        m_outcome = failed(errno, QStringLiteral("renaming"));
        discard();
        return m_outcome;
    }
    m_temp.clear();
    QIODevice::close();
    error = syncFolder(QFile::encodeName(QFileInfo(m_path).absolutePath()));
    if (error != 0)
        m_outcome = failed(error, QStringLiteral("syncing its folder"));
    return m_outcome;
}

void DurableFileWriter::cancel() { discard(); }

FileRead readDataFile(const QString &path, qint64 maxBytes) {
    FileRead out;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        const int error = errno;
        // A file that cannot even be looked at (a folder above it without permission)
        // exists as far as anyone can tell.
        out.exists = error != ENOENT && error != ENOTDIR;
        if (out.exists)
            out.outcome = FileOutcome::fromErrno(error, QStringLiteral("looking at it"));
        return out;
    }
    out.exists = true;
    if (S_ISDIR(st.st_mode)) {
        out.outcome = FileOutcome::fromErrno(EISDIR);
        return out;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        out.outcome = FileOutcome::fromErrno(errno, QStringLiteral("opening"));
        return out;
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        out.outcome.problem = FileOutcome::Problem::other;
        out.outcome.reason = QStringLiteral("it is larger than %1 bytes").arg(maxBytes);
        return out;
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            out.outcome = FileOutcome::fromErrno(errno, QStringLiteral("reading"));
            ::close(fd);
            return out;
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
        if (bytes.size() > maxBytes) {
            ::close(fd);
            out.outcome.problem = FileOutcome::Problem::other;
            out.outcome.reason = QStringLiteral("it is larger than %1 bytes").arg(maxBytes);
            return out;
        }
    }
    ::close(fd);
    out.bytes = std::move(bytes);
    return out;
}

FileOutcome openForReading(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return FileOutcome::fromErrno(errno, QStringLiteral("looking at it"));
    if (S_ISDIR(st.st_mode))
        return FileOutcome::fromErrno(EISDIR);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FileOutcome::fromErrno(errno, QStringLiteral("opening"));
    ::close(fd);
    return {};
}

qint64 freeBytesAt(const QString &path) {
    QFileInfo at(path);
    while (!at.exists() && !at.isRoot() && at.absoluteFilePath() != at.absolutePath())
        at = QFileInfo(at.absolutePath());
    struct statvfs vfs {};
    if (::statvfs(QFile::encodeName(at.absoluteFilePath()).constData(), &vfs) != 0)
        return -1;
    return static_cast<qint64>(vfs.f_bavail) * static_cast<qint64>(vfs.f_frsize);
}

} // namespace qm::platform
