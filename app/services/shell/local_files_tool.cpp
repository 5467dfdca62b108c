// The files tool: its path rules and the actions that only look (read, list, search,
// info, open). The actions that change files live in local_files_changes.cpp, the
// approval facts in local_files_facts.cpp.

#include "services/shell/local_files_tool.h"

#include "foundation/async.h"
#include "foundation/values.h"
#include "services/agent/contract/tool_errors.h"
#include "services/device/approvals/protected_places.h"
#include "services/device/approvals/user_folders.h"
#include "services/local/quillmere_paths.h"
#include "services/shell/child_process.h"
#include "services/shell/command_rules.h"
#include "services/shell/local_files_steps.h"
#include "services/shell/user_path.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace files {

namespace {

// The system's own folders, each counted from the root.
const QStringList &systemFolders() {
    static const QStringList folders{
        QStringLiteral("/etc"),  QStringLiteral("/usr"),   QStringLiteral("/bin"),   QStringLiteral("/sbin"),
        QStringLiteral("/lib"),  QStringLiteral("/lib32"), QStringLiteral("/lib64"), QStringLiteral("/libx32"),
        QStringLiteral("/boot"), QStringLiteral("/opt"),   QStringLiteral("/srv"),   QStringLiteral("/var"),
        QStringLiteral("/proc"), QStringLiteral("/sys"),   QStringLiteral("/dev"),   QStringLiteral("/root"),
        QStringLiteral("/snap"),
    };
    return folders;
}

std::optional<QStringList> &rootsOverride() {
    static std::optional<QStringList> roots;
    return roots;
}

QStringList computeRoots() {
    QStringList roots;
    const QString home = LocalFilesTool::home();
    if (!home.isEmpty())
        roots << QDir::cleanPath(home);
    // The drives the person attached, at the places desktops mount them.
    const QString user = qEnvironmentVariable("USER");
    if (!user.isEmpty()) {
        for (const QString &base : {QStringLiteral("/media/") + user, QStringLiteral("/run/media/") + user}) {
            const QFileInfoList drives = QDir(base).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
            for (const QFileInfo &drive : drives)
                roots << QDir::cleanPath(drive.absoluteFilePath());
        }
    }
    return roots;
}

// realPath, with the number of links followed so far (a loop ends at 40).
QString resolved(const QString &full, bool followLast, int depth) {
    if (full.isEmpty() || full == QLatin1String("/"))
        return full;
    const QByteArray path = QFile::encodeName(full);
    struct stat info {};
    const bool present = ::lstat(path.constData(), &info) == 0;
    const bool link = present && S_ISLNK(info.st_mode);
    if (present && (followLast || !link)) {
        if (char *real = ::realpath(path.constData(), nullptr)) {
            const QString out = QFile::decodeName(real);
            ::free(real);
            return out;
        }
    }
    const QFileInfo entry(full);
    const QString parent = resolved(entry.path(), true, depth);
    if (link && followLast && depth < 40) {
        // A link whose target is missing: where it points is where a write would land.
        const QString target = entry.symLinkTarget();
        if (!target.isEmpty())
            return resolved(QDir::cleanPath(QDir::isAbsolutePath(target) ? target : parent + u'/' + target), true,
                            depth + 1);
    }
    return parent == QLatin1String("/") ? parent + entry.fileName() : parent + u'/' + entry.fileName();
}

thread_local QString lastRefusal;
thread_local const QSet<protected_places::FileId> *callFiles = nullptr;

// Why the file open on fd may not be used: the same file as a protected place's, or a
// file with other names that lies outside the workspace. Empty when it may.
QString refusalOfOpened(int fd, const QString &path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    const protected_places::FileId id{quint64(info.st_dev), quint64(info.st_ino)};
    const bool known =
        callFiles ? callFiles->contains(id) : protected_places::fileIds(LocalFilesTool::home()).contains(id);
    if (known)
        return QStringLiteral("That file is the same file as one in a protected place (a store of passwords or "
                              "keys, or Quillmere's own data) under another name, so Quillmere will not open it: ") +
               path;
    if (info.st_nlink > 1 && !LocalFilesTool::inside(path, LocalFilesTool::workspace()))
        return QStringLiteral("That file has other names elsewhere on this computer (a hard link) and lies outside "
                              "the Quillmere folder, so Quillmere will not open it: ") +
               path;
    return {};
}

// The refusal of an open that met a link (made after the check) or failed otherwise.
ToolStateError openFailure(const QString &path) {
    if (!lastRefusal.isEmpty())
        return ToolStateError(lastRefusal);
    if (errno == ELOOP || errno == ENOTDIR)
        return ToolStateError(QStringLiteral("That path leads through a link that appeared after Quillmere checked "
                                             "it, so Quillmere will not follow it: ") +
                              path);
    return ToolStateError(QStringLiteral("Could not open ") + path + QStringLiteral(": ") +
                          QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QString textArg(const QVariantMap &args, const QString &key) {
    const QVariant value = args.value(key);
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() != QMetaType::QString)
        throw ToolArgumentError(QStringLiteral("\"") + key + QStringLiteral("\" must be text."));
    return value.toString();
}

std::optional<qint64> numberArg(const QVariantMap &args, const QString &key) {
    const QVariant value = args.value(key);
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const std::optional<qint64> number = truncatedNumber(value);
    if (!number)
        throw ToolArgumentError(QStringLiteral("\"") + key + QStringLiteral("\" must be a number."));
    return number;
}

bool trueArg(const QVariantMap &args, const QString &key) {
    const QVariant value = args.value(key);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

QString modifiedText(const QFileInfo &info) {
    return info.lastModified().toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString megabytes(qint64 bytes) { return QString::number(static_cast<double>(bytes) / 1'048'576.0, 'f', 1); }

bool looksBinary(const QByteArray &head) { return head.left(LocalFilesTool::kBinarySniffBytes).contains('\0'); }

QByteArray readWhole(const QString &path) {
    const int fd = openNoFollow(path, O_RDONLY);
    if (fd < 0)
        throw openFailure(path);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw std::runtime_error(file.errorString().toStdString());
    }
    return file.readAll();
}

QString realPath(const QString &full, bool followLast) { return resolved(full, followLast, 0); }

int openNoFollow(const QString &real, int flags, unsigned mode) {
    const QByteArray path = QFile::encodeName(real);
    if (!path.startsWith('/')) {
        errno = EINVAL;
        return -1;
    }
    QList<QByteArray> parts = path.split('/');
    parts.removeAll(QByteArray());
    int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return -1;
    if (parts.isEmpty()) {
        ::close(folder);
        return ::open("/", flags | O_CLOEXEC, mode);
    }
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(folder, parts.at(i).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        if (next < 0)
            return -1;
        folder = next;
    }
    const int fd = ::openat(folder, parts.last().constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    const int error = errno;
    ::close(folder);
    lastRefusal.clear();
    if (fd >= 0) {
        const QString refusal = refusalOfOpened(fd, real);
        if (!refusal.isEmpty()) {
            ::close(fd);
            lastRefusal = refusal;
            errno = EACCES;
            return -1;
        }
    }
    errno = error;
    return fd;
}

QString openRefusal() { return lastRefusal; }

ProtectedFiles::ProtectedFiles() {
    if (callFiles)
        return;
    callFiles = new QSet<protected_places::FileId>(protected_places::fileIds(LocalFilesTool::home()));
    m_owns = true;
}

ProtectedFiles::~ProtectedFiles() {
    if (!m_owns)
        return;
    delete callFiles;
    callFiles = nullptr;
}

void makeFoldersNoFollow(const QString &real) {
    const QByteArray path = QFile::encodeName(real);
    if (!path.startsWith('/'))
        throw std::runtime_error(("Could not create the folder " + real).toStdString());
    QList<QByteArray> parts = path.split('/');
    parts.removeAll(QByteArray());
    int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        throw openFailure(real);
    for (const QByteArray &part : std::as_const(parts)) {
        int next = ::openat(folder, part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(folder, part.constData(), 0777) != 0 && errno != EEXIST) {
                ::close(folder);
                throw std::runtime_error(("Could not create the folder " + real).toStdString());
            }
            next = ::openat(folder, part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        const int error = errno;
        ::close(folder);
        if (next < 0) {
            errno = error;
            throw openFailure(real);
        }
        folder = next;
    }
    ::close(folder);
}

Protection protectionOf(const QString &path) {
    QStringList places{path};
    if (QFileInfo(path).isSymLink())
        places << realPath(path, true);
    Protection found = Protection::none;
    for (const QString &place : places) {
        if (CommandRules::credentialNamedIn(place))
            return Protection::credential;
        if (CommandRules::secretNamedIn(place))
            found = Protection::secret;
    }
    return found;
}

bool holdsPrivateKey(const QByteArray &head) {
    static const QRegularExpression key(QStringLiteral("-----BEGIN [A-Z0-9 ]*PRIVATE KEY( BLOCK)?-----|"
                                                       "^PuTTY-User-Key-File-\\d+:"),
                                        QRegularExpression::MultilineOption);
    return key.match(QString::fromLatin1(head)).hasMatch();
}

QString skippedNote(int skipped) {
    if (skipped <= 0)
        return {};
    return QStringLiteral("Left out ") + QString::number(skipped) +
           (skipped == 1 ? QStringLiteral(" place that holds") : QStringLiteral(" places that hold")) +
           QStringLiteral(" passwords, keys or other credentials (key folders, keyrings, browser profiles, files "
                          "such as .env). Quillmere does not walk into them. To read one of the files that usually "
                          "hold a password or key, name it with `read`: the person is asked first.");
}

QString fileName(const QString &path) { return QFileInfo(path).fileName(); }

bool isSystemPath(const QString &real) {
    // The Trash keeps what was deleted; it is emptied or restored from the file manager.
    const QString home = LocalFilesTool::home();
    if (!home.isEmpty()) {
        const QString trash = Trash::homeTrash();
        if (LocalFilesTool::inside(real, trash) || LocalFilesTool::inside(real, realPath(trash)))
            return true;
        // A home folder that lives under a system folder is still the person's own.
        if (LocalFilesTool::inside(real, home) ||
            LocalFilesTool::inside(real, realPath(LocalFilesTool::normalised(home))))
            return false;
    }
    for (const QString &folder : systemFolders()) {
        if (real == folder || real.startsWith(folder + u'/')) {
            // The shared scratch folder of the system is not a system folder.
            return !(real.startsWith(QLatin1String("/var/tmp/")) || real == QLatin1String("/var/tmp"));
        }
    }
    return false;
}

Where whereOf() {
    PathProbe probe;
    probe.home = LocalFilesTool::home();
    return Where(LocalFilesTool::workspace(), LocalFilesTool::workspace(), probe);
}

namespace {

// One of the files that decide what the agent may do, or a folder holding them, judged
// against the home folder as written and as it really is.
bool governsAgent(const QStringList &places) {
    const Where written = whereOf();
    const QString home = LocalFilesTool::home();
    PathProbe probe;
    probe.home = home.isEmpty() ? QString() : realPath(LocalFilesTool::normalised(home));
    const Where real(LocalFilesTool::workspace(), LocalFilesTool::workspace(), probe);
    for (const QString &place : places) {
        if (written.holdsGoverningFiles(place) || real.holdsGoverningFiles(place))
            return true;
    }
    return false;
}

} // namespace

} // namespace files

using namespace files;

QString LocalFilesTool::home() { return userHome(); }

QString LocalFilesTool::workspace() {
    const QString h = home();
    return h.isEmpty() ? QStringLiteral("Quillmere") : QDir(h).filePath(QStringLiteral("Quillmere"));
}

QString LocalFilesTool::normalised(const QString &path) {
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

QString LocalFilesTool::hiddenPlaceOf(const QString &path, const QString &home, const QString &workspace) {
    if (path.isEmpty() || home.isEmpty() || inside(path, workspace))
        return {};
    const QString h = normalised(home);
    if (!path.startsWith(h + u'/'))
        return {};
    const QString first = path.mid(h.size() + 1).section(u'/', 0, 0);
    return first.startsWith(u'.') ? h + u'/' + first : QString();
}

bool LocalFilesTool::inside(const QString &path, const QString &folder) {
    if (folder.isEmpty())
        return false;
    const QString p = normalised(path);
    const QString f = normalised(folder);
    return p == f || p.startsWith(f == QLatin1String("/") ? f : f + u'/');
}

QStringList LocalFilesTool::writableRoots() {
    if (rootsOverride())
        return *rootsOverride();
    static std::once_flag once;
    static QStringList roots;
    std::call_once(once, [] { roots = computeRoots(); });
    return roots;
}

void LocalFilesTool::overrideRootsForTests(std::optional<QStringList> roots) { rootsOverride() = std::move(roots); }

QString LocalFilesTool::check(const QString &path, Check mode) {
    if (path.trimmed().isEmpty())
        throw ToolArgumentError(QStringLiteral("path is required"));
    // Judged where the call really lands: a link is no way around the rules.
    const QString full = normalised(path);
    const QString real = realPath(full, mode != Check::entry);
    for (const QString &place : {full, real}) {
        if (CommandRules::credentialNamedIn(place))
            throw ToolStateError(QStringLiteral("That location holds credentials, so Quillmere will not open it: ") +
                                 path);
        // The kernel's views of this program and its devices: never opened (the
        // program's own memory map, environment and status are in /proc).
        for (const char *view : {"/proc", "/sys", "/dev"}) {
            if (inside(place, QString::fromLatin1(view)))
                throw ToolStateError(QStringLiteral("That is the system's live view of running programs and devices "
                                                    "(/proc, /sys, /dev), so Quillmere will not open it: ") +
                                     path);
        }
    }
    if (mode == Check::read)
        return real;
    if (isSystemPath(real))
        throw ToolStateError(QStringLiteral("Quillmere can read that, but will not modify system or program files: ") +
                             path);
    const QStringList roots = writableRoots();
    bool under = false;
    for (const QString &root : roots) {
        if (inside(real, root) || inside(real, realPath(normalised(root))))
            under = true;
    }
    if (!under) {
        throw ToolStateError(QStringLiteral("Quillmere can read that, but only writes inside your own folders (") +
                             roots.join(QStringLiteral(", ")) + QStringLiteral("): ") + path);
    }
    // An attached drive's own root (the home folder itself passes).
    const QString h = home().isEmpty() ? QString() : normalised(home());
    for (const QString &root : roots) {
        const QString r = normalised(root);
        if ((real == r || real == realPath(r)) && real != h && real != realPath(h))
            throw ToolStateError(QStringLiteral("Refusing to modify a drive root: ") + path);
    }
    if (real == QLatin1String("/"))
        throw ToolStateError(QStringLiteral("Refusing to modify a drive root: ") + path);
    // The files that decide what the agent may do change only through the program's own settings.
    if (governsAgent({full, real})) {
        throw ToolStateError(QStringLiteral("That decides what the agent may do on this computer, so only Quillmere's "
                                            "own settings change it: ") +
                             path +
                             QStringLiteral(". Do not look for another way; tell the user to change it in "
                                            "Settings if they want to."));
    }
    return real;
}

QStringList LocalFilesTool::splitLines(const QString &text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\n' || c == u'\r') {
            lines << text.mid(start, i - start);
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

bool LocalFilesTool::globMatch(const QString &relative, const QString &pattern) {
    QString rel = relative;
    rel.replace(u'\\', u'/');
    QString pat = pattern;
    pat.replace(u'\\', u'/');
    const bool plain = !pat.contains(u'*') && !pat.contains(u'?') && !pat.contains(u'{') && !pat.contains(u'/');
    if (plain)
        return fileName(rel).toLower().contains(pat.toLower());
    QString re = QStringLiteral("^");
    if (!pat.contains(u'/'))
        re += QStringLiteral("(?:.*/)?");
    for (qsizetype i = 0; i < pat.size(); ++i) {
        const QChar c = pat.at(i);
        if (c == u'*' && i + 1 < pat.size() && pat.at(i + 1) == u'*') {
            if (i + 2 < pat.size() && pat.at(i + 2) == u'/') {
                re += QStringLiteral("(?:.*/)?");
                i += 2;
            } else {
                re += QStringLiteral(".*");
                i += 1;
            }
        } else if (c == u'*') {
            re += QStringLiteral("[^/]*");
        } else if (c == u'?') {
            re += QStringLiteral("[^/]");
        } else if (c == u'{' && pat.indexOf(u'}', i + 1) > i) {
            const qsizetype close = pat.indexOf(u'}', i + 1);
            QStringList alternatives;
            for (const QString &part : pat.mid(i + 1, close - i - 1).split(u','))
                alternatives << QRegularExpression::escape(part);
            re += QStringLiteral("(?:") + alternatives.join(u'|') + u')';
            i = close;
        } else {
            re += QRegularExpression::escape(QString(c));
        }
    }
    re += u'$';
    const QRegularExpression expression(re, QRegularExpression::CaseInsensitiveOption);
    return expression.match(rel).hasMatch();
}

namespace files {

QVariantMap readFile(const QVariantMap &args) {
    const QString path = LocalFilesTool::check(textArg(args, QStringLiteral("path")), LocalFilesTool::Check::read);
    const QFileInfo info(path);
    if (!info.isFile())
        throw ToolStateError(QStringLiteral("No such file: ") + path);
    if (info.size() > LocalFilesTool::kTextLimitBytes)
        throw ToolStateError(QStringLiteral("That file is ") + megabytes(info.size()) +
                             QStringLiteral("MB \u2014 too big to read into a chat. Ask for a specific part of it "
                                            "instead."));
    const QByteArray bytes = readWhole(path);
    if (holdsPrivateKey(bytes))
        throw ToolStateError(QStringLiteral("That file holds a private key, so Quillmere will not open it: ") + path);
    if (looksBinary(bytes))
        throw ToolStateError(QStringLiteral("That looks like a binary file, not text: ") + path);
    const QString text = QString::fromUtf8(bytes);
    const QStringList lines = LocalFilesTool::splitLines(text);
    const qsizetype total = lines.size();

    const std::optional<qint64> offset = numberArg(args, QStringLiteral("offset"));
    const std::optional<qint64> maxLines = numberArg(args, QStringLiteral("max_lines"));
    const QVariant numberedValue = args.value(QStringLiteral("numbered"));
    const bool numbered = !(numberedValue.typeId() == QMetaType::Bool && !numberedValue.toBool());
    const qint64 start = offset && *offset >= 1 ? *offset - 1 : 0;
    if (start >= total && total > 0)
        throw ToolStateError(QStringLiteral("offset ") + QString::number(*offset) +
                             QStringLiteral(" is past the end of the file \u2014 it has ") + QString::number(total) +
                             QStringLiteral(" lines."));
    if (maxLines && *maxLines < 0)
        throw std::out_of_range("max_lines must not be negative");
    qint64 count = std::max<qint64>(0, total - start);
    bool truncated = false;
    if (maxLines && *maxLines < count) {
        count = *maxLines;
        truncated = true;
    }
    const QStringList kept = lines.mid(start, count);
    QString content;
    if (numbered) {
        for (qsizetype i = 0; i < kept.size(); ++i)
            content += QString::number(start + i + 1) + u'\t' + kept.at(i) + u'\n';
    } else if (start == 0 && !truncated) {
        content = text;
    } else {
        content = kept.join(u'\n');
    }
    QVariantMap result{{QStringLiteral("path"), path},
                       {QStringLiteral("bytes"), info.size()},
                       {QStringLiteral("total_lines"), total},
                       {QStringLiteral("first_line"), start + 1},
                       {QStringLiteral("last_line"), start + kept.size()},
                       {QStringLiteral("truncated"), truncated},
                       {QStringLiteral("numbered"), numbered},
                       {QStringLiteral("content"), content}};
    if (truncated) {
        const qint64 last = start + kept.size();
        result.insert(QStringLiteral("more"), QStringLiteral("Showing to line ") + QString::number(last) +
                                                  QStringLiteral(" of ") + QString::number(total) +
                                                  QStringLiteral(". Read on with offset: ") +
                                                  QString::number(last + 1) + u'.');
    }
    if (numbered)
        result.insert(QStringLiteral("hint"), QStringLiteral("Line numbers and the tab after them are NOT in the file. "
                                                             "Strip them before using this text as edit.old_string."));
    return result;
}

namespace {

// What a walk left out: the places the rules protect, and the hidden places of the home
// folder it did not go into (those the person is asked about when one is named).
struct LeftOut {
    int protectedPlaces = 0;
    QStringList hiddenFolders;
    QStringList hiddenFiles;
};

// A walk of a folder that follows no link: each entry in the order the file system gives,
// a folder's own entries right after it. The places the rules protect are neither visited
// nor walked into; a hidden place of the home folder (".config", ".bash_history") is given
// to visit as an entry with `hidden` set and never walked into, unless the walk began
// inside it (the person was asked then). visit answers false to end the walk; a folder for
// which prune answers true is visited but not walked into.
template <typename Visit, typename Prune>
bool walkLevel(const QString &folder, bool recursive, bool askedForHidden, LeftOut &leftOut, Visit &&visit,
               Prune &&prune) {
    const QString home = LocalFilesTool::home();
    const QString workspace = LocalFilesTool::workspace();
    QDirIterator level(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (level.hasNext()) {
        const QString entryPath = level.next();
        if (protectionOf(entryPath) != Protection::none) {
            ++leftOut.protectedPlaces;
            continue;
        }
        const QFileInfo entry(entryPath);
        const bool hidden = !askedForHidden && !LocalFilesTool::hiddenPlaceOf(entryPath, home, workspace).isEmpty();
        if (hidden)
            (entry.isDir() && !entry.isSymLink() ? leftOut.hiddenFolders : leftOut.hiddenFiles) << entry.fileName();
        if (!visit(entry, hidden))
            return false;
        if (recursive && !hidden && entry.isDir() && !entry.isSymLink() && !prune(entry) &&
            !walkLevel(entryPath, true, askedForHidden, leftOut, visit, prune))
            return false;
    }
    return true;
}

template <typename Visit, typename Prune>
void walkFolder(const QString &folder, bool recursive, LeftOut &leftOut, Visit &&visit, Prune &&prune) {
    const bool askedForHidden =
        !LocalFilesTool::hiddenPlaceOf(folder, LocalFilesTool::home(), LocalFilesTool::workspace()).isEmpty();
    walkLevel(folder, recursive, askedForHidden, leftOut, visit, prune);
}

// The result's notes of what was left out; `lookedAt` says what was not done to the
// hidden places named ("walked into", "searched"), none when the walk only listed them.
void noteLeftOut(QVariantMap &result, const LeftOut &leftOut, const QString &lookedAt, bool filesToo) {
    if (leftOut.protectedPlaces > 0) {
        result.insert(QStringLiteral("skipped"), leftOut.protectedPlaces);
        result.insert(QStringLiteral("skipped_note"), skippedNote(leftOut.protectedPlaces));
    }
    QStringList names = leftOut.hiddenFolders;
    if (filesToo)
        names += leftOut.hiddenFiles;
    if (lookedAt.isEmpty() || names.isEmpty())
        return;
    const int shown = 8;
    QString list = names.mid(0, shown).join(QStringLiteral(", "));
    if (names.size() > shown)
        list += QStringLiteral(" and ") + QString::number(names.size() - shown) + QStringLiteral(" more");
    result.insert(QStringLiteral("hidden_left_out"), QVariant(names));
    result.insert(QStringLiteral("hidden_note"),
                  QStringLiteral("Not ") + lookedAt + QStringLiteral(": the hidden places of the home folder (") +
                      list +
                      QStringLiteral("), where programs keep their settings, logins and histories. To look inside "
                                     "one, name it as the path: the person is asked first."));
}

} // namespace

QVariantMap listFolder(const QVariantMap &args) {
    const QString path = LocalFilesTool::check(textArg(args, QStringLiteral("path")), LocalFilesTool::Check::read);
    if (!QFileInfo(path).isDir())
        throw ToolStateError(QStringLiteral("No such folder: ") + path);
    const bool recursive = trueArg(args, QStringLiteral("recursive"));
    const qint64 limit = numberArg(args, QStringLiteral("limit")).value_or(LocalFilesTool::kListLimit);
    QVariantList entries;
    bool full = false;
    LeftOut leftOut;
    walkFolder(
        path, recursive, leftOut,
        [&](const QFileInfo &entry, bool) {
            if (entries.size() >= limit) {
                full = true;
                return false;
            }
            if (!entry.exists() && !entry.isSymLink())
                return true;
            entries << QVariantMap{
                {QStringLiteral("path"), entry.filePath()},
                {QStringLiteral("name"), entry.fileName()},
                {QStringLiteral("type"), entry.isDir() ? QStringLiteral("dir") : QStringLiteral("file")},
                {QStringLiteral("bytes"), entry.size()},
                {QStringLiteral("modified"), modifiedText(entry)}};
            return true;
        },
        [](const QFileInfo &) { return false; });
    QVariantMap result{{QStringLiteral("path"), path},
                       {QStringLiteral("count"), entries.size()},
                       {QStringLiteral("truncated"), full || entries.size() >= limit},
                       {QStringLiteral("entries"), entries}};
    noteLeftOut(result, leftOut, recursive ? QStringLiteral("walked into") : QString(), false);
    return result;
}

namespace {

const QSet<QString> &skippedFolders() {
    static const QSet<QString> names{
        QStringLiteral(".git"),        QStringLiteral("node_modules"), QStringLiteral(".dart_tool"),
        QStringLiteral("build"),       QStringLiteral(".gradle"),      QStringLiteral("Pods"),
        QStringLiteral("__pycache__"), QStringLiteral(".venv"),        QStringLiteral("venv"),
        QStringLiteral(".next"),       QStringLiteral("dist"),         QStringLiteral(".cache"),
        QStringLiteral(".idea"),       QStringLiteral("DerivedData"),  QStringLiteral(".terraform"),
        QStringLiteral("vendor"),      QStringLiteral(".mypy_cache"),  QStringLiteral(".pytest_cache"),
    };
    return names;
}

QString cutLine(const QString &line) {
    if (line.size() > LocalFilesTool::kMatchedLineChars)
        return line.left(LocalFilesTool::kMatchedLineChars) + u'\u2026';
    return line;
}

} // namespace

QVariantMap searchFiles(const QVariantMap &args) {
    const QString path = LocalFilesTool::check(textArg(args, QStringLiteral("path")), LocalFilesTool::Check::read);
    const QFileInfo target(path);
    const bool oneFile = target.isFile();
    const QString folder = oneFile ? target.absolutePath() : path;
    if (!oneFile && !target.isDir())
        throw ToolStateError(QStringLiteral("No such folder: ") + folder);
    const QString name = oneFile ? QString() : textArg(args, QStringLiteral("name"));
    const QString contains = textArg(args, QStringLiteral("contains"));
    const qint64 limit = numberArg(args, QStringLiteral("limit")).value_or(LocalFilesTool::kSearchLimit);
    const qint64 context = numberArg(args, QStringLiteral("context")).value_or(0);

    std::optional<QRegularExpression> pattern;
    if (!contains.isEmpty()) {
        QRegularExpression::PatternOptions options = QRegularExpression::MultilineOption;
        if (!trueArg(args, QStringLiteral("case_sensitive")))
            options |= QRegularExpression::CaseInsensitiveOption;
        const QString source = trueArg(args, QStringLiteral("regex")) ? contains : QRegularExpression::escape(contains);
        QRegularExpression compiled(source, options);
        if (!compiled.isValid()) {
            throw ToolArgumentError(QStringLiteral("That is not a valid regular expression: ") + contains +
                                    QStringLiteral(" \u2014 ") + compiled.errorString() +
                                    QStringLiteral(". Pass regex: false to search for it as literal text."));
        }
        pattern = compiled;
    }

    const QDir base(folder);
    QVariantList matches;
    int filesWithMatches = 0;
    LeftOut leftOut;
    bool truncated = false;
    // One file: true to go on with the walk.
    const auto searchOne = [&](const QFileInfo &entry, bool hidden) {
        if (matches.size() >= limit) {
            truncated = true;
            return false;
        }
        if (hidden || !entry.isFile() || skippedFolders().contains(entry.fileName()))
            return true;
        const QString entryPath = entry.filePath();
        const QString relative = base.relativeFilePath(entryPath);
        if (!name.isEmpty() && !LocalFilesTool::globMatch(relative, name))
            return true;
        if (!pattern) {
            matches << QVariantMap{{QStringLiteral("path"), entryPath}, {QStringLiteral("relative"), relative}};
            return true;
        }
        if (entry.size() > LocalFilesTool::kTextLimitBytes)
            return true;
        // Opened where the walk judged it: a link is read at its real place, never through
        // a link that appears later.
        const int fd = openNoFollow(entry.isSymLink() ? realPath(entryPath) : entryPath, O_RDONLY);
        if (fd < 0)
            return true;
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return true;
        }
        const QByteArray bytes = file.read(LocalFilesTool::kTextLimitBytes + 1);
        if (holdsPrivateKey(bytes)) {
            ++leftOut.protectedPlaces;
            return true;
        }
        if (looksBinary(bytes))
            return true;
        const QString text = QString::fromUtf8(bytes);
        if (!pattern->match(text).hasMatch())
            return true;
        ++filesWithMatches;
        const QStringList lines = LocalFilesTool::splitLines(text);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (matches.size() >= limit) {
                truncated = true;
                return false;
            }
            if (!pattern->match(lines.at(i)).hasMatch())
                continue;
            QVariantMap match{{QStringLiteral("path"), entryPath},
                              {QStringLiteral("relative"), relative},
                              {QStringLiteral("line"), i + 1},
                              {QStringLiteral("text"), cutLine(lines.at(i))}};
            if (context > 0) {
                const qsizetype first = std::max<qsizetype>(0, i - context);
                const qsizetype last = std::min<qsizetype>(lines.size() - 1, i + context);
                match.insert(QStringLiteral("context"), QVariant(lines.mid(first, last - first + 1)));
                match.insert(QStringLiteral("context_first_line"), first + 1);
            }
            matches << match;
        }
        return true;
    };
    if (oneFile) {
        searchOne(QFileInfo(path), false);
    } else {
        walkFolder(folder, true, leftOut, searchOne,
                   [](const QFileInfo &entry) { return skippedFolders().contains(entry.fileName()); });
    }
    QVariantMap result{{QStringLiteral("path"), folder},
                       {QStringLiteral("count"), matches.size()},
                       {QStringLiteral("files_with_matches"), pattern ? filesWithMatches : 0},
                       {QStringLiteral("truncated"), truncated},
                       {QStringLiteral("matches"), matches}};
    if (truncated)
        result.insert(QStringLiteral("note"), QStringLiteral("Stopped at ") + QString::number(limit) +
                                                  QStringLiteral(" results. Narrow it with `name`, or raise `limit`, "
                                                                 "rather than assuming this is everything."));
    noteLeftOut(result, leftOut, QStringLiteral("searched"), true);
    return result;
}

QVariantMap info(const QVariantMap &args) {
    const QString given = textArg(args, QStringLiteral("path"));
    if (given.trimmed().isEmpty()) {
        const UserFolders &folders = UserFolders::current();
        const QStringList roots = LocalFilesTool::writableRoots();
        const QString data = QuillmerePaths::root();
        return {{QStringLiteral("home"), LocalFilesTool::home()},
                {QStringLiteral("desktop"), folders.desktop},
                {QStringLiteral("documents"), folders.documents},
                {QStringLiteral("downloads"), folders.downloads},
                {QStringLiteral("quillmere"), data},
                {QStringLiteral("writable_roots"), roots},
                {QStringLiteral("note"),
                 QStringLiteral("READS work anywhere on this computer except credential stores (.ssh, .aws, "
                                "keyrings). WRITES, moves and deletes are limited to ") +
                     roots.join(QStringLiteral(", ")) +
                     QStringLiteral(" and refuse on system and program folders. Copy anything you find into ") + data +
                     u'.'}};
    }
    const QString path = LocalFilesTool::check(given, LocalFilesTool::Check::read);
    const QFileInfo entry(path);
    if (entry.isDir())
        return {{QStringLiteral("path"), path},
                {QStringLiteral("type"), QStringLiteral("dir")},
                {QStringLiteral("modified"), modifiedText(entry)},
                {QStringLiteral("exists"), true}};
    if (entry.isFile())
        return {{QStringLiteral("path"), path},
                {QStringLiteral("type"), QStringLiteral("file")},
                {QStringLiteral("bytes"), entry.size()},
                {QStringLiteral("modified"), modifiedText(entry)},
                {QStringLiteral("exists"), true}};
    return {{QStringLiteral("path"), path}, {QStringLiteral("exists"), false}};
}

} // namespace files

namespace {

QCoro::Task<QVariantMap> openFolder(QVariantMap args) {
    const QString given = textArg(args, QStringLiteral("path")).trimmed();
    const QString data = QuillmerePaths::root();
    QString path = given.isEmpty() ? data : (QDir::isAbsolutePath(given) ? given : QDir(data).filePath(given));
    path = LocalFilesTool::check(path, LocalFilesTool::Check::read);
    if (!QFileInfo(path).isDir()) {
        if (path == QDir::cleanPath(data)) {
            QDir().mkpath(path);
        } else {
            co_return toolFailure(QStringLiteral("That folder does not exist: ") + path);
        }
    }
    ChildRequest child;
    child.program = findProgram(QStringLiteral("xdg-open"));
    if (child.program.isEmpty())
        child.program = QStringLiteral("xdg-open");
    child.arguments = {path};
    child.timeoutMs = 30'000;
    auto opening = runChild(child);
    const ChildOutcome outcome = co_await std::move(opening);
    if (!outcome.started)
        co_return toolFailure(QStringLiteral("Could not open a file manager: ") + outcome.startError);
    co_return QVariantMap{{QStringLiteral("ok"), true}, {QStringLiteral("path"), path}};
}

} // namespace

QCoro::Task<QVariantMap> LocalFilesTool::execute(QString action, QVariantMap args) {
    static const QStringList actions{
        QStringLiteral("list"),   QStringLiteral("read"), QStringLiteral("write"),  QStringLiteral("edit"),
        QStringLiteral("copy"),   QStringLiteral("move"), QStringLiteral("delete"), QStringLiteral("mkdir"),
        QStringLiteral("search"), QStringLiteral("info"), QStringLiteral("open"),
    };
    if (!actions.contains(action))
        throw ToolArgumentError(QStringLiteral("Unknown action \"") + action +
                                QStringLiteral("\". Use list, read, write, copy, move, delete, mkdir, search, info or "
                                               "open."));
    if (action == QLatin1String("open")) {
        auto opening = openFolder(args);
        co_return co_await std::move(opening);
    }
    // What the agent made in this conversation is known on this thread only.
    Steps steps;
    const QString path = textArg(args, QStringLiteral("path"));
    steps.madeHere = !path.trimmed().isEmpty() && ApprovalPolicy::madeHere(normalised(path));
    // File work runs on a worker: a search or a folder copy can take long on a big tree.
    auto job = [action, args, steps] { return steps.run(action, args); };
    auto running = runOnWorker(std::move(job));
    co_return co_await std::move(running);
}

} // namespace qm
