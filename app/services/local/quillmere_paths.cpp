#include "services/local/quillmere_paths.h"

#include "foundation/diagnostics.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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

QString QuillmerePaths::localServicePrivateDir() {
    const QString given = qEnvironmentVariable("QUILLMERE_PRIVATE_DIR").trimmed();
    if (!given.isEmpty())
        return given;
    return QDir(platform::localAppDataDir()).filePath(QStringLiteral("Quillmere/local-service"));
}

QString QuillmerePaths::localServiceToken() {
    for (const QString &folder : {localServicePrivateDir(), QDir(root()).filePath(QStringLiteral(".local-service"))}) {
        const QString token = tokenIn(folder);
        if (!token.isEmpty())
            return token;
    }
    return {};
}

QString QuillmerePaths::localServiceEndpoint() {
    return QDir(made(QDir(root()).filePath(QStringLiteral(".local-service"))))
        .filePath(QStringLiteral("endpoint.json"));
}

QString QuillmerePaths::localServiceLog() {
    return QDir(made(QDir(root()).filePath(QStringLiteral(".local-service")))).filePath(QStringLiteral("service.log"));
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

QString QuillmerePaths::browserWorkerLog() { return QDir(browserFolder()).filePath(QStringLiteral("worker.log")); }

QString QuillmerePaths::browserWorkerAuthToken() {
    const QString path = QDir(browserFolder()).filePath(QStringLiteral(".worker-auth"));
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly)) {
        const QString stored = QString::fromUtf8(existing.readAll()).trimmed();
        existing.close();
        if (stored.size() >= 32) {
            platform::narrowToOwner(path);
            return stored;
        }
    }
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    const QString secret = QString::fromLatin1(bytes.toHex());
    // The file is made owner-only before the secret goes into it.
    if (platform::makePrivateFile(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(secret.toLatin1());
            file.flush();
            ::fsync(file.handle());
        }
    }
    return secret;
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
