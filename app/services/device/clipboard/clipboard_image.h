#pragma once
// Pictures on this computer's clipboard for remote control: a PNG the viewer sent is
// placed so that other programs can paste it (as "image/png" and as a picture), and a
// picture copied here is read as PNG bytes. The conversions between PNG and a
// device-independent bitmap (a 40-byte bitmap header and the pixels bottom-up, as a BMP
// file holds after its 14-byte file header) are plain functions: clipboards that offer
// only "image/bmp" are read through them. Decoding and encoding run on workers.

#include <QByteArray>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class ClipboardImage {
public:
    // Pictures on the clipboard larger than this are not read.
    static constexpr qsizetype kReadLimit = 40 * 1024 * 1024;

    // Whether the clipboard offers a picture.
    static bool hasImage();
    // True when the picture was placed.
    static QCoro::Task<bool> writePng(QByteArray png);
    // The clipboard's picture as PNG, or none.
    static QCoro::Task<std::optional<QByteArray>> readPng();

    // The 32-bit bottom-up bitmap of a picture's bytes (any format the image codecs
    // read), or none.
    static std::optional<QByteArray> pngToDib(const QByteArray &png);
    // A bitmap (40-byte or larger header) as PNG, or none; an all-transparent 32-bit
    // bitmap is made opaque.
    static std::optional<QByteArray> dibToPng(const QByteArray &dib);
    // The 14-byte file header that turns a bitmap into a BMP file.
    static QByteArray bmpFileHeader(const QByteArray &dib);
};

} // namespace qm
