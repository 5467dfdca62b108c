#include "services/device/video/library_upload.h"

#include "foundation/async.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

#include <stdexcept>

namespace qm {

using platform::Platform;

QString uploadContentType(const QString &extension) {
    static const QHash<QString, QString> types{
        {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},      {"png", "image/png"},   {"webp", "image/webp"},
        {"gif", "image/gif"},       {"bmp", "image/bmp"},        {"heic", "image/heic"}, {"heif", "image/heif"},
        {"mp4", "video/mp4"},       {"mov", "video/quicktime"},  {"m4v", "video/x-m4v"}, {"webm", "video/webm"},
        {"avi", "video/x-msvideo"}, {"mkv", "video/x-matroska"}, {"mp3", "audio/mpeg"},  {"wav", "audio/wav"},
        {"m4a", "audio/mp4"},       {"aac", "audio/aac"},        {"ogg", "audio/ogg"},   {"flac", "audio/flac"}};
    return types.value(extension);
}

QCoro::Task<Uploaded> uploadOwnFile(QString file, QString account) {
    auto hashJob = [file]() -> QString {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error(in.errorString().toStdString());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&in))
            throw std::runtime_error("the file could not be read");
        return QString::fromLatin1(hash.result().toHex());
    };
    auto hashing = runOnWorker(std::move(hashJob));
    Uploaded uploaded;
    uploaded.digest = co_await std::move(hashing);
    const QString name = QFileInfo(file).fileName();
    const QString extension =
        name.contains(QLatin1Char('.')) ? name.section(QLatin1Char('.'), -1).toLower() : QString();
    const QString path = QStringLiteral("users/") + account + QStringLiteral("/library/") + uploaded.digest +
                         QLatin1Char('.') + extension;
    platform::ObjectStorage &storage = Platform::instance().storage();
    try {
        auto addressing = storage.downloadUrl(path);
        const QUrl existing = co_await std::move(addressing);
        uploaded.url = existing.toString();
        co_return uploaded;
    } catch (const platform::StorageError &) {
        // Not stored yet: upload it below.
    }
    const std::shared_ptr<platform::UploadTask> upload = storage.putFile(path, file, uploadContentType(extension));
    auto uploading = upload->result();
    co_await std::move(uploading);
    auto addressing = storage.downloadUrl(path);
    const QUrl address = co_await std::move(addressing);
    uploaded.url = address.toString();
    co_return uploaded;
}

} // namespace qm
