#pragma once
// Object storage: uploads of files and bytes under slash-separated object paths
// ("agent_chat_images/<uid>/1700000000000.jpg"), download addresses, reads, listing
// and deletion. ObjectStorage is what the program talks to; EmbeddedObjectStorage
// (embedded_object_storage.h) keeps the objects in a local folder.
//
// Failures are thrown as StorageError with codes named like the cloud service's:
// "object-not-found", "canceled", "invalid-argument", "unauthorized",
// "download-size-exceeded", "unknown".

#include "foundation/async.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <exception>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm::platform {

namespace storage_errors {
inline constexpr const char *kObjectNotFound = "object-not-found";
inline constexpr const char *kCanceled = "canceled";
inline constexpr const char *kInvalidArgument = "invalid-argument";
inline constexpr const char *kUnauthorized = "unauthorized";
inline constexpr const char *kDownloadSizeExceeded = "download-size-exceeded";
inline constexpr const char *kUnknown = "unknown";
} // namespace storage_errors

class StorageError : public std::exception {
public:
    StorageError(QString code, QString message, QString path = {});

    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    // The object path the failure is about (may be empty).
    const QString &path() const { return m_path; }
    // "<code>: <message>".
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_code;
    QString m_message;
    QString m_path;
    QByteArray m_what;
};

// What is known about one stored object.
struct ObjectMetadata {
    QString path; // the full object path
    QString name; // its last segment
    qint64 size = 0;
    QString contentType;
    QString md5Hash;            // base64 of the MD5 digest, as the cloud service gives it
    QString sha256;             // lower-case hex
    QDateTime timeCreated;      // UTC
    QDateTime updated;          // UTC
    QVariantMap customMetadata; // the caller's own text values

    // path, name, size, contentType, md5Hash, sha256, timeCreated, updated, customMetadata.
    QVariantMap toMap() const;
    static std::optional<ObjectMetadata> fromMap(const QVariantMap &map);
};

// The objects and sub-folders directly under a folder path.
struct ListResult {
    QStringList items;    // full object paths, sorted
    QStringList prefixes; // full folder paths (no trailing "/"), sorted
};

// One upload in progress. Emits progress as chunks are written; result() gives the
// stored object's metadata or throws StorageError ("canceled" after cancel()).
// The upload runs to its end whether or not anybody keeps the task.
class UploadTask : public QObject {
    Q_OBJECT
public:
    enum class State { Running, Success, Canceled, Error };
    Q_ENUM(State)

    UploadTask(QString path, qint64 totalBytes, QObject *parent = nullptr);

    const QString &path() const { return m_path; }
    qint64 bytesTransferred() const { return m_sent; }
    qint64 totalBytes() const { return m_total; }
    State state() const { return m_state; }

    // Stops the upload at its next chunk; nothing of it is kept. Returns false when the
    // upload has already ended.
    bool cancel();
    bool isCancelRequested() const { return m_cancelRequested; }

    // The outcome, for any number of awaiters (also after the upload has ended).
    QCoro::Task<ObjectMetadata> result() const;

    // For implementations: report progress and the outcome (the first outcome wins).
    void setTotalBytes(qint64 total) { m_total = total; }
    void reportProgress(qint64 bytesSent);
    void finish(const ObjectMetadata &metadata);
    void fail(const StorageError &error);

Q_SIGNALS:
    void progress(qint64 bytesSent, qint64 totalBytes);
    void stateChanged(qm::platform::UploadTask::State state);

private:
    QString m_path;
    qint64 m_total = 0;
    qint64 m_sent = 0;
    State m_state = State::Running;
    bool m_cancelRequested = false;
    qm::Completer<ObjectMetadata> m_result;
};

class ObjectStorage {
public:
    static constexpr qint64 kDefaultMaxDownloadBytes = 10LL * 1024 * 1024;

    virtual ~ObjectStorage() = default;

    // Stores bytes under path (replacing an object there). contentType empty means
    // "application/octet-stream"; metadata is kept as the object's custom metadata.
    virtual std::shared_ptr<UploadTask> putData(QString path, QByteArray data, QString contentType = {},
                                                QVariantMap metadata = {}) = 0;
    // Stores a copy of a local file. contentType empty means guessed from the file name.
    virtual std::shared_ptr<UploadTask> putFile(QString path, QString localFile, QString contentType = {},
                                                QVariantMap metadata = {}) = 0;

    // An address from which the object's bytes can be read.
    virtual QCoro::Task<QUrl> downloadUrl(QString path) = 0;
    // The object's bytes; "download-size-exceeded" when it is bigger than maxBytes.
    virtual QCoro::Task<QByteArray> getData(QString path, qint64 maxBytes = kDefaultMaxDownloadBytes) = 0;
    virtual QCoro::Task<ObjectMetadata> metadata(QString path) = 0;
    virtual QCoro::Task<void> remove(QString path) = 0;
    // The objects and folders directly under prefix ("" for the top).
    virtual QCoro::Task<ListResult> list(QString prefix) = 0;
};

} // namespace qm::platform
