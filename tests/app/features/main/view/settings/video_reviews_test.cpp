// The video review queue: the badges and ages of its cards, and the check of the
// videos being published, every 30 s of the project clock, only while the window is in
// front, never twice at once for one video, and not after the queue has closed.
#include "features/main/view/settings/standing/video_reviews_model.h"

#include "app/features/notifications/screen_fixture.h"
#include "core/screen_requests.h"
#include "platform/documents/document_store.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

using namespace qm;

namespace {

TEST(VideoReviewCardsTest, AgesAndBadgesReadAsThePersonSeesThem) {
    const QDateTime now(QDate(2026, 3, 20), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(VideoReviewsModel::formatAge(now.addSecs(-59 * 60), now), "59 min ago");
    EXPECT_EQ(VideoReviewsModel::formatAge(now.addSecs(-61 * 60), now), "1 hours ago");
    EXPECT_EQ(VideoReviewsModel::formatAge(now.addDays(-6), now), "6 days ago");
    const QDateTime old = now.addDays(-8);
    const QDate day = old.toLocalTime().date();
    EXPECT_EQ(VideoReviewsModel::formatAge(old, now),
              QStringLiteral("%1/%2/%3").arg(day.day()).arg(day.month()).arg(day.year()));
    const QList<std::tuple<QString, QString, QString>> badges = {
        {"pending", "Pending", "orange"},     {"pending_approval", "Pending", "orange"},
        {"processing", "Publishing", "blue"}, {"approved", "Published", "green"},
        {"rejected", "Rejected", "red"},      {"redo_requested", "Redo", "purple"},
        {"archived", "archived", "grey"},
    };
    for (const auto &[status, label, color] : badges) {
        EXPECT_EQ(VideoReviewsModel::badge(status).first, label) << status.toStdString();
        EXPECT_EQ(VideoReviewsModel::badge(status).second, color) << status.toStdString();
    }
}

class VideoReviewsTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        qputenv(ServerAddresses::kSecondEnvVar, server.baseUrl().toUtf8());
        screens::installNotices(
            {nullptr, nullptr, [this](const QString &message, const QString &, const QColor &) { snacks << message; }});
        run(platform::Platform::instance().documents().set(
            platform::DocumentStore::doc("users/" + uid + "/reviews/r1"),
            {{"title", "Morning walk"}, {"status", "processing"}, {"createdAt", clock.now()}}));
    }
    void TearDown() override {
        screens::reportLifecycle(QStringLiteral("resumed"));
        screens::installNotices({});
        qunsetenv(ServerAddresses::kSecondEnvVar);
        CompanionScreenTest::TearDown();
    }
    // The live list delivers the stored review (its first answer comes on a timer).
    bool listed(const VideoReviewsModel &model) {
        return until([&] {
            clock.advance(5);
            return model.pending().size() == 1;
        });
    }
    int checks() const { return server.requestsTo(kCheckPath).size(); }
    // Moves the project clock by one period of the check.
    void tick() {
        clock.advance(VideoReviewsModel::kCheckIntervalMs);
        QCoreApplication::processEvents();
    }
    const QString kCheckPath = QStringLiteral("/api/v1/notifications/reviews/r1/check-status");
    QStringList snacks;
};

TEST_F(VideoReviewsTest, APublishingVideoIsCheckedOnceAtATime) {
    server.route("POST", kCheckPath).silent();
    VideoReviewsModel model;
    model.start();
    ASSERT_TRUE(listed(model));
    EXPECT_EQ(model.pending()[0].toMap().value("badge"), "Publishing");
    EXPECT_EQ(checks(), 0) << "nothing is checked before the first period";
    tick();
    ASSERT_TRUE(until([&] { return checks() == 1; }));
    tick();
    until([&] { return checks() > 1; }, 500);
    EXPECT_EQ(checks(), 1) << "the check still waiting is not started again";
    EXPECT_EQ(model.checksRunning(), 1);
    model.stop();
}

TEST_F(VideoReviewsTest, AManualCheckSaysItIsCheckingWithASpinnerThenWhatItFound) {
    server.route("POST", kCheckPath)
        .json(200, QVariantMap{{"status", "processing"}})
        .json(200, QVariantMap{{"status", "approved"}});
    QStringList busy;
    QList<int> busyMs;
    screens::NoticeHandlers notices;
    notices.snackbar = [this](const QString &message, const QString &, const QColor &) { snacks << message; };
    notices.busySnackbar = [&](const QString &message, int durationMs) {
        busy << message;
        busyMs << durationMs;
    };
    screens::installNotices(std::move(notices));
    VideoReviewsModel model;
    run(model.manualCheckStatusTask(QStringLiteral("r1")));
    EXPECT_EQ(busy, QStringList({"Checking status..."}));
    EXPECT_EQ(busyMs, QList<int>({1000})); // for a second
    EXPECT_EQ(snacks, QStringList({"Still publishing... please wait."}));
    run(model.manualCheckStatusTask(QStringLiteral("r1")));
    EXPECT_EQ(snacks, QStringList({"Still publishing... please wait.", "Video published successfully!"}));
}

TEST_F(VideoReviewsTest, TheCheckWaitsWhileTheWindowIsHiddenAndEndsWithTheQueue) {
    server.route("POST", kCheckPath).json(200, QVariantMap{{"status", "pending"}, {"recovered", true}});
    VideoReviewsModel model;
    model.start();
    ASSERT_TRUE(listed(model));
    screens::reportLifecycle(QStringLiteral("hidden"));
    tick();
    until([&] { return checks() > 0; }, 500);
    EXPECT_EQ(checks(), 0);
    screens::reportLifecycle(QStringLiteral("resumed"));
    tick();
    ASSERT_TRUE(until([&] { return !snacks.isEmpty(); }));
    EXPECT_EQ(checks(), 1);
    EXPECT_EQ(snacks, QStringList({"Publishing timed out. You can try again."}));
    EXPECT_EQ(server.requestsTo(kCheckPath)[0].jsonMap().value("user_id"), uid);

    model.stop();
    tick();
    until([&] { return checks() > 1; }, 500);
    EXPECT_EQ(checks(), 1) << "no check after the queue closed";
}

TEST_F(VideoReviewsTest, ALifecycleNotYetKnownCountsAsInFront) {
    server.route("POST", kCheckPath).json(200, QVariantMap{{"status", "processing"}});
    VideoReviewsModel model;
    model.start();
    ASSERT_TRUE(listed(model));
    screens::reportLifecycle(QString());
    tick();
    ASSERT_TRUE(until([&] { return checks() == 1; }));
    model.stop();
}

const QByteArray kReviewsQml = R"(
import QtQuick
import Quillmere

VideoReviewsScreen { width: 480; height: 900 }
)";

TEST_F(VideoReviewsTest, ThePendingVideoIsPublishedToTheFeedAndAnotherRejected) {
    auto &store = platform::Platform::instance().documents();
    run(store.set(platform::DocumentStore::doc("users/" + uid),
                  {{"requireReviewBeforePosting", false}, {"currentAvatar", QVariantMap{{"id", "av-1"}}}}));
    const QString cover = server.baseUrl() + "/covers/sunset.jpg";
    const QString video = server.baseUrl() + "/videos/sunset.mp4";
    run(store.set(platform::DocumentStore::doc("users/" + uid + "/reviews/r2"),
                  {{"title", "Sunset"},
                   {"description", "A short clip"},
                   {"status", "pending"},
                   {"thumbnailUrl", cover},
                   {"videoUrl", video},
                   {"createdAt", clock.now().addSecs(-61 * 60)}}));
    server.route("POST", "/api/v1/notifications/reviews/action")
        .json(200, QVariantMap{{"success", true}, {"message", "Queued"}});
    server.route("GET", "/covers/sunset.jpg").silent();
    server.route("GET", "/videos/sunset.mp4").silent();
    show(kReviewsQml, QSize(480, 900));
    auto *model = harness->rootObject()->property("model").value<VideoReviewsModel *>();
    // Until the list's first answer the tab shows a spinner, not its empty state.
    EXPECT_EQ(shown("reviewsLoading").size(), 1);
    EXPECT_TRUE(shown("reviewsEmptyState").isEmpty());
    ASSERT_TRUE(until([&] {
        clock.advance(5);
        return model->pending().size() == 2;
    }));
    EXPECT_TRUE(shown("reviewsLoading").isEmpty());
    // The cover still on its way shows a spinner; the card without one its placeholder.
    ASSERT_TRUE(until([&] { return shown("reviewCoverLoading").size() == 1; }));
    EXPECT_EQ(shown("reviewCoverPlaceholder").size(), 1);
    EXPECT_EQ(shown("reviewPlay").size(), 2);
    EXPECT_EQ(shown("reviewPlay").value(0)->width(), 36);
    EXPECT_EQ(shown("reviewPublishingSpinner").size(), 1) << "the publishing row turns a spinner";
    // The clock is drawn by the icon font, as the buttons' icons are.
    const auto familyOf = [](QObject *item) {
        return item ? item->property("font").value<QFont>().family() : QString("<none>");
    };
    EXPECT_EQ(familyOf(shown("reviewClock").value(0)),
              familyOf(shown("reviewPublish").value(0)->findChild<QQuickItem *>("accountButtonIcon")));
    QStringList badges;
    for (QQuickItem *item : shown("reviewBadge"))
        badges << textOf(item);
    badges.sort();
    EXPECT_EQ(badges, (QStringList{"Pending", "Publishing"}));
    EXPECT_EQ(shown("reviewPublish").size(), 1);
    EXPECT_EQ(shown("reviewPublishing").size(), 1);
    // Reject, Edit and Publish carry their icons: a cross, a pen and a paper plane.
    const auto iconOf = [](QQuickItem *button) {
        auto *icon = button ? button->findChild<QQuickItem *>("accountButtonIcon") : nullptr;
        return icon ? icon->property("text").toString() : QString("<none>");
    };
    EXPECT_EQ(iconOf(shown("reviewReject").value(0)), QString(QChar(0xf00d)));
    EXPECT_EQ(iconOf(shown("reviewEdit").value(0)), QString(QChar(0xf303)));
    EXPECT_EQ(iconOf(shown("reviewPublish").value(0)), QString(QChar(0xf1d8)));
    test::shootLightAndDark(*harness, "video-reviews", &clock);

    // A tap on the column opens the video full screen with its title and cover.
    QQuickItem *sunsetThumb = nullptr;
    for (QQuickItem *tapArea : shown("reviewThumbnailTap"))
        if (tapArea->parentItem()->findChild<QQuickItem *>("reviewCover")->property("source").toUrl() == QUrl(cover))
            sunsetThumb = tapArea;
    ASSERT_NE(sunsetThumb, nullptr);
    tap(sunsetThumb);
    ASSERT_TRUE(until([&] { return visible("fullScreenPage"); })) << harness->warnings().join("\n").toStdString();
    EXPECT_EQ(text("fullScreenTitle"), "Sunset");
    QObject *player = objectOrNull("fullScreenVideoPlayer");
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->property("source").toString(), video);
    EXPECT_EQ(player->property("thumbnail").toString(), cover);
    tap("fullScreenClose");
    ASSERT_TRUE(until([&] { return !harness->exists("fullScreenPage"); }));

    run(model->handleApproveTask("r2", nullptr));
    const auto sent = server.requestsTo("/api/v1/notifications/reviews/action");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].jsonMap().value("action"), "approve");
    EXPECT_EQ(sent[0].jsonMap().value("selected_platforms").toStringList(), QStringList({"quillmere"}));
    EXPECT_EQ(snacks, QStringList({"Publishing to Quillmere"}));

    snacks.clear();
    tap(shown("reviewReject").value(0));
    ASSERT_TRUE(visible("reviewRejectDialog"));
    tap("reviewRejectConfirm");
    ASSERT_TRUE(until([&] { return server.requestsTo("/api/v1/notifications/reviews/action").size() == 2; }));
    EXPECT_EQ(server.requestsTo("/api/v1/notifications/reviews/action")[1].jsonMap().value("action"), "reject");
    ASSERT_TRUE(until([&] { return !snacks.isEmpty(); }));
    EXPECT_EQ(snacks, QStringList({"Queued"}));
    expectNoWarnings();
}

TEST_F(VideoReviewsTest, ACoverIsHeldAtItsThumbnailsSizeNotThePicturesOwn) {
    // A cover of a photo's size: 3000 x 2000, 24 MB decoded.
    QImage photo(QSize(3000, 2000), QImage::Format_RGB32);
    photo.fill(QColor("#2E7D32"));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && photo.save(&buffer, "PNG"));
    const QString cover = server.baseUrl() + "/covers/large.png";
    server.route("GET", "/covers/large.png").respond(200, png, {{"Content-Type", "image/png"}});
    run(platform::Platform::instance().documents().set(
        platform::DocumentStore::doc("users/" + uid + "/reviews/r2"),
        {{"title", "Sunset"}, {"status", "pending"}, {"thumbnailUrl", cover}, {"createdAt", clock.now()}}));
    show(kReviewsQml, QSize(480, 900));
    QQuickItem *shownCover = nullptr;
    ASSERT_TRUE(until([&] {
        clock.advance(5);
        for (QQuickItem *item : harness->findAll("reviewCover"))
            if (item->property("source").toUrl() == QUrl(cover) && item->property("status").toInt() == 1)
                shownCover = item;
        return shownCover != nullptr;
    }));
    harness->waitForRendering();
    const qreal ratio = shownCover->window()->devicePixelRatio();
    const double frameWidth = std::ceil(shownCover->width() * ratio);
    const double frameHeight = std::ceil(shownCover->height() * ratio);
    const double decodedWidth = shownCover->implicitWidth();
    const double decodedHeight = shownCover->implicitHeight();
    SCOPED_TRACE(testing::Message() << "frame " << frameWidth << "x" << frameHeight << ", decoded " << decodedWidth
                                    << "x" << decodedHeight);
    EXPECT_NEAR(decodedWidth / decodedHeight, 1.5, 0.02);
    // The frame's size on one side, and still covering it.
    EXPECT_LE(std::min(decodedWidth / frameWidth, decodedHeight / frameHeight), 1.02);
    EXPECT_GE(decodedWidth, frameWidth - 1);
    EXPECT_GE(decodedHeight, frameHeight - 1);
    test::shootLightAndDark(*harness, "video-reviews-cover", &clock);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join("\n").toStdString();
}

TEST_F(VideoReviewsTest, APublishThatFailsSaysSoForFourSeconds) {
    auto &store = platform::Platform::instance().documents();
    run(store.set(platform::DocumentStore::doc("users/" + uid),
                  {{"requireReviewBeforePosting", false}, {"currentAvatar", QVariantMap{{"id", "av-1"}}}}));
    run(store.set(platform::DocumentStore::doc("users/" + uid + "/reviews/r2"),
                  {{"title", "Sunset"}, {"status", "pending"}, {"createdAt", clock.now()}}));
    server.route("POST", "/api/v1/notifications/reviews/action")
        .json(200, QVariantMap{{"success", false}, {"message", "The video is still rendering"}});
    QStringList titles;
    QList<int> durations;
    screens::NoticeHandlers notices;
    notices.timedSnackbar = [&](const QString &message, const QString &title, const QColor &, int durationMs) {
        titles << title + ": " + message;
        durations << durationMs;
    };
    screens::installNotices(std::move(notices));
    show(kReviewsQml, QSize(480, 900));
    auto *model = harness->rootObject()->property("model").value<VideoReviewsModel *>();
    ASSERT_TRUE(until([&] {
        clock.advance(5);
        return model->pending().size() == 2;
    }));
    run(model->handleApproveTask("r2", nullptr));
    EXPECT_EQ(titles, QStringList({"Publish Failed: The video is still rendering"}));
    EXPECT_EQ(durations, QList<int>({4000}));
}

TEST_F(VideoReviewsTest, AnEmptyTabSaysWhatWillAppearThereUnderItsIcon) {
    // No review at all: every tab is empty.
    run(platform::Platform::instance().documents().remove(
        platform::DocumentStore::doc("users/" + uid + "/reviews/r1")));
    show(kReviewsQml, QSize(480, 900));
    const QList<std::tuple<QString, QString, QChar>> tabs = {
        {"Pending", "No videos pending review\n\nYour automated videos will appear here for approval", QChar(0xf008)},
        {"Approved", "No approved videos yet\n\nApproved videos will be listed here", QChar(0xf058)},
        {"History", "No video reviews found", QChar(0xf87c)},
    };
    for (const auto &[tab, words, icon] : tabs) {
        tap("reviewsTab_" + tab);
        // Only the chosen tab is drawn once the row has slid to it.
        ASSERT_TRUE(until([&] {
            clock.advance(5);
            return shown("reviewsEmpty").size() == 1 && textOf(shown("reviewsEmpty")[0]) == words;
        })) << tab.toStdString();
        EXPECT_EQ(textOf(shown("reviewsEmptyIcon").value(0)), QString(icon)) << tab.toStdString();
        // And it is on the page, not beside it.
        const QPointF at = shown("reviewsEmpty")[0]->mapToScene(QPointF(0, 0));
        EXPECT_TRUE(at.x() >= 0 && at.x() < 480) << tab.toStdString() << " at " << at.x();
    }
    test::shootLightAndDark(*harness, "video-reviews-empty", &clock);
    expectNoWarnings();
}

TEST_F(VideoReviewsTest, ATabsListStartsWhenTheTabIsFirstShownAndItsCoverLosesItsSignature) {
    const QString signedCover =
        "https://storage.googleapis.com/quillmere/covers/r3.jpg?GoogleAccessId=svc&Expires=9&Signature=abc";
    run(platform::Platform::instance().documents().set(
        platform::DocumentStore::doc("users/" + uid + "/reviews/r3"),
        {{"title", "Done"}, {"status", "approved"}, {"thumbnailUrl", signedCover}, {"createdAt", clock.now()}}));
    VideoReviewsModel model;
    model.start();
    ASSERT_TRUE(listed(model));
    for (int i = 0; i < 20; ++i)
        clock.advance(5);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.loaded(), (QVariantList{true, false, false})) << "only the first tab's list runs";
    EXPECT_TRUE(model.approved().isEmpty());
    model.follow(1);
    ASSERT_TRUE(until([&] {
        clock.advance(5);
        return model.approved().size() == 1;
    }));
    EXPECT_EQ(model.loaded(), (QVariantList{true, true, false}));
    const QVariantMap row = model.approved()[0].toMap();
    EXPECT_EQ(row.value("thumbnailSource"), "https://storage.googleapis.com/quillmere/covers/r3.jpg");
    EXPECT_EQ(row.value("thumbnailUrl"), signedCover) << "the player gets the address as stored";
    model.stop();
}

} // namespace
