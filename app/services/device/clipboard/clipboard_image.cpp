#include "services/device/clipboard/clipboard_image.h"

#include "foundation/async.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <cstdlib>

namespace qm {

namespace {

const QString kPngType = QStringLiteral("image/png");
const QString kBmpType = QStringLiteral("image/bmp");

void putU32(QByteArray &out, quint32 v) {
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xff));
}

void putU16(QByteArray &out, quint16 v) {
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>(v >> 8));
}

quint32 u32At(const QByteArray &b, qsizetype at) {
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 u16At(const QByteArray &b, qsizetype at) {
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

std::optional<QByteArray> encodePng(const QImage &image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return out;
}

QClipboard *clipboard() {
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

std::optional<QByteArray> ClipboardImage::pngToDib(const QByteArray &png) {
    QImage image;
    if (!image.loadFromData(png))
        return std::nullopt;
    image = image.convertToFormat(QImage::Format_RGBA8888);
    const int w = image.width();
    const int h = image.height();
    QByteArray out;
    out.reserve(40 + qsizetype(w) * 4 * h);
    putU32(out, 40);
    putU32(out, quint32(w));
    putU32(out, quint32(h));
    putU16(out, 1);
    putU16(out, 32);
    putU32(out, 0);
    putU32(out, quint32(w) * 4 * quint32(h));
    for (int i = 0; i < 4; ++i)
        putU32(out, 0);
    for (int y = h - 1; y >= 0; --y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            const uchar *px = row + x * 4; // red, green, blue, alpha
            out.append(char(px[2]));
            out.append(char(px[1]));
            out.append(char(px[0]));
            out.append(char(px[3]));
        }
    }
    return out;
}

QByteArray ClipboardImage::bmpFileHeader(const QByteArray &dib) {
    const quint32 headerSize = u32At(dib, 0);
    const quint16 bits = u16At(dib, 14);
    const quint32 compression = u32At(dib, 16);
    const quint32 coloursUsed = u32At(dib, 32);
    quint32 table = 0;
    if (bits > 8)
        table = (compression == 3 && headerSize == 40) ? 12 : 0;
    else
        table = 4 * (coloursUsed != 0 ? coloursUsed : (1u << bits));
    QByteArray out;
    out.append('B');
    out.append('M');
    putU32(out, quint32(14 + dib.size()));
    putU32(out, 0);
    putU32(out, 14 + headerSize + table);
    return out;
}

std::optional<QByteArray> ClipboardImage::dibToPng(const QByteArray &dib) {
    if (dib.size() < 40)
        return std::nullopt;
    const quint32 headerSize = u32At(dib, 0);
    const qint32 width = static_cast<qint32>(u32At(dib, 4));
    const qint32 height = static_cast<qint32>(u32At(dib, 8));
    const quint16 bits = u16At(dib, 14);
    const quint32 compression = u32At(dib, 16);
    QImage image;
    if (bits == 32 && compression == 0 && width > 0 && height != 0 && headerSize >= 40) {
        // An uncompressed 32-bit bitmap keeps its alpha bytes (the image codecs would
        // drop them); one whose alpha bytes are all 0 is meant opaque.
        const qint64 rows = std::abs(qint64(height));
        const qint64 need = qint64(headerSize) + qint64(width) * 4 * rows;
        if (need > dib.size())
            return std::nullopt;
        image = QImage(width, int(rows), QImage::Format_RGBA8888);
        bool allClear = true;
        for (qint64 r = 0; r < rows; ++r) {
            const qint64 y = height > 0 ? rows - 1 - r : r;
            const auto *src = reinterpret_cast<const uchar *>(dib.constData()) + headerSize + r * width * 4;
            uchar *dst = image.scanLine(int(y));
            for (qint32 x = 0; x < width; ++x) {
                dst[x * 4] = src[x * 4 + 2];
                dst[x * 4 + 1] = src[x * 4 + 1];
                dst[x * 4 + 2] = src[x * 4];
                dst[x * 4 + 3] = src[x * 4 + 3];
                allClear = allClear && src[x * 4 + 3] == 0;
            }
        }
        if (allClear) {
            for (int y = 0; y < image.height(); ++y) {
                uchar *row = image.scanLine(y);
                for (int x = 0; x < image.width(); ++x)
                    row[x * 4 + 3] = 255;
            }
        }
    } else if (!image.loadFromData(bmpFileHeader(dib) + dib, "BMP")) {
        return std::nullopt;
    }
    return encodePng(image);
}

bool ClipboardImage::hasImage() {
    QClipboard *board = clipboard();
    if (!board)
        return false;
    const QMimeData *data = board->mimeData();
    return data && (data->hasFormat(kPngType) || data->hasFormat(kBmpType) || data->hasImage());
}

QCoro::Task<bool> ClipboardImage::writePng(QByteArray png) {
    auto decoding = runOnWorker([png]() -> std::optional<QImage> {
        QImage image;
        if (!image.loadFromData(png))
            return std::nullopt;
        return image;
    });
    const std::optional<QImage> image = co_await std::move(decoding);
    QClipboard *board = clipboard();
    if (!image || !board)
        co_return false;
    auto *data = new QMimeData();
    data->setData(kPngType, png);
    data->setImageData(*image);
    board->setMimeData(data);
    co_return true;
}

QCoro::Task<std::optional<QByteArray>> ClipboardImage::readPng() {
    QClipboard *board = clipboard();
    const QMimeData *data = board ? board->mimeData() : nullptr;
    if (!data)
        co_return std::nullopt;
    if (data->hasFormat(kPngType)) {
        const QByteArray png = data->data(kPngType);
        if (png.isEmpty() || png.size() > kReadLimit)
            co_return std::nullopt;
        co_return png;
    }
    if (data->hasFormat(kBmpType)) {
        const QByteArray bmp = data->data(kBmpType);
        if (bmp.size() <= 14 || bmp.size() > kReadLimit)
            co_return std::nullopt;
        auto converting = runOnWorker([dib = bmp.mid(14)] { return dibToPng(dib); });
        co_return co_await std::move(converting);
    }
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        auto encoding = runOnWorker([image] { return encodePng(image); });
        co_return co_await std::move(encoding);
    }
    co_return std::nullopt;
}

} // namespace qm
