#include "services/local/quillmere_paths.h"

#include "foundation/diagnostics.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace qm {

namespace {

QString &rememberedRoot() {
    static QString root;
    return root;
}

const char *kReadme = "Quillmere\n"
                      "=========\n"
                      "\n"
                      "One local folder for everything Quillmere makes on your computer \u2014 the\n"
                      "video editor and your companion both use it. Nothing here is uploaded.\n"
                      "\n"
                      "  quillmere-projects/<you>/<project>/   your projects\n"
                      "      renders/   finished videos\n"
                      "      videos/ frames/ music/ ...        source media\n"
                      "      manifest.json                     what is in the project\n"
                      "  .agent-cache/                         temporary companion files\n"
                      "  .python-packages/                     packages your agent installed for Python\n"
                      "  .hyperframes/                         the motion-graphics project\n"
                      "      compositions/  assets/            installed blocks \u2014 kept\n"
                      "      .runs/                            render scratch \u2014 cleaned up\n"
                      "\n"
                      "Your companion keeps its own renders under the \"agent\" project. You\n"
                      "can move, back up, or delete anything in here safely.\n";

QString made(const QString &folder) {
    QDir().mkpath(folder);
    return folder;
}

QString tokenIn(const QString &folder) {
    const QString path = QDir(folder).filePath(QStringLiteral("token"));
    if (!QFileInfo::exists(path) || !QuillmerePaths::isOwnerOnly(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString token = QString::fromUtf8(file.readAll()).trimmed();
    return token.size() >= 32 ? token : QString();
}

} // namespace

QString QuillmerePaths::root() {
    QString &root = rememberedRoot();
    if (!root.isEmpty())
        return root;
    const QString folder = QDir(platform::homeDir()).filePath(QStringLiteral("Quillmere"));
    if (!QDir().mkpath(folder))
        throw std::runtime_error(("could not create " + folder).toStdString());
    QFile readme(QDir(folder).filePath(QStringLiteral("README.txt")));
    if (!readme.exists() && readme.open(QIODevice::WriteOnly))
        readme.write(QString::fromUtf8(kReadme).toUtf8());
    root = folder;
    return root;
}

void QuillmerePaths::forgetRoot() { rememberedRoot().clear(); }

QString QuillmerePaths::privateRoot() {
    const QString folder = platform::productLocalDir();
    platform::makePrivateFolder(folder);
    return folder;
}

QString QuillmerePaths::privatePath(const QString &relative) {
    const QString path = QDir(privateRoot()).filePath(relative);
    platform::makePrivateFolder(QFileInfo(path).absolutePath());
    return path;
}

QString QuillmerePaths::localServicePrivateDir() {
    const QString given = qEnvironmentVariable("QUILLMERE_PRIVATE_DIR").trimmed();
    if (!given.isEmpty())
        return given;
    return QDir(platform::productLocalDir()).filePath(QStringLiteral("local-service"));
}

QString QuillmerePaths::localServiceToken() { return tokenIn(localServicePrivateDir()); }

namespace {

QString inServiceFolder(const QString &name) {
    const QString folder = QuillmerePaths::localServicePrivateDir();
    platform::makePrivateFolder(folder);
    platform::narrowToOwner(folder);
    return QDir(folder).filePath(name);
}

// The secret kept in path: the stored one when it has at least 32 characters, else 64
// new random hexadecimal digits written there (the file made 0600 before they go in).
// A failed write still gives the new secret; written says whether it was kept.
QString keptSecret(const QString &path, bool *written = nullptr) {
    if (written)
        *written = true;
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly)) {
        const QString stored = QString::fromUtf8(existing.read(4096)).trimmed();
        existing.close();
        if (stored.size() >= 32) {
            platform::narrowToOwner(path);
            return stored;
        }
    }
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    const QString secret = QString::fromLatin1(bytes.toHex());
    bool kept = false;
    if (platform::makePrivateFile(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            kept = file.write(secret.toLatin1()) == secret.size() && file.flush();
            ::fsync(file.handle());
        }
    }
    if (written)
        *written = kept;
    return secret;
}

} // namespace

QString QuillmerePaths::localServiceEndpoint() { return inServiceFolder(QStringLiteral("endpoint.json")); }

QString QuillmerePaths::localServiceLog() { return inServiceFolder(QStringLiteral("service.log")); }

QString QuillmerePaths::localServiceKeyFile() { return inServiceFolder(QStringLiteral("service.key")); }

QByteArray QuillmerePaths::localServiceKey() {
    const QString path = localServiceKeyFile();
    // Only a key file no one else could have written or read is the shared key.
    if (QFileInfo::exists(path) && !isOwnerOnly(path)) {
        log::debug(QStringLiteral("[paths] the local service's key file is not private to this user: not used"));
        return {};
    }
    bool written = false;
    const QString key = keptSecret(path, &written);
    if (!written) {
        log::debug(QStringLiteral("[paths] the local service's key could not be written"));
        return {};
    }
    return key.toLatin1();
}

namespace {

// Whether a browser runs from one of the profiles in folder now: Chromium keeps the link
// "SingletonLock" ("<host>-<pid>") in a profile while it runs. Its open files stay where
// they are, so such a folder is moved at a later start instead.
bool browserRunsFrom(const QString &folder) {
    const QFileInfoList profiles = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &profile : profiles) {
        char buffer[256] = {};
        const QByteArray path =
            QFile::encodeName(QDir(profile.absoluteFilePath()).filePath(QStringLiteral("SingletonLock")));
        const ssize_t length = ::readlink(path.constData(), buffer, sizeof buffer - 1);
        if (length <= 0)
            continue;
        const QByteArray text(buffer, length);
        bool ok = false;
        const qint64 pid = text.mid(text.lastIndexOf('-') + 1).toLongLong(&ok);
        if (ok && pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM))
            return true;
    }
    return false;
}

// Why a file or folder found in the workspace cannot be taken as the program's own, or
// empty when it can: every entry a plain file or folder (no link, device or pipe) of
// this account, with one name, that nobody else may change, and a file the program
// reads back holds what the program writes there (a JSON object, a one-line secret).
QString untrustedBecause(const QString &path, int depth, int &budget) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("it could not be read");
    if (--budget < 0)
        return QStringLiteral("it holds too many files to check");
    if (S_ISLNK(info.st_mode))
        return depth == 0 ? QStringLiteral("it is a link, which could lead anywhere")
                          : QStringLiteral("it holds a link, which could lead anywhere");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another account");
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("other accounts may change it");
    if (S_ISDIR(info.st_mode)) {
        if (depth >= 12)
            return QStringLiteral("it is nested too deep to check");
        const QFileInfoList entries = QDir(path).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
        for (const QFileInfo &entry : entries) {
            const QString why = untrustedBecause(entry.absoluteFilePath(), depth + 1, budget);
            if (!why.isEmpty())
                return why;
        }
        return {};
    }
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("it is not a plain file");
    if (info.st_nlink != 1)
        return QStringLiteral("it has other names");
    const QString name = QFileInfo(path).fileName();
    const bool json = name.endsWith(QLatin1String(".json"));
    const bool secret = name == QLatin1String("token") || name == QLatin1String(".worker-auth");
    if (json || secret) {
        QFile file(path);
        if (info.st_size > 4 * 1024 * 1024 || !file.open(QIODevice::ReadOnly))
            return QStringLiteral("its content could not be checked");
        const QByteArray bytes = file.readAll();
        if (json && !QJsonDocument::fromJson(bytes).isObject())
            return QStringLiteral("it does not hold what Quillmere writes there");
        static const QRegularExpression oneLine(QStringLiteral(R"(^[\x21-\x7e]{16,512}\s*$)"));
        if (secret && !oneLine.match(QString::fromLatin1(bytes)).hasMatch())
            return QStringLiteral("it does not hold what Quillmere writes there");
    }
    return {};
}

} // namespace

QList<QuillmerePaths::Moved> QuillmerePaths::moveTrustedFilesOutOfWorkspace() {
    const QDir workspace(root());
    const QDir hidden(platform::productLocalDir());
    const QString service = localServicePrivateDir();
    QList<Moved> moves;
    if (QDir::cleanPath(workspace.absolutePath()) == QDir::cleanPath(hidden.absolutePath()))
        return moves; // no private data folder of its own on this computer
    // Once: after the first start of a version that keeps them apart, what is found in
    // the workspace is the agent's and never moved in.
    const QString marker = workspaceMoveMarker();
    if (QFileInfo::exists(marker) || QFileInfo(marker).isSymLink())
        return moves;
    const QList<std::pair<QString, QString>> places = {
        {workspace.filePath(QStringLiteral(".browser")), hidden.filePath(QStringLiteral("browser"))},
        {workspace.filePath(QStringLiteral(".local-service/endpoint.json")),
         QDir(service).filePath(QStringLiteral("endpoint.json"))},
        {workspace.filePath(QStringLiteral(".local-service/token")), QDir(service).filePath(QStringLiteral("token"))},
        {workspace.filePath(QStringLiteral(".local-service/service.log")),
         QDir(service).filePath(QStringLiteral("service.log"))},
        {workspace.filePath(QStringLiteral(".agent-cache/browser/.worker-auth")),
         hidden.filePath(QStringLiteral("browser-worker/.worker-auth"))},
        {workspace.filePath(QStringLiteral(".agent-cache/browser/worker.log")),
         hidden.filePath(QStringLiteral("browser-worker/worker.log"))},
        {workspace.filePath(QStringLiteral("account-sessions")), hidden.filePath(QStringLiteral("account-sessions"))},
        {workspace.filePath(QStringLiteral("social-post")), hidden.filePath(QStringLiteral("social-post"))},
        {workspace.filePath(QStringLiteral("editor-windows.json")),
         hidden.filePath(QStringLiteral("editor-windows.json"))},
        {workspace.filePath(QStringLiteral(".export")), hidden.filePath(QStringLiteral("homes/export"))},
        {workspace.filePath(QStringLiteral(".video-driver")), hidden.filePath(QStringLiteral("homes/video-driver"))},
    };
    for (const auto &[from, to] : places) {
        struct stat info {};
        if (::lstat(QFile::encodeName(from).constData(), &info) != 0)
            continue;
        Moved move{from, to};
        struct stat there {};
        int budget = 20'000;
        if (S_ISLNK(info.st_mode))
            move.why = QStringLiteral("it is a link, which could lead anywhere");
        else if (QFileInfo(from).fileName() == QLatin1String(".browser") && browserRunsFrom(from))
            move.why = QStringLiteral("the agent browser is running from it");
        else if (const QString why = untrustedBecause(from, 0, budget); !why.isEmpty())
            move.why = why;
        else if (::lstat(QFile::encodeName(to).constData(), &there) == 0)
            move.why = QStringLiteral("the new place holds one already");
        else if (!platform::makePrivateFolder(QFileInfo(to).absolutePath()))
            move.why = QStringLiteral("the new place's folder could not be made");
        else if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
            move.why = QString::fromLocal8Bit(std::strerror(errno));
        else
            move.done = true;
        if (move.done) {
            platform::narrowToOwner(to);
            log::debug(QStringLiteral("[paths] moved %1 to %2").arg(from, to));
        } else {
            log::print(
                QStringLiteral("[paths] %1 was not moved to %2 and stays where it is: %3").arg(from, to, move.why));
        }
        moves.append(move);
    }
    if (platform::makePrivateFolder(hidden.absolutePath()) && platform::makePrivateFile(marker)) {
        QFile note(marker);
        if (note.open(QIODevice::WriteOnly | QIODevice::Truncate))
            note.write("Files an older version kept in the Quillmere folder were moved here once; what is found "
                       "there later is not moved.\n");
    } else {
        log::print(QStringLiteral("[paths] the note that the old files were moved could not be written: ") + marker);
    }
    return moves;
}

QString QuillmerePaths::workspaceMoveMarker() {
    return QDir(platform::productLocalDir()).filePath(QStringLiteral("workspace-files-moved"));
}

QString QuillmerePaths::agentProjectRoot(const QString &accountId) {
    return made(QDir(root()).filePath(QStringLiteral("quillmere-projects/") + safeUidSegment(accountId) +
                                      QStringLiteral("/agent")));
}

QString QuillmerePaths::kindFolder(const QString &kind) {
    static const QHash<QString, QString> folders{{QStringLiteral("narration"), QStringLiteral("narrations")},
                                                 {QStringLiteral("video"), QStringLiteral("videos")},
                                                 {QStringLiteral("image"), QStringLiteral("frames")},
                                                 {QStringLiteral("music"), QStringLiteral("music")},
                                                 {QStringLiteral("sfx"), QStringLiteral("sfx")},
                                                 {QStringLiteral("render"), QStringLiteral("renders")},
                                                 {QStringLiteral("recording"), QStringLiteral("recordings")}};
    return folders.value(kind);
}

QString QuillmerePaths::projectMediaDir(const QString &kind, const QString &project, const QString &accountId) {
    const QString folder = kindFolder(kind);
    if (folder.isEmpty())
        throw std::invalid_argument(("unknown media kind: " + kind).toStdString());
    return made(QDir(root()).filePath(QStringLiteral("quillmere-projects/") + safeUidSegment(accountId) +
                                      QLatin1Char('/') + safeSlug(project) + QLatin1Char('/') + folder));
}

QString QuillmerePaths::safeSlug(const QString &text) {
    static const QRegularExpression unsafe(QStringLiteral("[^a-z0-9._-]+"));
    static const QRegularExpression ends(QStringLiteral("^-+|-+$"));
    QString slug = text.toLower().replace(unsafe, QStringLiteral("-")).remove(ends);
    return slug.left(64);
}

QString QuillmerePaths::safeUidSegment(const QString &text) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]+"));
    return QString(text).replace(unsafe, QStringLiteral("-"));
}

QString QuillmerePaths::renderStamp(const QDateTime &time) { return time.toString(QStringLiteral("yyyy-MM-dd-HHmm")); }

QString QuillmerePaths::resolve(const QString &relative) { return QDir(root()).filePath(relative); }

bool QuillmerePaths::isOwnerOnly(const QString &path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

namespace {

QString browserFolder() {
    const QString folder = QDir(QuillmerePaths::root()).filePath(QStringLiteral(".agent-cache/browser"));
    // It holds the worker's secret: owner-only, also when an older run made it wider.
    platform::makePrivateFolder(folder);
    platform::narrowToOwner(folder);
    return folder;
}

// Deletes the oldest of the entries beyond the newest keep.
void keepNewest(QFileInfoList entries, int keep) {
    if (entries.size() <= keep)
        return;
    std::sort(entries.begin(), entries.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() > b.lastModified(); });
    for (qsizetype i = keep; i < entries.size(); ++i) {
        if (entries[i].isDir())
            QDir(entries[i].absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entries[i].absoluteFilePath());
    }
}

} // namespace

QString QuillmerePaths::browserRun(const QString &runId) { return made(QDir(browserFolder()).filePath(runId)); }

QString QuillmerePaths::browserShotRelative(const QString &runId, int step) {
    return QStringLiteral(".agent-cache/browser/") + runId + QStringLiteral("/step_") +
           QStringLiteral("%1").arg(step, 2, 10, QLatin1Char('0')) + QStringLiteral(".png");
}

namespace {

QString workerFolder() {
    const QString folder = QDir(QuillmerePaths::privateRoot()).filePath(QStringLiteral("browser-worker"));
    platform::makePrivateFolder(folder);
    platform::narrowToOwner(folder);
    return folder;
}

} // namespace

QString QuillmerePaths::browserWorkerLog() { return QDir(workerFolder()).filePath(QStringLiteral("worker.log")); }

QString QuillmerePaths::browserWorkerAuthToken() {
    return keptSecret(QDir(workerFolder()).filePath(QStringLiteral(".worker-auth")));
}

void QuillmerePaths::pruneBrowserRuns() {
    try {
        const QDir folder(QDir(root()).filePath(QStringLiteral(".agent-cache/browser")));
        if (!folder.exists())
            return;
        keepNewest(folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden), 20);
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[paths] pruning browser runs stopped: ") + QString::fromUtf8(e.what()));
    }
}

QString QuillmerePaths::helperHome(const QString &name) {
    const QString home = QDir(privateRoot()).filePath(QStringLiteral("homes/") + safeSlug(name));
    platform::makePrivateFolder(home);
    return home;
}

QString QuillmerePaths::hyperframesProject() {
    const QString project = made(QDir(root()).filePath(QStringLiteral(".hyperframes")));
    made(QDir(project).filePath(QStringLiteral(".runs")));
    return project;
}

QString QuillmerePaths::hyperframesRuns() { return QDir(hyperframesProject()).filePath(QStringLiteral(".runs")); }

void QuillmerePaths::pruneHyperframesRuns() {
    try {
        const QDir runs(QDir(root()).filePath(QStringLiteral(".hyperframes/.runs")));
        if (!runs.exists())
            return;
        keepNewest(runs.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), 10);
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[paths] pruning render scratch stopped: ") + QString::fromUtf8(e.what()));
    }
}

QString QuillmerePaths::blocksDir(const QString &which) {
    const QString kind = which == QLatin1String("user") ? QStringLiteral("user") : QStringLiteral("starter");
    return made(QDir(hyperframesProject()).filePath(QStringLiteral("blocks/") + kind));
}

QString QuillmerePaths::blockDir(const QString &which, const QString &blockName) {
    const QString slug = safeSlug(blockName);
    if (slug.isEmpty())
        throw std::invalid_argument("block name is empty after slugging");
    return QDir(blocksDir(which)).filePath(slug);
}

} // namespace qm
