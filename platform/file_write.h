#pragma once
// The one way the program replaces a data file: the new bytes go to a temporary file
// beside it, which is written in full, flushed to the disk (fsync) and closed, each
// step checked, and only then renamed over the old file, after which the folder is
// synced too. Any failure removes the temporary file and leaves the old file as it
// was, byte for byte, and the caller is told why in words ("the disk is full").
//
// QSaveFile is not used for data files: on Qt 6.4 its commit() can report success
// although the flush before the rename failed (no space left), which puts an empty
// file in the place of a good one.

#include "platform/paths.h"

#include <QByteArray>
#include <QFileDevice>
#include <QIODevice>
#include <QString>

namespace qm::platform {

// The outcome of a write, of an open or of a read of a data file.
struct FileOutcome {
    enum class Problem {
        none,
        diskFull,         // no space left (or the quota is used up)
        permissionDenied, // the file or its folder may not be read or written
        isFolder,         // a folder stands where the file should be
        ioError,          // the disk refused the read or write
        readOnly,         // the file system is mounted read-only
        other,
    };
    Problem problem = Problem::none;
    int errorNumber = 0; // errno of the failing call
    // What went wrong, in a person's words: "the disk is full", "permission denied".
    QString reason;

    bool ok() const { return problem == Problem::none; }
    bool diskFull() const { return problem == Problem::diskFull; }
    // "cannot be written: the disk is full" (empty when ok).
    QString text() const;

    static FileOutcome fromErrno(int errorNumber, const QString &doing = {});
};

// The person's words for an errno: "the disk is full", "permission denied", "it is a
// folder", "input/output error", ...
QString fileErrorReason(int errorNumber);
FileOutcome::Problem fileProblem(int errorNumber);

// Replaces path with bytes as described above; the new file gets permissions (owner
// only by default) before any byte is written, and a missing folder is made 0700.
FileOutcome writeFileDurably(const QString &path, const QByteArray &bytes,
                             QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner);

// Places bytes at path only when nothing is there yet (the same steps, then a link in
// place of the rename, which never replaces a file). placed is false when path was
// taken; the outcome is then ok.
FileOutcome placeFileDurably(const QString &path, const QByteArray &bytes, bool *placed,
                             QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner);

// A data file written in pieces (a download, a long list): the pieces go straight to a
// temporary file beside path (no buffer of its own), commit() syncs and closes it and
// renames it over path as writeFileDurably does, each step checked. The first failing
// write ends the writing and is kept as the outcome; cancel(), a failure or the end of
// the writer without a commit removes the temporary file, and the old file stays as it
// was. It is a QIODevice, so a reader that takes a device (a download) writes into it.
class DurableFileWriter : public QIODevice {
public:
    explicit DurableFileWriter(QString path,
                               QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ~DurableFileWriter() override;
    DurableFileWriter(const DurableFileWriter &) = delete;
    DurableFileWriter &operator=(const DurableFileWriter &) = delete;

    // Makes the folder (0700) and the temporary file, with its mode, and opens the device.
    FileOutcome begin();
    FileOutcome commit();
    void cancel();
    // The first failure so far (ok while every write went through).
    const FileOutcome &outcome() const { return m_outcome; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    void discard();

    QString m_path;
    QFileDevice::Permissions m_permissions;
    QByteArray m_temp;
    int m_fd = -1;
    FileOutcome m_outcome;
};

// Reads a whole data file of at most maxBytes. exists is false for a missing file (the
// outcome is then ok); a folder in its place, a file that may not be read or a read
// the disk refused give the outcome's problem, a bigger file "is larger than ..."
// (problem other).
struct FileRead {
    bool exists = false;
    QByteArray bytes;
    FileOutcome outcome;
};
FileRead readDataFile(const QString &path, qint64 maxBytes = 64 * 1024 * 1024);

// Whether an existing file can be opened for reading (without reading it): a folder in
// its place or a file without read permission gives the problem.
FileOutcome openForReading(const QString &path);

// The free bytes on the file system that holds path (or its nearest existing folder);
// -1 when that cannot be told.
qint64 freeBytesAt(const QString &path);

} // namespace qm::platform
