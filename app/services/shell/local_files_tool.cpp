// The files tool: its path rules and the actions that only look (read, list, search,
// info, open). The actions that change files live in local_files_changes.cpp, the
// approval facts in local_files_facts.cpp.

#include "services/shell/local_files_tool.h"

#include "foundation/async.h"
#include "foundation/values.h"
#include "services/agent/contract/tool_errors.h"
#include "services/device/approvals/user_folders.h"
#include "services/local/quillmere_paths.h"
#include "services/shell/child_process.h"
#include "services/shell/local_files_steps.h"
#include "services/shell/user_path.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <mutex>

namespace qm {

namespace files {

namespace {

// Places whose files hold credentials, as parts of the lower-cased absolute path.
const QStringList &credentialLocations() {
    static const QStringList places{
        QStringLiteral("/.ssh"),
        QStringLiteral("/.aws"),
        QStringLiteral("/.gnupg"),
        QStringLiteral("/.password-store"),
        QStringLiteral("/.docker/config"),
        QStringLiteral("/.kube"),
        QStringLiteral("/.netrc"),
        QStringLiteral("/.git-credentials"),
        QStringLiteral("/.pki"),
        QStringLiteral("/.local/share/keyrings"),
        QStringLiteral("/.local/share/kwalletd"),
        QStringLiteral("/.config/gcloud"),
        QStringLiteral("/.azure"),
        QStringLiteral("/library/keychains"),
        QStringLiteral("/etc/shadow"),
        QStringLiteral("/etc/gshadow"),
        QStringLiteral("/etc/sudoers"),
        QStringLiteral("/etc/ssh/ssh_host_"),
    };
    return places;
}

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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    return file.readAll();
}

QString fileName(const QString &path) { return QFileInfo(path).fileName(); }

bool isSystemPath(const QString &full) {
    for (const QString &folder : systemFolders()) {
        if (full == folder || full.startsWith(folder + u'/')) {
            // The shared scratch folder of the system is not a system folder.
            return !(full.startsWith(QLatin1String("/var/tmp/")) || full == QLatin1String("/var/tmp"));
        }
    }
    // The Trash keeps what was deleted; it is emptied or restored from the file manager.
    const QString home = LocalFilesTool::home();
    return !home.isEmpty() && LocalFilesTool::inside(full, Trash::homeTrash());
}

Where whereOf() {
    PathProbe probe;
    probe.home = LocalFilesTool::home();
    return Where(LocalFilesTool::workspace(), LocalFilesTool::workspace(), probe);
}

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
    const QString full = normalised(path);
    const QString lower = full.toLower();
    for (const QString &place : credentialLocations()) {
        if (lower.contains(place))
            throw ToolStateError(QStringLiteral("That location holds credentials, so Quillmere will not open it: ") +
                                 path);
    }
    if (mode == Check::read)
        return full;
    if (isSystemPath(full))
        throw ToolStateError(QStringLiteral("Quillmere can read that, but will not modify system or program files: ") +
                             path);
    const QStringList roots = writableRoots();
    bool under = false;
    for (const QString &root : roots) {
        if (inside(full, root))
            under = true;
    }
    if (!under) {
        throw ToolStateError(QStringLiteral("Quillmere can read that, but only writes inside your own folders (") +
                             roots.join(QStringLiteral(", ")) + QStringLiteral("): ") + path);
    }
    // An attached drive's own root (the home folder itself passes).
    const QString h = home().isEmpty() ? QString() : normalised(home());
    for (const QString &root : roots) {
        if (full == normalised(root) && full != h)
            throw ToolStateError(QStringLiteral("Refusing to modify a drive root: ") + path);
    }
    if (full == QLatin1String("/"))
        throw ToolStateError(QStringLiteral("Refusing to modify a drive root: ") + path);
    // The files that decide what the agent may do change only through the program's own settings.
    if (whereOf().holdsGoverningFiles(full)) {
        throw ToolStateError(QStringLiteral("That decides what the agent may do on this computer, so only Quillmere's "
                                            "own settings change it: ") +
                             path +
                             QStringLiteral(". Do not look for another way; tell the user to change it in "
                                            "Settings if they want to."));
    }
    return full;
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

QVariantMap listFolder(const QVariantMap &args) {
    const QString path = LocalFilesTool::check(textArg(args, QStringLiteral("path")), LocalFilesTool::Check::read);
    if (!QFileInfo(path).isDir())
        throw ToolStateError(QStringLiteral("No such folder: ") + path);
    const bool recursive = trueArg(args, QStringLiteral("recursive"));
    const qint64 limit = numberArg(args, QStringLiteral("limit")).value_or(LocalFilesTool::kListLimit);
    QDirIterator walk(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    QVariantList entries;
    while (walk.hasNext()) {
        const QString entryPath = walk.next();
        if (entries.size() >= limit)
            break;
        const QFileInfo entry(entryPath);
        if (!entry.exists() && !entry.isSymLink())
            continue;
        entries << QVariantMap{{QStringLiteral("path"), entryPath},
                               {QStringLiteral("name"), entry.fileName()},
                               {QStringLiteral("type"), entry.isDir() ? QStringLiteral("dir") : QStringLiteral("file")},
                               {QStringLiteral("bytes"), entry.size()},
                               {QStringLiteral("modified"), modifiedText(entry)}};
    }
    return {{QStringLiteral("path"), path},
            {QStringLiteral("count"), entries.size()},
            {QStringLiteral("truncated"), entries.size() >= limit},
            {QStringLiteral("entries"), entries}};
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

    QStringList files;
    std::unique_ptr<QDirIterator> walk;
    if (oneFile)
        files << path;
    else
        walk = std::make_unique<QDirIterator>(folder,
                                              QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                              QDirIterator::Subdirectories);
    const QDir base(folder);
    QVariantList matches;
    int filesWithMatches = 0;
    bool truncated = false;
    qsizetype next = 0;
    const auto nextEntry = [&]() -> std::optional<QString> {
        if (walk) {
            if (!walk->hasNext())
                return std::nullopt;
            return walk->next();
        }
        if (next < files.size())
            return files.at(next++);
        return std::nullopt;
    };
    while (true) {
        const std::optional<QString> entryPath = nextEntry();
        if (!entryPath)
            break;
        if (matches.size() >= limit) {
            truncated = true;
            break;
        }
        const QFileInfo entry(*entryPath);
        if (!entry.isFile())
            continue;
        const QString relative = base.relativeFilePath(*entryPath);
        bool skipped = false;
        for (const QString &segment : relative.split(u'/')) {
            if (skippedFolders().contains(segment))
                skipped = true;
        }
        if (skipped)
            continue;
        if (!name.isEmpty() && !LocalFilesTool::globMatch(relative, name))
            continue;
        if (!pattern) {
            matches << QVariantMap{{QStringLiteral("path"), *entryPath}, {QStringLiteral("relative"), relative}};
            continue;
        }
        if (entry.size() > LocalFilesTool::kTextLimitBytes)
            continue;
        QFile file(*entryPath);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        if (looksBinary(bytes))
            continue;
        const QString text = QString::fromUtf8(bytes);
        if (!pattern->match(text).hasMatch())
            continue;
        ++filesWithMatches;
        const QStringList lines = LocalFilesTool::splitLines(text);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (matches.size() >= limit) {
                truncated = true;
                break;
            }
            if (!pattern->match(lines.at(i)).hasMatch())
                continue;
            QVariantMap match{{QStringLiteral("path"), *entryPath},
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
        if (truncated)
            break;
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
