#pragma once
// Pictures small enough to upload, and plain addresses of stored media.
//
// Before an upload, a picture over 300 KB (307,200 bytes) is decoded, scaled so
// that its longer side is at most 1024 pixels and re-encoded as JPEG. Decoding,
// scaling and encoding run on a short-lived worker thread (qm::runOnWorker); the
// UI thread only reads and writes files. The compression calls never fail: any
// failure gives back what they were given, with a printed line.

#include <QByteArray>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class ImageUtils {
public:
    static constexpr qint64 kSizeLimitBytes = 300 * 1024; // 307,200
    static constexpr int kSizeLimitKb = 300;
    static constexpr int kMaxSide = 1024;
    // The host of the Cloud Storage API; signed addresses on it are cleaned.
    static constexpr const char *kStorageApiHost = "storage.googleapis.com";

    // The file at path when it is within the limit (or anything fails), else a new
    // JPEG file "compressed_<ms since epoch>.jpg" in the temporary folder. A file of
    // that name is never overwritten: a name already taken gets "_2", "_3" ... after
    // the time.
    static QCoro::Task<QString> compressImage(QString path);

    // The bytes themselves when within the limit (or anything fails), else the
    // picture re-encoded once as JPEG at quality 75 (possibly still over the limit).
    static QCoro::Task<QByteArray> compressImageBytes(QByteArray bytes);

    // A signed Cloud Storage address (on the storage API host, with
    // "GoogleAccessId=") reduced to scheme, host and path; any other address
    // unchanged; "" for a null or empty address.
    static QString sanitizeGcsUrl(const QString &url);

    // The blocking steps, run on the worker (exposed for tests).
    // Decode, scale to kMaxSide, encode at 85, 75 ... 25 until within the limit,
    // then shrink to 80 % and encode at 70 while still over it and both sides are
    // at least 201 pixels. nullopt when the bytes are not a picture.
    static std::optional<QByteArray> compressToLimit(const QByteArray &bytes);
    // Decode, scale to kMaxSide, encode once at 75. nullopt when not a picture.
    static std::optional<QByteArray> compressOnce(const QByteArray &bytes);
};

} // namespace qm
