// The files tool's actions that change files (mkdir, write, edit, copy, move, delete)
// and the Trash that deletes outside the product folder go to.

#include "foundation/clock.h"
#include "platform/paths.h"
#include "services/agent/contract/tool_errors.h"
#include "services/shell/local_files_steps.h"
#include "services/shell/local_files_tool.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace files {

namespace {

using Check = LocalFilesTool::Check;

void writeBytes(const QString &path, const QByteArray &bytes, bool append) {
    QFile file(path);
    const QIODevice::OpenMode mode =
        append ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!file.open(mode))
        throw std::runtime_error(file.errorString().toStdString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error(file.errorString().toStdString());
}

void makeParents(const QString &path) {
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent))
        throw std::runtime_error(("Could not create the folder " + parent).toStdString());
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

// Copies a folder level by level without following links; links are left out.
void copyFolder(const QString &from, const QString &to) {
    if (!QDir().mkpath(to))
        throw std::runtime_error(("Could not create the folder " + to).toStdString());
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isSymLink())
            continue;
        if (entry.isDir()) {
            copyFolder(entry.filePath(), target);
        } else if (entry.isFile()) {
            if (QFileInfo::exists(target) && !QFile::remove(target))
                throw std::runtime_error(("Could not replace " + target).toStdString());
            if (!QFile::copy(entry.filePath(), target))
                throw std::runtime_error(("Could not copy " + entry.filePath()).toStdString());
        }
    }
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
    if (!QDir().mkpath(path))
        throw std::runtime_error(("Could not create the folder " + path).toStdString());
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
    const QString from =
        LocalFilesTool::check(textArg(args, QStringLiteral("path")), move ? Check::write : Check::read);
    const QString to = LocalFilesTool::check(textArg(args, QStringLiteral("to")), Check::write);
    const QFileInfo source(from);
    const bool isDir = source.isDir();
    if (!isDir && !source.isFile())
        throw ToolStateError(QStringLiteral("No such file or folder: ") + from);
    if (!trueArg(args, QStringLiteral("overwrite")) && (QFileInfo::exists(to) || QFileInfo(to).isSymLink()))
        throw ToolStateError(QStringLiteral("Something already exists at ") + to +
                             QStringLiteral(". Pass overwrite: true to replace it."));
    // A folder copied into itself would keep descending into the copy it is making.
    if (isDir && LocalFilesTool::inside(to, from))
        throw ToolStateError(QStringLiteral("Cannot ") + (move ? QStringLiteral("move") : QStringLiteral("copy")) +
                             QStringLiteral(" a folder into itself: ") + to + QStringLiteral(" is inside ") + from +
                             QStringLiteral(". Choose a destination outside it."));
    if (isDir) {
        copyFolder(from, to);
    } else {
        makeParents(to);
        if (QFileInfo::exists(to) && !QFile::remove(to))
            throw std::runtime_error(("Could not replace " + to).toStdString());
        if (!QFile::copy(from, to))
            throw std::runtime_error(("Could not copy " + from + " to " + to).toStdString());
    }
    if (move)
        removePermanently(from, true);
    return {{QStringLiteral("from"), from},
            {QStringLiteral("to"), to},
            {QStringLiteral("moved"), move},
            {QStringLiteral("type"), isDir ? QStringLiteral("dir") : QStringLiteral("file")}};
}

QVariantMap deleteEntry(const QVariantMap &args, bool madeHere) {
    const QString path = LocalFilesTool::check(textArg(args, QStringLiteral("path")), Check::write);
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
