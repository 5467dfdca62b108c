#pragma once
// Object storage in a local folder (default productLocalDir()/"storage"):
//  - "objects/<object path>": the bytes, one file per object;
//  - "meta/<object path>": its metadata as JSON (size, content type, hashes, times,
//    custom metadata), in a tree that mirrors "objects/";
//  - "tmp/": uploads in progress. An upload writes here and renames the finished
//    file into place, so an object is never seen half written; a cancelled or failed
//    upload leaves nothing behind.
// Object paths are checked before they touch the disk (validateObjectPath): no
// absolute paths, no "." or "..", no empty segments, no backslashes or control
// characters, so no path can reach outside "objects/". A path cannot be both an
// object and a folder of objects ("a" and "a/b"): the second one fails
// "invalid-argument".
//
// Download addresses are file:// URLs of the stored files, which the program (and an
// image or media player) can open directly.

#include "platform/storage/object_storage.h"

#include <functional>
#include <optional>

namespace qm::platform {

enum class StorageAccess { Read, Write, Delete };

struct EmbeddedObjectStorageOptions {
    // Empty means productLocalDir()/"storage".
    QString folder;
    // Upload progress is reported, and the loop is given a turn, after each chunk.
    qint64 chunkBytes = 64 * 1024;
    // Decides whether an operation on a path is allowed (the stand-in for the cloud
    // service's security rules); unset allows everything. Refusals fail "unauthorized".
    std::function<bool(const QString &path, StorageAccess access)> authorize;
};

// Why path cannot name an object, or nullopt when it can.
std::optional<QString> validateObjectPath(const QString &path);

class EmbeddedObjectStorage final : public ObjectStorage {
public:
    using Options = EmbeddedObjectStorageOptions;

    explicit EmbeddedObjectStorage(Options options = Options());

    const QString &folder() const { return m_folder; }

    std::shared_ptr<UploadTask> putData(QString path, QByteArray data, QString contentType = {},
                                        QVariantMap metadata = {}) override;
    std::shared_ptr<UploadTask> putFile(QString path, QString localFile, QString contentType = {},
                                        QVariantMap metadata = {}) override;
    QCoro::Task<QUrl> downloadUrl(QString path) override;
    QCoro::Task<QByteArray> getData(QString path, qint64 maxBytes = kDefaultMaxDownloadBytes) override;
    QCoro::Task<ObjectMetadata> metadata(QString path) override;
    QCoro::Task<void> remove(QString path) override;
    QCoro::Task<ListResult> list(QString prefix) override;

private:
    std::shared_ptr<UploadTask> startUpload(QString path, std::optional<QByteArray> data, QString localFile,
                                            QString contentType, QVariantMap metadata);
    // Checks path and access; gives the object's file (which may not exist).
    QString objectFile(const QString &path, StorageAccess access) const;
    // The object's file, or throws "object-not-found".
    QString existingObjectFile(const QString &path, StorageAccess access) const;
    ObjectMetadata readMetadata(const QString &path, const QString &file) const;

    Options m_options;
    QString m_folder;
};

} // namespace qm::platform
