#include "services/local/media/take_export.h"

#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

namespace qm {

namespace {

struct InstalledGallery {
    std::shared_ptr<PhotoGallery> gallery;
};

const QStringList &videoSuffixes() {
    static const QStringList suffixes{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
                                      QStringLiteral("webm"), QStringLiteral("mkv")};
    return suffixes;
}

// A name in folder that nothing holds yet: "name.mp4", else "name (2).mp4", …
QString freeName(const QDir &folder, const QFileInfo &source) {
    const QString base = source.completeBaseName();
    const QString suffix = source.suffix().isEmpty() ? QString() : QLatin1Char('.') + source.suffix();
    QString candidate = folder.filePath(base + suffix);
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = folder.filePath(base + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')') + suffix);
    return candidate;
}

// Runs on a worker: the copy of a large video must not hold the UI thread.
std::optional<std::pair<GalleryError::Kind, QString>> copyInto(const QString &folderPath, const QString &path) {
    using Kind = GalleryError::Kind;
    const QFileInfo source(path);
    if (!videoSuffixes().contains(source.suffix().toLower()))
        return std::pair{Kind::notSupportedFormat, QStringLiteral("not a video file: ") + source.fileName()};
    if (!platform::makePrivateFolder(folderPath))
        return std::pair{Kind::accessDenied, QStringLiteral("cannot create ") + folderPath};
    const QDir folder(folderPath);
    QStorageInfo volume(folderPath);
    volume.refresh();
    if (volume.isValid() && volume.bytesAvailable() >= 0 && volume.bytesAvailable() < source.size())
        return std::pair{Kind::notEnoughSpace, QStringLiteral("not enough space in ") + folderPath};
    const QString target = freeName(folder, source);
    QFile in(path);
    if (!in.copy(target)) {
        const Kind kind = in.error() == QFileDevice::PermissionsError ? Kind::accessDenied : Kind::unexpected;
        QFile::remove(target);
        return std::pair{kind, in.errorString()};
    }
    return std::nullopt;
}

} // namespace

std::shared_ptr<PhotoGallery> PhotoGallery::current() {
    InstalledGallery &installed = StaticService<InstalledGallery>::instance();
    if (!installed.gallery)
        installed.gallery = std::make_shared<FolderGallery>();
    return installed.gallery;
}

void PhotoGallery::install(std::shared_ptr<PhotoGallery> gallery) {
    StaticService<InstalledGallery>::instance().gallery = std::move(gallery);
}

FolderGallery::FolderGallery(QString folder) : m_folder(std::move(folder)) {
    if (m_folder.isEmpty()) {
        QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        if (movies.isEmpty())
            movies = QDir::home().filePath(QStringLiteral("Videos"));
        m_folder = QDir(movies).filePath(QStringLiteral("Quillmere"));
    }
}

QCoro::Task<void> FolderGallery::putVideo(QString path) {
    auto copying = runOnWorker([folder = m_folder, path] { return copyInto(folder, path); });
    const auto refusal = co_await std::move(copying);
    if (refusal)
        throw GalleryError(refusal->first, refusal->second);
}

QString TakeExport::wordsFor(GalleryError::Kind kind) {
    switch (kind) {
    case GalleryError::Kind::accessDenied:
        return QStringLiteral("Permission to access the gallery is denied.");
    case GalleryError::Kind::notEnoughSpace:
        return QStringLiteral("Not enough space for storage.");
    case GalleryError::Kind::notSupportedFormat:
        return QStringLiteral("Unsupported file formats.");
    case GalleryError::Kind::unexpected:
        break;
    }
    return QStringLiteral("An unexpected error has occurred.");
}

QCoro::Task<std::optional<QString>> TakeExport::saveToGallery(TeleprompterTake take) {
    const QString path = take.filePath();
    if (!QFileInfo::exists(path))
        co_return QStringLiteral("That take's file is missing.");
    const QString failed = QStringLiteral("Could not save to your photos: ");
    try {
        std::shared_ptr<PhotoGallery> gallery = PhotoGallery::current();
        auto asking = gallery->hasAccess();
        bool access = co_await std::move(asking);
        if (!access) {
            auto requesting = gallery->requestAccess();
            access = co_await std::move(requesting);
        }
        if (!access)
            co_return QStringLiteral("Quillmere needs permission to save to your photos.");
        auto saving = gallery->putVideo(path);
        co_await std::move(saving);
        co_return std::nullopt;
    } catch (const GalleryError &e) {
        log::debug(QStringLiteral("[video-library] gallery refused: ") + QString::fromUtf8(e.what()));
        co_return failed + wordsFor(e.kind());
    } catch (const std::exception &e) {
        co_return failed + QString::fromUtf8(e.what());
    }
}

} // namespace qm
