#include "services/local/quillmere_paths.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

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
    QFile file(QDir(folder).filePath(QStringLiteral("token")));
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

} // namespace qm
