#include "services/local/media/library_location_service.h"

#include "foundation/values.h"
#include "platform/file_write.h"
#include "platform/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStorageInfo>
#include <QStringDecoder>

#include <cmath>

namespace qm {

namespace {

const QString kIndex = QStringLiteral("_index");
const QString kCatalog = QStringLiteral("catalog.jsonl");

bool isMediaFile(const QFileInfo &info) {
    static const QSet<QString> extensions{
        QStringLiteral("wav"),   QStringLiteral("mp3"),  QStringLiteral("flac"), QStringLiteral("aif"),
        QStringLiteral("aiff"),  QStringLiteral("m4a"),  QStringLiteral("ogg"),  QStringLiteral("mp4"),
        QStringLiteral("mov"),   QStringLiteral("webm"), QStringLiteral("mkv"),  QStringLiteral("avi"),
        QStringLiteral("png"),   QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("webp"),
        QStringLiteral("tif"),   QStringLiteral("tiff"), QStringLiteral("exr"),  QStringLiteral("gif"),
        QStringLiteral("fbx"),   QStringLiteral("obj"),  QStringLiteral("glb"),  QStringLiteral("gltf"),
        QStringLiteral("blend"), QStringLiteral("cube"), QStringLiteral("ttf"),  QStringLiteral("otf")};
    return extensions.contains(info.suffix().toLower());
}

bool hasIndex(const QString &folder) { return QFileInfo(QDir(folder).filePath(kIndex)).isDir(); }

LibraryFolderInspection unusable(const QString &path, const QString &message) {
    LibraryFolderInspection result;
    result.path = path;
    result.kind = FolderKind::unusable;
    result.message = message;
    return result;
}

bool canWriteInto(const QString &folder) {
    QFile probe(QDir(folder).filePath(QStringLiteral(".quillmere-write-test")));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = probe.write("ok") == 2 && probe.flush();
    probe.close();
    return probe.remove() && written;
}

// Media files of one folder's listing, without following links; stopAt bounds the count.
qint64 countMedia(const QString &folder, qint64 stopAt) {
    qint64 count = 0;
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    while (entries.hasNext() && count < stopAt) {
        const QFileInfo info(entries.next());
        if (!info.isSymLink() && isMediaFile(info))
            ++count;
    }
    return count;
}

} // namespace

std::optional<QString> LibraryLocationService::appHome() {
    const QString home = platform::homeDir();
    if (home.isEmpty())
        return std::nullopt;
    return QDir(home).filePath(QStringLiteral("Quillmere"));
}

std::optional<QString> LibraryLocationService::pointerFilePath() {
    const std::optional<QString> home = appHome();
    if (!home)
        return std::nullopt;
    return QDir(*home).filePath(QStringLiteral("library.json"));
}

std::optional<QString> LibraryLocationService::readPointer() {
    const std::optional<QString> path = pointerFilePath();
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QString text = QString::fromUtf8(file.readAll());
    const qsizetype bom = text.indexOf(QChar(0xFEFF));
    if (bom >= 0)
        text.remove(bom, 1);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"),
                                                           &error); // accepts a bare JSON string too
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return text.trimmed();
    const QJsonValue value = document.array().first();
    if (value.isString())
        return value.toString().trimmed();
    if (value.isObject()) {
        const QJsonValue given = value.toObject().value(QStringLiteral("path"));
        if (given.isNull() || given.isUndefined())
            return std::nullopt;
        return textForm(given.toVariant()).trimmed();
    }
    return std::nullopt;
}

LibraryLocationService::CatalogStats LibraryLocationService::catalogStats(const QString &libraryFolder) {
    CatalogStats stats;
    QFile file(QDir(libraryFolder).filePath(kIndex + QLatin1Char('/') + kCatalog));
    if (!file.open(QIODevice::ReadOnly))
        return stats;
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    while (!file.atEnd()) {
        const QByteArray raw = file.readLine();
        const QString line = strict.decode(raw);
        if (strict.hasError())
            break; // counted as far as the text could be read
        if (line.trimmed().isEmpty())
            continue;
        ++stats.assets;
        const std::optional<QVariantMap> entry = json::decodeMap(raw);
        if (!entry)
            continue;
        QVariant size = entry->value(QStringLiteral("bytes"));
        if (isNull(size))
            size = entry->value(QStringLiteral("size"));
        stats.bytes += truncatedNumber(size).value_or(0);
    }
    return stats;
}

std::optional<qint64> LibraryLocationService::freeSpace(const QString &folder) {
    // Read from the file system itself: no command interpreter is run with a folder name
    // the person chose.
    const QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt;
    const qint64 free = storage.bytesAvailable();
    return free < 0 ? std::nullopt : std::optional<qint64>(free);
}

LibraryLocation LibraryLocationService::resolve() {
    QList<QPair<QString, LibrarySource>> candidates;
    const QString given = qEnvironmentVariable(kEnvVar).trimmed();
    if (!given.isEmpty())
        candidates.append({QDir::cleanPath(given), LibrarySource::env});
    if (const std::optional<QString> home = appHome()) {
        if (const std::optional<QString> pointer = readPointer(); pointer && !pointer->isEmpty())
            candidates.append({QDir::cleanPath(QDir(*home).absoluteFilePath(*pointer)), LibrarySource::pointer});
        candidates.append(
            {QDir::cleanPath(QDir(*home).filePath(QStringLiteral("library"))), LibrarySource::defaultPath});
    }
    for (const auto &[path, source] : candidates) {
        if (!hasIndex(path))
            continue;
        const CatalogStats stats = catalogStats(path);
        return LibraryLocation{path, source, stats.assets, stats.bytes};
    }
    return LibraryLocation{};
}

LibraryFolderInspection LibraryLocationService::inspect(const QString &path) {
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return unusable(path, QStringLiteral("No folder selected."));
    if (!QDir::isAbsolutePath(trimmed))
        return unusable(path, QStringLiteral("Please choose a full folder path."));
    if (!QFileInfo(trimmed).isDir())
        return unusable(path, QStringLiteral("That folder does not exist."));
    if (!canWriteInto(trimmed)) {
        return unusable(path, QStringLiteral("Quillmere cannot write to that folder. Pick one you own, such as a "
                                             "folder in your user directory or on an external drive."));
    }
    LibraryFolderInspection result;
    result.path = path;
    result.freeBytes = freeSpace(trimmed);
    if (hasIndex(trimmed)) {
        const CatalogStats stats = catalogStats(trimmed);
        result.kind = FolderKind::existingLibrary;
        result.assets = stats.assets;
        result.bytes = stats.bytes;
        return result;
    }
    qint64 media = 0;
    int examined = 0;
    QDirIterator entries(trimmed, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    while (entries.hasNext()) {
        if (++examined > kTopLevelSample + 1)
            break;
        const QFileInfo info(entries.next());
        if (info.isSymLink())
            continue;
        if (info.isDir()) {
            if (media < kSubfolderSample)
                media += countMedia(info.absoluteFilePath(), kSubfolderSample - media);
        } else if (isMediaFile(info)) {
            ++media;
        }
    }
    result.kind = media == 0 ? FolderKind::empty : FolderKind::unindexedMedia;
    result.mediaFiles = media;
    return result;
}

std::optional<QString> LibraryLocationService::setLocation(const QString &path) {
    const LibraryFolderInspection inspection = inspect(path);
    if (inspection.kind == FolderKind::unusable)
        return inspection.message.value_or(QStringLiteral("That folder cannot be used."));
    const std::optional<QString> home = appHome();
    const std::optional<QString> pointer = pointerFilePath();
    if (!home || !pointer)
        return QStringLiteral("Could not find your Quillmere home folder.");
    if (!QDir().mkpath(*home))
        return QStringLiteral("Could not save the location: could not create ") + *home;
    const QString chosen = QString(path.trimmed()).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // {"path": …} indented by two spaces, with a line break at the end.
    const QByteArray quoted = QJsonDocument(QJsonArray{chosen}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    const platform::FileOutcome written =
        platform::writeFileDurably(*pointer, QByteArray("{\n  \"path\": ") + quoted + QByteArray("\n}\n"));
    if (!written.ok())
        return QStringLiteral("Could not save the location: ") + written.reason;
    return std::nullopt;
}

std::optional<QString> LibraryLocationService::resetToDefault() {
    const std::optional<QString> pointer = pointerFilePath();
    if (!pointer)
        return QStringLiteral("Could not find your Quillmere home folder.");
    QFile file(*pointer);
    if (file.exists() && !file.remove())
        return QStringLiteral("Could not reset the location: ") + file.errorString();
    return std::nullopt;
}

std::optional<QString> LibraryLocationService::initialiseEmptyLibrary(const QString &path) {
    const QString index = QDir(path.trimmed()).filePath(kIndex);
    if (!QDir().mkpath(index))
        return QStringLiteral("Could not prepare that folder: could not create ") + index;
    QFile catalog(QDir(index).filePath(kCatalog));
    if (catalog.exists())
        return std::nullopt;
    if (!catalog.open(QIODevice::WriteOnly) || !catalog.flush())
        return QStringLiteral("Could not prepare that folder: ") + catalog.errorString();
    return std::nullopt;
}

QString LibraryLocationService::formatBytes(qint64 bytes) {
    if (bytes < 1)
        return QStringLiteral("0 B");
    static const char *units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int divisions = 0;
    while (value >= 1024 && divisions < 4) {
        value /= 1024;
        ++divisions;
    }
    const QString number = divisions > 0 && value < 10 ? QString::number(value, 'f', 1)
                                                       : QString::number(static_cast<qint64>(std::round(value)));
    return number + QLatin1Char(' ') + QString::fromLatin1(units[divisions]);
}

} // namespace qm
