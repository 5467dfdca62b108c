#include "utils/image_utils.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "support/await.h"
#include "support/virtual_clock.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using qm::ImageUtils;

namespace {

// A smooth picture: large as BMP, small as JPEG.
QByteArray gradientBmp(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(x * 255 / w, y * 255 / h, 128);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return out;
}

// Random noise: hard to compress at any quality.
QByteArray noiseBmp(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = qRgb(seed >> 24, (seed >> 16) & 0xff, (seed >> 8) & 0xff);
        }
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return out;
}

QSize jpegSize(const QByteArray &bytes, QByteArray *format = nullptr) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (format)
        *format = reader.format();
    return reader.size();
}

class ImageUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        qm::log::setPrintSink([this](const QString &line) { printed << line; });
    }
    void TearDown() override { qm::log::setPrintSink({}); }

    QString writeFile(const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    }
    bool printedContaining(const QString &text) const {
        for (const QString &line : printed)
            if (line.contains(text))
                return true;
        return false;
    }

    QTemporaryDir dir;
    QStringList printed;
};

} // namespace

TEST_F(ImageUtilsTest, AFileAtTheLimitIsKeptAndOneByteMoreIsCompressed) {
    QByteArray bmp = gradientBmp(320, 310);
    ASSERT_LT(bmp.size(), ImageUtils::kSizeLimitBytes);
    // Trailing bytes after the pixel data do not stop the picture from decoding.
    const QByteArray atLimit = bmp + QByteArray(ImageUtils::kSizeLimitBytes - bmp.size(), '\0');
    const QString kept = writeFile("at-limit.bmp", atLimit);
    EXPECT_EQ(qm::test::await(ImageUtils::compressImage(kept)), kept);
    EXPECT_TRUE(printedContaining("Image already under 300KB (300KB)"));

    const QString over = writeFile("over.bmp", atLimit + QByteArray(1, '\0'));
    const QString result = qm::test::await(ImageUtils::compressImage(over));
    ASSERT_NE(result, over);
    const QFileInfo info(result);
    EXPECT_EQ(info.absolutePath(), QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).absolutePath());
    EXPECT_TRUE(info.fileName().startsWith("compressed_"));
    EXPECT_TRUE(info.fileName().endsWith(".jpg"));
    QFile file(result);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray format;
    EXPECT_EQ(jpegSize(file.readAll(), &format), QSize(320, 310));
    EXPECT_EQ(format, QByteArray("jpeg"));
    EXPECT_LE(info.size(), ImageUtils::kSizeLimitBytes);
    EXPECT_TRUE(printedContaining("Compressing image from 300KB..."));
    EXPECT_TRUE(printedContaining("Saved compressed image: "));
    file.remove();
}

TEST_F(ImageUtilsTest, LargePicturesAreScaledToALongerSideOf1024) {
    struct Case {
        QSize in;
        QSize out;
    };
    for (const Case &c : {Case{{4000, 3000}, {1024, 768}}, Case{{3000, 4000}, {768, 1024}},
                          Case{{2000, 2000}, {1024, 1024}}, Case{{1500, 1001}, {1024, 683}}}) {
        const auto out = ImageUtils::compressToLimit(gradientBmp(c.in.width(), c.in.height()));
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(jpegSize(*out), c.out) << c.in.width() << "x" << c.in.height();
        EXPECT_LE(out->size(), ImageUtils::kSizeLimitBytes);
    }
}

TEST_F(ImageUtilsTest, HardPicturesComeWithinTheLimitByLoweringTheQuality) {
    // Noise at 1024 x 1024 is far over the limit at quality 85 ...
    const QByteArray noise = noiseBmp(1024, 1024);
    const auto once = ImageUtils::compressOnce(noise);
    ASSERT_TRUE(once.has_value());
    EXPECT_GT(once->size(), ImageUtils::kSizeLimitBytes);
    // ... and the quality ladder brings it within the limit at full size.
    const auto out = ImageUtils::compressToLimit(noise);
    ASSERT_TRUE(out.has_value());
    EXPECT_LE(out->size(), ImageUtils::kSizeLimitBytes);
    EXPECT_EQ(jpegSize(*out), QSize(1024, 1024));
}

TEST_F(ImageUtilsTest, WhatIsNotAPictureComesBackUnchanged) {
    const QString path = writeFile("notes.txt", QByteArray(ImageUtils::kSizeLimitBytes + 10, 'x'));
    EXPECT_EQ(qm::test::await(ImageUtils::compressImage(path)), path);
    EXPECT_TRUE(printedContaining("Failed to decode image, returning original"));

    const QByteArray bytes(ImageUtils::kSizeLimitBytes + 10, 'y');
    EXPECT_EQ(qm::test::await(ImageUtils::compressImageBytes(bytes)), bytes);
    EXPECT_TRUE(printedContaining("Failed to decode image bytes, returning original"));

    const QString missing = dir.filePath("missing.png");
    EXPECT_EQ(qm::test::await(ImageUtils::compressImage(missing)), missing);
    EXPECT_TRUE(printedContaining("Error compressing image: "));
}

TEST_F(ImageUtilsTest, BytesAreCompressedOnceAtQuality75) {
    const QByteArray small = gradientBmp(100, 100);
    EXPECT_EQ(qm::test::await(ImageUtils::compressImageBytes(small)), small);
    EXPECT_TRUE(printedContaining("Image bytes already under 300KB ("));

    const QByteArray big = gradientBmp(4000, 3000);
    const QByteArray out = qm::test::await(ImageUtils::compressImageBytes(big));
    EXPECT_EQ(jpegSize(out), QSize(1024, 768));
    EXPECT_TRUE(printedContaining("Compressing image bytes from "));
    EXPECT_TRUE(printedContaining("Compressed bytes to "));

    // One encoding only: noise stays over the limit rather than shrinking further.
    const QByteArray noisy = qm::test::await(ImageUtils::compressImageBytes(noiseBmp(1024, 1024)));
    EXPECT_EQ(jpegSize(noisy), QSize(1024, 1024));
    EXPECT_GT(noisy.size(), ImageUtils::kSizeLimitBytes);
}

TEST_F(ImageUtilsTest, CompressionsFinishingTogetherNeverShareAFile) {
    qm::test::VirtualClock clock; // the same millisecond for both
    qm::ScopedClock use(&clock);
    const QString a = writeFile("a.bmp", gradientBmp(600, 600));
    const QString b = writeFile("b.bmp", gradientBmp(600, 601));
    auto both = [](QString x, QString y) -> QCoro::Task<QStringList> {
        auto first = ImageUtils::compressImage(x);
        auto second = ImageUtils::compressImage(y);
        const QString one = co_await std::move(first);
        const QString two = co_await std::move(second);
        co_return QStringList{one, two};
    };
    const QStringList out = qm::test::await(both(a, b));
    ASSERT_EQ(out.size(), 2);
    EXPECT_NE(out[0], a);
    EXPECT_NE(out[1], b);
    EXPECT_NE(out[0], out[1]);
    const QString stamp = QString::number(clock.nowMs());
    // Whichever finishes first takes the plain name; the other gets "_2".
    QStringList names{QFileInfo(out[0]).fileName(), QFileInfo(out[1]).fileName()};
    names.sort();
    EXPECT_EQ(names, QStringList({"compressed_" + stamp + ".jpg", "compressed_" + stamp + "_2.jpg"}));
    EXPECT_EQ(jpegSize([&] {
                  QFile f(out[0]);
                  f.open(QIODevice::ReadOnly);
                  return f.readAll();
              }()),
              QSize(600, 600));
    EXPECT_EQ(jpegSize([&] {
                  QFile f(out[1]);
                  f.open(QIODevice::ReadOnly);
                  return f.readAll();
              }()),
              QSize(600, 601));
    QFile::remove(out[0]);
    QFile::remove(out[1]);
}

TEST(ImageUtilsUrlTest, SignedStorageAddressesLoseTheirSigning) {
    const QString signedUrl = QStringLiteral(
        "https://storage.googleapis.com/quillmere.appspot.com/videos/a%20b.mp4?GoogleAccessId=svc%40x.iam"
        "&Expires=1700000000&Signature=abc%2Fdef#t=3");
    EXPECT_EQ(ImageUtils::sanitizeGcsUrl(signedUrl),
              QStringLiteral("https://storage.googleapis.com/quillmere.appspot.com/videos/a%20b.mp4"));
    EXPECT_EQ(ImageUtils::sanitizeGcsUrl(
                  QStringLiteral("https://storage.googleapis.com:443/b/o.png?GoogleAccessId=x&Signature=y")),
              QStringLiteral("https://storage.googleapis.com/b/o.png"));

    const QString otherHost = QStringLiteral("https://cdn.example.com/o.png?GoogleAccessId=x&Signature=y");
    EXPECT_EQ(ImageUtils::sanitizeGcsUrl(otherHost), otherHost);
    const QString unsignedUrl = QStringLiteral("https://storage.googleapis.com/b/o.png?alt=media");
    EXPECT_EQ(ImageUtils::sanitizeGcsUrl(unsignedUrl), unsignedUrl);
    EXPECT_EQ(ImageUtils::sanitizeGcsUrl(QString()), QString(""));
    EXPECT_EQ(ImageUtils::sanitizeGcsUrl(QStringLiteral("")), QString(""));
    const QString broken = QStringLiteral("storage.googleapis.com b?GoogleAccessId=x");
    EXPECT_EQ(ImageUtils::sanitizeGcsUrl(broken), broken);
}
