// The media cards' address rules and the media item record: which addresses a card
// may load (web addresses, and own storage in both its cloud and its on-computer
// form, never a link out of it or a path of another computer), the width pictures
// decode at, the clock text of a length, and the item's JSON.

#include "features/main/view/search_agent/widgets/images/quiet_image.h"
#include "features/main/view/search_agent/widgets/media/media_address.h"
#include "models/agent/media_attachment.h"

#include "platform/platform.h"
#include "platform/storage/embedded_object_storage.h"
#include "services/requests/review_media.h"
#include "support/await.h"
#include "support/store_test.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

struct AddressCase {
    const char *address;
    const char *resolved; // nullptr: none
    bool localMachine;
};

class MediaAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(MediaAddressTest, ResolvesOnlyLoadableAddresses) {
    const AddressCase c = GetParam();
    const std::optional<QString> got = resolveMediaUrl(QString::fromUtf8(c.address));
    if (c.resolved)
        EXPECT_EQ(got.value_or("<none>"), QString::fromUtf8(c.resolved));
    else
        EXPECT_FALSE(got.has_value()) << got->toStdString();
    EXPECT_EQ(isLocalMachineMedia(QString::fromUtf8(c.address)), c.localMachine);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MediaAddressTest,
    ::testing::Values(AddressCase{"https://cdn.example.com/a.png", "https://cdn.example.com/a.png", false},
                      AddressCase{"  HTTPS://Cdn.Example.com/A.png  ", "HTTPS://Cdn.Example.com/A.png", false},
                      AddressCase{"http://127.0.0.1:8080/v.mp4", "http://127.0.0.1:8080/v.mp4", false},
                      AddressCase{"/Users/ann/Movies/render.mp4", nullptr, true},
                      AddressCase{"   /home/ann/pic.png", nullptr, true}, AddressCase{"", nullptr, false},
                      AddressCase{"   ", nullptr, false}, AddressCase{"https:///no-host.png", nullptr, false},
                      AddressCase{"http://", nullptr, false}, AddressCase{"ftp://example.com/a.png", nullptr, false},
                      AddressCase{"javascript:alert(1)", nullptr, false},
                      AddressCase{"data:image/png;base64,AAAA", nullptr, false},
                      AddressCase{"file:///etc/passwd", nullptr, false},
                      AddressCase{"not an address at all", nullptr, false},
                      AddressCase{"https://exa mple.com/a.png", nullptr, false}));

// Own storage on this computer: a stored file's file:// address loads; a link inside
// the objects folder that leads out of it, and a file beside the folder, do not.
class OwnStorageMediaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        platform::EmbeddedObjectStorageOptions options;
        options.folder = home.filePath("storage");
        storage = std::make_shared<platform::EmbeddedObjectStorage>(options);
        platform::Platform::instance().setStorage(storage);
        test::await(storage->putData("users/u1/media/clip.mp4", QByteArray("mp4"), "video/mp4")->result());
        test::await(storage->putData("users/u1/media/cover.png", QByteArray("png"), "image/png")->result());
    }
    void TearDown() override { setOwnStorageBucket({}); }

    QString urlOf(const QString &object) { return test::await(storage->downloadUrl(object)).toString(); }

    QTemporaryDir home;
    test::PlatformTeardown teardown;
    std::shared_ptr<platform::EmbeddedObjectStorage> storage;
};

TEST_F(OwnStorageMediaTest, BothFormsOfOwnStorageLoadAndALinkOutDoesNot) {
    const QString clip = urlOf("users/u1/media/clip.mp4");
    ASSERT_TRUE(clip.startsWith("file://")) << clip.toStdString();
    EXPECT_EQ(resolveMediaUrl("  " + clip + " ").value_or("<none>"), clip);
    EXPECT_FALSE(isLocalMachineMedia(clip));

    setOwnStorageBucket("quill-media");
    const QString cloud = "https://firebasestorage.googleapis.com/v0/b/quill-media/o/users%2Fu1%2Fmedia%2Fclip.mp4";
    ASSERT_TRUE(isOurStorageUrl(cloud));
    EXPECT_EQ(resolveMediaUrl(cloud).value_or("<none>"), cloud);

    // A link placed among the stored objects that leads to a file outside them.
    const QString secret = home.filePath("secret.txt");
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("secret");
    file.close();
    const QString link = storage->folder() + "/objects/users/u1/media/link.png";
    ASSERT_TRUE(QFile::link(secret, link));
    EXPECT_FALSE(resolveMediaUrl("file://" + link).has_value());
    EXPECT_FALSE(resolveMediaUrl("file://" + secret).has_value());
    EXPECT_FALSE(
        resolveMediaUrl("file://" + storage->folder() + "/objects/users/u1/media/../../../../secret.txt").has_value());
}

TEST_F(OwnStorageMediaTest, AVideoFileIsNeverAPicture) {
    EXPECT_TRUE(isDisplayableImageUrl(urlOf("users/u1/media/cover.png")));
    EXPECT_FALSE(isDisplayableImageUrl(urlOf("users/u1/media/clip.mp4")));
    EXPECT_FALSE(isDisplayableImageUrl("https://cdn.example.com/poster.MP4"));
    EXPECT_FALSE(isDisplayableImageUrl("https://cdn.example.com/v/clip.webm?sig=1"));
    EXPECT_TRUE(isDisplayableImageUrl("https://cdn.example.com/poster.jpg?name=clip.mp4"));
    EXPECT_FALSE(isDisplayableImageUrl("/home/ann/poster.png"));
}

TEST(MediaDecodeWidth, ScalesByTheScreenWithinBounds) {
    EXPECT_EQ(decodeWidthFor(1.5, 280), 420);
    EXPECT_EQ(decodeWidthFor(1.0, 10), 64);
    EXPECT_EQ(decodeWidthFor(2.0, 2000), 2048);
    EXPECT_EQ(decodeWidthFor(0.0, 280), 560); // a screen that reports no ratio counts as 2
    EXPECT_EQ(decodeWidthFor(1.0, 300.4), 300);
}

// A cover is decoded to exactly its box, cut around the middle, never scaled beyond the
// file's own size.
TEST(MediaCoverDecode, APictureCoversItsBoxExactlyAroundItsMiddle) {
    struct Case {
        QSize file;
        QSize box;
        QSize decoded;
    };
    const Case cases[] = {
        {{1200, 900}, {340, 340}, {340, 340}}, // 4:3 into a square: cut at the sides
        {{1200, 900}, {420, 236}, {420, 236}}, // into 16:9: cut at top and bottom
        {{900, 1200}, {340, 340}, {340, 340}},
        {{200, 100}, {340, 340}, {200, 100}}, // smaller than the box: kept, never blown up
        {{400, 100}, {340, 340}, {340, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 in %3x%4")
                         .arg(c.file.width())
                         .arg(c.file.height())
                         .arg(c.box.width())
                         .arg(c.box.height())
                         .toStdString());
        // Left half red, right half blue: the cut keeps the middle, so both show.
        QImage source(c.file, QImage::Format_RGB32);
        source.fill(Qt::red);
        for (int y = 0; y < source.height(); ++y)
            for (int x = source.width() / 2; x < source.width(); ++x)
                source.setPixel(x, y, qRgb(0, 0, 255));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(source.save(&buffer, "PNG"));
        QSize original;
        const QImage decoded = QuietImageLoader::decodeCovering(png, c.box, &original);
        EXPECT_EQ(original, c.file);
        EXPECT_EQ(decoded.size(), c.decoded);
        EXPECT_EQ(QColor(decoded.pixel(2, decoded.height() / 2)), QColor(Qt::red));
        EXPECT_EQ(QColor(decoded.pixel(decoded.width() - 3, decoded.height() / 2)), QColor(Qt::blue));
    }
    QSize original;
    EXPECT_TRUE(QuietImageLoader::decodeCovering("not a picture", {340, 340}, &original).isNull());
}

TEST(MediaClockText, MinutesAndSecondsWithoutHours) {
    EXPECT_EQ(mediaClockText(0), "00:00");
    EXPECT_EQ(mediaClockText(425), "07:05");
    EXPECT_EQ(mediaClockText(3725), "02:05");
    EXPECT_EQ(mediaClockText(-3), "00:00");
}

struct JsonCase {
    const char *name;
    MediaAttachment item;
    QStringList keys;
};

class MediaAttachmentJsonTest : public ::testing::TestWithParam<JsonCase> {};

TEST_P(MediaAttachmentJsonTest, WritesOnlyTheKeysThatHaveValues) {
    const JsonCase &c = GetParam();
    const QVariantMap json = c.item.toJson();
    QStringList keys = json.keys();
    QStringList want = c.keys;
    keys.sort();
    want.sort();
    EXPECT_EQ(keys, want);
    EXPECT_EQ(MediaAttachment::fromJson(json), c.item);
}

MediaAttachment titled() {
    MediaAttachment a;
    a.type = "image";
    a.url = "https://cdn.example.com/a.png";
    a.title = "Sunset";
    return a;
}

MediaAttachment full() {
    MediaAttachment a;
    a.type = "video";
    a.url = "https://cdn.example.com/v.mp4";
    a.title = "Beach";
    a.description = "Waves";
    a.thumbnailUrl = "https://cdn.example.com/v.jpg";
    a.duration = 0;
    a.executionId = "ex_1";
    a.metadata = QVariantMap{{"review_id", "r1"}, {"width", 1080}};
    a.localPath = "/home/ann/v.mp4";
    a.localOnly = true;
    a.expired = true;
    a.expiredReason = "signed link ran out";
    a.context = QVariantMap{{"delivery", QVariantMap{{"projectId", "p1"}}}};
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MediaAttachmentJsonTest,
    ::testing::Values(JsonCase{"bare", MediaAttachment{"music", "https://x.test/s.mp3"}, {"type", "url"}},
                      JsonCase{"titled", titled(), {"type", "url", "title"}},
                      JsonCase{"full",
                               full(),
                               {"type", "url", "title", "description", "thumbnail_url", "duration", "execution_id",
                                "metadata", "local_path", "local_only", "expired", "expiredReason", "context"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MediaAttachmentJson, FlagsAreWrittenTrueOnly) {
    const QVariantMap json = full().toJson();
    EXPECT_EQ(json.value("local_only"), QVariant(true));
    EXPECT_EQ(json.value("expired"), QVariant(true));
    EXPECT_EQ(json.value("duration"), QVariant(qint64(0)));
    EXPECT_EQ(json.value("thumbnail_url").toString(), "https://cdn.example.com/v.jpg");
}

} // namespace
