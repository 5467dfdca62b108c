#pragma once
// A disk of its own for one test that answers "input/output error" when told to: the
// FUSE file system qm_failing_disk (failing_disk/) over a temporary folder, mounted on
// another (root only, with /dev/fuse; usable() false and reason() say why not).
// failWrites(true) makes every write, sync and rename on it fail with EIO, failReads(true)
// every read, failReadsOf(name) the reads of one file; backing(name) reaches the same file
// past the disk, as it really is.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

namespace qm::test {

class FailingDisk {
public:
    FailingDisk() {
        const QString program =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qm_failing_disk"));
        if (::geteuid() != 0) {
            m_reason =
                QStringLiteral("mounting the failing disk needs root; run the suite as root to check I/O errors");
            return;
        }
        if (!QFile::exists(QStringLiteral("/dev/fuse")) || !QFile::exists(program)) {
            m_reason = QStringLiteral("no /dev/fuse or no qm_failing_disk (libfuse3-dev) here");
            return;
        }
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, {m_backing.path(), m_mount.path()});
        if (!m_process.waitForStarted(10000)) {
            m_reason = QStringLiteral("qm_failing_disk did not start");
            return;
        }
        // Mounted once the kernel lists it (bounded: a machine without FUSE ends the helper).
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running && !listed())
            QThread::msleep(10);
        if (!listed()) {
            m_reason =
                QStringLiteral("the failing disk was not mounted: ") + QString::fromUtf8(m_process.readAll()).trimmed();
            m_process.kill();
            m_process.waitForFinished(5000);
            return;
        }
        m_mounted = true;
    }
    ~FailingDisk() {
        failWrites(false);
        failReads(false);
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_mount.path()});
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    FailingDisk(const FailingDisk &) = delete;
    FailingDisk &operator=(const FailingDisk &) = delete;

    bool usable() const { return m_mounted; }
    const QString &reason() const { return m_reason; }
    QString path() const { return m_mount.path(); }
    QString path(const QString &name) const { return QDir(m_mount.path()).filePath(name); }
    QString backing(const QString &name) const { return QDir(m_backing.path()).filePath(name); }

    void failWrites(bool on) { mark(QStringLiteral(".fail-writes"), on); }
    void failReads(bool on) { mark(QStringLiteral(".fail-reads"), on); }
    // Reads of that one file alone fail (name relative to the disk: "auth/accounts.json").
    void failReadsOf(const QString &name) { failReadsOf(QStringList{name}); }
    // Reads of each of these files fail, and of no other.
    void failReadsOf(const QStringList &names) {
        QByteArray paths;
        for (const QString &name : names)
            paths += "/" + name.toUtf8() + "\n";
        mark(QStringLiteral(".fail-reads"), true, paths);
    }

private:
    bool listed() const {
        QFile mounts(QStringLiteral("/proc/self/mounts"));
        if (!mounts.open(QIODevice::ReadOnly))
            return false;
        return mounts.readAll().contains(" " + QFile::encodeName(m_mount.path()) + " fuse");
    }
    void mark(const QString &name, bool on, const QByteArray &paths = {}) {
        const QString file = QDir(m_backing.path()).filePath(name);
        if (on) {
            QFile marker(file);
            if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                marker.write(paths);
                marker.close();
            }
        } else {
            QFile::remove(file);
        }
    }

    QTemporaryDir m_backing;
    QTemporaryDir m_mount;
    QProcess m_process;
    bool m_mounted = false;
    QString m_reason;
};

} // namespace qm::test
