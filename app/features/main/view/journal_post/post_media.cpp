#include "features/main/view/journal_post/post_media.h"

#include "features/main/view/journal_post/post_draft.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/shell/child_process.h"
#include "utils/http_fetch.h"
#include "utils/image_utils.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUrl>

namespace qm {

namespace {

QString mediaUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

QString mediaError(const std::exception &error) { return QString::fromUtf8(error.what()); }

} // namespace

PostMediaScratch::PostMediaScratch() : m_dir(QDir::tempPath() + QStringLiteral("/quillmere-post-XXXXXX")) {
    if (m_dir.isValid())
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString PostMediaScratch::newPath(const QString &prefix, const QString &suffix) const {
    const QString stem = prefix + QString::number(Clock::instance().nowMs());
    QString path = m_dir.filePath(stem + suffix);
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = m_dir.filePath(stem + QLatin1Char('_') + QString::number(n) + suffix);
    return path;
}

bool isRemoteMediaEntry(const QString &entry) {
    return entry.startsWith(QLatin1String("http://")) || entry.startsWith(QLatin1String("https://"));
}

QString localMediaPath(const QString &entry) {
    if (entry.startsWith(QLatin1String("file:")))
        return QUrl(entry).toLocalFile();
    return entry;
}

QCoro::Task<ImageUploads> PostMedia::uploadImagesToStorage(QStringList entries) {
    ImageUploads out;
    const QString uid = mediaUid();
    if (uid.isEmpty())
        co_return out;
    platform::ObjectStorage &storage = platform::Platform::instance().storage();
    for (int index = 0; index < entries.size(); ++index) {
        const QString entry = entries.at(index);
        if (isRemoteMediaEntry(entry)) {
            out.urls.append(entry);
            continue;
        }
        const QString path = localMediaPath(entry);
        const QString name = QFileInfo(path).fileName();
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
            out.failures.append(QStringLiteral("The picture %1 is no longer on this computer.").arg(name));
            continue;
        }
        const QByteArray original = file.readAll();
        file.close();
        try {
            auto compressing = ImageUtils::compressImageBytes(original);
            const QByteArray bytes = co_await std::move(compressing);
            const QString object = QStringLiteral("post_images/%1/%2_%3.jpg")
                                       .arg(uid, QString::number(Clock::instance().nowMs()))
                                       .arg(index);
            const std::shared_ptr<platform::UploadTask> upload = storage.putData(object, bytes);
            auto finishing = upload->result();
            co_await std::move(finishing);
            auto addressing = storage.downloadUrl(object);
            const QUrl url = co_await std::move(addressing);
            out.urls.append(url.toString());
        } catch (const std::exception &error) {
            log::debug(QStringLiteral("[PostCreator] picture upload failed: ") + mediaError(error));
            out.failures.append(
                QStringLiteral("The picture %1 could not be uploaded: %2").arg(name, mediaError(error)));
        }
    }
    co_return out;
}

QString PostMedia::videoObjectPath(const QString &uid, qint64 ms, const QString &fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot >= 0 && dot + 1 < fileName.size() ? fileName.mid(dot + 1).toLower() : QStringLiteral("mp4");
    return QStringLiteral("post_videos/%1/%2.%3").arg(uid, QString::number(ms), ext);
}

QCoro::Task<QString> PostMedia::uploadVideoToStorage(QString localPath) {
    const QString uid = mediaUid();
    if (uid.isEmpty())
        throw std::runtime_error("User not authenticated");
    const QString path = localMediaPath(localPath);
    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo(path).isFile())
        throw std::runtime_error(QStringLiteral("The video %1 is no longer on this computer.").arg(name).toStdString());
    platform::ObjectStorage &storage = platform::Platform::instance().storage();
    const QString object = videoObjectPath(uid, Clock::instance().nowMs(), name);
    try {
        const std::shared_ptr<platform::UploadTask> upload = storage.putFile(object, path);
        auto finishing = upload->result();
        co_await std::move(finishing);
        auto addressing = storage.downloadUrl(object);
        const QUrl url = co_await std::move(addressing);
        co_return url.toString();
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[PostCreator] video upload failed: ") + mediaError(error));
        throw std::runtime_error(
            QStringLiteral("The video %1 could not be uploaded: %2").arg(name, mediaError(error)).toStdString());
    }
}

std::optional<QString> PostMedia::findDraftVideoThumbnailUrl(const QList<PostDraftVideo> &videos, const QString &url) {
    const QString wanted = url.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    for (const PostDraftVideo &video : videos) {
        const QString thumb = video.thumbnailUrl.value_or(QString()).trimmed();
        if (video.url.trimmed() == wanted && !thumb.isEmpty())
            return thumb;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> PostMedia::materializeThumbnailFile(QString candidate,
                                                                        std::shared_ptr<PostMediaScratch> scratch) {
    const QString cleaned = ImageUtils::sanitizeGcsUrl(candidate.trimmed());
    if (cleaned.isEmpty())
        co_return std::nullopt;
    if (isRemoteMediaEntry(cleaned)) {
        if (!scratch || !scratch->isValid())
            co_return std::nullopt;
        auto fetching = httpGet(QUrl(cleaned), 30000);
        const HttpFetchResult got = co_await std::move(fetching);
        if (got.statusCode != 200)
            co_return std::nullopt;
        const QString path = scratch->newPath(QStringLiteral("post_loop_thumb_"), QStringLiteral(".jpg"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(got.body) != got.body.size())
            throw std::runtime_error("the thumbnail could not be written");
        co_return path;
    }
    const QString path = localMediaPath(cleaned);
    if (QFileInfo(path).isFile())
        co_return path;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> PostMedia::prepareLoopThumbnailFile(QStringList imageUrls, QString videoPath,
                                                                        std::optional<QString> draftThumbnailUrl,
                                                                        std::shared_ptr<PostMediaScratch> scratch) {
    QStringList candidates;
    if (draftThumbnailUrl && !draftThumbnailUrl->trimmed().isEmpty())
        candidates.append(draftThumbnailUrl->trimmed());
    for (const QString &url : imageUrls)
        if (!url.trimmed().isEmpty())
            candidates.append(url.trimmed());
    for (const QString &candidate : candidates) {
        try {
            auto making = materializeThumbnailFile(candidate, scratch);
            const std::optional<QString> file = co_await std::move(making);
            if (file)
                co_return file;
        } catch (const std::exception &error) {
            log::debug(QStringLiteral("[PostCreator] Failed preparing thumbnail candidate: ") + mediaError(error));
        }
    }
    try {
        if (!scratch || !scratch->isValid())
            co_return std::nullopt;
        auto grabbing = videoFrameJpeg(videoPath, kLoopFrameWidth, kLoopFrameQuality, kLoopFrameTimeoutMs);
        const QByteArray jpeg = co_await std::move(grabbing);
        if (jpeg.isEmpty())
            co_return std::nullopt;
        const QString path = scratch->newPath(QStringLiteral("post_loop_frame_"), QStringLiteral(".jpg"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size())
            co_return std::nullopt;
        co_return path;
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[PostCreator] Failed generating loop thumbnail file: ") + mediaError(error));
    }
    co_return std::nullopt;
}

QStringList PostMedia::frameArguments(const QString &source) {
    return {QStringLiteral("-nostdin"),
            QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-ss"),
            QStringLiteral("0"),
            QStringLiteral("-i"),
            source,
            QStringLiteral("-frames:v"),
            QStringLiteral("1"),
            QStringLiteral("-f"),
            QStringLiteral("image2pipe"),
            QStringLiteral("-vcodec"),
            QStringLiteral("png"),
            QStringLiteral("-")};
}

QByteArray PostMedia::encodeFrame(const QByteArray &picture, int maxWidth, int quality) {
    QImage image;
    if (!image.loadFromData(picture) || image.isNull())
        return {};
    if (maxWidth > 0 && image.width() > maxWidth)
        image = image.scaledToWidth(maxWidth, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPEG", quality))
        return {};
    return out;
}

QCoro::Task<QByteArray> PostMedia::videoFrameJpeg(QString source, int maxWidth, int quality, qint64 timeoutMs) {
    const QString trimmed = source.trimmed();
    if (trimmed.isEmpty())
        co_return QByteArray();
    const QString program = findProgram(QStringLiteral("ffmpeg"));
    if (program.isEmpty())
        co_return QByteArray();
    // Only files and web addresses are handed to ffmpeg, never its other protocols.
    const QString input = isRemoteMediaEntry(trimmed) ? trimmed : localMediaPath(trimmed);
    if (!isRemoteMediaEntry(input) && !QFileInfo(input).isFile())
        co_return QByteArray();
    ChildRequest request;
    request.program = program;
    request.arguments = frameArguments(isRemoteMediaEntry(input) ? input : QStringLiteral("file:") + input);
    request.timeoutMs = timeoutMs;
    request.keepBytes = 64 << 20;
    auto running = runChild(request);
    const ChildOutcome outcome = co_await std::move(running);
    if (!outcome.succeeded() || outcome.out.isEmpty())
        co_return QByteArray();
    const QByteArray png = outcome.out;
    auto encoding = runOnWorker([png, maxWidth, quality] { return encodeFrame(png, maxWidth, quality); });
    const QByteArray jpeg = co_await std::move(encoding);
    co_return jpeg;
}

} // namespace qm
