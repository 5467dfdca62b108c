// The profile screen as the person sees it: the own profile with its posts, music and
// videos; another person's avatar as a guest with Follow and More; a private profile
// hidden from a guest; screenshots in both themes.
#include "features/main/controller/journal_feed_controller.h"
#include "features/profile/profile_controller.h"
#include "features/profile/profile_music.h"
#include "features/profile/profile_values.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/features/notifications/screen_fixture.h"
#include "core/screen_requests.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "repositories/reels_repository.h"
#include "routes/app_navigator.h"
#include "services/cache/snap_cache.h"
#include "services/theme/app_theme_service.h"
#include "support/png_bytes.h"
#include "support/reader_buttons.h"

#include <QDir>
#include <QImage>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cmath>

using namespace qm;
using platform::DocumentStore;

namespace profile_screen_test {

QDateTime at(int minute) { return QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC).addSecs(minute * 60); }

class ProfileScreenTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        profile::forgetEngagementForTests();
        profile::clearMusicMemory();
    }
    void TearDown() override {
        profile::clearMusicMemory();
        // The posts tab registers the feed controller; it goes with the test.
        harness.reset();
        Services::instance().remove<JournalFeedController>({}, true);
        // Work the views left on the test's clock runs out before the clock goes.
        clock.advance(5'000);
        CompanionScreenTest::TearDown();
    }
    DocumentStore &docs() { return platform::Platform::instance().documents(); }
    void put(const QString &path, const QVariantMap &data) { run(docs().set(DocumentStore::doc(path), data)); }
    void seedAvatar(const QString &id, const QString &owner, const QString &name, QVariantMap extra = {}) {
        extra.insert("name", name);
        extra.insert("userId", owner);
        put("avatars/" + id, extra);
        for (int i = 0; i < 3; ++i)
            put(QStringLiteral("quill_feed_posts/%1_%2").arg(id).arg(i),
                {{"avatarId", id},
                 {"userId", owner},
                 {"avatarName", name},
                 {"status", "published"},
                 {"content", QStringLiteral("Evening note %1 from %2").arg(i).arg(name)},
                 {"createdAt", at(i)}});
        for (int i = 0; i < 4; ++i)
            put(QStringLiteral("music/%1_%2").arg(id).arg(i), {{"avatarId", id},
                                                               {"title", QStringLiteral("Tide %1").arg(i)},
                                                               {"artist", name},
                                                               {"musicUrl", "https://x/t.mp3"},
                                                               {"viewCount", 1200 + i},
                                                               {"likeCount", 30},
                                                               {"createdAt", at(i)}});
        for (int i = 0; i < 5; ++i)
            put(QStringLiteral("videos/%1_%2").arg(id).arg(i),
                {{"avatarId", id}, {"videoUrl", "https://x/v.mp4"}, {"viewCount", 15'000}, {"createdAt", at(i)}});
    }
    QObject *controller() { return harness->rootObject()->property("controller").value<QObject *>(); }
    bool loaded() {
        QObject *c = controller();
        return c && !c->property("isLoading").toBool() && !c->property("avatarName").toString().isEmpty();
    }
    // The person's own profile ("Nova Lake", five videos) opened on its videos tab, once the
    // named tile shows.
    void openOwnVideosTab(const QString &tile) {
        put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "mine"}}}});
        seedAvatar("mine", uid, "Nova Lake");
        show(R"(
import QtQuick
import Quillmere
ProfileScreen { width: 760; height: 1000 }
)",
             QSize(760, 1000));
        ASSERT_TRUE(until([&] { return loaded(); }));
        tap("profileTab_Videos");
        ASSERT_TRUE(until([&] { return visible(tile); }));
    }
};

// One test walks the three faces of the screen: owner, guest and a private profile.
TEST_F(ProfileScreenTest, OwnerGuestAndPrivateProfilesShowWhatTheyShould) {
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "mine"}}}});
    seedAvatar("mine", uid, "Nova Lake",
               {{"description", "Songs for slow evenings, written after work and recorded in one take."},
                {"followersCount", 1234}});
    show(R"(
import QtQuick
import Quillmere
ProfileScreen { width: 760; height: 1000 }
)",
         QSize(760, 1000));
    ASSERT_TRUE(until([&] { return loaded() && visible("profilePost_mine_2"); }));
    EXPECT_EQ(text("profileName"), "Nova Lake");
    EXPECT_EQ(text("profileFollowersValue"), "1234");
    EXPECT_EQ(text("profileSongsValue"), "9");
    EXPECT_EQ(text("profilePlaysValue"), "80K");
    EXPECT_EQ(text("profileEditButtonLabel"), "Edit");
    EXPECT_TRUE(visible("profileShareButton"));
    EXPECT_TRUE(visible("profileSettingsButton"));
    EXPECT_FALSE(visible("profileChatButton"));
    EXPECT_FALSE(visible("profileMoreButton"));
    // The phone layout's frame: the owner's bottom bar on "profile", the player over the
    // page while collapsed, the top menu and the assistant's button.
    ASSERT_TRUE(harness->exists("profileBottomBar"));
    EXPECT_EQ(harness->find("profileBottomBar")->property("tab").toString(), "profile");
    EXPECT_EQ(harness->find("profilePlayerOverlay")->parentItem(), harness->find("profilePlayerCollapsedPlace"));
    EXPECT_NO_THROW(harness->findObject("profileMenu"));
    EXPECT_TRUE(harness->exists("assistantButton"));
    EXPECT_EQ(harness->property("profileSettingsButtonIcon", "font").value<QFont>().pixelSize(), 28);
    EXPECT_EQ(harness->property("profileEditButtonIcon", "font").value<QFont>().pixelSize(), 16);
    test::shootLightAndDark(*harness, "profile-owner-posts", &clock);

    // The avatar's music series stand above its tracks, from the stored row at once.
    SnapCache::writeList("series:browse:music:mine",
                         {QVariantMap{{"id", "s1"}, {"title", "Harbour Tales"}, {"avatarId", "mine"}}});
    tap("profileTab_Music");
    ASSERT_TRUE(until([&] { return visible("profileTrack_mine_3"); }));
    EXPECT_TRUE(harness->find("profileMusicSeries")->property("store").toString() == "music");
    EXPECT_LT(harness->find("profileMusicSeries")->mapToScene(QPointF(0, 0)).y(),
              harness->find("profileTrack_mine_3")->mapToScene(QPointF(0, 0)).y());
    // 728 of grid between the sides: tiles of at most 240 with 12 between make 3 columns.
    ASSERT_EQ(harness->find("profileMusicTab")->width(), 760);
    EXPECT_EQ(harness->find("profileMusicGrid")->property("columns").toInt(), 3);
    EXPECT_NEAR(harness->find("profileTrack_mine_3")->width(), (728.0 - 2 * 12) / 3, 0.01);
    test::shootLightAndDark(*harness, "profile-owner-music", &clock);
    tap("profileTab_Videos");
    ASSERT_TRUE(until([&] { return visible("profileVideo_mine_4"); }));
    EXPECT_TRUE(visible("profileVideoMore_mine_4"));
    test::shootLightAndDark(*harness, "profile-owner-videos", &clock);
    expectNoWarnings();

    // Another person's avatar, seen as a guest: Follow, More and the chat button.
    seedAvatar("theirs", "someone-else", "Harbor Light", {{"followersCount", 5}});
    show(R"(
import QtQuick
import Quillmere
ProfileScreen { width: 760; height: 1000; page: ({ arguments: { avatarId: "theirs" } }) }
)",
         QSize(760, 1000));
    ASSERT_TRUE(until([&] { return loaded() && visible("profileFollowButton"); }));
    EXPECT_EQ(text("profileName"), "Harbor Light");
    EXPECT_EQ(text("profileFollowButtonLabel"), "Follow");
    EXPECT_TRUE(visible("profileMoreButton"));
    EXPECT_TRUE(visible("profileChatButton"));
    EXPECT_FALSE(visible("profileSettingsButton"));
    EXPECT_FALSE(harness->exists("profileBottomBar")) << "a guest has no bottom bar";
    // The chat button's bubble is the outline one, at 24; Follow is the primary button
    // with its shadow.
    const QFont chatIcon = harness->property("profileChatButtonIcon", "font").value<QFont>();
    EXPECT_EQ(chatIcon.pixelSize(), 24);
    EXPECT_EQ(chatIcon.styleName(), "Regular");
    EXPECT_TRUE(visible("profileFollowButtonShadow"));
    test::shootLightAndDark(*harness, "profile-guest", &clock);

    tap("profileFollowButton");
    ASSERT_TRUE(until([&] {
        clock.advance(20);
        return visible("profileFollowingButton") && text("profileFollowersValue") == "6";
    }));
    EXPECT_EQ(text("profileFollowingButtonLabel"), "Following");
    tap("profileTab_Videos");
    ASSERT_TRUE(until([&] { return visible("profileVideo_theirs_0"); }));
    EXPECT_FALSE(visible("profileVideoMore_theirs_0"));
    expectNoWarnings();

    // A private profile hidden from this guest: only its notice.
    seedAvatar("hidden", "someone-else", "Quiet Room", {{"profileSettings", QVariantMap{{"privateProfile", true}}}});
    show(R"(
import QtQuick
import Quillmere
ProfileScreen { width: 760; height: 900; page: ({ arguments: { avatarId: "hidden" } }) }
)",
         QSize(760, 900));
    ASSERT_TRUE(until([&] { return visible("profilePrivateNotice"); }));
    EXPECT_EQ(text("profilePrivateText"), "This profile is private");
    EXPECT_FALSE(visible("profileBody"));
    EXPECT_FALSE(visible("profileTabBar"));
    test::shootLightAndDark(*harness, "profile-private", &clock);
    expectNoWarnings();
}

// A grid too short to scroll: scrolling the series row near its end reads the next page.
TEST_F(ProfileScreenTest, ScrollingTheSeriesRowReadsTheNextPageOfMusic) {
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "mine"}}}});
    seedAvatar("mine", uid, "Nova Lake");
    for (int i = 4; i < 12; ++i)
        put(QStringLiteral("music/mine_%1").arg(i), {{"avatarId", "mine"},
                                                     {"title", QStringLiteral("Tide %1").arg(i)},
                                                     {"musicUrl", "https://x/t.mp3"},
                                                     {"createdAt", at(i)}});
    QVariantList series;
    for (int i = 0; i < 12; ++i)
        series << QVariantMap{{"id", QStringLiteral("s%1").arg(i)}, {"title", "Harbour Tales"}, {"avatarId", "mine"}};
    SnapCache::writeList("series:browse:music:mine", series);
    show(R"(
import QtQuick
import Quillmere
ProfileScreen { width: 760; height: 1000 }
)",
         QSize(760, 1000));
    ASSERT_TRUE(until([&] { return loaded() && visible("profilePost_mine_2"); }));
    tap("profileTab_Music");
    ASSERT_TRUE(until([&] { return visible("profileTrack_mine_3"); }));
    QObject *music = harness->find("profileMusicTab")->property("model").value<QObject *>();
    ASSERT_TRUE(until([&] { return !music->property("isLoading").toBool(); }));
    EXPECT_EQ(music->property("count").toInt(), 9);
    QQuickItem *row = harness->find("seriesRowList");
    ASSERT_TRUE(until([&] { return row->property("count").toInt() == 12; }));
    // Half way along the row is not near its end yet.
    const double end = row->property("contentWidth").toDouble() + 2 * 8 - row->width();
    ASSERT_GT(end, 0);
    row->setProperty("contentX", row->property("originX").toDouble() - 8 + end / 2);
    clock.advance(50);
    EXPECT_EQ(music->property("count").toInt(), 9);
    row->setProperty("contentX", row->property("originX").toDouble() - 8 + end);
    ASSERT_TRUE(until([&] { return music->property("count").toInt() == 12; }));
    expectNoWarnings();
}

TEST_F(ProfileScreenTest, EachTabKeepsItsPlaceBelowTheHeader) {
    // An avatar of its own, as the documents stay for the tests after this one.
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "tabs"}}}});
    seedAvatar("tabs", uid, "Nova Lake");
    for (int i = 3; i < 14; ++i)
        put(QStringLiteral("quill_feed_posts/tabs_%1").arg(i),
            {{"avatarId", "tabs"},
             {"userId", uid},
             {"avatarName", "Nova Lake"},
             {"status", "published"},
             {"content", QStringLiteral("Evening note %1 from Nova Lake").arg(i)},
             {"createdAt", at(i)}});
    show(R"(
import QtQuick
import Quillmere
ProfileScreen { width: 760; height: 700 }
)",
         QSize(760, 700));
    ASSERT_TRUE(until([&] { return loaded() && visible("profilePost_tabs_13"); }));
    QQuickItem *body = harness->find("profileBody");
    const double header = harness->find("profileHeader")->height();
    const auto extent = [&] { return body->property("contentHeight").toDouble() - body->height(); };
    ASSERT_TRUE(until([&] { return extent() > header + 100; })) << extent() << " below a header of " << header;
    // Half way down the posts.
    const double place = std::round(header + (extent() - header) / 2);
    body->setProperty("contentY", place);
    harness->waitForRendering(200);

    // A tab shown for the first time opens at its top, the header as far away as it was.
    tap("profileTab_Music");
    ASSERT_TRUE(until([&] { return visible("profileMusicTab"); }));
    EXPECT_LE(body->property("contentY").toDouble(), header);
    body->setProperty("contentY", 0.0);
    // Back on Posts, the list stands where the person left it; Music keeps its own place.
    tap("profileTab_Posts");
    EXPECT_DOUBLE_EQ(body->property("contentY").toDouble(), place);
    tap("profileTab_Music");
    EXPECT_DOUBLE_EQ(body->property("contentY").toDouble(), 0.0);
    expectNoWarnings();
}

// The tabs by the keys: Tab reaches the chosen tab with its ring, Right and Left open
// the tab beside it with the keys and the ring on it, and a tab's content follows.
TEST_F(ProfileScreenTest, TheTabsAreChosenByTheArrows) {
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "keys"}}}});
    seedAvatar("keys", uid, "Nova Lake");
    show(R"(
import QtQuick
import Quillmere
ProfileScreen { width: 760; height: 900 }
)",
         QSize(760, 900));
    ASSERT_TRUE(until([&] { return loaded(); }));
    QQuickWindow *window = harness->window();
    const auto tabWithKeys = [&] {
        QQuickItem *focused = window->activeFocusItem();
        return focused && focused->objectName() == "profileTabTap" ? focused->parentItem()->objectName() : QString();
    };
    for (int i = 0; i < 20 && tabWithKeys().isEmpty(); ++i)
        harness->pressKey(Qt::Key_Tab);
    ASSERT_EQ(tabWithKeys(), "profileTab_Posts");
    EXPECT_TRUE(window->activeFocusItem()->findChild<QQuickItem *>("focusRing")->isVisible());
    harness->pressKey(Qt::Key_Right);
    EXPECT_EQ(tabWithKeys(), "profileTab_Music");
    ASSERT_TRUE(until([&] { return visible("profileMusicTab"); }));
    EXPECT_TRUE(window->activeFocusItem()->findChild<QQuickItem *>("focusRing")->isVisible());
    harness->pressKey(Qt::Key_Right);
    EXPECT_EQ(tabWithKeys(), "profileTab_Videos");
    harness->pressKey(Qt::Key_Right);
    EXPECT_EQ(tabWithKeys(), "profileTab_Videos") << "the last tab stays";
    harness->pressKey(Qt::Key_Left);
    EXPECT_EQ(tabWithKeys(), "profileTab_Music");
    ASSERT_TRUE(until([&] { return visible("profileMusicTab"); }));
    harness->waitForRendering(100);
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/profile-keys-tab.png");
    expectNoWarnings();
}

TEST_F(ProfileScreenTest, ScrollingTheSeriesRowReadsTheNextPageOfVideos) {
    // An avatar of its own, as the documents stay for the tests after this one.
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "lake"}}}});
    seedAvatar("lake", uid, "Nova Lake");
    for (int i = 0; i < 31; ++i)
        put(QStringLiteral("videos/v%1").arg(i, 2, 10, QLatin1Char('0')),
            {{"avatarId", "lake"}, {"videoUrl", "https://x/v.mp4"}, {"createdAt", at(i)}});
    QVariantList series;
    for (int i = 0; i < 12; ++i)
        series << QVariantMap{{"id", QStringLiteral("s%1").arg(i)}, {"title", "Harbour Tales"}, {"avatarId", "lake"}};
    SnapCache::writeList("series:browse:videos:lake", series);
    const auto dropSeries = qScopeGuard([] { SnapCache::remove("series:browse:videos:lake"); });
    show(R"(
import QtQuick
import Quillmere
ProfileScreen { width: 760; height: 1000 }
)",
         QSize(760, 1000));
    ASSERT_TRUE(until([&] { return loaded(); }));
    tap("profileTab_Videos");
    QObject *videos = nullptr;
    ASSERT_TRUE(until([&] {
        QQuickItem *tab = harness->find("profileVideosTab");
        videos = tab ? tab->property("model").value<QObject *>() : nullptr;
        return videos && !videos->property("isLoading").toBool();
    }));
    EXPECT_EQ(videos->property("count").toInt(), 30);
    EXPECT_TRUE(videos->property("hasMore").toBool());
    QQuickItem *row = harness->find("seriesRowList");
    ASSERT_TRUE(until([&] { return row->property("count").toInt() == 12; }));
    const double end = row->property("contentWidth").toDouble() + 2 * 8 - row->width();
    ASSERT_GT(end, 0);
    row->setProperty("contentX", row->property("originX").toDouble() - 8 + end);
    ASSERT_TRUE(until([&] { return videos->property("count").toInt() == 36; })) << "the 31 and the avatar's 5";
    expectNoWarnings();
}

// The own profile as a new person meets it: the bio they wrote under the name, a
// square picture cut to its circle, and a post's like the same as the feed's.
TEST_F(ProfileScreenTest, TheBioThePictureAndTheLikesAreTheFeedsAndThePersonsOwn) {
    // A square picture, red to its corners.
    QImage square(200, 200, QImage::Format_RGB32);
    square.fill(QColor(220, 20, 20));
    const QString picture = QDir(dir.path()).filePath("square.png");
    ASSERT_TRUE(square.save(picture));
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "mine"}}}});
    seedAvatar("mine", uid, "Nova Lake",
               {{"description", "Writes songs about the harbour."},
                {"look", "Violet hair, soft studio light"},
                {"imageUrl", QUrl::fromLocalFile(picture).toString()}});
    // The feed listed the first post as liked by the person; the second was liked
    // where the feed has not listed it yet; the third is not liked.
    auto feed = JournalFeedController::ensureRegistered();
    feed->getOrRegisterEntry({{"id", "mine_0"}, {"viewerHasLiked", true}, {"likesCount", 1}});
    put("quill_feed_posts/mine_1/likes/" + uid, {{"userId", uid}});
    show(R"(
import QtQuick
import Quillmere
ProfileScreen { width: 760; height: 1000 }
)",
         QSize(760, 1000));
    ASSERT_TRUE(until([&] { return loaded() && visible("profilePost_mine_2"); }));
    auto likedOn = [&](const QString &post) {
        QQuickItem *card = harness->find(post);
        for (QQuickItem *like : harness->findAll("feedActionLike"))
            if (card->isAncestorOf(like))
                return like->property("active").toBool();
        ADD_FAILURE() << "no like on " << post.toStdString();
        return false;
    };
    ASSERT_TRUE(until([&] { return likedOn("profilePost_mine_1"); }));
    EXPECT_TRUE(likedOn("profilePost_mine_0"));
    EXPECT_FALSE(likedOn("profilePost_mine_2"));
    EXPECT_EQ(feed->getEntry("mine_0")->value("viewerHasLiked"), QVariant(true));

    // The bio, not the look.
    QStringList shownTexts;
    for (QQuickItem *item : harness->findAll("profileDescription"))
        if (test::QmlHarness::isEffectivelyVisible(item))
            shownTexts << textOf(item);
    EXPECT_EQ(shownTexts, QStringList{"Writes songs about the harbour."});

    // The picture is cut round: red at its centre, none in the corners of its square.
    ASSERT_TRUE(until([&] { return harness->property("profilePortrait", "status").toInt() == 1; }));
    QQuickItem *portrait = harness->find("profilePortraitDisc");
    const QRectF box = portrait->mapRectToScene(QRectF(0, 0, portrait->width(), portrait->height()));
    QImage shot;
    auto pixel = [&](QPointF at) {
        const qreal dpr = shot.devicePixelRatio();
        return shot.pixelColor(int(at.x() * dpr), int(at.y() * dpr));
    };
    auto red = [](const QColor &c) { return c.red() > 180 && c.green() < 60; };
    // The picture shows once it is drawn into its circle.
    ASSERT_TRUE(until([&] {
        harness->waitForRendering(100);
        shot = harness->grab();
        return red(pixel(box.center()));
    }));
    for (const QPointF corner : {box.topLeft() + QPointF(4, 4), box.topRight() + QPointF(-5, 4),
                                 box.bottomLeft() + QPointF(4, -5), box.bottomRight() + QPointF(-5, -5)}) {
        EXPECT_FALSE(red(pixel(corner))) << "red spills out of the circle at " << corner.x() << "," << corner.y();
    }
    // The halo behind the portrait glows out from its centre.
    ASSERT_TRUE(until([&] { return harness->isVisible("profileHalo"); }));
    QQuickItem *halo = harness->find("profileHalo");
    const QObject *fill = halo->property("fill").value<QObject *>();
    ASSERT_NE(fill, nullptr);
    EXPECT_TRUE(QByteArray(fill->metaObject()->className()).contains("RadialGradient"));
    EXPECT_DOUBLE_EQ(fill->property("centerX").toDouble(), halo->width() / 2);
    EXPECT_DOUBLE_EQ(fill->property("centerY").toDouble(), halo->height() / 2);
    EXPECT_DOUBLE_EQ(fill->property("centerRadius").toDouble(), halo->width() * 0.9);
    test::shootLightAndDark(*harness, "profile-owner-bio-and-picture", &clock);

    // Pulling the page down reads the posts again: a post written since shows.
    put("quill_feed_posts/mine_9", {{"avatarId", "mine"},
                                    {"userId", uid},
                                    {"avatarName", "Nova Lake"},
                                    {"status", "published"},
                                    {"content", "A late note"},
                                    {"createdAt", at(30)}});
    EXPECT_FALSE(visible("profilePost_mine_9"));
    QPoint at(380, 300);
    QTest::mousePress(harness->window(), Qt::LeftButton, Qt::NoModifier, at);
    for (int step = 0; step < 12; ++step) {
        at += QPoint(0, 30);
        QTest::mouseMove(harness->window(), at);
    }
    QTest::mouseRelease(harness->window(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(until([&] { return visible("profilePost_mine_9"); })) << "the pull refreshed the posts";
    expectNoWarnings();
}

// A cover photo is held at the band's width (and its tallest height), still covering
// the band, not at the photo's own size.
TEST_F(ProfileScreenTest, ACoverPhotoIsHeldAtTheBandsSizeNotItsOwn) {
    server.route("GET", "/wide.png")
        .respond(200, test::solidPng(QColor(30, 90, 160), QSize(3000, 2000)), {{"Content-Type", "image/png"}});
    seedAvatar("cov", "someone-else", "Harbor Light", {{"cover_image_url", server.baseUrl() + "/wide.png"}});
    show(R"(
import QtQuick
import Quillmere
ProfileScreen { width: 760; height: 1000; page: ({ arguments: { avatarId: "cov" } }) }
)",
         QSize(760, 1000));
    ASSERT_TRUE(until([&] {
        clock.advance(20);
        return loaded() && harness->property("profileCoverPicture", "status").toInt() == 1;
    }));
    QQuickItem *cover = harness->find("profileCoverPicture");
    const qreal ratio = cover->window()->devicePixelRatio();
    const double band = std::ceil(cover->width() * ratio);
    const double decodedWidth = cover->implicitWidth();
    const double decodedHeight = cover->implicitHeight();
    SCOPED_TRACE(testing::Message() << "band " << cover->width() << "x" << cover->height() << ", decoded "
                                    << decodedWidth << "x" << decodedHeight);
    // Covering the band at its tallest (520), one side at the band's size.
    EXPECT_GE(decodedWidth, band - 1);
    EXPECT_GE(decodedHeight, std::ceil(520 * ratio) - 1);
    EXPECT_LE(std::min(decodedWidth / band, decodedHeight / std::ceil(520 * ratio)), 1.02);
    EXPECT_NEAR(decodedWidth / decodedHeight, 1.5, 0.02);
    test::shootLightAndDark(*harness, "profile-cover-photo", &clock);
    expectNoWarnings();
}

// A video's poster is held at its tile's size, covering the tile, not at the picture's
// own size.
TEST_F(ProfileScreenTest, AVideosPosterIsHeldAtItsTilesSizeNotItsOwn) {
    QImage photo(QSize(3000, 2000), QImage::Format_RGB32);
    photo.fill(QColor(160, 60, 30));
    const QString poster = QDir(dir.path()).filePath("poster.png");
    ASSERT_TRUE(photo.save(poster));
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "mine"}}}});
    seedAvatar("mine", uid, "Nova Lake");
    put("videos/mine_4", {{"avatarId", "mine"},
                          {"videoUrl", "https://x/v.mp4"},
                          {"thumbnailUrl", QUrl::fromLocalFile(poster).toString()},
                          {"viewCount", 15'000},
                          {"createdAt", at(4)}});
    show(R"(
import QtQuick
import Quillmere
ProfileScreen { width: 760; height: 1000 }
)",
         QSize(760, 1000));
    ASSERT_TRUE(until([&] { return loaded(); }));
    tap("profileTab_Videos");
    ASSERT_TRUE(until([&] { return visible("profileVideo_mine_4"); }));
    QQuickItem *tile = harness->find("profileVideo_mine_4");
    QQuickItem *picture = nullptr;
    for (QQuickItem *candidate : harness->findAll("profileVideoPoster"))
        if (tile->isAncestorOf(candidate))
            picture = candidate;
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(until([&] { return picture->property("status").toInt() == 1; }));
    const qreal ratio = picture->window()->devicePixelRatio();
    const double frameWidth = std::ceil(tile->width() * ratio);
    const double frameHeight = std::ceil(tile->height() * ratio);
    const double decodedWidth = picture->implicitWidth();
    const double decodedHeight = picture->implicitHeight();
    SCOPED_TRACE(testing::Message() << "tile " << frameWidth << "x" << frameHeight << ", decoded " << decodedWidth
                                    << "x" << decodedHeight);
    EXPECT_GE(decodedWidth, frameWidth - 1);
    EXPECT_GE(decodedHeight, frameHeight - 1);
    EXPECT_LE(std::min(decodedWidth / frameWidth, decodedHeight / frameHeight), 1.02);
    EXPECT_NEAR(decodedWidth / decodedHeight, 1.5, 0.02);
    test::shootLightAndDark(*harness, "profile-video-poster", &clock);
    expectNoWarnings();
}

// A guest's More menu and its dialogs are made the first time the menu opens; Block
// asks first, and its question names the avatar.
TEST_F(ProfileScreenTest, TheGuestsMoreMenuIsMadeWhenFirstOpenedAndAsksBeforeBlocking) {
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "mine"}}}});
    seedAvatar("mine", uid, "Nova Lake");
    seedAvatar("theirs", "someone-else", "Harbor Light");
    show(R"(
import QtQuick
import Quillmere
ProfileScreen { width: 760; height: 1000; page: ({ arguments: { avatarId: "theirs" } }) }
)",
         QSize(760, 1000));
    ASSERT_TRUE(until([&] { return loaded() && visible("profileMoreButton"); }));
    EXPECT_EQ(objectOrNull("profileBlockConfirm"), nullptr);
    EXPECT_EQ(objectOrNull("profileReportDialog"), nullptr);

    tap("profileMoreButton");
    ASSERT_TRUE(until([&] { return visible("profileBlock"); })) << harness->warnings().join('\n').toStdString();
    EXPECT_EQ(text("profileBlock"), "Block Harbor Light");
    EXPECT_TRUE(visible("profileReport"));
    tap("profileBlock");
    QObject *confirm = nullptr;
    ASSERT_TRUE(until([&] {
        confirm = objectOrNull("profileBlockConfirm");
        return confirm && confirm->property("opened").toBool();
    }));
    EXPECT_EQ(confirm->property("title").toString(), "Block Harbor Light?");
    EXPECT_EQ(text("profileBlockText"),
              "You won't see their posts or comments, and neither of you can message or follow the other. They won't "
              "be told. You can unblock them in Settings.");
    QStringList buttons; // the dialog's two text buttons
    for (QObject *child : confirm->findChildren<QObject *>())
        if (child->inherits("QQuickAbstractButton"))
            buttons << child->property("text").toString();
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Block", "Cancel"}));
    harness->grab().save(QDir::temp().filePath("profile-block-confirm.png"));
    QMetaObject::invokeMethod(confirm, "reject");
    ASSERT_TRUE(until([&] { return !confirm->property("visible").toBool(); }));
    // Opened again, it is the same menu.
    tap("profileMoreButton");
    ASSERT_TRUE(until([&] { return visible("profileBlock"); }));
    EXPECT_EQ(objectOrNull("profileBlockConfirm"), confirm);
    expectNoWarnings();
}

// A cover melts into the page through a scrim and a radial vignette whose edge tint
// follows the cover: white over a bright one, black over a dark one, stronger in the
// dark theme. A guest's actions: Follow and Share Profile 12 apart, More 8 after them,
// its menu on the sheet background.
TEST_F(ProfileScreenTest, ACoversVignetteAndAGuestsActionRow) {
    server.route("GET", "/white.png")
        .respond(200, test::solidPng(QColor(250, 250, 250)), {{"Content-Type", "image/png"}});
    server.route("GET", "/night.png").respond(200, test::solidPng(QColor(20, 20, 40)), {{"Content-Type", "image/png"}});
    struct Case {
        const char *cover;
        bool light;
        QColor tint;
    };
    const QList<Case> cases{
        {"/white.png", true, QColor::fromRgbF(1, 1, 1, 0.05)},
        {"/white.png", false, QColor::fromRgbF(1, 1, 1, 0.04)},
        {"/night.png", true, QColor::fromRgbF(0, 0, 0, 0.08)},
        {"/night.png", false, QColor::fromRgbF(0, 0, 0, 0.22)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(c.cover).arg(c.light ? "light" : "dark").toStdString());
        run(AppThemeService::instance().setBrightnessMode(c.light ? AppBrightnessMode::light
                                                                  : AppBrightnessMode::dark));
        seedAvatar("cov", "someone-else", "Harbor Light", {{"cover_image_url", server.baseUrl() + c.cover}});
        show(R"(
import QtQuick
import Quillmere
ProfileScreen { width: 760; height: 1000; page: ({ arguments: { avatarId: "cov" } }) }
)",
             QSize(760, 1000));
        ASSERT_TRUE(until([&] {
            clock.advance(20);
            return loaded() &&
                   controller()->property("coverPrefersDarkForeground").toBool() == (QString(c.cover) == "/white.png");
        }));
        ASSERT_TRUE(until([&] { return visible("profileCoverVignette"); }));
        const QColor tint = harness->find("profileCoverVignette")->property("tint").value<QColor>();
        EXPECT_NEAR(tint.redF(), c.tint.redF(), 0.01);
        EXPECT_NEAR(tint.alphaF(), c.tint.alphaF(), 0.005);
        // The name is drawn over the cover, in the header's text colour.
        harness->waitForRendering(100);
        const QImage shot = harness->grab();
        QQuickItem *name = harness->find("profileName");
        const QColor ink = QString(c.cover) == "/white.png" ? QColor("#0F172A") : QColor(Qt::white);
        const QRectF box = name->mapRectToScene(QRectF(0, 0, name->width(), name->height()));
        const qreal dpr = shot.devicePixelRatio();
        int inked = 0;
        for (int y = int(box.top()); y < int(box.bottom()); ++y)
            for (int x = int(box.left()); x < int(box.right()); ++x) {
                const QColor p = shot.pixelColor(int(x * dpr), int(y * dpr));
                inked += std::abs(p.red() - ink.red()) + std::abs(p.green() - ink.green()) +
                                     std::abs(p.blue() - ink.blue()) <
                                 60
                             ? 1
                             : 0;
            }
        EXPECT_GT(inked, 40) << "the name shows";
    }
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
    harness->waitForRendering();
    QQuickItem *follow = harness->find("profileFollowButton");
    QQuickItem *share = harness->find("profileShareButton");
    QQuickItem *more = harness->find("profileMoreButton");
    ASSERT_TRUE(follow && share && more);
    EXPECT_NEAR(share->x() - (follow->x() + follow->width()), 12, 0.01);
    EXPECT_NEAR(more->x() - (share->x() + share->width()), 8, 0.01);
    EXPECT_NEAR(follow->width(), share->width(), 0.01);
    test::shootLightAndDark(*harness, "profile-cover-guest", &clock);
    tap("profileMoreButton");
    ASSERT_TRUE(until([&] { return visible("profileBlock"); }));
    EXPECT_EQ(harness->find("profileMoreMenuBackground")->property("color").value<QColor>(),
              AppThemeService::instance().sheetBackground());
    expectNoWarnings();
}

// Signed out, the posts tab asks to sign in; with no post it says so. Either stands
// centred in half the window's height.
TEST_F(ProfileScreenTest, ThePostsTabsSignInAndEmptyFacesTakeHalfTheWindow) {
    put("avatars/quiet", {{"name", "Quiet"}, {"userId", "someone-else"}});
    const QByteArray tab = R"(
import QtQuick
import Quillmere
Rectangle {
    width: 760; height: 1000; color: AppTheme.scaffoldBackground
    ProfilePostsTab { objectName: "tab"; width: 760; active: true; avatarId: "quiet" }
}
)";
    show(tab, QSize(760, 1000));
    ASSERT_TRUE(until([&] { return visible("profilePostsEmpty"); }));
    EXPECT_EQ(harness->find("tab")->height(), 500);
    harness.reset();
    signOutIfSignedIn();
    harness = std::make_unique<test::QmlHarness>();
    harness->addImportPath(kQmlImportPath);
    show(tab, QSize(760, 1000));
    ASSERT_TRUE(until([&] { return visible("profileSignIn"); }));
    EXPECT_EQ(harness->find("tab")->height(), 500);
    EXPECT_TRUE(visible("profilePostsLockBadge"));
    EXPECT_TRUE(visible("profilePostsSignIn"));
    test::shootLightAndDark(*harness, "profile-posts-sign-in", &clock);
    expectNoWarnings();
}

// The videos grid uses the fewest columns that keep every tile at most 200 wide (2 between
// them, 2 at each side), however narrow the tab.
TEST_F(ProfileScreenTest, TheVideosGridKeepsTilesAtMostTwoHundredWide) {
    struct Case {
        int width;
        int columns;
    };
    for (const Case &c : {Case{404, 2}, Case{200, 1}, Case{760, 4}}) {
        const QByteArray tab = QStringLiteral(R"(
import QtQuick
import Quillmere
ProfileVideosTab { width: %1; avatarId: "quiet" }
)")
                                   .arg(c.width)
                                   .toUtf8();
        show(tab, QSize(c.width, 600));
        ASSERT_TRUE(harness->find("profileVideosGrid"));
        EXPECT_EQ(harness->find("profileVideosGrid")->property("columns").toInt(), c.columns) << c.width;
        const double tile = harness->rootObject()->property("tileWidth").toDouble();
        EXPECT_LE(tile, 200.0) << c.width;
        EXPECT_NEAR(tile, (c.width - 4.0 - (c.columns - 1) * 2.0) / c.columns, 0.01) << c.width;
    }
    expectNoWarnings();
}

// Without videos, "No videos yet" stands in the middle of what the series row leaves of
// the view below the pinned tab bar, whatever the window's height.
TEST_F(ProfileScreenTest, TheEmptyVideosTabFillsTheRestOfTheView) {
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "novideos"}}}});
    put("avatars/novideos", {{"name", "Still Water"}, {"userId", uid}});
    struct Case {
        int height;
        bool series;
    };
    for (const Case &c : {Case{1000, false}, Case{700, true}, Case{1300, true}}) {
        QVariantList series;
        for (int i = 0; c.series && i < 3; ++i)
            series << QVariantMap{
                {"id", QStringLiteral("quiet%1").arg(i)}, {"title", "Quiet"}, {"avatarId", "novideos"}};
        if (c.series)
            SnapCache::writeList("series:browse:videos:novideos", series);
        const auto dropSeries = qScopeGuard([] { SnapCache::remove("series:browse:videos:novideos"); });
        show(QStringLiteral(R"(
import QtQuick
import Quillmere
ProfileScreen { width: 760; height: %1 }
)")
                 .arg(c.height)
                 .toUtf8(),
             QSize(760, c.height));
        ASSERT_TRUE(until([&] { return loaded(); }));
        tap("profileTab_Videos");
        ASSERT_TRUE(until([&] { return visible("profileVideosEmpty") && visible("profileVideoSeries") == c.series; }))
            << c.height;
        QQuickItem *block = harness->find("profileVideosEmpty");
        const double row = harness->find("profileVideoSeries")->height();
        const double view = harness->find("profileBody")->height() - harness->find("profileTabBar")->height() - 32;
        EXPECT_EQ(c.series, row > 0) << c.height;
        EXPECT_NEAR(block->height(), view - row, 0.5) << c.height;
        QQuickItem *words = harness->find("profileVideosEmptyText");
        QQuickItem *icon = harness->find("profileVideosEmptyIcon");
        const QRectF inBlock = words->mapRectToItem(block, QRectF(0, 0, words->width(), words->height()))
                                   .united(icon->mapRectToItem(block, QRectF(0, 0, icon->width(), icon->height())));
        EXPECT_NEAR(inBlock.center().y(), block->height() / 2, 1.0) << c.height;
        EXPECT_NEAR(inBlock.center().x(), block->width() / 2, 1.0) << c.height;
        harness->waitForRendering();
        harness->screenshot(QStringLiteral("%1/profile-videos-empty-%2.png")
                                .arg(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()))
                                .arg(c.height));
    }
    expectNoWarnings();
}

TEST_F(ProfileScreenTest, ATappedVideoOpensTheShortVideoFeedOnTheAvatarsVideosAtThatOne) {
    Services::instance().remove<ReelsRepository>({}, true);
    openOwnVideosTab("profileVideo_mine_2");
    if (HasFatalFailure())
        return;
    tap("profileVideo_mine_2");
    ASSERT_TRUE(until([&] { return AppNavigator::instance().currentPage().value("screen") == "ReelsFeedScreen"; }));
    const QVariantMap arguments = AppNavigator::instance().currentArguments();
    EXPECT_FALSE(arguments.value("usePlaylist").toBool()) << "the feed keeps its own menu button";
    const int index = arguments.value("initialIndex").toInt();
    const auto reels = Services::instance().tryFind<ReelsRepository>();
    ASSERT_TRUE(reels);
    EXPECT_TRUE(reels->isCustomPlaylist());
    EXPECT_EQ(reels->lastIndex(), index);
    QStringList ids;
    for (const QVariant &reel : reels->reels())
        ids << reel.toMap().value("id").toString();
    EXPECT_EQ(ids, (QStringList{"mine_4", "mine_3", "mine_2", "mine_1", "mine_0"}));
    ASSERT_TRUE(index >= 0 && index < ids.size());
    EXPECT_EQ(ids.at(index), "mine_2");
    EXPECT_EQ(reels->reels().at(index).toMap().value("creator").toMap().value("name").toString(), "Nova Lake");
    AppNavigator::instance().back();
    Services::instance().remove<ReelsRepository>({}, true);
    expectNoWarnings();
}

TEST_F(ProfileScreenTest, TheOwnerDeletesAVideoAfterConfirmingIt) {
    server.routeRegex("DELETE", QRegularExpression("^/videos/.*")).json(200, QVariantMap{{"deleted", true}});
    QStringList snacks;
    screens::installNotices(
        {nullptr, nullptr, [&snacks](const QString &m, const QString &t, const QColor &) { snacks << t + " / " + m; }});
    openOwnVideosTab("profileVideo_mine_4");
    if (HasFatalFailure())
        return;
    tap("profileVideoMore_mine_4");
    ASSERT_TRUE(until([&] { return visible("profileVideoMenuDelete"); }));
    EXPECT_TRUE(visible("profileVideoMenuShare"));
    tap("profileVideoMenuDelete");
    ASSERT_TRUE(until([&] { return visible("profileVideoDeleteConfirm"); }));
    EXPECT_EQ(text("profileVideoDeleteText"), "This will permanently delete this loop from your profile and the "
                                              "public feed. This action cannot be undone.");
    test::shootLightAndDark(*harness, "profile-video-delete", &clock);
    // Cancel keeps everything.
    tap("profileVideoDeleteCancel");
    ASSERT_TRUE(until([&] { return !visible("profileVideoDeleteConfirm"); }));
    EXPECT_TRUE(visible("profileVideo_mine_4"));
    EXPECT_TRUE(server.requests().isEmpty());

    tap("profileVideoMore_mine_4");
    ASSERT_TRUE(until([&] { return visible("profileVideoMenuDelete"); }));
    tap("profileVideoMenuDelete");
    ASSERT_TRUE(until([&] { return visible("profileVideoDeleteConfirm"); }));
    tap("profileVideoDeleteConfirm");
    ASSERT_TRUE(until([&] { return !visible("profileVideo_mine_4") && !snacks.isEmpty(); }));
    EXPECT_EQ(snacks, QStringList{"Deleted / Loop deleted successfully"});
    EXPECT_TRUE(visible("profileVideo_mine_3"));
    EXPECT_FALSE(run(docs().get(DocumentStore::doc("videos/mine_4"))).exists);
    EXPECT_FALSE(visible("profileVideoDeleting"));
    screens::installNotices({});
    expectNoWarnings();
}

// The tiles of the music and videos tabs, the empty posts tab's refresh and the delete
// question's choices are buttons a screen reader names and presses, and Tab reaches
// them with a ring.
TEST_F(ProfileScreenTest, TheTilesAndTheDeleteQuestionAreButtonsTheReaderPressesAndTheKeysReach) {
    server.routeRegex("DELETE", QRegularExpression("^/videos/.*")).json(200, QVariantMap{{"deleted", true}});
    openOwnVideosTab("profileVideo_mine_4");
    if (HasFatalFailure())
        return;
    const auto press = [&](const QString &name) {
        const auto buttons = test::readerButtons(harness->window());
        if (!buttons.contains(name)) {
            QStringList names = buttons.keys();
            names.sort();
            ADD_FAILURE() << "no button " << name.toStdString() << " among " << names.join(", ").toStdString();
            return false;
        }
        buttons.value(name)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        return true;
    };
    harness->waitForRendering(200);
    EXPECT_TRUE(test::readerButtons(harness->window()).contains("Play video, 15K views"));
    // Tab reaches a tile; its ring shows.
    QQuickItem *tile = nullptr;
    for (int i = 0; i < 60 && !tile; ++i) {
        harness->pressKey(Qt::Key_Tab);
        QQuickItem *focused = harness->window()->activeFocusItem();
        if (focused && focused->objectName() == "profileVideoPlay")
            tile = focused;
    }
    ASSERT_NE(tile, nullptr);
    test::shootLightAndDark(*harness, "profile-video-tile-focus", &clock);

    // The delete question: a dialog named by its heading whose choices the reader presses.
    ASSERT_TRUE(press("More for this video"));
    ASSERT_TRUE(until([&] { return visible("profileVideoMenuDelete"); }));
    tap("profileVideoMenuDelete");
    ASSERT_TRUE(until([&] { return visible("profileVideoDeleteConfirm"); }));
    harness->waitForRendering(200);
    EXPECT_EQ(harness->findObject("profileVideoDeleteDialog")->property("title").toString(), "Delete Video?");
    ASSERT_TRUE(press("Cancel"));
    ASSERT_TRUE(until([&] { return !visible("profileVideoDeleteConfirm"); }));
    EXPECT_TRUE(server.requests().isEmpty());

    // The music tab: a track is named by its title (pressing it plays it).
    tap("profileTab_Music");
    ASSERT_TRUE(until([&] { return visible("profileTrack_mine_3"); }));
    harness->waitForRendering(200);
    EXPECT_TRUE(test::readerButtons(harness->window()).contains("Play Tide 3"));
    expectNoWarnings();
}

// In the light theme without a cover the header's outlines are the application's grey
// (#9E9E9E) at 22 % round the actions and 18 % round the count labels; in a narrow
// window the action buttons keep their words 10 inside their edges, cut with "…".
TEST_F(ProfileScreenTest, ALightHeadersOutlinesAreTheGreyAndANarrowRowKeepsItsWordsInside) {
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "mine"}}}});
    seedAvatar("mine", uid, "Nova Lake");
    show(R"(
import QtQuick
import Quillmere
ProfileScreen { width: 240; height: 800 }
)",
         QSize(240, 800));
    ASSERT_TRUE(until([&] { return loaded() && visible("profileShareButton"); }));
    const auto borderOf = [&](const char *name) {
        return harness->find(name)->property("border").value<QObject *>()->property("color").value<QColor>();
    };
    const struct {
        const char *item;
        double alpha;
    } outlines[] = {{"profileEditButton", 0.22}, {"profileShareButton", 0.22}, {"profileFollowersChip", 0.18}};
    for (const auto &o : outlines) {
        SCOPED_TRACE(o.item);
        const QColor c = borderOf(o.item);
        EXPECT_EQ(c.rgb() & 0xFFFFFF, 0x9E9E9Eu) << c.name().toStdString();
        EXPECT_NEAR(c.alphaF(), o.alpha, 0.005);
    }

    harness->waitForRendering();
    for (const char *button : {"profileEditButton", "profileShareButton"}) {
        SCOPED_TRACE(button);
        QQuickItem *box = harness->find(button);
        QQuickItem *label = harness->find(QString::fromLatin1(button) + "Label");
        QQuickItem *icon = harness->find(QString::fromLatin1(button) + "Icon");
        const double left = box->mapToScene(QPointF(0, 0)).x();
        const double right = box->mapToScene(QPointF(box->width(), 0)).x();
        EXPECT_GE(icon->mapToScene(QPointF(0, 0)).x(), left + 10 - 0.5);
        EXPECT_LE(label->mapToScene(QPointF(label->width(), 0)).x(), right - 10 + 0.5);
    }
    // At 240 wide "Share Profile" cannot fit its half of the row in any of the fonts
    // the tests meet (the bundled one or the system's fallback).
    EXPECT_TRUE(harness->find("profileShareButtonLabel")->property("truncated").toBool())
        << "\"Share Profile\" does not fit a button of " << harness->find("profileShareButton")->width();
    EXPECT_FALSE(harness->find("profileEditButtonLabel")->property("truncated").toBool());
    harness->screenshot(
        QDir(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath())).filePath("profile-narrow-actions.png"));
    expectNoWarnings();
}

} // namespace profile_screen_test
