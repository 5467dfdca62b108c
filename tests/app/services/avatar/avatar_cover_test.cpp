// An avatar's cover: the saved address from the copies, the fields a save writes, and
// the picture made ready for upload (always upright, re-encoded, without the file's
// metadata); an avatar's own picture at 512 pixels on its longer side.
#include "services/avatar/social/avatar_privacy.h"
#include "services/avatar/studio/avatar_cover.h"
#include "services/avatars/avatar_picture.h"

#include "platform/documents/document_store.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// A picture file of the size in the format, with a comment naming a place and, for
// JPEG, an orientation tag that turns it a quarter.
QByteArray pictureFile(QSize size, const char *format, bool turned = false) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int x = 0; x < size.width() / 4; ++x)
        for (int y = 0; y < size.height(); ++y)
            image.setPixelColor(x, y, Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setText("Description", "GPS 48.8584 2.2945");
    if (turned)
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

struct Read {
    QSize rawSize;
    QByteArray format;
    QStringList textKeys;
    QImageIOHandler::Transformations transformation;
};

Read readBack(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    Read read;
    read.format = reader.format();
    read.transformation = reader.transformation();
    const QImage image = reader.read();
    read.rawSize = image.size();
    read.textKeys = image.textKeys();
    return read;
}

} // namespace

TEST(AvatarCover, TheSavedCoverComesFromTheFirstCopyThatDecides) {
    const QVariantMap removed{{"coverImageUrl", "  "}, {"cover_image_url", "https://old"}};
    const QVariantMap older{{"cover_image_url", " https://older "}};
    const QVariantMap current{{"coverImageUrl", " https://now "}};
    const QVariantMap notText{{"coverImageUrl", 5}};
    EXPECT_EQ(avatar_cover::savedCoverUrl(&removed, &current), std::nullopt);
    EXPECT_EQ(avatar_cover::savedCoverUrl(&older, &current), "https://older");
    EXPECT_EQ(avatar_cover::savedCoverUrl(nullptr, &current), "https://now");
    EXPECT_EQ(avatar_cover::savedCoverUrl(&notText, &current), "https://now");
    EXPECT_EQ(avatar_cover::savedCoverUrl(nullptr, nullptr), std::nullopt);
}

TEST(AvatarCover, SaveFieldsSetClearOrLeaveTheCover) {
    const QVariantMap added = avatar_cover::coverSaveFields(true, QString("https://c"));
    EXPECT_EQ(added.value("coverImageUrl").toString(), "https://c");
    EXPECT_TRUE(added.value("coverPosition").isNull());
    EXPECT_EQ(added.size(), 2);
    const QVariantMap cleared = avatar_cover::coverSaveFields(true, std::nullopt);
    EXPECT_EQ(cleared.value("coverImageUrl").toString(), "");
    ASSERT_NE(platform::FieldValue::from(cleared.value("cover_image_url")), nullptr);
    EXPECT_EQ(platform::FieldValue::from(cleared.value("cover_image_url"))->kind(), platform::FieldValue::Kind::Delete);
    EXPECT_TRUE(avatar_cover::coverSaveFields(false, std::nullopt).isEmpty());
}

TEST(AvatarCover, EveryCoverIsReEncodedUprightWithoutItsMetadata) {
    struct Case {
        const char *what;
        QByteArray bytes;
        QSize expected;
    };
    const Case cases[] = {
        {"a small PNG", pictureFile({1000, 500}, "png"), {1000, 500}},
        {"a wide PNG", pictureFile({4000, 1000}, "png"), {1920, 480}},
        {"a turned JPEG", pictureFile({300, 200}, "jpeg", true), {200, 300}},
        {"a BMP", pictureFile({640, 480}, "bmp"), {640, 480}},
    };
    for (const Case &c : cases) {
        const auto upload = avatar_cover::prepareCoverUpload(c.bytes);
        ASSERT_TRUE(upload) << c.what;
        EXPECT_EQ(upload->contentType, "image/jpeg") << c.what;
        EXPECT_EQ(upload->extension, "jpg") << c.what;
        const Read read = readBack(upload->bytes);
        EXPECT_EQ(read.format, "jpeg") << c.what;
        EXPECT_EQ(read.rawSize, c.expected) << c.what; // upright in its pixels, no tag needed
        EXPECT_EQ(read.transformation, QImageIOHandler::TransformationNone) << c.what;
        EXPECT_TRUE(read.textKeys.isEmpty()) << c.what << ": " << read.textKeys.join(",").toStdString();
    }
    EXPECT_EQ(avatar_cover::prepareCoverUpload("not a picture"), std::nullopt);
}

TEST(AvatarPicture, TheLongerSideBecomes512) {
    const std::pair<QSize, QSize> cases[] = {
        {{2000, 1000}, {512, 256}}, {{300, 600}, {256, 512}}, {{700, 700}, {512, 512}}, {{64, 32}, {512, 256}}};
    for (const auto &[source, expected] : cases)
        EXPECT_EQ(avatar_picture::scaledSize(source), expected);

    const auto jpeg = avatar_picture::avatarJpeg(pictureFile({300, 200}, "jpeg", true));
    ASSERT_TRUE(jpeg);
    const Read read = readBack(*jpeg);
    EXPECT_EQ(read.rawSize, QSize(341, 512)); // turned upright, then scaled
    EXPECT_TRUE(read.textKeys.isEmpty());
    EXPECT_EQ(avatar_picture::avatarJpeg("nope"), std::nullopt);
}

TEST(AvatarPrivacy, APrivateProfileIsHiddenFromEveryoneButItsKnownOwner) {
    const QVariantMap privateOwned{{"profileSettings", QVariantMap{{"privateProfile", true}}}, {"ownerId", " u1 "}};
    const QVariantMap privateNoOwner{{"profileSettings", QVariantMap{{"privateProfile", true}}}};
    const QVariantMap notBool{{"profileSettings", QVariantMap{{"privateProfile", "true"}}}, {"userId", "u1"}};
    EXPECT_EQ(avatar_privacy::avatarOwnerOf(privateOwned), "u1");
    EXPECT_FALSE(avatar_privacy::privateProfileHiddenFrom(privateOwned, "u1"));
    EXPECT_TRUE(avatar_privacy::privateProfileHiddenFrom(privateOwned, "u2"));
    EXPECT_TRUE(avatar_privacy::privateProfileHiddenFrom(privateOwned, ""));
    EXPECT_TRUE(avatar_privacy::privateProfileHiddenFrom(privateNoOwner, "u1"));
    EXPECT_FALSE(avatar_privacy::privateProfileHiddenFrom(notBool, "u2"));
    EXPECT_TRUE(avatar_privacy::isPermissionDenied(platform::DocumentStoreError("permission-denied", "no")));
    EXPECT_FALSE(avatar_privacy::isPermissionDenied(platform::DocumentStoreError::notFound("gone")));
    EXPECT_TRUE(avatar_privacy::privateProfileFlagOn({{"private_profile", true}}));
    EXPECT_FALSE(avatar_privacy::privateProfileFlagOn({{"private_profile", 1}}));
}
