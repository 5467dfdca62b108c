#include "services/browser/social_post/ledger_file.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

QString ledgerErrno(const QString &what, const QString &path) {
    return what + QLatin1Char(' ') + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

bool ledgerWriteAll(int fd, const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

// Holds the advisory lock of a ledger for one read-modify-write.
class LedgerLock {
public:
    explicit LedgerLock(const QString &path) {
        const QByteArray name = QFile::encodeName(path + QStringLiteral(".lock"));
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            throw std::runtime_error(ledgerErrno(QStringLiteral("cannot lock"), path).toStdString());
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const QString error = ledgerErrno(QStringLiteral("cannot lock"), path);
                ::close(m_fd);
                throw std::runtime_error(error.toStdString());
            }
        }
    }
    ~LedgerLock() {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
    LedgerLock(const LedgerLock &) = delete;
    LedgerLock &operator=(const LedgerLock &) = delete;

private:
    int m_fd = -1;
};

} // namespace

LedgerFile::LedgerFile(QString path, DamagedHandler onDamaged)
    : m_path(std::move(path)), m_onDamaged(std::move(onDamaged)) {}

QStringList LedgerFile::legibleKeys(const QByteArray &text) {
    static const QRegularExpression key(QStringLiteral("\"((?:[^\"\\\\\\n]|\\\\.){1,400})\"\\s*:\\s*\\{"));
    QStringList keys;
    auto matches = key.globalMatch(QString::fromUtf8(text));
    while (matches.hasNext()) {
        const QString found = matches.next().captured(1);
        // The key as JSON would read it (escapes undone).
        const std::optional<QVariant> decoded = json::decode(QByteArray("\"") + found.toUtf8() + QByteArray("\""));
        const QString plain = decoded ? decoded->toString() : found;
        if (!plain.isEmpty() && !keys.contains(plain))
            keys.append(plain);
    }
    return keys;
}

QVariantMap LedgerFile::read() const {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    LedgerLock lock(m_path);
    return readLocked();
}

void LedgerFile::change(const std::function<bool(QVariantMap &entries)> &change) const {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    LedgerLock lock(m_path);
    QVariantMap entries = readLocked();
    if (change(entries))
        writeLocked(entries);
}

QVariantMap LedgerFile::readLocked() const {
    QFile file(m_path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            (QStringLiteral("cannot read ") + m_path + QStringLiteral(": ") + file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    file.close();
    const std::optional<QVariant> decoded = json::decode(bytes);
    if (decoded && isMap(*decoded))
        return mapOf(*decoded);

    // Damaged: kept aside for a look later, never read as "nothing was posted".
    const QString stamp =
        m_path + QStringLiteral(".damaged-") + QString::number(Clock::instance().now().toMSecsSinceEpoch());
    QString aside = stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stamp + QLatin1Char('-') + QString::number(n);
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()) != 0)
        throw std::runtime_error(ledgerErrno(QStringLiteral("cannot move aside"), m_path).toStdString());
    const QStringList keys = legibleKeys(bytes);
    log::print(QStringLiteral("[social-post] ") + m_path + QStringLiteral(" was damaged; moved aside to ") + aside +
               QStringLiteral(" (") + QString::number(keys.size()) + QStringLiteral(" keys legible)"));
    QVariantMap next = m_onDamaged ? m_onDamaged(keys, aside) : QVariantMap();
    if (!next.isEmpty())
        writeLocked(next);
    return next;
}

void LedgerFile::writeLocked(const QVariantMap &entries) const {
    const QString folder = QFileInfo(m_path).absolutePath();
    const QByteArray bytes = json::encode(entries);
    const QByteArray temporary = QFile::encodeName(m_path + QStringLiteral(".tmp"));
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw std::runtime_error(
            ledgerErrno(QStringLiteral("cannot create"), m_path + QStringLiteral(".tmp")).toStdString());
    const bool written = ::fchmod(fd, 0600) == 0 && ledgerWriteAll(fd, bytes) && ::fsync(fd) == 0;
    const QString failure = written ? QString() : ledgerErrno(QStringLiteral("cannot write"), m_path);
    ::close(fd);
    if (!written) {
        ::unlink(temporary.constData());
        throw std::runtime_error(failure.toStdString());
    }
    if (::rename(temporary.constData(), QFile::encodeName(m_path).constData()) != 0) {
        const QString error = ledgerErrno(QStringLiteral("cannot replace"), m_path);
        ::unlink(temporary.constData());
        throw std::runtime_error(error.toStdString());
    }
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

} // namespace qm
