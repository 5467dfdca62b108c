#pragma once
// A small file system of its own for one test: a tmpfs of a given size mounted on a
// temporary folder (root only; a test skips with usable() false and reason() saying
// why), which fill() fills to the last byte and release() empties again, so that a
// store's write meets a full disk as the person's would.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <unistd.h>

namespace qm::test {

class SmallFilesystem {
public:
    explicit SmallFilesystem(const QString &size = QStringLiteral("256k")) {
        if (::geteuid() != 0) {
            m_reason = QStringLiteral("mounting a small tmpfs needs root; run the suite as root to check full disks");
            return;
        }
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                              QStringLiteral("size=") + size + QStringLiteral(",mode=0700"),
                                              QStringLiteral("qm-test-small"), m_dir.path()});
        if (!mount.waitForFinished(10000) || mount.exitCode() != 0) {
            m_reason = QStringLiteral("mount -t tmpfs failed here: ") +
                       QString::fromUtf8(mount.readAllStandardError()).trimmed();
            return;
        }
        m_mounted = true;
    }
    ~SmallFilesystem() {
        if (!m_mounted)
            return;
        QProcess umount;
        umount.start(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir.path()});
        umount.waitForFinished(10000);
    }
    SmallFilesystem(const SmallFilesystem &) = delete;
    SmallFilesystem &operator=(const SmallFilesystem &) = delete;

    bool usable() const { return m_mounted; }
    const QString &reason() const { return m_reason; }
    QString path() const { return m_dir.path(); }
    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

    // Fills what is left with a file of its own until the disk refuses a byte more.
    void fill() {
        QFile filler(path(QStringLiteral(".filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        // The last pages of a tmpfs take single bytes.
        while (filler.write("f", 1) == 1) {
        }
    }
    // Gives the space back.
    void release() { QFile::remove(path(QStringLiteral(".filler"))); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_reason;
};

} // namespace qm::test
