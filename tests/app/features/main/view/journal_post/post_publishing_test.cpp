// The post creator's publishing: the content types of the dialog, the feed and the
// webhook, the webhook's answers and platform ids as tables; then whole publishes
// against the embedded backend and store (text, picture, carousel and video posts, a
// loop posted twice, a connected platform that the webhook cannot serve) and failures
// from a scripted backend (a refusal, a loop's feed post that cannot be made), each
// keeping the screen and its drafts.
#include "features/main/view/journal_post/external_publish.h"
#include "features/main/view/journal_post/journal_post_creator_controller.h"
#include "features/main/view/journal_post/post_ai_image.h"
#include "features/main/view/journal_post/post_media.h"
#include "features/main/view/journal_post/videos_refresh_notifier.h"

#include "core/api_client.h"
#include "features/main/controller/home_controller.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/backend/relay/model_provider.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/publishing/n8n_workflow_service.h"
#include "services/publishing/quill_feed_publish_service.h"
#include "services/publishing/social_post_service.h"
#include "services/shell/child_process.h"
#include "services/theme/app_theme_service.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

using namespace qm;
using platform::DocumentStore;
using Controller = JournalPostCreatorController;

namespace post_publishing_test {
namespace {

// ---- rules --------------------------------------------------------------------------

TEST(PostPublishingRulesTest, ContentTypesOfTheDialogTheFeedAndTheWebhook) {
    struct Case {
        int images;
        int videos;
        const char *text;
        PostContentType dialog;
        const char *webhook;
        const char *feed; // a post without videos
    } cases[] = {
        {0, 0, "", PostContentType::Text, "text", "text"},
        {0, 0, "hello", PostContentType::Text, "text", "text"},
        {1, 0, "hello", PostContentType::Image, "image", "mixed"},
        {1, 0, "  ", PostContentType::Image, "image", "image"},
        {2, 0, "hello", PostContentType::Carousel, "carousel", "carousel"},
        {3, 0, "", PostContentType::Carousel, "carousel", "carousel"},
        {0, 1, "hello", PostContentType::Video, "video", nullptr},
        {2, 1, "", PostContentType::Video, "video", nullptr},
    };
    for (const Case &c : cases) {
        PostDraft first;
        PostDraft second;
        first.setText(c.text);
        for (int i = 0; i < c.images; ++i)
            (i % 2 ? second : first).addImage({QString::number(i), "https://h/p.jpg", false});
        for (int i = 0; i < c.videos; ++i)
            second.addVideo({QString::number(i), "https://h/v.mp4", std::nullopt});
        const QString label = QString("%1 images %2 videos '%3'").arg(c.images).arg(c.videos).arg(c.text);
        EXPECT_EQ(Controller::detectContentType({&first, &second}), c.dialog) << label.toStdString();
        EXPECT_EQ(ExternalPublish::contentType(c.images, c.videos), c.webhook) << label.toStdString();
        if (c.feed) {
            EXPECT_EQ(Controller::feedContentType(c.text, c.images), c.feed) << label.toStdString();
        }
    }
    // The picture post that follows loops.
    EXPECT_EQ(Controller::feedContentTypeAfterLoops("hi", 1), "mixed");
    EXPECT_EQ(Controller::feedContentTypeAfterLoops("", 1), "image");
    EXPECT_EQ(Controller::feedContentTypeAfterLoops("", 3), "carousel");
}

TEST(PostPublishingRulesTest, WebhookAnswers) {
    const QString outdated = "External publish webhook returned empty response (HTTP 200). This usually means "
                             "automation is running an outdated confirm-post workflow. Please re-import/activate "
                             "workflow-e-uploadpost-publisher.json on automation n8n.";
    struct Case {
        int status;
        QByteArray body;
        bool ok;
        QString error;
        QStringList warnings;
    } cases[] = {
        {200, R"({"status":"ok","message":"queued"})", true, "", {}},
        {200, "Workflow was started", true, "", {}},
        {201, "[1,2]", true, "", {}},
        {200, "", false, outdated, {}},
        {200, "  \n ", false, outdated, {}},
        {200, R"({"status":"validation_error"})", false, "No selected platform supports this content type.", {}},
        {200, R"({"status":"validation_error","message":"TikTok needs a video"})", false, "TikTok needs a video", {}},
        {200,
         R"({"status":"ok","warnings":["Reddit skipped", {"p":"x"}]})",
         true,
         "",
         {"Reddit skipped", R"({"p":"x"})"}},
        {400, R"({"status":"error","success":false,"message":"Bad profile"})", false, "Bad profile", {}},
        {400, R"({"status":"error","success":false})", false, "External publish failed.", {}},
        {400, R"({"status":"error","message":"Bad profile"})", false, "External publish failed (400): Bad profile", {}},
        {502, "<html>down</html>", false, "External publish failed (502): <html>down</html>", {}},
        // The body shown in the snack bar without the blanks and line ends around it.
        {503, "\n  Service Unavailable\r\n", false, "External publish failed (503): Service Unavailable", {}},
        {503, "  line one\nline two \n", false, "External publish failed (503): line one\nline two", {}},
        {404, R"({"message":"not here"})", false, "External publish failed (404): not here", {}},
        {500,
         R"({"status":"error","warnings":["w"]})",
         false,
         R"(External publish failed (500): {"status":"error","warnings":["w"]})",
         {"w"}},
    };
    for (const Case &c : cases) {
        const WebhookOutcome out = ExternalPublish::readAnswer(c.status, c.body);
        EXPECT_EQ(out.ok, c.ok) << c.status << " " << c.body.toStdString();
        EXPECT_EQ(out.error, c.error) << c.status << " " << c.body.toStdString();
        EXPECT_EQ(out.warnings, c.warnings) << c.body.toStdString();
    }
}

TEST(PostPublishingRulesTest, PlatformIdsAndTheRequestBody) {
    EXPECT_EQ(ExternalPublish::normalizePlatforms({" Instagram", "instagram ", "X-Twitter", "x", "", "  ", "TikTok"}),
              (QStringList{"instagram", "x", "tiktok"}));
    ExternalPublishInput input;
    input.accountId = "u1";
    input.avatar = QVariantMap{{"id", "av1"}};
    input.uploadPostProfile = "profile-1";
    input.text = "Hello";
    input.title = "T";
    input.platforms = {"Reddit", "facebook"};
    input.imageUrls = {"https://h/a.jpg", "https://h/b.jpg"};
    input.videoUrls = {"https://h/v.mp4"};
    input.subreddit = "  r/quill ";
    input.facebookPageId = " 123 ";
    const QVariantMap body = ExternalPublish::body(input, 1000, 1001);
    EXPECT_EQ(body.value("reviewId"), "journal_post_u1_1000");
    EXPECT_EQ(body.value("videoId"), "journal_post_video_1001");
    EXPECT_EQ(body.value("avatarName"), "Avatar");
    EXPECT_EQ(body.value("contentType"), "video");
    EXPECT_EQ(body.value("imageUrl"), "https://h/a.jpg");
    EXPECT_EQ(body.value("videoUrl"), "https://h/v.mp4");
    EXPECT_EQ(body.value("platforms").toStringList(), (QStringList{"reddit", "facebook"}));
    EXPECT_EQ(body.value("subreddit"), "quill");
    EXPECT_EQ(body.value("facebookPageId"), "123");
    EXPECT_EQ(body.value("facebook_page_id"), "123");
    EXPECT_EQ(body.value("caption"), "Hello");
    input.subreddit = "/r/quill";
    input.facebookPageId = "  ";
    const QVariantMap other = ExternalPublish::body(input, 1, 1);
    EXPECT_EQ(other.value("subreddit"), "/r/quill");
    EXPECT_FALSE(other.contains("facebookPageId"));
    EXPECT_FALSE(other.contains("facebook_page_id"));

    // Preconditions, in order.
    ExternalPublishInput bare;
    EXPECT_EQ(ExternalPublish::precondition(bare), "User not authenticated");
    bare.accountId = "u1";
    EXPECT_EQ(ExternalPublish::precondition(bare), "Avatar not loaded");
    bare.avatar = QVariantMap();
    bare.uploadPostProfile = "  ";
    EXPECT_EQ(ExternalPublish::precondition(bare), QString(ExternalPublish::kNotConfigured));
    bare.uploadPostProfile = "p";
    EXPECT_EQ(ExternalPublish::precondition(bare), std::nullopt);
}

TEST(PostPublishingRulesTest, TheThreadsTextPreviewAndStorageNames) {
    PostDraft a("  one ");
    PostDraft b("");
    PostDraft c("three");
    EXPECT_EQ(Controller::combinedText({&a, &b, &c}), "one\n\n---\n\nthree");
    EXPECT_EQ(Controller::previewMediaUrl({&a, &b}), std::nullopt);
    b.addVideo({"v", "https://h/v.mp4", QString("  ")});
    c.addVideo({"w", "https://h/w.mp4", QString(" https://h/w.jpg ")});
    EXPECT_EQ(Controller::previewMediaUrl({&a, &b, &c}), "https://h/w.jpg");
    c.addImage({"i", "https://h/i.jpg", false});
    EXPECT_EQ(Controller::previewMediaUrl({&a, &b, &c}), "https://h/i.jpg");
    EXPECT_EQ(Controller::failureMessage("Exception: Exception: boom"), "Exception: boom");
    EXPECT_EQ(PostMedia::videoObjectPath("u", 5, "clip.MOV"), "post_videos/u/5.mov");
    EXPECT_EQ(PostMedia::videoObjectPath("u", 5, "clip"), "post_videos/u/5.mp4");
    EXPECT_EQ(PostMedia::findDraftVideoThumbnailUrl(c.videos(), " https://h/w.mp4"), "https://h/w.jpg");
    EXPECT_EQ(PostMedia::findDraftVideoThumbnailUrl(b.videos(), "https://h/v.mp4"), std::nullopt);
}

// ---- publishing against the backend -------------------------------------------------

class PostPublishingTest : public test::StoreTest {
protected:
    PostPublishingTest() { awaitOptions = test::AwaitOptions{20000, 24LL * 3600 * 1000, 300}; }
    void SetUp() override {
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        qunsetenv(ServerAddresses::kAutomationEnvVar);
        uid = signIn(QStringLiteral("post_") + test::currentTestName().toLower() + QStringLiteral("@example.com"));
        backend = std::make_unique<platform::EmbeddedBackend>();
        ApiClient::setEmbeddedBaseUrl(backend->baseUrl());
        run(platform::Platform::instance().documents().set(
            DocumentStore::doc("users/" + uid),
            QVariantMap{
                {"currentAvatar",
                 QVariantMap{{"id", "av1"}, {"name", "Nova"}, {"imageUrl", "https://pictures.example/nova.png"}}}}));
        Services::instance().put(std::make_shared<HomeController>(), {}, true);
        PostCreatorSeams seams;
        seams.isReviewRequired = []() -> QCoro::Task<bool> { co_return false; };
        seams.publishLoop = [this](LoopPublishInput in) { return publishLoop(std::move(in)); };
        Controller::setSeams(seams);
        Controller::setNoticeSink([this](const Controller::Notice &n) { notices.append(n); });
    }
    void TearDown() override {
        creator.reset();
        Controller::setSeams({});
        Controller::setNoticeSink({});
        Services::instance().remove<HomeController>({}, true);
        ApiClient::setEmbeddedBaseUrl(QString());
        backend.reset();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        signOutIfSignedIn();
        StoreTest::TearDown();
    }

    // A stand-in for the video publishing service: stores the video (and thumbnail)
    // and the videos/{id} document, as the service does.
    QCoro::Task<QString> publishLoop(LoopPublishInput in) {
        loops.append(in);
        thumbnailExisted.append(in.thumbnailFile && QFileInfo::exists(*in.thumbnailFile));
        if (in.thumbnailFile)
            thumbnailFiles.append(*in.thumbnailFile);
        platform::ObjectStorage &storage = platform::Platform::instance().storage();
        const QString videoObject = "videos/" + uid + "/" + QString::number(loops.size()) + ".mp4";
        const std::shared_ptr<platform::UploadTask> videoUpload = storage.putFile(videoObject, in.videoFile);
        auto videoDone = videoUpload->result();
        co_await std::move(videoDone);
        auto videoAddress = storage.downloadUrl(videoObject);
        const QString videoUrl = (co_await std::move(videoAddress)).toString();
        QString thumbUrl;
        if (in.thumbnailFile) {
            const QString thumbObject = "videos/" + uid + "/thumbnails/" + QString::number(loops.size()) + ".jpg";
            const std::shared_ptr<platform::UploadTask> thumbUpload = storage.putFile(thumbObject, *in.thumbnailFile);
            auto thumbDone = thumbUpload->result();
            co_await std::move(thumbDone);
            auto thumbAddress = storage.downloadUrl(thumbObject);
            thumbUrl = (co_await std::move(thumbAddress)).toString();
        }
        const QString id = loopId.isEmpty() ? "loop-" + QString::number(loops.size()) : loopId;
        const QVariantMap fields{{"videoUrl", videoUrl}, {"thumbnailUrl", thumbUrl}, {"creatorId", uid}};
        auto writing = platform::Platform::instance().documents().set(DocumentStore::doc("videos/" + id), fields);
        co_await std::move(writing);
        co_return id;
    }

    Controller &open() {
        creator = std::make_unique<Controller>();
        run(creator->initialize());
        EXPECT_EQ(creator->postCount(), 1);
        return *creator;
    }
    // Publishing may grab a video's first frame with ffmpeg: virtual time stands still
    // while it works, so its own time limit never ends it on a busy machine.
    void publish() {
        runWhileRealWorkGoesOn(creator->showPublishSheet());
        clock.advance(Controller::kCloseDelayMs);
    }
    QList<QVariantMap> feedPosts() {
        const platform::QuerySnapshot found = run(platform::Platform::instance().documents().query(
            DocumentStore::collection("quill_feed_posts").where("userId", "==", uid)));
        QList<QVariantMap> out;
        for (const platform::DocumentSnapshot &d : found.documents)
            out.append(d.data);
        std::sort(out.begin(), out.end(), [](const QVariantMap &a, const QVariantMap &b) {
            return a.value("contentType").toString() > b.value("contentType").toString();
        });
        return out;
    }
    const Controller::Notice *snackbar() const {
        for (auto it = notices.crbegin(); it != notices.crend(); ++it)
            if (it->kind == "snackbar")
                return &*it;
        return nullptr;
    }
    QString picture(const QString &name, QColor color = QColor("#4A9BD9")) {
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(color);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // A two-second test clip made by ffmpeg; empty when ffmpeg is missing.
    QString clip(const QString &name) {
        const QString ffmpeg = findProgram("ffmpeg");
        if (ffmpeg.isEmpty())
            return {};
        const QString path = dir.filePath(name);
        QProcess p;
        p.start(ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=10", "-t", "1", "-pix_fmt",
                         "yuv420p", "-y", path});
        p.waitForFinished(30000);
        return QFileInfo::exists(path) ? path : QString();
    }
    void connectPlatform() {
        run(platform::Platform::instance().documents().set(
            DocumentStore::doc("avatar_automation_subscriptions/" + uid),
            QVariantMap{{"automationAvatars", QVariantList{QVariantMap{{"avatarId", "other"}},
                                                           QVariantMap{{"avatarId", "av1"},
                                                                       {"socialAccountsConnected", QVariantList{"x"}},
                                                                       {"socialAccountDetails", QVariantMap()},
                                                                       {"uploadPostProfile", "nova-profile"}}}}}));
    }

    QString uid;
    std::unique_ptr<platform::EmbeddedBackend> backend;
    std::unique_ptr<Controller> creator;
    QList<Controller::Notice> notices;
    QList<LoopPublishInput> loops;
    QList<bool> thumbnailExisted;
    QStringList thumbnailFiles;
    QString loopId;
};

TEST_F(PostPublishingTest, ATextPostGoesToTheFeedSaysPublishedAndClosesTheScreen) {
    Controller &c = open();
    EXPECT_EQ(c.avatarName(), "Nova");
    c.posts().first()->setText("Morning pages #focus #calm");
    QSignalSpy closed(&c, &Controller::closeRequested);
    run(c.showPublishSheet());
    EXPECT_EQ(closed.count(), 0);
    clock.advance(Controller::kCloseDelayMs - 1);
    EXPECT_EQ(closed.count(), 0);
    clock.advance(1);
    EXPECT_EQ(closed.count(), 1);

    const QList<QVariantMap> posts = feedPosts();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].value("contentType"), "text");
    EXPECT_EQ(posts[0].value("content"), "Morning pages #focus #calm");
    EXPECT_EQ(posts[0].value("hashtags").toStringList(), (QStringList{"focus", "calm"}));
    EXPECT_EQ(posts[0].value("avatarId"), "av1");
    EXPECT_EQ(posts[0].value("avatarName"), "Nova");
    EXPECT_TRUE(posts[0].value("mediaItems").toList().isEmpty());
    ASSERT_NE(snackbar(), nullptr);
    EXPECT_EQ(snackbar()->title, "Published");
    EXPECT_EQ(snackbar()->message, "Published to Quillmere");
    EXPECT_EQ(snackbar()->background, Controller::successColor(AppThemeService::instance().isLightMode()));
    EXPECT_EQ(snackbar()->durationMs, 3000);
    EXPECT_FALSE(c.isPublishing());
}

TEST_F(PostPublishingTest, APictureIsUploadedAndATwoDraftThreadBecomesOneMixedPost) {
    Controller &c = open();
    c.posts().first()->setText("First");
    c.posts().first()->addImage({"temp_1", picture("sun.png"), true});
    c.addNewPost();
    c.posts().last()->setText("Second");
    publish();
    ASSERT_NE(snackbar(), nullptr);
    EXPECT_EQ(snackbar()->title, "Published") << snackbar()->message.toStdString();
    const QList<QVariantMap> posts = feedPosts();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].value("contentType"), "mixed");
    EXPECT_EQ(posts[0].value("content"), "First\n\n---\n\nSecond");
    const QVariantList media = posts[0].value("mediaItems").toList();
    ASSERT_EQ(media.size(), 1);
    const QString url = media[0].toMap().value("url").toString();
    EXPECT_EQ(media[0].toMap().value("thumbnailUrl"), url);
    EXPECT_EQ(media[0].toMap().value("type"), "image");
    const platform::ListResult stored = run(platform::Platform::instance().storage().list("post_images/" + uid));
    ASSERT_EQ(stored.items.size(), 1);
    EXPECT_TRUE(stored.items[0].endsWith("_0.jpg")) << stored.items[0].toStdString();
    EXPECT_TRUE(QImage(QUrl(url).toLocalFile()).width() > 0);
}

TEST_F(PostPublishingTest, RemotePicturesWithoutTextAreACarousel) {
    Controller &c = open();
    c.posts().first()->addImage({"a", "https://pictures.example/a.jpg", false});
    c.posts().first()->addImage({"b", "https://pictures.example/b.jpg", false});
    publish();
    const QList<QVariantMap> posts = feedPosts();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].value("contentType"), "carousel");
    QStringList urls;
    for (const QVariant &m : posts[0].value("mediaItems").toList())
        urls.append(m.toMap().value("url").toString());
    EXPECT_EQ(urls, (QStringList{"https://pictures.example/a.jpg", "https://pictures.example/b.jpg"}));
}

TEST_F(PostPublishingTest, AVideoBecomesALoopWithItsFirstFrameThenThePicturesFollowAndTheFilesAreGone) {
    const QString video = clip("walk.mp4");
    if (video.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    Controller &c = open();
    c.posts().first()->setText("Evening walk");
    c.posts().first()->addVideo({"v1", video, std::nullopt});
    c.posts().first()->addImage({"p1", picture("a.png"), true});
    QList<QVariantMap> events;
    QObject::connect(&VideosRefreshNotifier::instance(), &VideosRefreshNotifier::published, creator.get(),
                     [&](const QVariantMap &e) { events.append(e); });
    publish();
    ASSERT_NE(snackbar(), nullptr);
    ASSERT_EQ(snackbar()->title, "Published") << snackbar()->message.toStdString();
    ASSERT_EQ(loops.size(), 1);
    // The post's picture was the thumbnail candidate, and it existed while publishing.
    EXPECT_TRUE(thumbnailExisted.value(0));
    EXPECT_EQ(loops[0].description, "Evening walk");
    const QList<QVariantMap> posts = feedPosts();
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0].value("contentType"), "mixed"); // the picture post after the loop
    EXPECT_EQ(posts[1].value("contentType"), "loop");
    EXPECT_EQ(posts[1].value("sourceId"), "loop-1");
    EXPECT_EQ(posts[1].value("sourceType"), "video");
    EXPECT_EQ(posts[1].value("sourceCollection"), "videos");
    const QVariantList items = posts[1].value("mediaItems").toList();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toMap().value("type"), "video");
    EXPECT_EQ(items[1].toMap().value("type"), "image");
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].value("loopId"), "loop-1");
    EXPECT_EQ(events[0].value("avatarName"), "Nova");
    // The local video went to storage under its own name, the scratch files are gone.
    const platform::ListResult stored = run(platform::Platform::instance().storage().list("post_videos/" + uid));
    ASSERT_EQ(stored.items.size(), 1);
    EXPECT_TRUE(stored.items[0].endsWith(".mp4"));
    for (const QString &file : thumbnailFiles) {
        if (file.contains("quillmere-post-")) {
            EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
        }
    }
}

TEST_F(PostPublishingTest, AVideoWithoutPicturesGetsAFrameThumbnailInAPrivateFolderThatIsDeletedAfterwards) {
    const QString video = clip("frame.mp4");
    if (video.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    Controller &c = open();
    c.posts().first()->setText("Only a clip");
    c.posts().first()->addVideo({"v1", video, std::nullopt});
    publish();
    ASSERT_EQ(snackbar()->title, "Published") << snackbar()->message.toStdString();
    ASSERT_EQ(thumbnailFiles.size(), 1);
    EXPECT_TRUE(thumbnailExisted.value(0));
    const QFileInfo thumb(thumbnailFiles[0]);
    EXPECT_FALSE(thumb.exists());
    EXPECT_FALSE(QFileInfo::exists(thumb.absolutePath()));
    EXPECT_TRUE(thumb.absolutePath().contains("quillmere-post-"));
    ASSERT_EQ(feedPosts().size(), 1); // the loop alone
}

TEST_F(PostPublishingTest, TheFrameIsScaledToItsWidthAndAFolderOnlyTheUserCanEnterHoldsIt) {
    const QString video = clip("wide.mp4");
    if (video.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    const QByteArray small = runWhileRealWorkGoesOn(PostMedia::videoFrameJpeg(video, 300, 60, 20000));
    QImage frame;
    ASSERT_TRUE(frame.loadFromData(small, "JPEG"));
    EXPECT_EQ(frame.width(), 300);
    EXPECT_EQ(frame.height(), 169);
    const QByteArray full = runWhileRealWorkGoesOn(PostMedia::videoFrameJpeg(video, 1024, 70, 20000));
    ASSERT_TRUE(frame.loadFromData(full, "JPEG"));
    EXPECT_EQ(frame.width(), 640); // never enlarged
    EXPECT_TRUE(runWhileRealWorkGoesOn(PostMedia::videoFrameJpeg(dir.filePath("none.mp4"), 300, 60, 20000)).isEmpty());
    QFile text(dir.filePath("not-a-video.mp4"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just words");
    text.close();
    EXPECT_TRUE(runWhileRealWorkGoesOn(PostMedia::videoFrameJpeg(text.fileName(), 300, 60, 20000)).isEmpty());
    PostMediaScratch scratch;
    ASSERT_TRUE(scratch.isValid());
    EXPECT_EQ(QFileInfo(scratch.folder()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther |
                                                           QFile::WriteGroup | QFile::WriteOther | QFile::ExeGroup),
              QFile::Permissions());
}

TEST_F(PostPublishingTest, ALoopPostedTwiceTakesTheExistingFeedPost) {
    const QString video = clip("again.mp4");
    if (video.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    loopId = "loop-same";
    Controller &c = open();
    c.posts().first()->setText("Twice");
    c.posts().first()->addVideo({"v1", video, std::nullopt});
    publish();
    publish();
    ASSERT_EQ(notices.size() >= 2, true);
    EXPECT_EQ(snackbar()->title, "Published") << snackbar()->message.toStdString();
    EXPECT_EQ(loops.size(), 2);
    EXPECT_EQ(feedPosts().size(), 1);
}

TEST_F(PostPublishingTest, AConnectedPlatformReportsTheWebhooks404AndTheInAppPostStays) {
    connectPlatform();
    Controller &c = open();
    EXPECT_EQ(c.socialAccountsConnected(), QStringList{"x"});
    EXPECT_EQ(c.uploadPostProfile(), "nova-profile");
    c.posts().first()->setText("To everyone");
    QSignalSpy closed(&c, &Controller::closeRequested);
    publish();
    ASSERT_NE(snackbar(), nullptr);
    EXPECT_EQ(snackbar()->title, "Publish Failed");
    EXPECT_TRUE(snackbar()->message.startsWith("External publish failed (404): Posting to outside platforms is not "
                                               "done on this computer"))
        << snackbar()->message.toStdString();
    EXPECT_EQ(snackbar()->durationMs, 4000);
    EXPECT_EQ(snackbar()->background, Controller::failureColor(AppThemeService::instance().isLightMode()));
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(c.postCount(), 1);
    EXPECT_EQ(c.posts().first()->text(), "To everyone");
    EXPECT_EQ(feedPosts().size(), 1);
    EXPECT_FALSE(c.isPublishing());
}

TEST_F(PostPublishingTest, AMissingPictureFailsWithItsNameAndNothingIsPosted) {
    Controller &c = open();
    c.posts().first()->setText("With a lost picture");
    c.posts().first()->addImage({"temp_1", picture("kept.png"), true});
    c.posts().first()->addImage({"temp_2", dir.filePath("lost.png"), true});
    publish();
    ASSERT_NE(snackbar(), nullptr);
    EXPECT_EQ(snackbar()->title, "Publish Failed");
    EXPECT_EQ(snackbar()->message, "The picture lost.png is no longer on this computer.");
    EXPECT_TRUE(feedPosts().isEmpty());
    EXPECT_EQ(c.posts().first()->images().size(), 2);
}

TEST_F(PostPublishingTest, ReviewOnAsksTheDialogAndTakesItsChoice) {
    PostCreatorSeams seams = Controller::seams();
    seams.isReviewRequired = []() -> QCoro::Task<bool> { co_return true; };
    Controller::setSeams(seams);
    Controller &c = open();
    c.posts().first()->setText("Held back");
    // No screen to show the publish dialog on: it gives nothing, nothing is published.
    publish();
    EXPECT_EQ(snackbar(), nullptr);
    EXPECT_TRUE(feedPosts().isEmpty());

    // With a dialog: its choice is taken; closing it publishes nothing.
    std::optional<PublishDialogRequest> asked;
    std::optional<PublishChoice> answer;
    seams.askPlatforms = [&](PublishDialogRequest r) -> QCoro::Task<std::optional<PublishChoice>> {
        asked = r;
        co_return answer;
    };
    Controller::setSeams(seams);
    notices.clear();
    publish();
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->avatarName, "Nova");
    EXPECT_EQ(asked->title, "Journal Post");
    EXPECT_EQ(asked->description, "Held back");
    EXPECT_EQ(snackbar(), nullptr);
    EXPECT_TRUE(feedPosts().isEmpty());
    answer = PublishChoice{{"quillmere"}, "  ", "Chosen words", std::nullopt, std::nullopt};
    publish();
    ASSERT_NE(snackbar(), nullptr);
    EXPECT_EQ(snackbar()->title, "Published");
    ASSERT_EQ(feedPosts().size(), 1);
    EXPECT_EQ(feedPosts()[0].value("content"), "Chosen words");
    // An empty choice publishes nothing and shows nothing.
    notices.clear();
    answer = PublishChoice{};
    publish();
    EXPECT_EQ(snackbar(), nullptr);
    EXPECT_EQ(feedPosts().size(), 1);
}

TEST_F(PostPublishingTest, AnOpenPostListIsSavedFirstAndOnlyRemoteMediaIsAddedOnce) {
    const QString list = "users/" + uid + "/post_lists/list-1";
    run(platform::Platform::instance().documents().set(DocumentStore::doc(list),
                                                       QVariantMap{{"title", "Weekend"}, {"total_posts", 0}}));
    Controller &c = open();
    c.setCurrentPostList(QString("list-1"), QString("Weekend"));
    c.posts().first()->setText("Saturday");
    c.posts().first()->addImage({"r", "https://pictures.example/sat.jpg", false});
    c.posts().first()->addImage({"l", picture("local.png"), true});
    c.posts().first()->addVideo({"v", "https://videos.example/sat.mp4", QString("https://pictures.example/t.jpg")});
    c.addNewPost();
    c.posts().last()->setText("Sunday");
    run(c.saveAllPostsAsync());
    run(c.saveAllPostsAsync()); // a second save adds nothing again
    const QVariantMap first =
        run(platform::Platform::instance().documents().get(DocumentStore::doc(list + "/posts/1"))).data;
    EXPECT_EQ(first.value("post_text"), "Saturday");
    EXPECT_EQ(first.value("status"), "draft");
    const QVariantMap second =
        run(platform::Platform::instance().documents().get(DocumentStore::doc(list + "/posts/2"))).data;
    EXPECT_EQ(second.value("post_text"), "Sunday");
    const platform::QuerySnapshot images =
        run(platform::Platform::instance().documents().query(DocumentStore::collection(list + "/posts/1/images")));
    ASSERT_EQ(images.documents.size(), 1);
    EXPECT_EQ(images.documents[0].data.value("url"), "https://pictures.example/sat.jpg");
    const platform::QuerySnapshot videos =
        run(platform::Platform::instance().documents().query(DocumentStore::collection(list + "/posts/1/videos")));
    ASSERT_EQ(videos.documents.size(), 1);
    EXPECT_EQ(videos.documents[0].data.value("thumbnail_url"), "https://pictures.example/t.jpg");
    EXPECT_EQ(notices.last().message, "Posts saved!");
    // Without an open list nothing is saved and nothing is said.
    notices.clear();
    c.clearAll();
    run(c.saveAllPostsAsync());
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(PostPublishingTest, ASavedListLoadsIntoTheDraftsWithEachPictureOnce) {
    const QString list = "users/" + uid + "/post_lists/list-2";
    auto put = [&](const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    };
    put(list, {{"title", "Trip"}, {"total_posts", 2}});
    put(list + "/posts/1", {{"post_number", 1}, {"post_text", "Day one"}, {"image_description", "a map"}});
    put(list + "/posts/2", {{"post_number", 2}, {"post_text", "Day two"}});
    put(list + "/posts/1/images/a", {{"url", "https://pictures.example/1.jpg"}, {"order_index", 0}});
    put(list + "/posts/1/images/b", {{"url", " https://pictures.example/1.jpg "}, {"order_index", 1}});
    put(list + "/posts/1/images/c", {{"url", ""}, {"order_index", 2}});
    put(list + "/posts/2/videos/v", {{"url", "https://videos.example/2.mp4"},
                                     {"thumbnail_url", "https://pictures.example/t.jpg"},
                                     {"order_index", 0}});
    Controller &c = open();
    run(c.loadPostListAsync("list-2", "Trip"));
    ASSERT_EQ(c.postCount(), 2);
    EXPECT_EQ(c.posts()[0]->text(), "Day one");
    EXPECT_EQ(c.posts()[0]->imageDescription, "a map");
    ASSERT_EQ(c.posts()[0]->images().size(), 1);
    EXPECT_EQ(c.posts()[0]->images()[0].imageUrl, "https://pictures.example/1.jpg");
    EXPECT_FALSE(c.posts()[0]->images()[0].isLocal);
    ASSERT_EQ(c.posts()[1]->videos().size(), 1);
    EXPECT_EQ(c.posts()[1]->videos()[0].thumbnailUrl, "https://pictures.example/t.jpg");
    EXPECT_EQ(c.currentPostListId(), "list-2");
    EXPECT_EQ(c.currentPostListTitle(), "Trip");
    EXPECT_EQ(notices.last().message, "Loaded: Trip");
    // A list without posts gives one empty draft.
    put("users/" + uid + "/post_lists/empty", {{"title", "Empty"}});
    run(c.loadPostListAsync("empty", "Empty"));
    ASSERT_EQ(c.postCount(), 1);
    EXPECT_EQ(c.posts()[0]->text(), "");
}

// ---- failures from a scripted backend -------------------------------------------------

TEST_F(PostPublishingTest, ARefusalShowsTheBackendsReasonAndKeepsTheDrafts) {
    test::FakeHttpServer server;
    qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
    server.route("POST", QuillFeedPublishService::kFeedPostsPath)
        .json(429, QVariantMap{{"detail", " You have posted a lot today. "}})
        .json(403, QVariantMap{{"detail", "  "}})
        .json(500, QVariantMap{});
    Controller &c = open();
    c.posts().first()->setText("Refused");
    c.addNewPost();
    for (const char *expected :
         {"You have posted a lot today.", "Failed to publish to Quillmere", "Failed to publish to Quillmere"}) {
        notices.clear();
        publish();
        ASSERT_NE(snackbar(), nullptr);
        EXPECT_EQ(snackbar()->title, "Publish Failed");
        EXPECT_EQ(snackbar()->message, expected);
        EXPECT_EQ(c.postCount(), 2);
        EXPECT_EQ(c.posts().first()->text(), "Refused");
    }
    const QList<test::RecordedRequest> sent = server.requestsTo(QuillFeedPublishService::kFeedPostsPath);
    ASSERT_EQ(sent.size(), 3);
    const QVariantMap body = sent[0].jsonMap();
    EXPECT_EQ(body.value("userId"), uid);
    EXPECT_EQ(body.value("source"), "app");
    EXPECT_EQ(body.value("status"), "published");
    EXPECT_EQ(body.value("title"), "");
    EXPECT_EQ(body.value("mood"), "");
    EXPECT_EQ(body.value("sourceCollection"), "quill_feed_posts");
    EXPECT_FALSE(body.contains("sourceId"));
    EXPECT_TRUE(sent[0].header("Authorization").startsWith("Bearer "));
}

TEST_F(PostPublishingTest, ALoopWhoseFeedPostFailsIsAFailureNotASuccess) {
    const QString video = clip("lost.mp4");
    if (video.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    test::FakeHttpServer server;
    qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
    server.route("POST", QuillFeedPublishService::kFeedPostsPath).json(500, QVariantMap{{"detail", "down"}});
    Controller &c = open();
    c.posts().first()->setText("Lost loop");
    c.posts().first()->addVideo({"v1", video, std::nullopt});
    publish();
    ASSERT_NE(snackbar(), nullptr);
    EXPECT_EQ(snackbar()->title, "Publish Failed");
    EXPECT_EQ(snackbar()->message, "The video was published, but its feed post could not be made.");
    EXPECT_EQ(loops.size(), 1);
    const QVariantMap body = server.requestsTo(QuillFeedPublishService::kFeedPostsPath).value(0).jsonMap();
    EXPECT_EQ(body.value("contentType"), "loop");
    EXPECT_EQ(body.value("sourceId"), "loop-1");
    EXPECT_EQ(body.value("extra").toMap(), QVariantMap());
}

TEST_F(PostPublishingTest, ARewriteReplacesTheTextAndAFailureKeepsIt) {
    test::FakeHttpServer server;
    qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
    server.route("POST", SocialPostService::kRegeneratePath)
        .json(200, QVariantMap{{"success", true}, {"text", "  A brighter morning &amp; more  "}})
        .json(500, QVariantMap{{"detail", "model away"}});
    Controller &c = open();
    c.posts().first()->setText("Morning");
    run(c.regeneratePostTextAsync(0));
    EXPECT_EQ(c.posts().first()->text(), "A brighter morning & more");
    EXPECT_FALSE(c.posts().first()->isRegeneratingText());
    EXPECT_EQ(notices.last().message, "Text regenerated!");
    const QVariantMap sent = server.requestsTo(SocialPostService::kRegeneratePath).value(0).jsonMap();
    EXPECT_EQ(sent.value("post_number"), 1);
    EXPECT_EQ(sent.value("existing_post_text"), "Morning");
    EXPECT_FALSE(sent.contains("other_post_texts")); // a thread of one sends none

    c.addNewPost();
    c.posts().last()->setText("Evening");
    run(c.regeneratePostTextAsync(1));
    EXPECT_EQ(c.posts().last()->text(), "Evening");
    EXPECT_EQ(notices.last().kind, "error");
    EXPECT_EQ(notices.last().message, "Regeneration failed");
    const QVariantMap second = server.requestsTo(SocialPostService::kRegeneratePath).value(1).jsonMap();
    EXPECT_EQ(second.value("post_number"), 2);
    EXPECT_EQ(second.value("other_post_texts").toStringList(), QStringList{"A brighter morning & more"});
    run(c.regeneratePostTextAsync(7)); // out of range: nothing
    EXPECT_EQ(server.requestsTo(SocialPostService::kRegeneratePath).size(), 2);
}

TEST_F(PostPublishingTest, ARewriteThroughThisComputersBackendAsksTheConfiguredModel) {
    test::FakeHttpServer model;
    model.route("POST", "/v1/chat/completions")
        .json(200, QVariantMap{{"choices", QVariantList{QVariantMap{
                                               {"message", QVariantMap{{"role", "assistant"},
                                                                       {"content", "The harbour, calmer today."}}}}}}})
        .json(500, QVariantMap{{"error", "overloaded"}});
    qputenv(platform::ModelProviderSettings::kBaseUrlVar, (model.baseUrl() + "/v1").toUtf8());
    const auto unset = qScopeGuard([] { qunsetenv(platform::ModelProviderSettings::kBaseUrlVar); });
    Controller &c = open();
    c.posts().first()->setText("Harbour at dawn");
    c.addNewPost();
    c.posts().last()->setText("Gulls");
    run(c.regeneratePostTextAsync(0));
    EXPECT_EQ(c.posts().first()->text(), "The harbour, calmer today.");
    EXPECT_EQ(notices.last().message, "Text regenerated!");
    ASSERT_EQ(model.requestsTo("/v1/chat/completions").size(), 1);
    const QString asked = QString::fromUtf8(model.requestsTo("/v1/chat/completions")[0].body);
    EXPECT_TRUE(asked.contains("Harbour at dawn")) << asked.toStdString();
    EXPECT_TRUE(asked.contains("Gulls")) << "the thread's other post goes along";

    // The model fails: the text stays as it was.
    run(c.regeneratePostTextAsync(1));
    EXPECT_EQ(c.posts().last()->text(), "Gulls");
    EXPECT_EQ(notices.last().message, "Regeneration failed");
    EXPECT_FALSE(c.posts().last()->isRegeneratingText());
}

TEST_F(PostPublishingTest, MediaOfADraftAvatarPictureVideoAddressesAndRemovalFromTheOpenList) {
    const QString list = "users/" + uid + "/post_lists/media";
    run(platform::Platform::instance().documents().set(DocumentStore::doc(list), QVariantMap{{"title", "Media"}}));
    Controller &again = open();
    again.setCurrentPostList(QString("media"), QString("Media"));
    run(again.addAvatarImageToPostAsync(0));
    EXPECT_EQ(notices.last().message, "Avatar image added to post");
    ASSERT_EQ(again.posts()[0]->images().size(), 1);
    const PostDraftImage avatar = again.posts()[0]->images()[0];
    EXPECT_EQ(avatar.imageUrl, "https://pictures.example/nova.png");
    EXPECT_FALSE(avatar.id.startsWith("temp_")); // the stored record's id
    const QString stored = list + "/posts/1/images/" + avatar.id;
    EXPECT_EQ(run(platform::Platform::instance().documents().get(DocumentStore::doc(stored))).data.value("source_type"),
              "avatar");
    run(again.removeImageAsync(0, 0));
    EXPECT_TRUE(again.posts()[0]->images().isEmpty());
    EXPECT_FALSE(run(platform::Platform::instance().documents().get(DocumentStore::doc(stored))).exists);

    // A picked picture is uploaded and stored at once while a list is open.
    run(again.addGalleryImageAsync(0, picture("picked.png")));
    ASSERT_EQ(again.posts()[0]->images().size(), 1);
    EXPECT_FALSE(again.posts()[0]->images()[0].isLocal);
    EXPECT_FALSE(again.posts()[0]->images()[0].id.startsWith("temp_"));

    // Video addresses.
    struct Case {
        const char *text;
        const char *notice;
        const char *kind;
    } cases[] = {
        {"   ", "Please paste a video URL", "warning"},
        {"ftp://videos.example/a.mp4", "Please enter a valid http/https URL", "warning"},
        {"not a url", "Please enter a valid http/https URL", "warning"},
        {"https://", "Please enter a valid http/https URL", "warning"},
        {" https://videos.example/a.mp4 ", "Video URL added!", "info"},
    };
    for (const Case &cs : cases) {
        run(again.addVideoUrlToPostAsync(0, cs.text));
        EXPECT_EQ(notices.last().message, cs.notice) << cs.text;
        EXPECT_EQ(notices.last().kind, cs.kind) << cs.text;
    }
    ASSERT_EQ(again.posts()[0]->videos().size(), 1);
    EXPECT_EQ(again.posts()[0]->videos()[0].url, "https://videos.example/a.mp4");
    EXPECT_EQ(again.posts()[0]->videos()[0].thumbnailUrl, std::nullopt); // no frame from an unreachable address
    again.removeVideo(0, 3);
    EXPECT_EQ(again.posts()[0]->videos().size(), 1);
    again.removeVideo(0, 0);
    EXPECT_TRUE(again.posts()[0]->videos().isEmpty());
}

TEST_F(PostPublishingTest, AGalleryVideoIsUploadedWithAFirstFrameThumbnail) {
    const QString video = clip("gallery.mp4");
    if (video.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    Controller &c = open();
    runWhileRealWorkGoesOn(c.addGalleryVideoAsync(0, video));
    EXPECT_EQ(notices.last().message, "Video attached to post!");
    ASSERT_EQ(c.posts()[0]->videos().size(), 1);
    const PostDraftVideo attached = c.posts()[0]->videos()[0];
    EXPECT_TRUE(attached.url.contains("post_videos"));
    ASSERT_TRUE(attached.thumbnailUrl.has_value());
    EXPECT_TRUE(attached.thumbnailUrl->contains("post_images"));
    EXPECT_EQ(QImage(QUrl(*attached.thumbnailUrl).toLocalFile()).width(), 640);
    run(c.addGalleryVideoAsync(0, dir.filePath("gone.mp4")));
    EXPECT_EQ(notices.last().message, "Failed to upload video");
    EXPECT_EQ(c.posts()[0]->videos().size(), 1);
}

TEST(AiPictureDocument, WhatASnapshotSaysOfTheGeneration) {
    using post_ai_image::Verdict;
    struct Case {
        const char *name;
        QVariantMap doc;
        Verdict::Kind kind;
        QString detail;
    };
    const QVariantMap failedWithMap{{"status", "timed_out"}, {"error", QVariantMap{{"message", "slot expired"}}}};
    for (const Case &c : {
             Case{"capital COMPLETED, the address inside result",
                  {{"status", " COMPLETED "}, {"result", QVariantMap{{"image_url", " https://p.example/a.png "}}}},
                  Verdict::Kind::done,
                  "https://p.example/a.png"},
             Case{"no status but an output_url",
                  {{"output_url", "https://p.example/b.png"}},
                  Verdict::Kind::done,
                  "https://p.example/b.png"},
             Case{"running with an address keeps waiting",
                  {{"state", "processing"}, {"url", "https://p.example/c.png"}},
                  Verdict::Kind::wait,
                  ""},
             Case{"finished without an address yet", {{"status", "done"}}, Verdict::Kind::wait, ""},
             Case{"another execution",
                  {{"execution_id", "ex2"}, {"status", "completed"}, {"url", "https://x"}},
                  Verdict::Kind::wait,
                  ""},
             Case{"the address inside output",
                  {{"generation_status", "ready"}, {"output", QVariantMap{{"media_url", "https://p.example/d.png"}}}},
                  Verdict::Kind::done,
                  "https://p.example/d.png"},
             Case{"timed_out with a map under error", failedWithMap, Verdict::Kind::failed, "slot expired"},
             Case{"failed without a reason",
                  {{"status", "Failed"}, {"id", "ex1"}},
                  Verdict::Kind::failed,
                  "Image generation failed"},
             Case{"a blank reason counts as none",
                  {{"status", "rejected"}, {"error_message", "  "}, {"reason", "nsfw"}},
                  Verdict::Kind::failed,
                  "nsfw"},
             Case{"a number is no address", {{"status", "completed"}, {"url", 7}}, Verdict::Kind::wait, ""},
             Case{"an empty document", {}, Verdict::Kind::wait, ""},
         }) {
        SCOPED_TRACE(c.name);
        const Verdict v = post_ai_image::judge(c.doc, "ex1");
        EXPECT_EQ(int(v.kind), int(c.kind));
        EXPECT_EQ(v.kind == Verdict::Kind::failed ? v.error : v.imageUrl, c.detail);
    }
}

// The picture workflow on a scripted backend; the generation's document
// written into the store as the generator would.
class AiPictureTest : public PostPublishingTest {
protected:
    void SetUp() override {
        PostPublishingTest::SetUp();
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
    }
    void writeGeneration(const QString &id, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(DocumentStore::doc("generation_processes/" + id), data));
    }
    bool settle(const std::function<bool()> &pred) {
        return test::waitUntil(
            [&] {
                clock.runDue();
                return pred();
            },
            10000);
    }
    test::FakeHttpServer server;
};

TEST_F(AiPictureTest, ThePictureArrivesThroughItsDocumentAndJoinsTheDraftAndTheOpenList) {
    const QString list = "users/" + uid + "/post_lists/list-1";
    run(platform::Platform::instance().documents().set(DocumentStore::doc(list),
                                                       QVariantMap{{"title", "Weekend"}, {"total_posts", 0}}));
    server.route("POST", N8nWorkflowService::kPostImagePath)
        .json(200, QVariantMap{{"success", true}, {"execution_id", "ex-arrive-1"}});
    Controller &c = open();
    c.setCurrentPostList(QString("list-1"), QString("Weekend"));
    c.posts().first()->setText("Harbour at dawn");
    c.posts().first()->addImage({"r1", "https://pictures.example/ref.jpg", false, ImageTag::context, "the old pier"});
    c.posts().first()->setUseReferenceImages(true);

    c.generateAiImage(0);
    EXPECT_TRUE(c.posts().first()->isGeneratingImage());
    ASSERT_TRUE(settle([&] { return server.requestsTo(N8nWorkflowService::kPostImagePath).size() == 1; }));
    const QString sent = QString::fromUtf8(server.requestsTo(N8nWorkflowService::kPostImagePath)[0].body);
    EXPECT_TRUE(sent.contains("https://pictures.example/ref.jpg")) << sent.toStdString();
    EXPECT_TRUE(sent.contains("the old pier")) << sent.toStdString();
    writeGeneration("ex-arrive-1", {{"status", "processing"}});
    writeGeneration("ex-arrive-1",
                    {{"execution_id", "ex-arrive-9"}, {"status", "completed"}, {"url", "https://p.example/wrong.png"}});
    clock.advance(1000);
    EXPECT_EQ(c.posts().first()->images().size(), 1) << "still waiting";
    writeGeneration("ex-arrive-1",
                    {{"status", "COMPLETED"}, {"result", QVariantMap{{"image_url", "https://p.example/ai.png"}}}});
    ASSERT_TRUE(settle([&] { return !c.posts().first()->isGeneratingImage(); }));
    ASSERT_EQ(c.posts().first()->images().size(), 2);
    const PostDraftImage made = c.posts().first()->images().last();
    EXPECT_EQ(made.imageUrl, "https://p.example/ai.png");
    EXPECT_FALSE(made.isLocal);
    EXPECT_EQ(notices.last().message, "Image generated!");
    const platform::QuerySnapshot stored =
        run(platform::Platform::instance().documents().query(DocumentStore::collection(list + "/posts/1/images")));
    ASSERT_EQ(stored.documents.size(), 1);
    EXPECT_EQ(stored.documents[0].data.value("url"), "https://p.example/ai.png");
    EXPECT_EQ(stored.documents[0].data.value("source_type"), "ai_generated");
    EXPECT_EQ(made.id, stored.documents[0].id) << "the stored record's id, so removing it removes the record";

    // The same address again adds nothing and still says so.
    server.route("POST", N8nWorkflowService::kPostImagePath)
        .json(200, QVariantMap{{"success", true}, {"execution_id", "ex-arrive-2"}});
    c.generateAiImage(0);
    ASSERT_TRUE(settle([&] { return server.requestsTo(N8nWorkflowService::kPostImagePath).size() == 2; }));
    writeGeneration("ex-arrive-2", {{"output_url", "https://p.example/ai.png"}});
    ASSERT_TRUE(settle([&] { return !c.posts().first()->isGeneratingImage(); }));
    EXPECT_EQ(c.posts().first()->images().size(), 2);
    EXPECT_EQ(notices.last().message, "Image generated!");
}

TEST_F(AiPictureTest, AFailedWordATimeOutAndAnUnservedGeneratorEachSayImageGenerationFailed) {
    server.route("POST", N8nWorkflowService::kPostImagePath)
        .json(200, QVariantMap{{"success", true}, {"execution_id", "ex-fail-1"}})
        .json(200, QVariantMap{{"success", true}, {"execution_id", "ex-time-2"}});
    Controller &c = open();
    c.generateAiImage(0);
    ASSERT_TRUE(settle([&] { return server.requestsTo(N8nWorkflowService::kPostImagePath).size() == 1; }));
    writeGeneration("ex-fail-1", {{"status", "timed_out"}, {"error", QVariantMap{{"message", "slot expired"}}}});
    ASSERT_TRUE(settle([&] { return !c.posts().first()->isGeneratingImage(); }));
    EXPECT_EQ(notices.last().kind, "error");
    EXPECT_EQ(notices.last().message, "Image generation failed");
    EXPECT_TRUE(c.posts().first()->images().isEmpty());

    notices.clear();
    c.generateAiImage(0);
    ASSERT_TRUE(settle([&] { return post_ai_image::waitsUnderWay() == 1; }));
    clock.advance(post_ai_image::kTimeoutMs - 1);
    EXPECT_TRUE(c.posts().first()->isGeneratingImage());
    clock.advance(1);
    ASSERT_TRUE(settle([&] { return !c.posts().first()->isGeneratingImage(); }));
    EXPECT_EQ(notices.last().message, "Image generation failed");
    writeGeneration("ex-time-2", {{"status", "completed"}, {"url", "https://p.example/late.png"}});
    clock.advance(1000);
    EXPECT_TRUE(c.posts().first()->images().isEmpty()) << "a picture after the time-out is not taken";

    // This computer's backend does not generate pictures: the request fails at once.
    qunsetenv(ApiClient::kBaseUrlEnvVar);
    notices.clear();
    run(c.generateAiImageAsync(0));
    EXPECT_FALSE(c.posts().first()->isGeneratingImage());
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last().message, "Image generation failed");
}

} // namespace
} // namespace post_publishing_test
