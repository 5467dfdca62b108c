#include "utils/image_utils.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QStandardPaths>
#include <QUrl>

#include <cmath>

namespace qm {

namespace {

QString kb(qint64 bytes) { return QString::number(bytes / 1024); }

std::optional<QImage> decode(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    // The recorded orientation (EXIF) is applied before any scaling.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

// Longer side down to kMaxSide, the other in proportion (rounded), nearest-neighbour.
QImage scaleToMaxSide(const QImage &image) {
    const int w = image.width();
    const int h = image.height();
    const int max = ImageUtils::kMaxSide;
    if (w <= max && h <= max)
        return image;
    int nw = 0;
    int nh = 0;
    if (w > h) {
        nw = max;
        nh = static_cast<int>(std::lround(static_cast<double>(h) * max / w));
    } else {
        nh = max;
        nw = static_cast<int>(std::lround(static_cast<double>(w) * max / h));
    }
    return image.scaled(std::max(nw, 1), std::max(nh, 1), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QByteArray encodeJpeg(const QImage &image, int quality) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
    return out;
}

// Writes bytes to a new file in the temporary folder without ever replacing one.
QString writeCompressedFile(const QByteArray &bytes) {
    const QDir temp(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
    const QString stamp = QString::number(Clock::instance().nowMs());
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? QString::fromUtf8("compressed_") + stamp + QString::fromUtf8(".jpg")
                                    : QString::fromUtf8("compressed_") + stamp + QLatin1Char('_') + QString::number(n) +
                                          QString::fromUtf8(".jpg");
        QFile file(temp.filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.write(bytes) != bytes.size() || !file.flush()) {
                const QString error = file.errorString();
                file.close();
                file.remove();
                throw std::runtime_error(error.toStdString());
            }
            return file.fileName();
        }
        if (!file.exists() || n > 1000)
            throw std::runtime_error(file.errorString().toStdString());
    }
}

} // namespace

std::optional<QByteArray> ImageUtils::compressToLimit(const QByteArray &bytes) {
    auto decoded = decode(bytes);
    if (!decoded)
        return std::nullopt;
    QImage image = scaleToMaxSide(*decoded);
    QByteArray out;
    for (int quality = 85; quality >= 25; quality -= 10) {
        out = encodeJpeg(image, quality);
        if (out.size() <= kSizeLimitBytes)
            break;
    }
    while (out.size() > kSizeLimitBytes && image.width() >= 201 && image.height() >= 201) {
        image = image.scaled(image.width() * 8 / 10, image.height() * 8 / 10, Qt::IgnoreAspectRatio,
                             Qt::FastTransformation);
        out = encodeJpeg(image, 70);
    }
    return out;
}

std::optional<QByteArray> ImageUtils::compressOnce(const QByteArray &bytes) {
    auto decoded = decode(bytes);
    if (!decoded)
        return std::nullopt;
    return encodeJpeg(scaleToMaxSide(*decoded), 75);
}

QCoro::Task<QString> ImageUtils::compressImage(QString path) {
    QString failure;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const QByteArray bytes = file.readAll();
        file.close();
        if (bytes.size() <= kSizeLimitBytes) {
            log::print(QString::fromUtf8("\u2705 Image already under ") + QString::number(kSizeLimitKb) +
                       QString::fromUtf8("KB (") + kb(bytes.size()) + QString::fromUtf8("KB)"));
            co_return path;
        }
        log::print(QString::fromUtf8("\U0001F5DC\uFE0F Compressing image from ") + kb(bytes.size()) +
                   QString::fromUtf8("KB..."));
        auto job = [bytes]() { return compressToLimit(bytes); };
        const std::optional<QByteArray> compressed = co_await runOnWorker(std::move(job));
        if (!compressed) {
            log::print(QString::fromUtf8("\u26A0\uFE0F Failed to decode image, returning original"));
            co_return path;
        }
        const QString written = writeCompressedFile(*compressed);
        log::print(QString::fromUtf8("\U0001F4BE Saved compressed image: ") + kb(compressed->size()) +
                   QString::fromUtf8("KB"));
        co_return written;
    } catch (...) {
        failure = log::describe(std::current_exception());
    }
    log::print(QString::fromUtf8("\u274C Error compressing image: ") + failure);
    co_return path;
}

QCoro::Task<QByteArray> ImageUtils::compressImageBytes(QByteArray bytes) {
    QString failure;
    try {
        if (bytes.size() <= kSizeLimitBytes) {
            log::print(QString::fromUtf8("\u2705 Image bytes already under ") + QString::number(kSizeLimitKb) +
                       QString::fromUtf8("KB (") + kb(bytes.size()) + QString::fromUtf8("KB)"));
            co_return bytes;
        }
        log::print(QString::fromUtf8("\U0001F5DC\uFE0F Compressing image bytes from ") + kb(bytes.size()) +
                   QString::fromUtf8("KB..."));
        auto job = [bytes]() { return compressOnce(bytes); };
        const std::optional<QByteArray> compressed = co_await runOnWorker(std::move(job));
        if (!compressed) {
            log::print(QString::fromUtf8("\u26A0\uFE0F Failed to decode image bytes, returning original"));
            co_return bytes;
        }
        log::print(QString::fromUtf8("\U0001F4BE Compressed bytes to ") + kb(compressed->size()) +
                   QString::fromUtf8("KB"));
        co_return *compressed;
    } catch (...) {
        failure = log::describe(std::current_exception());
    }
    log::print(QString::fromUtf8("\u274C Error compressing image bytes: ") + failure);
    co_return bytes;
}

QString ImageUtils::sanitizeGcsUrl(const QString &url) {
    if (url.isEmpty())
        return QString::fromUtf8("");
    if (!url.contains(QLatin1String(kStorageApiHost)) || !url.contains(QLatin1String("GoogleAccessId=")))
        return url;
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty()) {
        // Not QUrl's error text: it quotes the whole address, signature included.
        log::print(QString::fromUtf8("[ImageUtils] Failed to sanitize URL: ") +
                   (parsed.isValid() ? QString::fromUtf8("no scheme or host") : QString::fromUtf8("not an address")));
        return url;
    }
    const QString clean =
        parsed.scheme() + QString::fromUtf8("://") + parsed.host(QUrl::FullyEncoded) + parsed.path(QUrl::FullyEncoded);
    log::print(QString::fromUtf8("[ImageUtils] Sanitized GCS URL: ") + clean);
    return clean;
}

} // namespace qm
