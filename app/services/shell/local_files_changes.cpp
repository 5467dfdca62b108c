// The files tool's actions that change files (mkdir, write, edit, copy, move, delete)
// and the Trash that deletes outside the product folder go to.

#include "foundation/clock.h"
#include "platform/paths.h"
#include "services/agent/contract/tool_errors.h"
#include "services/shell/local_files_steps.h"
#include "services/shell/local_files_tool.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringDecoder>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace files {

namespace {

using Check = LocalFilesTool::Check;

// The refusal of an open that met a link made after the check, or the system's own text.
[[noreturn]] void failOpen(const QString &path) {
    if (const QString refusal = openRefusal(); !refusal.isEmpty())
        throw ToolStateError(refusal);
    if (errno == ELOOP || errno == ENOTDIR)
        throw ToolStateError(QStringLiteral("That path leads through a link that appeared after Quillmere checked it, "
                                            "so Quillmere will not follow it: ") +
                             path);
    throw std::runtime_error(
        ("Could not open " + path + ": " + QString::fromLocal8Bit(std::strerror(errno))).toStdString());
}

// Writes at a checked real path, never through a link. A file with other names (a hard
// link) is left alone: one of them may be a place the rules keep the agent from changing.
void writeBytes(const QString &path, const QByteArray &bytes, bool append) {
    const int fd = openNoFollow(path, O_WRONLY | O_CREAT | (append ? O_APPEND : 0));
    if (fd < 0)
        failOpen(path);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || (S_ISREG(info.st_mode) && info.st_nlink > 1)) {
        ::close(fd);
        throw ToolStateError(QStringLiteral("That file has other names elsewhere on this computer (a hard link), so "
                                            "Quillmere will not change it through this one: ") +
                             path);
    }
    if (!append && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        throw std::runtime_error(("Could not write " + path).toStdString());
    }
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw std::runtime_error(file.errorString().toStdString());
    }
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error(file.errorString().toStdString());
}

void makeParents(const QString &path) { makeFoldersNoFollow(QFileInfo(path).absolutePath()); }

// Copies one file between checked real paths, never through a link; the copy keeps the
// source's permissions. False, with nothing made, when the source holds a private key
// and keys are left out.
bool copyFile(const QString &from, const QString &to, bool leaveKeysOut) {
    const int in = openNoFollow(from, O_RDONLY);
    if (in < 0)
        failOpen(from);
    QFile source;
    if (!source.open(in, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(in);
        throw std::runtime_error(("Could not copy " + from).toStdString());
    }
    QByteArray chunk = source.read(65'536);
    if (leaveKeysOut && holdsPrivateKey(chunk))
        return false;
    struct stat info {};
    const mode_t mode = ::fstat(in, &info) == 0 ? (info.st_mode & 07777) : 0666;
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) {
        if (!QFile::remove(to))
            throw std::runtime_error(("Could not replace " + to).toStdString());
    }
    const int out = openNoFollow(to, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (out < 0)
        failOpen(to);
    QFile target;
    if (!target.open(out, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(out);
        throw std::runtime_error(("Could not copy " + from + " to " + to).toStdString());
    }
    while (!chunk.isEmpty()) {
        if (target.write(chunk) != chunk.size())
            throw std::runtime_error(("Could not copy " + from + " to " + to).toStdString());
        chunk = source.read(65'536);
    }
    ::fchmod(out, mode);
    if (!target.flush())
        throw std::runtime_error(("Could not copy " + from + " to " + to).toStdString());
    return true;
}

// Occurrences of needle in text, left to right, not overlapping.
QList<qsizetype> occurrences(const QString &text, const QString &needle) {
    QList<qsizetype> found;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(needle, from);
        if (at < 0)
            break;
        found << at;
        from = at + needle.size();
    }
    return found;
}

QString crlfForm(const QString &text) {
    QString lf = text;
    lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return lf;
}

// Copies a folder level by level without following links; links are left out, and so are
// the places the rules protect (credential stores, files that usually hold a password or
// key, and with leaveKeysOut files holding a private key), counted in skipped.
void copyFolder(const QString &from, const QString &to, int &skipped, bool leaveKeysOut) {
    makeFoldersNoFollow(to);
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isSymLink())
            continue;
        if (protectionOf(entry.filePath()) != Protection::none) {
            ++skipped;
            continue;
        }
        if (entry.isDir()) {
            copyFolder(entry.filePath(), target, skipped, leaveKeysOut);
        } else if (entry.isFile()) {
            if (!copyFile(entry.filePath(), target, leaveKeysOut))
                ++skipped;
        }
    }
}

// The protected places inside a folder (not walked into, links not followed).
int protectedInside(const QString &folder) {
    int found = 0;
    QDirIterator level(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (level.hasNext()) {
        const QString entryPath = level.next();
        const QFileInfo entry(entryPath);
        if (entry.isSymLink())
            continue;
        if (protectionOf(entryPath) != Protection::none)
            ++found;
        else if (entry.isDir())
            found += protectedInside(entryPath);
    }
    return found;
}

void removePermanently(const QString &path, bool recursive) {
    const QFileInfo entry(path);
    bool done = false;
    if (entry.isDir() && !entry.isSymLink())
        done = recursive ? QDir(path).removeRecursively() : QDir().rmdir(path);
    else
        done = QFile::remove(path);
    if (!done)
        throw std::runtime_error(("Could not delete " + path).toStdString());
}

} // namespace

QVariantMap makeFolder(const QVariantMap &args) {
    const QString path = LocalFilesTool::check(textArg(args, QStringLiteral("path")), Check::write);
    makeFoldersNoFollow(path);
    return {{QStringLiteral("path"), path}, {QStringLiteral("created"), true}};
}

QVariantMap writeFile(const QVariantMap &args) {
    const QString path = LocalFilesTool::check(textArg(args, QStringLiteral("path")), Check::write);
    const QString content = textArg(args, QStringLiteral("content"));
    const bool append = trueArg(args, QStringLiteral("append"));
    const bool existed = QFileInfo::exists(path);
    makeParents(path);
    writeBytes(path, content.toUtf8(), append);
    return {{QStringLiteral("path"), path},
            {QStringLiteral("bytes"), QFileInfo(path).size()},
            {QStringLiteral("created"), !existed},
            {QStringLiteral("appended"), append}};
}

QVariantMap editFile(const QVariantMap &args) {
    const QString path = LocalFilesTool::check(textArg(args, QStringLiteral("path")), Check::write);
    QString oldString = textArg(args, QStringLiteral("old_string"));
    const QVariant newValue = args.value(QStringLiteral("new_string"));
    if (oldString.isEmpty())
        throw ToolArgumentError(QStringLiteral("old_string is required \u2014 the exact text to replace. To create a "
                                               "file or overwrite it completely, use action=\"write\" instead."));
    if (!newValue.isValid() || newValue.isNull())
        throw ToolArgumentError(QStringLiteral("new_string is required. Pass \"\" to delete the matched text."));
    QString newString = textArg(args, QStringLiteral("new_string"));
    if (oldString == newString)
        throw ToolArgumentError(QStringLiteral("old_string and new_string are identical, so this edit would do "
                                               "nothing. Check which one you meant to change."));
    const QFileInfo info(path);
    if (!info.isFile())
        throw ToolStateError(QStringLiteral("No such file: ") + path);
    if (info.size() > LocalFilesTool::kTextLimitBytes)
        throw ToolStateError(QStringLiteral("That file is ") + megabytes(info.size()) +
                             QStringLiteral("MB \u2014 too big to edit safely."));
    const QByteArray bytes = readWhole(path);
    if (looksBinary(bytes))
        throw ToolStateError(QStringLiteral("That looks like a binary file, not text: ") + path);
    // Writing back text that did not decode cleanly would replace the bytes it could
    // not show, so such a file is left alone.
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = strict.decode(bytes);
    if (strict.hasError())
        throw ToolStateError(QStringLiteral("That file is not UTF-8 text, so editing it here would change characters "
                                            "it cannot show: ") +
                             path +
                             QStringLiteral(". Leave it as it is, or tell the user it needs converting to UTF-8 "
                                            "first."));

    QString note;
    if (!text.contains(oldString) && text.contains(QStringLiteral("\r\n"))) {
        const QString crlf = crlfForm(oldString);
        if (text.contains(crlf)) {
            oldString = crlf;
            newString = crlfForm(newString);
            note = QStringLiteral("Matched after converting your text to this file's CRLF line endings. The file "
                                  "still uses CRLF.");
        }
    }
    const QList<qsizetype> found = occurrences(text, oldString);
    const QString name = fileName(path);
    if (found.isEmpty())
        throw ToolStateError(QStringLiteral("That text was not found in ") + name +
                             QStringLiteral(". It must match the file EXACTLY, including indentation. Read the file "
                                            "and copy the text from it rather than retyping it."));
    const bool all = trueArg(args, QStringLiteral("replace_all"));
    if (found.size() > 1 && !all) {
        const QString n = QString::number(found.size());
        throw ToolStateError(QStringLiteral("That text appears ") + n + QStringLiteral(" times in ") + name +
                             QStringLiteral(", so this edit is ambiguous and was NOT applied. Include a few "
                                            "surrounding lines to make it unique, or pass replace_all: true if you "
                                            "meant all ") +
                             n + u'.');
    }
    QString changed = text;
    if (all) {
        changed.replace(oldString, newString);
    } else {
        changed.replace(found.first(), oldString.size(), newString);
    }
    writeBytes(path, changed.toUtf8(), false);
    QVariantMap result{{QStringLiteral("path"), path},
                       {QStringLiteral("replaced"), all ? found.size() : 1},
                       {QStringLiteral("first_line"), 1 + text.left(found.first()).count(u'\n')},
                       {QStringLiteral("bytes"), QFileInfo(path).size()}};
    if (!note.isEmpty())
        result.insert(QStringLiteral("note"), note);
    return result;
}

QVariantMap copyOrMove(const QVariantMap &args, bool move) {
    // A move takes the entry itself (a link is moved as a link); a copy reads what the
    // path leads to. The destination is the entry the call makes or replaces.
    const QString from =
        LocalFilesTool::check(textArg(args, QStringLiteral("path")), move ? Check::entry : Check::read);
    const QString to = LocalFilesTool::check(textArg(args, QStringLiteral("to")), Check::entry);
    const QFileInfo source(from);
    const bool link = source.isSymLink();
    const bool isDir = source.isDir() && !link;
    if (!isDir && !source.isFile() && !link)
        throw ToolStateError(QStringLiteral("No such file or folder: ") + from);
    if (!trueArg(args, QStringLiteral("overwrite")) && (QFileInfo::exists(to) || QFileInfo(to).isSymLink()))
        throw ToolStateError(QStringLiteral("Something already exists at ") + to +
                             QStringLiteral(". Pass overwrite: true to replace it."));
    // A folder copied into itself would keep descending into the copy it is making.
    if (isDir && LocalFilesTool::inside(to, from))
        throw ToolStateError(QStringLiteral("Cannot ") + (move ? QStringLiteral("move") : QStringLiteral("copy")) +
                             QStringLiteral(" a folder into itself: ") + to + QStringLiteral(" is inside ") + from +
                             QStringLiteral(". Choose a destination outside it."));
    // A move cannot leave protected places behind and still remove its source; moved
    // elsewhere, they would no longer be known for what they hold.
    if (move && isDir) {
        if (const int held = protectedInside(from); held > 0)
            throw ToolStateError(QStringLiteral("That folder holds ") + QString::number(held) +
                                 (held == 1 ? QStringLiteral(" place") : QStringLiteral(" places")) +
                                 QStringLiteral(" with passwords, keys or other credentials, so Quillmere will not "
                                                "move it: ") +
                                 from + QStringLiteral(". Move the other things in it one by one instead."));
    }
    int skipped = 0;
    if (move && link) {
        // The link itself moves; what it leads to is neither read nor copied.
        makeParents(to);
        if ((QFileInfo::exists(to) || QFileInfo(to).isSymLink()) && !QFile::remove(to))
            throw std::runtime_error(("Could not replace " + to).toStdString());
        const QByteArray raw = QFile::encodeName(from);
        QByteArray pointsTo(4096, '\0');
        const ssize_t length = ::readlink(raw.constData(), pointsTo.data(), pointsTo.size() - 1);
        if (length < 0 || ::symlink(pointsTo.left(length).constData(), QFile::encodeName(to).constData()) != 0)
            throw std::runtime_error(("Could not move " + from + " to " + to).toStdString());
    } else if (isDir) {
        // A move leaves nothing behind: what it carries is not read here.
        copyFolder(from, to, skipped, !move);
    } else {
        makeParents(to);
        if (!copyFile(from, to, !move))
            throw ToolStateError(QStringLiteral("That file holds a private key, so Quillmere will not copy it: ") +
                                 from);
    }
    if (move)
        removePermanently(from, true);
    QVariantMap result{{QStringLiteral("from"), from},
                       {QStringLiteral("to"), to},
                       {QStringLiteral("moved"), move},
                       {QStringLiteral("type"), isDir ? QStringLiteral("dir") : QStringLiteral("file")}};
    if (skipped > 0) {
        result.insert(QStringLiteral("skipped"), skipped);
        result.insert(QStringLiteral("skipped_note"), skippedNote(skipped));
    }
    return result;
}

QVariantMap deleteEntry(const QVariantMap &args, bool madeHere) {
    // The entry itself goes: a link is removed, not what it leads to.
    const QString path = LocalFilesTool::check(textArg(args, QStringLiteral("path")), Check::entry);
    const QFileInfo entry(path);
    const bool recursive = trueArg(args, QStringLiteral("recursive"));
    const bool isDir = entry.isDir() && !entry.isSymLink();
    if (!isDir && !entry.isFile() && !entry.isSymLink())
        throw ToolStateError(QStringLiteral("No such file or folder: ") + path);
    if (isDir) {
        const qsizetype count =
            QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).size();
        if (count > 0 && !recursive)
            throw ToolStateError(QStringLiteral("That folder is not empty (") + QString::number(count) +
                                 QStringLiteral(" items). Pass recursive: true to delete it and everything inside."));
    }
    const QString kind = isDir ? QStringLiteral("dir") : QStringLiteral("file");
    if (LocalFilesTool::inside(path, LocalFilesTool::workspace()) || madeHere) {
        removePermanently(path, recursive);
        return {{QStringLiteral("path"), path}, {QStringLiteral("deleted"), kind}};
    }
    if (!Trash::move(path))
        throw ToolStateError(QStringLiteral("Could not move that to the Trash, so nothing was deleted: ") + path);
    return {{QStringLiteral("path"), path},
            {QStringLiteral("deleted"), kind},
            {QStringLiteral("moved_to"), QStringLiteral("Trash")},
            {QStringLiteral("note"), QStringLiteral("Moved to the Trash. It can be restored from there; say so when "
                                                    "you tell the user it is gone.")}};
}

} // namespace files

QVariantMap Steps::run(const QString &action, const QVariantMap &args) const {
    const files::ProtectedFiles protectedFiles;
    using namespace files;
    if (action == QLatin1String("read"))
        return readFile(args);
    if (action == QLatin1String("list"))
        return listFolder(args);
    if (action == QLatin1String("search"))
        return searchFiles(args);
    if (action == QLatin1String("info"))
        return info(args);
    if (action == QLatin1String("mkdir"))
        return makeFolder(args);
    if (action == QLatin1String("write"))
        return writeFile(args);
    if (action == QLatin1String("edit"))
        return editFile(args);
    if (action == QLatin1String("copy") || action == QLatin1String("move"))
        return copyOrMove(args, action == QLatin1String("move"));
    if (action == QLatin1String("delete"))
        return deleteEntry(args, madeHere);
    throw ToolArgumentError(QStringLiteral("Unknown action \"") + action + QStringLiteral("\"."));
}

// ---- the Trash ------------------------------------------------------------------------

namespace {

bool makeTrashFolders(const QString &trash) {
    for (const char *part : {"files", "info"}) {
        const QString folder = QDir(trash).filePath(QString::fromLatin1(part));
        if (!QDir().mkpath(folder))
            return false;
        QFile::setPermissions(folder, platform::kOwnerOnlyFolder);
    }
    QFile::setPermissions(trash, platform::kOwnerOnlyFolder);
    return true;
}

// The device a path lives on; -1 when it cannot be read.
qint64 deviceOf(const QString &path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<qint64>(info.st_dev);
}

// The top folder of the mount the path lives on.
QString topOfMount(const QString &path) {
    const qint64 device = deviceOf(path);
    QString current = QFileInfo(path).absolutePath();
    while (current != QLatin1String("/")) {
        const QString parent = QFileInfo(current).absolutePath();
        if (deviceOf(parent) != device)
            break;
        current = parent;
    }
    return current;
}

// Moves path into trash (whose files and info folders exist); "Path=" holds
// recordedPath. False when nothing could be moved.
bool moveInto(const QString &trash, const QString &path, const QString &recordedPath) {
    const QString base = QFileInfo(path).fileName();
    const QString info = QDir(trash).filePath(QStringLiteral("info"));
    const QString files = QDir(trash).filePath(QStringLiteral("files"));
    const QByteArray record =
        "[Trash Info]\nPath=" + QUrl::toPercentEncoding(recordedPath, "/") + "\nDeletionDate=" +
        Clock::instance().now().toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + "\n";
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString name = attempt == 1 ? base : base + u'.' + QString::number(attempt);
        const QString infoPath = QDir(info).filePath(name + QStringLiteral(".trashinfo"));
        const QString target = QDir(files).filePath(name);
        // The record is made exclusively first: it reserves the name.
        const int fd = ::open(QFile::encodeName(infoPath).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool written = ::write(fd, record.constData(), record.size()) == record.size();
        ::close(fd);
        if (written && !QFileInfo::exists(target) &&
            ::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0)
            return true;
        ::unlink(QFile::encodeName(infoPath).constData());
        if (written && QFileInfo::exists(target))
            continue;
        return false;
    }
    return false;
}

} // namespace

QString Trash::homeTrash() { return QDir(platform::localAppDataDir()).filePath(QStringLiteral("Trash")); }

bool Trash::move(const QString &path) {
    const QString full = LocalFilesTool::normalised(path);
    const QFileInfo entry(full);
    if (!entry.exists() && !entry.isSymLink())
        return false;
    const QString home = homeTrash();
    QDir().mkpath(home);
    if (deviceOf(home) == deviceOf(full)) {
        if (!makeTrashFolders(home))
            return false;
        return moveInto(home, full, full);
    }
    // On another drive: the drive's own trash, so nothing is copied across drives.
    const QString top = topOfMount(full);
    const QString trash = QDir(top).filePath(QStringLiteral(".Trash-") + QString::number(::getuid()));
    if (!makeTrashFolders(trash))
        return false;
    return moveInto(trash, full, QDir(top).relativeFilePath(full));
}

} // namespace qm
