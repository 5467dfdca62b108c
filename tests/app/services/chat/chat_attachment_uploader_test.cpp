#include "services/chat/chat_attachment_uploader.h"

#include "core/api_client.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/agent/tools/attachment_library.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using qm::ChatAttachmentSource;
using qm::ChatAttachmentUploader;
using qm::PickedChatFile;
using qm::platform::Platform;

namespace {

struct Notice {
    qm::ChatNoticeKind kind;
    QString title;
    QString message;
};

struct UploaderTest : ::testing::Test {
    // The stores and the sign-in of the case's own: the account it makes is new in each.
    qm::test::FreshPlatform platform;
    QTemporaryDir dir;
    QList<Notice> notices;
    qm::test::FakeHttpServer website;

    void SetUp() override {
        ChatAttachmentUploader::setNoticeSink(
            [this](qm::ChatNoticeKind kind, const QString &title, const QString &message) {
                notices.append({kind, title, message});
            });
        qputenv(qm::EnvConfig::kWebsiteUrlEnvVar, website.baseUrl().toUtf8());
        website.route("POST", "/api/studio/attachment-registered").json(200, QVariantMap{});
        qm::AttachmentLibrary::resetForTests();
    }
    void TearDown() override {
        ChatAttachmentUploader::setNoticeSink({});
        ChatAttachmentUploader::setChooser({});
        qunsetenv(qm::EnvConfig::kWebsiteUrlEnvVar);
    }

    QString signIn() {
        return qm::test::await(
                   Platform::instance().auth().createUserWithEmailAndPassword("u@example.com", "secret-pass"))
            .user.uid;
    }
    PickedChatFile file(const QString &name, qint64 size) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(size, 'a'));
        return {path, name};
    }
    PickedChatFile image(const QString &name) {
        const QString path = dir.filePath(name);
        QImage picture(32, 32, QImage::Format_RGB32);
        picture.fill(Qt::red);
        picture.save(path, "PNG");
        return {path, name};
    }
};

QString nameAfterTime(const QString &storagePath) {
    const QString last = storagePath.section('/', -1);
    return last.section('_', 1);
}

} // namespace

TEST(ChatAttachmentNoticeTest, MissedUploadsNoticeTexts) {
    struct Case {
        bool photos;
        int picked;
        int uploaded;
        std::optional<QString> text;
    };
    const QList<Case> cases{
        {false, 4, 4, std::nullopt},
        {false, 4, 1, QString("3 files could not be uploaded. Try again.")},
        {true, 2, 1, QString("1 photo could not be uploaded. Try again.")},
        {false, 1, 0, QString("1 file could not be uploaded. Try again.")},
        {true, 5, 0, QString("5 photos could not be uploaded. Try again.")},
        {false, 1, 3, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChatAttachmentUploader::missedUploadsNotice(c.photos, c.picked, c.uploaded), c.text)
            << c.picked << "/" << c.uploaded;
}

TEST(ChatAttachmentNoticeTest, CleanStorageUrlTable) {
    struct Case {
        QString in;
        QString out;
    };
    const QList<Case> cases{
        {"https://firebasestorage.googleapis.com:443/v0/b/x/o/a.jpg?alt=media",
         "https://firebasestorage.googleapis.com/v0/b/x/o/a.jpg?alt=media"},
        {"https://firebasestorage.googleapis.com/v0/b/x/o/a.jpg",
         "https://firebasestorage.googleapis.com/v0/b/x/o/a.jpg"},
        {"https://firebasestorage.googleapis.com:443/a/firebasestorage.googleapis.com:443/b",
         "https://firebasestorage.googleapis.com/a/firebasestorage.googleapis.com:443/b"},
        {"https://firebasestorage.googleapis.com:4430/a", "https://firebasestorage.googleapis.com:4430/a"},
        {"https://example.com:443/a", "https://example.com:443/a"},
        {"file:///tmp/storage/objects/a.jpg", "file:///tmp/storage/objects/a.jpg"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qm::cleanStorageUrl(c.in), c.out) << c.in.toStdString();
}

TEST(ChatAttachmentNoticeTest, KindsByLowerCasedExtension) {
    EXPECT_EQ(ChatAttachmentUploader::supportedExtensions().size(), 20);
    EXPECT_EQ(ChatAttachmentUploader::kindForExtension("JPG")->contentType, "image/jpeg");
    EXPECT_EQ(ChatAttachmentUploader::kindForExtension("flac")->kind, "audio");
    EXPECT_EQ(ChatAttachmentUploader::kindForExtension("mov")->contentType, "video/quicktime");
    EXPECT_FALSE(ChatAttachmentUploader::kindForExtension("txt").has_value());
}

TEST_F(UploaderTest, UploadsInOrderSkipsUnsupportedAndReportsProgress) {
    const QString uid = signIn();
    const QList<PickedChatFile> picked{file("one.mp3", 128 * 1024),
                                       file("notes.txt", 10),
                                       file("my song.flac", 128 * 1024),
                                       file("noextension", 10),
                                       {dir.filePath("gone.mp4"), "gone.mp4"}};
    QList<double> progress;
    const auto uploaded =
        qm::test::await(ChatAttachmentUploader::upload(picked, [&](double fraction) { progress.append(fraction); }));
    ASSERT_EQ(uploaded.size(), 2);
    EXPECT_TRUE(uploaded[0].storagePath.startsWith("agent_chat_media/" + uid + "/"));
    EXPECT_EQ(nameAfterTime(uploaded[0].storagePath), "0_one.mp3");
    EXPECT_EQ(nameAfterTime(uploaded[1].storagePath), "2_my_song.flac");
    EXPECT_EQ(uploaded[1].kind, "audio");
    EXPECT_EQ(uploaded[1].name, "my song.flac");
    EXPECT_EQ(uploaded[1].sizeBytes, 128 * 1024);
    const auto meta = qm::test::await(Platform::instance().storage().metadata(uploaded[1].storagePath));
    EXPECT_EQ(meta.contentType, "audio/flac");
    EXPECT_FALSE(uploaded[1].url.isEmpty());

    ASSERT_FALSE(progress.isEmpty());
    EXPECT_TRUE(progress.contains(0.1)) << "half of the first of five files";
    EXPECT_EQ(progress.last(), 1.0);
    for (int i = 0; i + 1 < progress.size(); ++i)
        EXPECT_LE(progress[i], 0.999);
    EXPECT_EQ(ChatAttachmentUploader::missedUploadsNotice(false, picked.size(), uploaded.size()),
              QString("3 files could not be uploaded. Try again."));

    ASSERT_TRUE(website.waitForRequests(2));
    const auto registrations = website.requestsTo("/api/studio/attachment-registered");
    ASSERT_EQ(registrations.size(), 2);
    const QVariantMap body = registrations[0].jsonMap();
    EXPECT_EQ(body.value("path"), uploaded[0].storagePath);
    EXPECT_EQ(body.value("kind"), "audio");
    EXPECT_EQ(body.value("mime"), "audio/mpeg");
    EXPECT_EQ(body.value("surface"), "chat");
    EXPECT_TRUE(registrations[0].header("authorization").startsWith("Bearer "));
}

TEST_F(UploaderTest, TwoFilesHalfSentReportsAQuarter) {
    signIn();
    QList<double> progress;
    const auto uploaded = qm::test::await(ChatAttachmentUploader::upload(
        {file("a.wav", 128 * 1024), file("b.wav", 128 * 1024)}, [&](double f) { progress.append(f); }));
    ASSERT_EQ(uploaded.size(), 2);
    EXPECT_TRUE(progress.contains(0.25));
    EXPECT_EQ(progress.last(), 1.0);
}

TEST_F(UploaderTest, ImagesAreStoredAsJpegUnderTheImageFolder) {
    const QString uid = signIn();
    const auto uploaded = qm::test::await(ChatAttachmentUploader::upload({image("Holiday Photo.JPG")}));
    ASSERT_EQ(uploaded.size(), 1);
    EXPECT_TRUE(uploaded[0].storagePath.startsWith("agent_chat_images/" + uid + "/"));
    EXPECT_EQ(nameAfterTime(uploaded[0].storagePath), "0_Holiday_Photo.JPG.jpg");
    EXPECT_EQ(uploaded[0].kind, "image");
    const auto meta = qm::test::await(Platform::instance().storage().metadata(uploaded[0].storagePath));
    EXPECT_EQ(meta.contentType, "image/jpeg");
}

TEST_F(UploaderTest, NothingUploadedReportsNoCompletion) {
    signIn();
    QList<double> progress;
    const auto uploaded =
        qm::test::await(ChatAttachmentUploader::upload({file("x.txt", 4)}, [&](double f) { progress.append(f); }));
    EXPECT_TRUE(uploaded.isEmpty());
    EXPECT_TRUE(progress.isEmpty());
}

TEST_F(UploaderTest, SignedOutUploadsShowTheirNotices) {
    EXPECT_TRUE(qm::test::await(ChatAttachmentUploader::upload({file("a.mp3", 10)})).isEmpty());
    EXPECT_EQ(qm::test::await(ChatAttachmentUploader::uploadImageBytes(QByteArray("png"))), std::nullopt);
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[0].kind, qm::ChatNoticeKind::error);
    EXPECT_EQ(notices[0].title, "Upload Failed");
    EXPECT_EQ(notices[0].message, "Please sign in to attach files.");
    EXPECT_EQ(notices[1].title, "Sign in to attach");
    EXPECT_EQ(notices[1].message, "Please sign in to paste an image.");
}

TEST_F(UploaderTest, PastedImages) {
    EXPECT_EQ(qm::test::await(ChatAttachmentUploader::uploadImageBytes(QByteArray())), std::nullopt);
    EXPECT_TRUE(notices.isEmpty()) << "an empty clipboard shows nothing";
    const QString uid = signIn();
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const auto pasted = qm::test::await(ChatAttachmentUploader::uploadImageBytes(png, "Pasted image", false));
    ASSERT_TRUE(pasted.has_value());
    EXPECT_TRUE(pasted->storagePath.startsWith("agent_chat_images/" + uid + "/"));
    EXPECT_TRUE(pasted->storagePath.endsWith("_paste.jpg"));
    EXPECT_EQ(pasted->kind, "image");
    EXPECT_EQ(pasted->sizeBytes, png.size());
    EXPECT_FALSE(qm::AttachmentLibrary::isRegistered(pasted->storagePath));
}

TEST_F(UploaderTest, PickingThroughTheChooser) {
    ChatAttachmentUploader::setChooser(
        [](ChatAttachmentSource source) -> QCoro::Task<std::optional<QList<PickedChatFile>>> {
            if (source == ChatAttachmentSource::camera)
                throw std::runtime_error("no camera");
            if (source == ChatAttachmentSource::gallery)
                co_return QList<PickedChatFile>{{"C:\\pics\\cat.png", "ignored"}, {"", "no path"}};
            co_return std::nullopt;
        });
    EXPECT_TRUE(qm::test::await(ChatAttachmentUploader::pick(ChatAttachmentSource::files)).isEmpty());
    EXPECT_TRUE(notices.isEmpty()) << "a cancelled dialog is not a failure";
    const auto gallery = qm::test::await(ChatAttachmentUploader::pick(ChatAttachmentSource::gallery));
    ASSERT_EQ(gallery.size(), 1);
    EXPECT_EQ(gallery[0].name, "cat.png");
    EXPECT_TRUE(qm::test::await(ChatAttachmentUploader::pick(ChatAttachmentSource::camera)).isEmpty());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].kind, qm::ChatNoticeKind::warning);
    EXPECT_EQ(notices[0].title, "Could not open");
    EXPECT_EQ(notices[0].message, "Camera unavailable. Check the app's camera permission.");
}
