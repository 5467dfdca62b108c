#pragma once
// The inner steps of the files tool, shared by its source files: argument readers, the
// actions that only look and the actions that change files. They run on a worker
// thread and raise the tool's refusals.

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

class Where;

namespace files {

// A text argument; empty when missing; a raised argument error when it is not text.
QString textArg(const QVariantMap &args, const QString &key);
// A number argument truncated to an integer; none when missing.
std::optional<qint64> numberArg(const QVariantMap &args, const QString &key);
// Only the JSON value true counts.
bool trueArg(const QVariantMap &args, const QString &key);
QString modifiedText(const QFileInfo &info);
// Bytes as megabytes with one decimal.
QString megabytes(qint64 bytes);
bool looksBinary(const QByteArray &head);
QByteArray readWhole(const QString &path);
QString fileName(const QString &path);
// The agent's folder resolver for this computer (home and product folder).
Where whereOf();

// The real place of an absolute, normalised path: every link on the way resolved, the
// last one too when followLast (else the entry itself, a link staying a link). A part
// that does not exist yet is kept as written under its parent's real place; a link whose
// target is missing resolves to where it points.
QString realPath(const QString &full, bool followLast = true);
// Opens a real path (one without links, as realPath gives) with open(2) flags, refusing
// to pass through a link on the way or at the end: a link made there after the path was
// checked fails the open (ELOOP or ENOTDIR). The descriptor, or -1 with errno set.
int openNoFollow(const QString &real, int flags, unsigned mode = 0666);
// It also refuses the file it opened (-1 with errno EACCES, openRefusal() saying why)
// when that file is one of the protected places' files under another name, or has
// other names (hard links) while it lies outside the workspace.
// Why the last openNoFollow on this thread refused the file it opened; empty when it
// did not.
QString openRefusal();
// While one lives, the opens on its thread judge files against the protected places'
// files as they were when it was made (one walk of them for a whole call).
class ProtectedFiles {
public:
    ProtectedFiles();
    ~ProtectedFiles();
    ProtectedFiles(const ProtectedFiles &) = delete;
    ProtectedFiles &operator=(const ProtectedFiles &) = delete;

private:
    bool m_owns = false;
};
// Makes the folders of a real path that are missing, the same way: never through a link.
void makeFoldersNoFollow(const QString &real);

// What the rules say of one place a call reaches: nothing, a credential store (never read,
// left out of walks), or a file that usually holds a password or key (read only when the
// person was asked, left out of walks).
enum class Protection { none, credential, secret };
// The place as written and, for a link, the place it leads to.
Protection protectionOf(const QString &path);
// Text that holds a private key (PEM, OpenSSH or PuTTY form).
bool holdsPrivateKey(const QByteArray &head);
// What a walk says about the places it left out; empty when none was.
QString skippedNote(int skipped);

QVariantMap readFile(const QVariantMap &args);
QVariantMap listFolder(const QVariantMap &args);
QVariantMap searchFiles(const QVariantMap &args);
QVariantMap info(const QVariantMap &args);

QVariantMap makeFolder(const QVariantMap &args);
QVariantMap writeFile(const QVariantMap &args);
QVariantMap editFile(const QVariantMap &args);
QVariantMap copyOrMove(const QVariantMap &args, bool move);
QVariantMap deleteEntry(const QVariantMap &args, bool madeHere);

} // namespace files

// One call's work on the worker, with what only the UI thread knows.
struct Steps {
    bool madeHere = false; // the agent made the call's path in this conversation
    QVariantMap run(const QString &action, const QVariantMap &args) const;
};

} // namespace qm
