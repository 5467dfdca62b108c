// Pictures on the clipboard: the PNG/bitmap conversions byte by byte, the file header
// that turns a clipboard bitmap into a BMP file, and placing and reading a picture on
// this process's clipboard.
#include "services/device/clipboard/clipboard_image.h"

#include "support/await.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace qm;

namespace {

QByteArray pngOf(const QImage &image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

QByteArray u32(quint32 v) {
    QByteArray b;
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
    return b;
}

// A 32-bit bottom-up bitmap of w × h pixels given as blue, green, red, alpha.
QByteArray dib32(int w, int h, const QByteArray &pixels) {
    QByteArray b = u32(40) + u32(quint32(w)) + u32(quint32(h));
    b += QByteArray::fromHex("0100") + QByteArray::fromHex("2000") + u32(0) + u32(quint32(pixels.size()));
    b += u32(0) + u32(0) + u32(0) + u32(0);
    return b + pixels;
}

} // namespace

TEST(ClipboardImageTest, APngBecomesABottomUpBitmap) {
    QImage image(2, 1, QImage::Format_RGBA8888);
    image.setPixelColor(0, 0, QColor(255, 0, 0, 255));
    image.setPixelColor(1, 0, QColor(0, 0, 255, 128));
    const std::optional<QByteArray> dib = ClipboardImage::pngToDib(pngOf(image));
    ASSERT_TRUE(dib);
    ASSERT_EQ(dib->size(), 48);
    const QByteArray header =
        u32(40) + u32(2) + u32(1) + QByteArray::fromHex("01002000") + u32(0) + u32(8) + QByteArray(16, '\0');
    EXPECT_EQ(dib->left(40), header);
    EXPECT_EQ(dib->mid(40), QByteArray::fromHex("0000ffffff000080"));

    QImage tall(1, 2, QImage::Format_RGBA8888);
    tall.setPixelColor(0, 0, QColor(10, 20, 30, 255)); // top
    tall.setPixelColor(0, 1, QColor(40, 50, 60, 255)); // bottom
    const std::optional<QByteArray> tallDib = ClipboardImage::pngToDib(pngOf(tall));
    ASSERT_TRUE(tallDib);
    EXPECT_EQ(tallDib->mid(40, 4), QByteArray::fromHex("3c3228ff")) << "the bottom pixel first";
    EXPECT_EQ(ClipboardImage::pngToDib("not a picture"), std::nullopt);
}

TEST(ClipboardImageTest, BitmapsBecomePngsAndAllClearAlphaIsOpaque) {
    const std::optional<QByteArray> clear =
        ClipboardImage::dibToPng(dib32(2, 1, QByteArray::fromHex("0000ff00ff000000")));
    ASSERT_TRUE(clear);
    QImage read = QImage::fromData(*clear).convertToFormat(QImage::Format_RGBA8888);
    EXPECT_EQ(read.pixelColor(0, 0), QColor(255, 0, 0, 255));
    EXPECT_EQ(read.pixelColor(1, 0), QColor(0, 0, 255, 255));

    const std::optional<QByteArray> kept =
        ClipboardImage::dibToPng(dib32(2, 1, QByteArray::fromHex("0000ff40ff000000")));
    ASSERT_TRUE(kept);
    read = QImage::fromData(*kept).convertToFormat(QImage::Format_RGBA8888);
    EXPECT_EQ(read.pixelColor(0, 0).alpha(), 0x40);
    EXPECT_EQ(read.pixelColor(1, 0).alpha(), 0);

    // Round trip of a picture through the bitmap.
    QImage image(3, 2, QImage::Format_RGBA8888);
    image.fill(QColor(1, 2, 3, 200));
    image.setPixelColor(2, 1, QColor(9, 8, 7, 255));
    const QImage back = QImage::fromData(*ClipboardImage::dibToPng(*ClipboardImage::pngToDib(pngOf(image))))
                            .convertToFormat(QImage::Format_RGBA8888);
    EXPECT_EQ(back, image);
    EXPECT_EQ(ClipboardImage::dibToPng(QByteArray(39, '\0')), std::nullopt);
}

TEST(ClipboardImageTest, TheFileHeaderFindsThePixels) {
    QByteArray eightBit =
        u32(40) + u32(4) + u32(4) + QByteArray::fromHex("01000800") + u32(0) + u32(16) + QByteArray(16, '\0');
    const QByteArray h8 = ClipboardImage::bmpFileHeader(eightBit);
    EXPECT_EQ(h8.left(2), QByteArray("BM"));
    EXPECT_EQ(h8.mid(10, 4), u32(14 + 40 + 1024));
    EXPECT_EQ(h8.mid(2, 4), u32(quint32(14 + eightBit.size())));
    QByteArray bitFields =
        u32(40) + u32(4) + u32(4) + QByteArray::fromHex("01002000") + u32(3) + u32(64) + QByteArray(16, '\0');
    EXPECT_EQ(ClipboardImage::bmpFileHeader(bitFields).mid(10, 4), u32(14 + 40 + 12));
    QByteArray v5 =
        u32(124) + u32(4) + u32(4) + QByteArray::fromHex("01002000") + u32(3) + u32(64) + QByteArray(16, '\0');
    EXPECT_EQ(ClipboardImage::bmpFileHeader(v5).mid(10, 4), u32(14 + 124)) << "masks inside a large header";
}

TEST(ClipboardImageTest, PicturesGoOnTheClipboardAndComeBackUnchanged) {
    QClipboard *board = QGuiApplication::clipboard();
    board->setText(QStringLiteral("before"));
    EXPECT_FALSE(qm::test::await(ClipboardImage::writePng("not a picture")));
    EXPECT_EQ(board->text(), QStringLiteral("before")) << "a failed write leaves the clipboard alone";
    EXPECT_FALSE(ClipboardImage::hasImage());

    QImage image(5, 4, QImage::Format_RGBA8888);
    image.fill(QColor(20, 140, 60, 255));
    const QByteArray png = pngOf(image);
    ASSERT_TRUE(qm::test::await(ClipboardImage::writePng(png)));
    EXPECT_TRUE(ClipboardImage::hasImage());
    EXPECT_EQ(qm::test::await(ClipboardImage::readPng()), png) << "the PNG bytes come back as they were given";

    // A clipboard that offers only a BMP file is read through the bitmap conversion.
    auto *bmpOnly = new QMimeData();
    const QByteArray dib = dib32(1, 1, QByteArray::fromHex("10203000"));
    bmpOnly->setData(QStringLiteral("image/bmp"), ClipboardImage::bmpFileHeader(dib) + dib);
    board->setMimeData(bmpOnly);
    EXPECT_TRUE(ClipboardImage::hasImage());
    const std::optional<QByteArray> fromBmp = qm::test::await(ClipboardImage::readPng());
    ASSERT_TRUE(fromBmp);
    EXPECT_EQ(QImage::fromData(*fromBmp).pixelColor(0, 0), QColor(0x30, 0x20, 0x10, 255));
}
