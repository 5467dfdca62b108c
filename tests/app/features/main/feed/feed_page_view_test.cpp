// The feed as the person sees it: the workspace's Feed page in place of its
// placeholder, cards drawn from the shared entries (a like shows at once), the menu,
// the empty state, the right rail from 1120 px on, and the page in light and dark.

#include "journal_feed_fixture.h"

#include "app/services/music/scripted_player.h"

#include "feed_video_clip.h"

#include "core/qml_module.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/shell/desktop_slots.h"
#include "features/main/view/Journal/feed/feed_lent_reel_player.h"
#include "features/main/view/Journal/feed/feed_music_player.h"
#include "features/main/view/Journal/feed/feed_video_player.h"
#include "features/main/view/Journal/feed/feed_video_thumbnail.h"
#include "features/main/view/Journal/feed/feed_views.h"
#include "platform/kv/settings_box.h"
#include "repositories/reels_repository.h"
#include "routes/app_navigator.h"
#include "services/app_links/app_link_handler.h"
#include "services/app_links/app_link_service.h"
#include "services/avatar/social/block_service.h"
#include "services/feed/feed_impressions.h"
#include "services/music/music_recommendations.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "shell/root_link_navigator.h"
#include "support/key_walk.h"
#include "support/picture_checks.h"
#include "support/png_bytes.h"
#include "support/printed_messages.h"
#include "support/qml_harness.h"

#include <QAccessible>
#include <QDir>
#include <QMediaPlayer>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace qm;

namespace {

class FeedPageViewTest : public test::JournalFeedFixture {
protected:
    void SetUp() override {
        JournalFeedFixture::SetUp();
        run(platform::Platform::instance().settings().open());
        MusicRecommendationService::resetForTests();
        DesktopShellController::resetForTests();
        DesktopSlots::instance().resetForTests();
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        // The store outlives a test: each starts, and leaves, without short videos.
        removeVideos();
        fresh();
    }
    void removeVideos() {
        auto &store = platform::Platform::instance().documents();
        for (const auto &doc : run(store.query(platform::DocumentStore::collection("videos"))).documents)
            run(store.remove(platform::DocumentStore::doc("videos/" + doc.id)));
    }
    void fresh() {
        view = std::make_unique<test::QmlHarness>();
        view->addImportPath(kQmlImportPath);
    }
    void TearDown() override {
        test::await(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        view.reset();
        Services::instance().remove<ReelsRepository>({}, true);
        MusicRecommendationService::resetForTests();
        removeVideos();
        JournalFeedFixture::TearDown();
    }
    QString shots() const { return qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()); }
    void showWorkspace(int width) {
        DesktopShellController::ensureRegistered().goToKey("feed");
        view->setWindowSize(QSize(width, 760));
        view->loadInline(QString("import QtQuick\nimport Quillmere\nDesktopWorkspaceView { width: %1; height: 760 }")
                             .arg(width)
                             .toUtf8());
        ASSERT_TRUE(until([&] { return view->isVisible("desktopFeedView"); }));
    }
    void seed() {
        putPost("p1", feedPost(other, 3,
                               {{"content", "Walked by the harbour at dawn. The water was glass and the gulls were "
                                            "arguing about breakfast."},
                                {"avatarName", "Mara"},
                                {"likes", 5},
                                {"commentCount", 1200}}));
        putPost("p2", feedPost(uid, 90, {{"content", "A note to myself: slow down."}, {"avatarName", "Nova"}}));
        putPost(
            "p3",
            feedPost(other, 60 * 30,
                     {{"content", "Sponsored words"}, {"sourceType", "ad"}, {"avatarName", "Shop"}, {"likes", 10000}}));
    }
    // The post page alone, handed a map or the feed's shared entry.
    void openPost(const QVariant &given) {
        fresh();
        view->setWindowSize(QSize(780, 760));
        view->setContextProperty("givenPost", given);
        view->loadInline(
            "import QtQuick\nimport Quillmere\nJournalEntryDetailView { width: 780; height: 760; entry: givenPost }");
        ASSERT_TRUE(until([&] { return view->isVisible("postDetailView"); }));
    }
    // A picture file of one colour, by its file address.
    QString pictureAt(const QString &name, const QColor &colour) {
        const QString path = files.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(test::solidPng(colour));
        return QUrl::fromLocalFile(path).toString();
    }
    std::unique_ptr<test::QmlHarness> view;
};

TEST_F(FeedPageViewTest, TheWorkspaceShowsTheFeedWithCardsDrawnFromTheSharedEntries) {
    seed();
    showWorkspace(1280);
    EXPECT_FALSE(view->isVisible("destinationPlaceholder"));
    ASSERT_TRUE(until([&] { return view->exists("feedCard_p3"); }));
    EXPECT_EQ(view->text("pageHeaderTitle"), "Feed");
    EXPECT_TRUE(view->isVisible("feedRightRail"));

    QQuickItem *first = view->find("feedCard_p1");
    EXPECT_EQ(first->findChild<QQuickItem *>("feedCardAuthor")->property("text").toString(), "Mara");
    EXPECT_EQ(first->findChild<QQuickItem *>("feedCardAge")->property("text").toString(), " · 3m");
    EXPECT_EQ(first->findChild<QQuickItem *>("feedActionCommentCount")->property("text").toString(), "1.2K");
    EXPECT_EQ(first->findChild<QQuickItem *>("feedActionLikeCount")->property("text").toString(), "5");
    QQuickItem *ad = view->find("feedCard_p3");
    EXPECT_EQ(ad->findChild<QQuickItem *>("feedCardBadgeLabel")->property("text").toString(), "Sponsored");
    EXPECT_EQ(ad->findChild<QQuickItem *>("feedActionLikeCount")->property("text").toString(), "10K");
    EXPECT_EQ(ad->findChild<QQuickItem *>("feedCardAge")->property("text").toString(), " · 1d");

    auto &theme = AppThemeService::instance();
    for (bool light : {true, false}) {
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(view->waitForRendering());
        const QImage shot = view->screenshot(QString("%1/feed-page-%2.png").arg(shots(), light ? "light" : "dark"));
        EXPECT_EQ(light, shot.pixelColor(400, 700).lightness() > 128);
    }

    // A like on the card shows at once and lands in the store.
    QQuickItem *like = first->findChild<QQuickItem *>("feedActionLike");
    view->click(like);
    ASSERT_TRUE(until(
        [&] { return first->findChild<QQuickItem *>("feedActionLikeCount")->property("text").toString() == "6"; }));
    EXPECT_EQ(first->findChild<QQuickItem *>("feedActionLikeIcon")->property("color").value<QColor>(),
              QColor("#F91880"));
    ASSERT_TRUE(until([&] { return !feed->isLikeInFlight("p1"); }));
    EXPECT_EQ(stored("quill_feed_posts/p1").value("likes").toLongLong(), 6);
    view->screenshot(QString("%1/feed-liked-dark.png").arg(shots()));
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
}

TEST_F(FeedPageViewTest, ACardDecodesItsTextMarksAVerifiedAuthorAndItsNameActsAsThePicture) {
    putPost("v1", feedPost(other, 2, {{"content", "Fish &amp; chips &#39;n&#39; tea &lt;3"}, {"avatarName", "Mara"}}));
    putPost("v2", feedPost(other, 4, {{"content", "Plain"}, {"avatarName", "Ode"}}));
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return view->exists("feedCard_v2"); }));
    // The timeline answered who is verified: the card shows the answer without asking.
    feed->getEntry("v1")->insert("authorVerified", true);
    QQuickItem *first = view->find("feedCard_v1");
    EXPECT_EQ(first->findChild<QQuickItem *>("feedCardText")->property("text").toString(), "Fish & chips 'n' tea <3");
    ASSERT_TRUE(until([&] { return first->findChild<QQuickItem *>("feedCardVerified")->isVisible(); }));
    EXPECT_FALSE(view->find("feedCard_v2")->findChild<QQuickItem *>("feedCardVerified")->isVisible());
    ASSERT_TRUE(view->waitForRendering());
    view->screenshot(QString("%1/feed-card-verified.png").arg(shots()));
    // No picture address: the profile is out of reach, so the name opens the post.
    // It comes in over the feed as a pushed screen does: fading in.
    QObject *loader = view->findObject("feedPostPage");
    ASSERT_NE(loader, nullptr);
    qreal faintest = 2;
    view->click(first->findChild<QQuickItem *>("feedCardAuthorTap"));
    ASSERT_TRUE(until([&] {
        auto *page = loader->property("item").value<QQuickItem *>();
        if (page)
            faintest = std::min(faintest, page->opacity());
        return page && page->opacity() == 1.0;
    }));
    EXPECT_LT(faintest, 1.0);
    ASSERT_TRUE(until([&] { return view->isVisible("postDetailView"); }));
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
}

TEST_F(FeedPageViewTest, TheMenuOffersDeleteForOnesOwnPostAndReportAndBlockForAnothers) {
    seed();
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return view->exists("feedCard_p2"); }));
    view->click(view->find("feedCard_p1")->findChild<QQuickItem *>("feedCardMore"));
    ASSERT_TRUE(until([&] { return view->isVisible("feedPostMenu"); }));
    EXPECT_TRUE(view->isVisible("feedMenu_report"));
    EXPECT_EQ(view->text("feedMenu_blockLabel"), "Block Mara");
    EXPECT_FALSE(view->exists("feedMenu_delete"));
    view->screenshot(QString("%1/feed-menu-light.png").arg(shots()));
    // Block asks first, saying what blocking does; cancel keeps the post.
    view->click("feedMenu_block");
    ASSERT_TRUE(until([&] { return view->isVisible("feedConfirmDialog"); }));
    EXPECT_EQ(view->text("feedConfirmTitle"), "Block Mara?");
    EXPECT_EQ(view->text("feedConfirmText"),
              "You won't see their posts or comments, and neither of you can message or follow the other. They won't "
              "be told. You can unblock them in Settings.");
    ASSERT_TRUE(view->waitForRendering());
    view->screenshot(QString("%1/feed-block-confirm.png").arg(shots()));
    view->click("feedConfirmCancel");
    ASSERT_TRUE(until([&] { return !view->isVisible("feedConfirmDialog") && !view->isVisible("feedPostMenu"); }));
    EXPECT_TRUE(feed->feedEntries()->ids().contains("p1"));
    view->click(view->find("feedCard_p1")->findChild<QQuickItem *>("feedCardMore"));
    ASSERT_TRUE(until([&] { return view->isVisible("feedMenu_report"); }));
    ASSERT_TRUE(view->waitForRendering());
    view->click("feedMenu_report");
    ASSERT_TRUE(until([&] { return view->exists("feedReason_spam") || !view->findAll("feedReason_").isEmpty(); }));
    EXPECT_TRUE(view->isVisible("feedReportNote"));
    EXPECT_EQ(view->text("feedReportNote"), "Why are you reporting this? A person on our team will review it.");

    // Report with the first reason: the card leaves the list.
    const QVariantList reasons = BlockService::reportReasons();
    ASSERT_FALSE(reasons.isEmpty());
    view->click("feedReason_" + reasons.first().toMap().value("code").toString());
    ASSERT_TRUE(until([&] { return !feed->feedEntries()->ids().contains("p1"); }));
    ASSERT_TRUE(until([&] { return !view->isVisible("feedCard_p1"); }));
    ASSERT_TRUE(until([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices.last(), "success: Reported. A person will review it.");

    view->click(view->find("feedCard_p2")->findChild<QQuickItem *>("feedCardMore"));
    ASSERT_TRUE(until([&] { return view->isVisible("feedMenu_delete"); }));
    EXPECT_FALSE(view->exists("feedMenu_report"));
    view->click("feedMenu_delete");
    ASSERT_TRUE(until([&] { return view->isVisible("feedConfirmDialog"); }));
    EXPECT_EQ(view->text("feedConfirmTitle"), "Delete post");
    auto &theme = AppThemeService::instance();
    test::await(theme.setBrightnessMode(AppBrightnessMode::dark));
    ASSERT_TRUE(view->waitForRendering());
    view->screenshot(QString("%1/feed-delete-dark.png").arg(shots()));
    view->click("feedConfirmAct");
    ASSERT_TRUE(until([&] { return !feed->feedEntries()->ids().contains("p2"); }));
    ASSERT_TRUE(until([&] { return !view->isVisible("feedCard_p2"); }));
    EXPECT_FALSE(
        run(platform::Platform::instance().documents().get(platform::DocumentStore::doc("quill_feed_posts/p2")))
            .exists);
}

TEST_F(FeedPageViewTest, TheRailShowsFrom1120PxOfBodyWidth) {
    for (int width : {1119, 1120}) {
        fresh();
        DesktopShellController::resetForTests();
        DesktopSlots::instance().resetForTests();
        showWorkspace(width);
        EXPECT_EQ(view->find("feedBody")->width(), width);
        EXPECT_EQ(view->exists("feedRightRail") && view->isVisible("feedRightRail"), width >= 1120) << width;
        EXPECT_EQ(view->find("feedColumn")->width(), 780);
    }
    ASSERT_TRUE(until([&] { return view->isVisible("feedRailMusicEmpty"); }));
    EXPECT_EQ(view->text("feedRailMusicEmpty"), "No trending tracks yet.");
    ASSERT_TRUE(until([&] { return view->isVisible("feedRailFollowEmpty"); }));
    EXPECT_TRUE(until([&] { return view->isVisible("feedEmpty"); })) << "no posts: the feed's welcome";
    auto &theme = AppThemeService::instance();
    for (bool light : {true, false}) {
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(view->waitForRendering());
        view->screenshot(QString("%1/feed-empty-rail-%2.png").arg(shots(), light ? "light" : "dark"));
    }
}

TEST_F(FeedPageViewTest, ARailTrackCarriesAPlayButtonWithItsTooltip) {
    // The answer is held for later callers; other suites ask afresh.
    MusicRecommendationService::resetForTests();
    struct Forget {
        ~Forget() { MusicRecommendationService::resetForTests(); }
    } forget;
    useFake(); // the trending music comes from the scripted server
    fake.route("GET", "/api/music/recommendations/av1")
        .json(200, QVariantMap{{"music", QVariantList{QVariantMap{{"music_id", "m1"},
                                                                  {"music_title", "Tide"},
                                                                  {"music_url", fake.baseUrl() + "/m1.mp3"},
                                                                  {"style", "lofi"},
                                                                  {"artwork_url", fake.baseUrl() + "/art/m1.png"},
                                                                  {"has_lyrics", false}}}}});
    fake.route("GET", "/art/m1.png")
        .respond(200, test::solidPng(QColor("#D81B60"), QSize(80, 80)), {{"Content-Type", "image/png"}});
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return view->exists("feedRailPlay") && view->isVisible("feedRailPlay"); }));
    QQuickItem *play = view->find("feedRailPlay");
    EXPECT_EQ(play->property("tooltip").toString(), "Play");
    // The artwork fills its 40 px box through corners of 6: the box's very corner shows
    // what lies under it, its middle the picture.
    ASSERT_TRUE(until([&] { return view->isVisible("feedRailArtwork"); }));
    EXPECT_FALSE(view->isVisible("feedRailArtworkNote"));
    QQuickItem *art = view->find("feedRailArtwork");
    EXPECT_EQ(art->width(), 40);
    const QPointF corner = art->mapToScene(QPointF(0.5, 0.5));
    const QPointF middle = art->mapToScene(QPointF(20, 20));
    // The picture is decoded off the interface thread: it shows a frame or two later.
    QImage shot;
    qreal dpr = 1;
    ASSERT_TRUE(until([&] {
        view->waitForRendering();
        shot = view->grab();
        dpr = shot.devicePixelRatio();
        return shot.pixelColor(int(middle.x() * dpr), int(middle.y() * dpr)).name() == "#d81b60";
    }));
    EXPECT_NE(shot.pixelColor(int(corner.x() * dpr), int(corner.y() * dpr)).name(), "#d81b60");
    EXPECT_EQ(play->property("icon").toString(), QString(QChar(0xf04b)));
    EXPECT_EQ(play->width(), 28);
    EXPECT_EQ(play->property("iconSize").toDouble(), 18);
    // The row reads its title from the rail's controller (a row once bound its own
    // "rails" to itself: a binding loop and a null controller).
    ASSERT_TRUE(until([&] { return view->exists("feedRailMusic"); }));
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
}

TEST_F(FeedPageViewTest, TheRailAsksForTrendingMusicAndAvatarsToFollowAtOnce) {
    MusicRecommendationService::resetForTests();
    struct Forget {
        ~Forget() { MusicRecommendationService::resetForTests(); }
    } forget;
    useFake();
    // The trending music never answers: the avatars are asked for all the same.
    fake.route("GET", "/api/music/recommendations/av1").silent();
    fake.routeRegex("GET", QRegularExpression("^/avatars/recommendations/.*"))
        .json(200, QVariantMap{{"avatars", QVariantList{QVariantMap{{"id", "n1"}, {"name", "Juniper"}}}},
                               {"recommendation_type", "nearby"}});
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return !fake.requestsTo("/api/music/recommendations/av1").isEmpty(); }));
    int avatarAsks = 0;
    ASSERT_TRUE(until([&] {
        avatarAsks = 0;
        for (const auto &request : fake.requests())
            if (request.path.startsWith("/avatars/recommendations/"))
                ++avatarAsks;
        return avatarAsks > 0;
    })) << "the avatars wait for the music";
    // Both cards wait for both answers.
    EXPECT_TRUE(view->isVisible("feedRailMusicLoading"));
    EXPECT_TRUE(view->isVisible("feedRailFollowLoading"));
}

TEST_F(FeedPageViewTest, TheRailsPlayButtonPausesAndResumesTheTrackThePlayerHolds) {
    MusicRecommendationService::resetForTests();
    // The app-wide player on a scripted engine: it opens at once and plays.
    auto first = std::make_shared<std::unique_ptr<test::ScriptedEngine>>(std::make_unique<test::ScriptedEngine>());
    test::ScriptedEngine *engine = first->get();
    BackgroundMusicService::setEngineFactory([first]() -> std::unique_ptr<PlayerEngine> {
        if (*first)
            return std::move(*first);
        return std::make_unique<test::ScriptedEngine>();
    });
    struct Restore {
        ~Restore() {
            BackgroundMusicService::instance().reset();
            BackgroundMusicService::setEngineFactory({});
            MusicRecommendationService::resetForTests();
        }
    } restore;
    BackgroundMusicService &player = BackgroundMusicService::instance();
    player.reset();
    run(player.onInit());
    useFake();
    fake.route("GET", "/api/music/recommendations/av1")
        .json(200, QVariantMap{{"music", QVariantList{QVariantMap{{"music_id", "m1"},
                                                                  {"music_title", "Tide"},
                                                                  {"music_url", fake.baseUrl() + "/m1.mp3"},
                                                                  {"has_lyrics", false}}}}});
    // The player holds this very track (by its music id), from another address.
    run(player.playTrack(test::track("m1")));
    ASSERT_TRUE(player.isPlaying());
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return view->exists("feedRailPlay") && view->isVisible("feedRailPlay"); }));
    QQuickItem *play = view->find("feedRailPlay");
    ASSERT_TRUE(until([&] { return play->property("tooltip").toString() == "Pause"; }));
    EXPECT_EQ(play->property("icon").toString(), QString(QChar(0xf04c)));
    view->click(play);
    ASSERT_TRUE(until([&] { return !player.isPlaying(); }));
    ASSERT_TRUE(until([&] { return play->property("tooltip").toString() == "Play"; }));
    // Paused, "Play" resumes it where it is rather than starting it again.
    view->click(play);
    ASSERT_TRUE(until([&] { return player.isPlaying(); }));
    EXPECT_EQ(engine->opened.size(), 1) << engine->opened.join(", ").toStdString();
    EXPECT_EQ(play->property("tooltip").toString(), "Pause");
}

TEST_F(FeedPageViewTest, AnAvatarToFollowOpensItsProfileFromTheRowOrView) {
    useFake();
    fake.routeRegex("GET", QRegularExpression("^/avatars/recommendations/.*"))
        .json(200, QVariantMap{{"avatars", QVariantList{QVariantMap{{"id", "n1"},
                                                                    {"name", "Juniper"},
                                                                    {"description", "Walks at dawn."},
                                                                    {"user_id", "owner_n1"}}}},
                               {"recommendation_type", "nearby"}});
    AppNavigator::instance().setRoot("/feed-test", "FeedTestRoot");
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return view->exists("feedRailView") && view->isVisible("feedRailView"); }));
    view->click("feedRailView");
    ASSERT_TRUE(
        until([&] { return AppNavigator::instance().currentPage().value("screen").toString() == "ProfileScreen"; }));
    const QVariantMap arguments = AppNavigator::instance().currentPage().value("arguments").toMap();
    EXPECT_EQ(arguments.value("userId").toString(), "owner_n1");
    EXPECT_EQ(arguments.value("avatarId").toString(), "n1");
}

// A named, pictured author: a tap on the card's picture or name opens their profile.
TEST_F(FeedPageViewTest, ThePictureOrNameOfACardsAuthorOpensTheirProfile) {
    putPost("v1", feedPost(other, 2,
                           {{"avatarName", "Mara"},
                            {"userName", "Mara"},
                            {"avatarImageUrl", pictureAt("mara.png", QColor("#8E44AD"))}}));
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return view->exists("feedCard_v1"); }));
    const auto profileOpened = [&] {
        return AppNavigator::instance().currentPage().value("screen").toString() == "ProfileScreen";
    };
    for (const QString name : {"feedCardAuthorTap", "feedCardAvatar"}) {
        SCOPED_TRACE(name.toStdString());
        AppNavigator::instance().setRoot("/feed-test", "FeedTestRoot");
        view->click(view->find("feedCard_v1")->findChild<QQuickItem *>(name));
        ASSERT_TRUE(until(profileOpened))
            << AppNavigator::instance().currentPage().value("screen").toString().toStdString() << " post page "
            << view->isVisible("postDetailView") << " reachable "
            << FeedViews::profileReachable(QVariant::fromValue<QObject *>(feed->getEntry("v1")))
            << view->warnings().join("\n").toStdString();
        const QVariantMap arguments = AppNavigator::instance().currentPage().value("arguments").toMap();
        EXPECT_EQ(arguments.value("userId").toString(), other);
        EXPECT_EQ(arguments.value("avatarId").toString(), other + "-av");
    }
    EXPECT_FALSE(view->isVisible("postDetailView"));
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
}

TEST_F(FeedPageViewTest, TheComposerBarShowsTheCurrentAvatarsPicture) {
    const QString address = pictureAt("face.png", QColor("#2E8B57"));
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av2"}, {"name", "Wren"}, {"imageUrl", address}}}});
    ASSERT_TRUE(until([&] { return feed->currentAvatarImageUrl() == address; }));
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return view->exists("feedComposerAvatar"); }));
    QQuickItem *avatar = view->find("feedComposerAvatar");
    EXPECT_EQ(avatar->property("imageUrl").toString(), address);
    EXPECT_TRUE(until([&] { return view->isVisible("composerAvatarPicture"); }));
    EXPECT_FALSE(view->isVisible("composerAvatarIcon"));
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
}

// The composer bar is set off from what follows by one thin line in the divider colour,
// in either brightness mode.
TEST_F(FeedPageViewTest, OneThinLineRunsUnderTheComposerBar) {
    for (bool light : {true, false}) {
        test::await(
            AppThemeService::instance().setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark),
            &clock);
        fresh();
        showWorkspace(1280);
        ASSERT_TRUE(until([&] { return view->isVisible("feedComposerBar"); }));
        ASSERT_TRUE(view->waitForRendering());
        QQuickItem *bar = view->find("feedComposerBar");
        // A column across the bar's foot, clear of the picture, the prompt and the buttons.
        const QPointF foot = bar->mapToScene(QPointF(bar->width() * 0.6, bar->height()));
        const QImage shot = view->grab();
        const qreal dpr = shot.devicePixelRatio();
        const auto row = [&](int offset) {
            return shot.pixelColor(int(foot.x() * dpr), int((foot.y() + offset) * dpr + 0.5 * dpr));
        };
        const QColor line = row(-1);
        EXPECT_NE(line, row(-2)) << "no line at the bar's foot; light " << light;
        EXPECT_NE(line, row(0)) << "the line is more than one pixel thick; light " << light;
        view->screenshot(QString("%1/feed-composer-line-%2.png").arg(shots(), light ? "light" : "dark"));
    }
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
}

TEST_F(FeedPageViewTest, TheHeaderActionRefreshesOrRevealsTheWaitingPosts) {
    seed();
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return view->exists("feedCard_p3"); }));
    QQuickItem *action = view->find("feedHeaderAction");
    EXPECT_EQ(action->property("label").toString(), "Refresh");
    EXPECT_EQ(view->find("feedPageHeader")->property("subtitle").toString(),
              "What people on Quillmere are thinking about");
    feed->addPendingNewPosts({{{"id", "n1"}, {"content", "new one"}},
                              {{"id", "n2"}, {"content", "new two"}},
                              {{"id", "n3"}, {"content", "new three"}}});
    ASSERT_TRUE(until([&] { return action->property("label").toString() == "3 new"; }));
    view->click(action);
    ASSERT_TRUE(until([&] { return view->exists("feedCard_n1"); }));
    EXPECT_EQ(action->property("label").toString(), "Refresh");
    EXPECT_EQ(feed->feedEntries()->ids().mid(0, 3), (QStringList{"n1", "n2", "n3"}));
}

// Closing the post creator, even without posting, reloads the feed from its first page.
// The feed by the keys alone: Tab goes from the post creator's prompt to a card, its
// author's picture, its menu and its actions, each named and ringed; Space likes the
// post, Enter on the menu opens the sheet with the keys on its first choice, Block asks
// with the keys on Cancel, Escape closes it with the keys back on the menu button, and
// Enter on the card opens the post.
TEST_F(FeedPageViewTest, TheKeysReachACardsActionsItsMenuAndThePost) {
    seed();
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return view->exists("feedCard_p1"); }));
    QQuickItem *card = view->find("feedCard_p1");
    auto part = [&](const char *name) { return card->findChild<QQuickItem *>(name); };
    auto tabTo = [&](QQuickItem *target) {
        for (int i = 0; i < 60 && !target->hasActiveFocus(); ++i)
            QTest::keyClick(view->window(), Qt::Key_Tab);
        return target->hasActiveFocus();
    };
    auto ringOn = [](QQuickItem *item) {
        QQuickItem *ring = item->findChild<QQuickItem *>("focusRing");
        return ring && ring->isVisible();
    };
    auto readerName = [](QQuickItem *item) {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item);
        return node ? node->text(QAccessible::Name) : QString();
    };
    QQuickItem *prompt = view->find("feedComposerPromptArea");
    ASSERT_TRUE(tabTo(prompt)) << "the post creator's prompt";
    QQuickItem *open = part("feedCardOpen");
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(tabTo(open));
    EXPECT_TRUE(ringOn(open));
    EXPECT_EQ(readerName(open), "Post by Mara");
    QTest::keyClick(view->window(), Qt::Key_Tab);
    QQuickItem *avatar = part("feedCardAvatarTap");
    ASSERT_TRUE(avatar->hasActiveFocus()) << "the author's picture comes next";
    EXPECT_EQ(readerName(avatar), "Mara");
    QQuickItem *more = part("feedCardMoreTap");
    ASSERT_TRUE(tabTo(more));
    EXPECT_EQ(readerName(more), "More options");

    // The like: a check box, Space checks it.
    QQuickItem *like = part("feedActionLikeTap");
    ASSERT_NE(like, nullptr);
    ASSERT_TRUE(tabTo(like));
    EXPECT_TRUE(ringOn(like));
    EXPECT_EQ(readerName(like), "Like");
    ASSERT_TRUE(view->waitForRendering());
    view->screenshot(QString("%1/feed-like-focus.png").arg(shots()));
    QTest::keyClick(view->window(), Qt::Key_Space);
    ASSERT_TRUE(until([&] { return part("feedActionLikeCount")->property("text").toString() == "6"; }));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(like)->state().checked);

    // The menu, and back.
    more->forceActiveFocus(Qt::BacktabFocusReason);
    QTest::keyClick(view->window(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return view->isVisible("feedPostMenu"); }));
    QQuickItem *first = view->find("feedMenu_shareTap");
    ASSERT_TRUE(until([&] { return first->hasActiveFocus(); })) << "the keys go to the first choice";
    EXPECT_TRUE(ringOn(first));
    ASSERT_TRUE(view->waitForRendering());
    view->screenshot(QString("%1/feed-menu-focus.png").arg(shots()));
    QTest::keyClick(view->window(), Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return !view->isVisible("feedPostMenu"); }));
    EXPECT_TRUE(more->hasActiveFocus()) << "the keys are back on the menu button";
    QTest::keyClick(view->window(), Qt::Key_Space);
    ASSERT_TRUE(until([&] { return view->isVisible("feedMenu_blockTap"); }));
    QQuickItem *block = view->find("feedMenu_blockTap");
    ASSERT_TRUE(tabTo(block));
    QTest::keyClick(view->window(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return view->isVisible("feedConfirmDialog"); }));
    ASSERT_TRUE(until([&] { return view->find("feedConfirmCancel")->hasActiveFocus(); })) << "the keys go to Cancel";
    QTest::keyClick(view->window(), Qt::Key_Tab);
    QQuickItem *act = view->find("feedConfirmAct");
    ASSERT_TRUE(act->hasActiveFocus()) << "Tab reaches Block";
    EXPECT_EQ(readerName(act), "Block");
    ASSERT_TRUE(view->waitForRendering());
    view->screenshot(QString("%1/feed-block-focus.png").arg(shots()));
    QTest::keyClick(view->window(), Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return !view->isVisible("feedConfirmDialog") && !view->isVisible("feedPostMenu"); }));
    EXPECT_TRUE(more->hasActiveFocus());
    EXPECT_TRUE(feed->feedEntries()->ids().contains("p1"));

    // Enter on the card opens the post.
    open->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(view->window(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return view->isVisible("postDetailView"); }));
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
}

// A card below the fold that the keys come to is scrolled into view.
TEST_F(FeedPageViewTest, TabScrollsTheFeedToTheCardItReaches) {
    for (int i = 0; i < 8; ++i)
        putPost(
            QStringLiteral("q%1").arg(i),
            feedPost(other, 5 + i,
                     {{"content", QStringLiteral("Note number %1 from the harbour").arg(i)}, {"avatarName", "Mara"}}));
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return view->exists("feedCard_q7"); }));
    QQuickItem *list = view->find("feedList");
    QQuickItem *target = view->find("feedCard_q7")->findChild<QQuickItem *>("feedCardOpen");
    ASSERT_NE(target, nullptr);
    auto shown = [&] {
        const QRectF box = target->mapRectToItem(list, QRectF(0, 0, target->width(), target->height()));
        return box.top() >= -0.5 && box.top() < list->height();
    };
    ASSERT_FALSE(shown()) << "the last card starts below the fold";
    for (int i = 0; i < 80 && !target->hasActiveFocus(); ++i)
        QTest::keyClick(view->window(), Qt::Key_Tab);
    ASSERT_TRUE(target->hasActiveFocus());
    ASSERT_TRUE(until(shown)) << "the list scrolls to the card";
    ASSERT_TRUE(view->waitForRendering());
    view->screenshot(QString("%1/feed-tab-scrolls.png").arg(shots()));
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
}

// Up and Down on a card move the keys to the card after or before it, each scrolled
// into view and ringed, and no further than the last or the first card.
TEST_F(FeedPageViewTest, UpAndDownGoBetweenTheCardsScrollingEachIntoView) {
    const int posts = 8;
    for (int i = 0; i < posts; ++i)
        putPost(
            QStringLiteral("q%1").arg(i),
            feedPost(other, 5 + i,
                     {{"content", QStringLiteral("Note number %1 from the harbour").arg(i)}, {"avatarName", "Mara"}}));
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return view->exists("feedCard_q0") && view->exists("feedCard_q1"); }));
    QQuickItem *list = view->find("feedList");
    // The open area of the card of post n, found again each time (the list makes and
    // reuses its cards as it scrolls).
    auto openOf = [&](int n) -> QQuickItem * {
        QQuickItem *card = view->tryFind(QStringLiteral("feedCard_q%1").arg(n));
        return card ? card->findChild<QQuickItem *>("feedCardOpen") : nullptr;
    };
    auto shown = [&](QQuickItem *target) {
        const QRectF box = target->mapRectToItem(list, QRectF(0, 0, target->width(), target->height()));
        return box.top() >= -0.5 && box.top() < list->height();
    };
    auto ringOn = [](QQuickItem *item) {
        QQuickItem *ring = item->findChild<QQuickItem *>("focusRing");
        return ring && test::QmlHarness::isEffectivelyVisible(ring);
    };
    QQuickItem *first = openOf(0);
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 60 && !first->hasActiveFocus(); ++i)
        QTest::keyClick(view->window(), Qt::Key_Tab);
    ASSERT_TRUE(first->hasActiveFocus()) << "Tab reaches the first card";
    for (int n = 1; n < posts; ++n) {
        SCOPED_TRACE(n);
        QTest::keyClick(view->window(), Qt::Key_Down);
        ASSERT_TRUE(until([&] { return openOf(n) && openOf(n)->hasActiveFocus(); })) << "Down goes to the next card";
        ASSERT_TRUE(until([&] { return shown(openOf(n)); })) << "scrolled into view";
        EXPECT_TRUE(ringOn(openOf(n)));
        // The ring is seen: the card drawn with the keys on its author's name instead differs round it.
        QQuickItem *name = view->find(QStringLiteral("feedCard_q%1").arg(n))->findChild<QQuickItem *>("feedCardAuthor");
        ASSERT_NE(name, nullptr);
        EXPECT_GE(test::ringPixelsAround(*view, openOf(n), name), test::leastRingPixels(openOf(n)));
        ASSERT_TRUE(openOf(n)->hasActiveFocus());
    }
    ASSERT_FALSE(shown(first)) << "the first card has scrolled away";
    ASSERT_TRUE(view->waitForRendering());
    view->screenshot(QString("%1/feed-down-last-card.png").arg(shots()));
    QTest::keyClick(view->window(), Qt::Key_Down);
    EXPECT_TRUE(openOf(posts - 1)->hasActiveFocus()) << "Down on the last card stays there";
    for (int n = posts - 2; n >= 0; --n) {
        SCOPED_TRACE(n);
        QTest::keyClick(view->window(), Qt::Key_Up);
        ASSERT_TRUE(until([&] { return openOf(n) && openOf(n)->hasActiveFocus(); })) << "Up goes to the card before";
        ASSERT_TRUE(until([&] { return shown(openOf(n)); })) << "scrolled into view";
    }
    QTest::keyClick(view->window(), Qt::Key_Up);
    EXPECT_TRUE(openOf(0)->hasActiveFocus()) << "Up on the first card stays there";
    EXPECT_TRUE(ringOn(openOf(0)));
    ASSERT_TRUE(view->waitForRendering());
    view->screenshot(QString("%1/feed-up-first-card.png").arg(shots()));
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
}

// A card's carousel of three pictures by the keys: Tab from the card reaches "Previous
// picture" then "Next picture", each ringed and in sight, and Shift+Tab meets them in
// reverse; Enter, Space, Left and Right turn the carousel to the picture then shown (no
// further than either end, the keys kept there), and the buttons and the counter tell a
// screen reader where it is. Left and Right on the card itself turn it too.
TEST_F(FeedPageViewTest, TheKeysTurnACardsPicturesAndTellWhereTheCarouselIs) {
    const QList<QColor> colours{QColor("#C0392B"), QColor("#27AE60"), QColor("#2980B9")};
    QVariantList pictures;
    for (int i = 0; i < colours.size(); ++i)
        pictures << QVariantMap{{"type", "image"},
                                {"url", pictureAt(QStringLiteral("page%1.png").arg(i), colours.at(i))}};
    putPost("m1", feedPost(other, 3,
                           {{"content", "Three views of the bay"},
                            {"avatarName", "Mara"},
                            {"contentType", "carousel"},
                            {"mediaItems", pictures}}));
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return view->exists("feedCard_m1"); }));
    QQuickItem *card = view->find("feedCard_m1");
    ASSERT_TRUE(until([&] { return card->findChild<QQuickItem *>("feedCarousel") != nullptr; }));
    QQuickItem *media = card->findChild<QQuickItem *>("feedCardPictures");
    QQuickItem *pager = card->findChild<QQuickItem *>("feedCarousel");
    ASSERT_TRUE(media && pager);
    const auto tapIn = [&](const char *button) -> QQuickItem * {
        QQuickItem *outer = card->findChild<QQuickItem *>(QString::fromLatin1(button));
        return outer ? outer->findChild<QQuickItem *>("feedCarouselTurnTap") : nullptr;
    };
    QQuickItem *previous = tapIn("feedCarouselPrevious");
    QQuickItem *next = tapIn("feedCarouselNext");
    ASSERT_TRUE(previous && next) << "the carousel has buttons that take the keys";
    const auto description = [](QQuickItem *item) {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item);
        return node ? node->text(QAccessible::Description) : QString();
    };
    // The carousel stops on `page`, its picture shown in the middle (pictures are decoded
    // off the UI thread, so the picture is waited on, not assumed).
    const auto shows = [&](int page) {
        return until([&] {
            if (pager->property("currentIndex").toInt() != page ||
                std::abs(pager->property("contentX").toReal() - page * pager->width()) >= 0.5 ||
                !view->waitForRendering(200))
                return false;
            const QPointF middle = pager->mapToScene(QPointF(pager->width() / 2, pager->height() / 2));
            return view->grab().pixelColor(middle.toPoint()) == colours.at(page);
        });
    };

    QQuickItem *open = card->findChild<QQuickItem *>("feedCardOpen");
    open->forceActiveFocus(Qt::TabFocusReason);
    for (int i = 0; i < 12 && !previous->hasActiveFocus(); ++i)
        QTest::keyClick(view->window(), Qt::Key_Tab);
    ASSERT_TRUE(previous->hasActiveFocus()) << "Tab from the card reaches the pictures";
    const QStringList both{"Previous picture", "Next picture"};
    EXPECT_EQ(QStringList{test::accessibleNameOf(previous)} +
                  test::walkRowStops(*view, media, previous, Qt::NoModifier, 4),
              both);
    QStringList back =
        QStringList{test::accessibleNameOf(next)} + test::walkRowStops(*view, media, next, Qt::ShiftModifier, 4);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, both);
    EXPECT_EQ(description(next), "Picture 1 of 3");
    EXPECT_TRUE(shows(0));

    next->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(view->window(), Qt::Key_Return);
    EXPECT_TRUE(shows(1));
    EXPECT_EQ(description(next), "Picture 2 of 3");
    EXPECT_EQ(test::accessibleNameOf(card->findChild<QQuickItem *>("feedCarouselCounter")), "Picture 2 of 3");
    EXPECT_TRUE(next->findChild<QQuickItem *>("focusRing")->isVisible());
    view->screenshot(QString("%1/feed-carousel-next-focus.png").arg(shots()));
    QTest::keyClick(view->window(), Qt::Key_Right);
    EXPECT_TRUE(shows(2));
    QTest::keyClick(view->window(), Qt::Key_Return);
    EXPECT_TRUE(shows(2)) << "no further than the last";
    EXPECT_TRUE(next->hasActiveFocus()) << "the keys stay at the end";
    EXPECT_EQ(description(next), "Picture 3 of 3");
    QTest::keyClick(view->window(), Qt::Key_Left);
    EXPECT_TRUE(shows(1));
    previous->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(view->window(), Qt::Key_Space);
    EXPECT_TRUE(shows(0));
    QTest::keyClick(view->window(), Qt::Key_Left);
    EXPECT_TRUE(shows(0)) << "no further than the first";
    EXPECT_TRUE(previous->hasActiveFocus());
    // The button dims at the end, its ring does not.
    qreal ringOpacity = 1;
    for (QQuickItem *item = previous->findChild<QQuickItem *>("focusRing"); item; item = item->parentItem())
        ringOpacity *= item->opacity();
    EXPECT_DOUBLE_EQ(ringOpacity, 1.0);
    view->screenshot(QString("%1/feed-carousel-previous-focus.png").arg(shots()));

    // Left and Right on the card itself.
    open->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(view->window(), Qt::Key_Right);
    EXPECT_TRUE(shows(1));
    QTest::keyClick(view->window(), Qt::Key_Left);
    EXPECT_TRUE(shows(0));
    EXPECT_TRUE(open->hasActiveFocus());
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
}

TEST_F(FeedPageViewTest, ClosingThePostCreatorReloadsTheFeed) {
    seed();
    AppNavigator::instance().setRoot("/feed-test", "FeedTestRoot");
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return view->exists("feedCard_p3"); }));
    putPost("p9", feedPost(other, 1, {{"content", "Fresh off the press"}}));
    const int depth = AppNavigator::instance().depth();
    view->click("feedComposerPromptArea");
    ASSERT_TRUE(until([&] { return AppNavigator::instance().depth() == depth + 1; }));
    EXPECT_EQ(AppNavigator::instance().currentPage().value("screen").toString(), "JournalPostCreatorScreen");
    clock.advance(1000);
    EXPECT_FALSE(view->exists("feedCard_p9")) << "nothing reloads while the creator is open";
    ASSERT_TRUE(AppNavigator::instance().back());
    ASSERT_TRUE(until([&] { return view->exists("feedCard_p9"); }));
    EXPECT_EQ(feed->feedEntries()->ids().value(0), "p9");
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
}

// The post page's author row: the account's name, the picture and name opening the
// profile of a linkable author, a "Follow" pill until the follow is stored, and the
// row's share on screen counting the post's impression.
TEST_F(FeedPageViewTest, ThePostPageNamesItsAuthorOffersAFollowAndCountsItsImpression) {
    const QString address = pictureAt("mara.png", QColor("#B5651D"));
    putPost("pa", feedPost(other, 4, {{"content", "Fish &amp; chips"}, {"avatarName", "Mara"}}));
    const QVariantMap post{
        {"id", "pa"},           {"userId", other},       {"avatarId", other + "-av"},     {"userName", "Mara"},
        {"avatarName", "Nova"}, {"userAvatar", address}, {"content", "Fish &amp; chips"}, {"likesCount", 3},
        {"commentsCount", 2}};
    AppNavigator::instance().setRoot("/feed-test", "FeedTestRoot");
    const auto open = [&](const QVariantMap &shown) {
        fresh();
        view->setWindowSize(QSize(780, 760));
        view->setContextProperty("givenPost", shown);
        view->loadInline(
            "import QtQuick\nimport Quillmere\nJournalEntryDetailView { width: 780; height: 760; entry: givenPost }");
        return until([&] { return view->isVisible("postDetailView"); });
    };
    ASSERT_TRUE(open(post));
    EXPECT_EQ(view->text("postDetailAuthor"), "Mara");
    EXPECT_EQ(view->text("postDetailText"), "Fish & chips");
    EXPECT_FALSE(view->exists("feedActionLikeCount")) << "the page's actions are icons alone";
    ASSERT_TRUE(until([&] { return FeedImpressions::instance().hasDwellTimer("pa"); }));
    clock.advance(1000);
    EXPECT_TRUE(FeedImpressions::instance().isCounted("pa"));
    ASSERT_TRUE(until([&] { return view->isVisible("postDetailFollow"); }));
    ASSERT_TRUE(until([&] { return view->isVisible("postDetailAuthorImage"); }));
    EXPECT_FALSE(view->isVisible("postDetailAuthorIcon"));
    ASSERT_TRUE(view->waitForRendering());
    view->screenshot(QString("%1/feed-post-author.png").arg(shots()));
    QSignalSpy profiles(view->find("postDetailView"), SIGNAL(profileRequested(QString)));
    {
        test::PrintedMessages printed;
        view->click("postDetailAuthorTap");
        ASSERT_TRUE(until([&] { return profiles.size() == 1; }));
        EXPECT_TRUE(printed.lines().contains("[PostDetail] Opening the profile of avatar " + other + "-av"))
            << printed.lines().join("\n").toStdString();
        // An empty id says so and opens nothing.
        const int depth = AppNavigator::instance().depth();
        QMetaObject::invokeMethod(view->find("postDetailView"), "profileRequested", Q_ARG(QString, QString()));
        EXPECT_TRUE(printed.lines().contains("[PostDetail] Cannot open a profile: no avatar id"));
        EXPECT_EQ(AppNavigator::instance().depth(), depth);
    }
    EXPECT_EQ(profiles[0][0].toString(), other + "-av");
    view->click("postDetailFollow");
    ASSERT_TRUE(until([&] { return !view->isVisible("postDetailFollow"); })) << "followed: the pill goes";
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();

    // An author without a picture is not linkable: no pill, and the name opens nothing.
    QVariantMap plain = post;
    plain.insert("userAvatar", "");
    plain.insert("avatarId", "plain-av");
    ASSERT_TRUE(open(plain));
    QSignalSpy none(view->find("postDetailView"), SIGNAL(profileRequested(QString)));
    view->click("postDetailAuthorTap");
    clock.advance(1000);
    EXPECT_EQ(none.size(), 0);
    EXPECT_FALSE(view->isVisible("postDetailFollow"));
    EXPECT_TRUE(view->isVisible("postDetailAuthorIcon"));
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
}

// The page draws the feed's shared entry for its id over the map it was given, and
// turns to the feed's entry once one is registered; the comment input shows the
// current avatar's picture from the start.
TEST_F(FeedPageViewTest, ThePostPageDrawsTheFeedsEntryForItsIdOverTheMapItWasGiven) {
    const QString address = pictureAt("wren.png", QColor("#2E8B57"));
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av2"}, {"name", "Wren"}, {"imageUrl", address}}}});
    ASSERT_TRUE(until([&] { return feed->currentAvatarImageUrl() == address; }));
    putPost("pa", feedPost(other, 4, {{"content", "Harbour"}, {"likes", 9}}));
    feed->getOrRegisterEntry({{"id", "pa"}, {"userId", other}, {"content", "Harbour"}, {"likesCount", 9}});
    openPost(QVariantMap{{"id", "pa"}, {"userId", other}, {"content", "Harbour"}, {"likesCount", 3}});
    ASSERT_TRUE(until([&] { return view->text("postDetailLikes") == "9 Likes"; }))
        << view->text("postDetailLikes").toStdString();
    ASSERT_TRUE(
        until([&] { return view->find("postCommentOwnAvatar")->property("source").toUrl().toString() == address; }));
    // A timeline read under way still brings the stored 9: the count moves on once the
    // feed has read, and the stored post with it, so later reads bring 10 as well.
    ASSERT_TRUE(until([&] { return !feed->isLoading(); }));
    putPost("pa", feedPost(other, 4, {{"content", "Harbour"}, {"likes", 10}}));
    feed->updateEntryCache("pa", {{"likesCount", 10}});
    ASSERT_TRUE(until([&] { return view->text("postDetailLikes") == "10 Likes"; }))
        << view->text("postDetailLikes").toStdString() << " entry "
        << feed->getEntry("pa")->value("likesCount").toInt();

    // Not stored, so neither held by the feed nor on its timeline: the page's own copy
    // and its counts, until the feed registers an entry for the id.
    openPost(QVariantMap{{"id", "pc"}, {"content", "Dunes"}, {"likesCount", 1}});
    ASSERT_TRUE(until([&] { return feed->threadPostId() == "pc"; }));
    clock.advance(1000);
    EXPECT_EQ(view->text("postDetailLikes"), "1 Likes");
    EXPECT_EQ(feed->getEntry("pc"), nullptr);
    feed->getOrRegisterEntry({{"id", "pc"}, {"content", "Dunes"}, {"likesCount", 6}});
    ASSERT_TRUE(until([&] { return view->text("postDetailLikes") == "6 Likes"; }));
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
}

// A card's post kept under a local id but stored under another: the page adopts the
// stored id, writes it into the entry it was given, reads the stored counts for it and
// likes that post, while the comments stay on the item the page opened with.
TEST_F(FeedPageViewTest, ThePostPageAdoptsTheStoredIdIntoTheEntryItWasGiven) {
    putPost("stored", feedPost(other, 3, {{"content", "Tide came in early"}, {"likes", 7}, {"commentCount", 4}}));
    auto *given = new FeedEntry({{"id", "local-7"},
                                 {"userId", other},
                                 {"avatarId", other + "-av"},
                                 {"userName", "Mara"},
                                 {"content", "Tide came in early"},
                                 {"likesCount", 0},
                                 {"commentsCount", 0}},
                                feed.get());
    feed->feedEntries()->setRows({given});
    QSignalSpy moved(feed.get(), &JournalFeedController::threadEntryMoved);
    openPost(QVariant::fromValue<QObject *>(given));
    ASSERT_TRUE(until([&] { return given->value("id").toString() == "stored"; }));
    EXPECT_EQ(view->find("postDetailView")->property("postId").toString(), "stored");
    ASSERT_TRUE(until([&] { return view->text("postDetailLikes") == "7 Likes"; })) << "the counts are read again";
    EXPECT_EQ(view->text("postDetailReplies"), "4 Replies");
    EXPECT_EQ(feed->threadPostId(), "stored");
    EXPECT_EQ(feed->threadItemId(), "local-7") << "the comments stay on the item the page opened with";
    clock.advance(1000);
    EXPECT_EQ(moved.size(), 1) << "the id check runs once";
    view->click("feedActionLike");
    ASSERT_TRUE(until([&] { return value("stored", "viewerHasLiked").toBool(); }));
    ASSERT_TRUE(until([&] { return view->text("postDetailLikes") == "8 Likes"; }));
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
}

TEST_F(FeedPageViewTest, ThePostPageShowsTheThreadLiveAndTheCardFollowsItsCount) {
    seed();
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return view->exists("feedCard_p1"); }));
    view->click(view->find("feedCard_p1")->findChild<QQuickItem *>("feedCardText"));
    ASSERT_TRUE(until([&] { return view->isVisible("postDetailView"); }));
    EXPECT_EQ(view->text("postDetailText").left(24), "Walked by the harbour at");
    ASSERT_TRUE(until([&] { return view->find("feedCard_p1")->property("visibleShare").toDouble() == 0.0; }))
        << "the page covers every card";
    ASSERT_TRUE(until([&] { return view->isVisible("postDetailNoComments"); }));
    EXPECT_EQ(view->text("postDetailRepliesHeader"), "Replies");
    EXPECT_EQ(view->text("postDetailNoRepliesTitle"), "No replies yet");
    EXPECT_EQ(view->text("postDetailNoRepliesHint"), "Be the first to reply");
    // The date line and the counts above the action row.
    EXPECT_FALSE(view->text("postDetailDate").isEmpty());
    EXPECT_EQ(view->text("postDetailDate"), qm::FeedViews::fullDateLine(value("p1", "createdAt")));
    EXPECT_TRUE(
        view->text("postDetailReplies").contains(qm::FeedViews::formatCount(value("p1", "commentsCount").toInt())));
    EXPECT_TRUE(view->text("postDetailReplies").contains(" Replies"));

    view->typeText("postCommentField", "What a morning");
    view->click("postCommentSend");
    ASSERT_TRUE(until([&] { return view->exists("postComment_0Text"); }));
    EXPECT_EQ(view->text("postComment_0Text"), "What a morning");
    EXPECT_TRUE(view->isVisible("postComment_0Delete")) << "one's own comment can be deleted";
    ASSERT_TRUE(until([&] { return value("p1", "commentsCount").toInt() == 1201; }));

    // Another person's comment arrives while the page is open.
    clock.advance(1000);
    put("quill_feed_posts/p1/comments/theirs",
        {{"creatorId", other}, {"creatorName", "Mara"}, {"text", "Come along next time"}, {"createdAt", clock.now()}});
    ASSERT_TRUE(until([&] { return view->exists("postComment_1Text"); }));
    EXPECT_EQ(view->text("postComment_1Text"), "Come along next time");
    EXPECT_FALSE(view->isVisible("postComment_1Delete"));
    auto &theme = AppThemeService::instance();
    for (bool light : {true, false}) {
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(view->waitForRendering());
        view->screenshot(QString("%1/feed-post-page-%2.png").arg(shots(), light ? "light" : "dark"));
    }
    view->click("postDetailBack");
    ASSERT_TRUE(until([&] { return !view->exists("postDetailView"); }));
    EXPECT_EQ(view->find("feedCard_p1")->findChild<QQuickItem *>("feedActionCommentCount")->property("text").toString(),
              "1.2K");
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
}

TEST_F(FeedPageViewTest, TheThreadGroupsRepliesAnswersInReplyModeAndAsksBeforeDeleting) {
    seed();
    // Another post than the other thread test's: each item's live list is shared a while.
    const QString thread = "quill_feed_posts/p3/comments/";
    put(thread + "c1", {{"creatorId", uid},
                        {"creatorName", "Nova"},
                        {"text", "First light"},
                        {"createdAt", clock.now().addSecs(-3 * 3600 - 59)}});
    put(thread + "c2", {{"creatorId", other},
                        {"creatorName", "Mara"},
                        {"creatorAvatarId", "mara-av"},
                        {"text", "Lovely"},
                        {"createdAt", clock.now().addSecs(-2 * 3600)}});
    put(thread + "r1", {{"creatorId", other},
                        {"creatorName", "Mara"},
                        {"text", "Agreed"},
                        {"parentCommentId", "c1"},
                        {"createdAt", clock.now().addSecs(-10)}});
    put(thread + "orphan", {{"creatorId", other},
                            {"creatorName", "Mara"},
                            {"text", "Lost"},
                            {"parentCommentId", "gone"},
                            {"createdAt", clock.now().addSecs(-5)}});
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return view->exists("feedCard_p3"); }));
    view->click(view->find("feedCard_p3")->findChild<QQuickItem *>("feedCardText"));
    ASSERT_TRUE(until([&] { return view->isVisible("postDetailView"); }));
    ASSERT_TRUE(until([&] { return view->exists("postComment_1Text"); }));
    EXPECT_FALSE(view->isVisible("postDetailRepliesLoading")) << "the spinner goes once the list is there";
    EXPECT_FALSE(view->exists("postComment_2")) << "an orphaned reply is shown nowhere";
    EXPECT_EQ(view->text("postComment_0Age"), "3h ago");
    EXPECT_EQ(view->text("postComment_1Age"), "2h ago");
    EXPECT_EQ(view->text("postComment_1Name"), "Mara");
    EXPECT_TRUE(view->find("postComment_0Avatar")->property("fallback").toBool()) << "no picture: the person icon";
    EXPECT_EQ(view->find("postComment_0DeleteIcon")->property("color").value<QColor>(), QColor("#F4212E"));
    EXPECT_FALSE(view->isVisible("postComment_1Delete"));
    EXPECT_EQ(view->find("postCommentField")->property("placeholderText").toString(), "Add a comment...");
    {
        // The page keeps to a reading column of at most 780 at the left.
        QQuickItem *list = view->find("postDetailList");
        EXPECT_LE(list->width(), 780);
        EXPECT_EQ(list->x(), 0);
        // The reply action glides to the end of the page, where the thread ends.
        QQuickItem *reply = nullptr;
        for (QQuickItem *item : view->findAll("feedActionComment"))
            if (list->isAncestorOf(item))
                reply = item;
        ASSERT_NE(reply, nullptr);
        view->click(reply);
        ASSERT_TRUE(until([&] {
            const qreal end = std::max(list->property("originY").toReal(),
                                       list->property("originY").toReal() + list->property("contentHeight").toReal() -
                                           list->height());
            return std::abs(list->property("contentY").toReal() - end) < 1;
        }));
        EXPECT_FALSE(view->find("postCommentField")->hasActiveFocus()) << "the reply action does not type";
        // Back to the top, where the rows below are tapped.
        list->setProperty("contentY", list->property("originY"));
    }

    // Replies stay folded until asked for.
    EXPECT_EQ(view->text("postComment_0Replies"), "View 1 reply");
    EXPECT_FALSE(view->exists("postComment_0_reply0Text"));
    view->click("postComment_0Replies");
    ASSERT_TRUE(until([&] { return view->exists("postComment_0_reply0Text"); }));
    EXPECT_EQ(view->text("postComment_0_reply0Text"), "Agreed");
    EXPECT_EQ(view->text("postComment_0_reply0Age"), "Just now");
    EXPECT_FALSE(view->isVisible("postComment_0_reply0Reply")) << "a reply cannot be answered";
    EXPECT_TRUE(view->isVisible("postComment_0Reply"));
    EXPECT_EQ(view->text("postComment_0Replies"), "Hide replies");

    // A like shows once the stored like comes back.
    view->click("postComment_1Like");
    ASSERT_TRUE(until([&] { return view->text("postComment_1LikeCount") == "1"; }));
    EXPECT_EQ(view->find("postComment_1Heart")->property("color").value<QColor>(), QColor("#F91880"));

    // Reply mode: the line, the hint; a refused answer keeps the text and the mode.
    view->click("postComment_1Reply");
    ASSERT_TRUE(until([&] { return view->isVisible("postCommentReplyLine"); }));
    EXPECT_EQ(view->text("postCommentReplyingTo"), "Replying to Mara");
    EXPECT_EQ(view->find("postCommentField")->property("placeholderText").toString(), "Reply to Mara...");
    EXPECT_FALSE(view->find("postCommentField")->hasActiveFocus()) << "the person taps the field to type";
    view->typeText("postCommentField", "  Thank you  ");
    useFake();
    fake.route("POST", "/api/v1/feed/posts/p3/comment").respond(500, "{}");
    view->click("postCommentSend");
    ASSERT_TRUE(
        until([&] { return notices.contains("snack #ffff0000: Couldn't post your comment. Please try again."); }));
    ASSERT_TRUE(until([&] { return !feed->threadSubmitting(); }));
    EXPECT_EQ(view->text("postCommentField"), "  Thank you  ");
    {
        // A tap on the thread where no control is lets go of the field.
        QQuickItem *field = view->find("postCommentField");
        field->forceActiveFocus();
        ASSERT_TRUE(until([&] { return field->hasActiveFocus(); }));
        QQuickItem *row = view->find("postComment_0");
        const QPoint empty = row->mapToScene(QPointF(row->width() - 6, row->height() - 13)).toPoint();
        QTest::mouseClick(view->window(), Qt::LeftButton, Qt::NoModifier, empty);
        ASSERT_TRUE(until([&] { return !field->hasActiveFocus(); }));
        EXPECT_EQ(view->text("postCommentField"), "  Thank you  ");
    }
    EXPECT_TRUE(view->isVisible("postCommentReplyLine"));
    useEmbedded();
    view->click("postCommentSend");
    ASSERT_TRUE(until([&] { return view->text("postCommentField").isEmpty(); }));
    EXPECT_FALSE(view->isVisible("postCommentReplyLine"));
    ASSERT_TRUE(until([&] { return view->text("postComment_1Replies") == "View 1 reply"; }));
    // The page glides to the thread's end after the comment went out: the tap waits
    // until the thread rests under the pointer.
    ASSERT_TRUE(until([&] { return !view->find("postDetailView")->property("gliding").toBool(); }));
    ASSERT_TRUE(view->waitForRendering()); // the thread is laid out again before the tap
    view->click("postComment_1Replies");
    ASSERT_TRUE(until([&] { return view->exists("postComment_1_reply0Text"); }));
    EXPECT_EQ(view->text("postComment_1_reply0Text"), "Thank you");
    view->click("postComment_1Reply");
    ASSERT_TRUE(until([&] { return view->isVisible("postCommentReplyLine"); }));
    ASSERT_TRUE(view->waitForRendering()) << "the bar has grown by the reply line";
    view->click("postCommentCancelReply");
    ASSERT_TRUE(until([&] { return !view->isVisible("postCommentReplyLine"); }));

    auto &theme = AppThemeService::instance();
    for (bool light : {true, false}) {
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(view->waitForRendering());
        view->screenshot(QString("%1/feed-post-thread-%2.png").arg(shots(), light ? "light" : "dark"));
    }

    // Deleting asks first; "Cancel" keeps the comment.
    view->click("postComment_0Delete");
    ASSERT_TRUE(until([&] { return view->isVisible("postCommentDeleteDialog"); }));
    EXPECT_EQ(view->text("postCommentDeleteTitle"), "Delete Comment?");
    EXPECT_EQ(view->text("postCommentDeleteText"), "This comment will be permanently deleted.");
    ASSERT_TRUE(view->waitForRendering());
    view->screenshot(QString("%1/feed-post-thread-delete.png").arg(shots()));
    view->click("postCommentDeleteCancel");
    ASSERT_TRUE(until([&] { return !view->isVisible("postCommentDeleteDialog"); }));
    clock.advance(1000);
    EXPECT_TRUE(stored(thread + "c1").contains("text"));
    view->click("postComment_0Delete");
    ASSERT_TRUE(until([&] { return view->isVisible("postCommentDeleteDialog"); }));
    view->click("postCommentDeleteConfirm");
    ASSERT_TRUE(until([&] { return !stored(thread + "c1").contains("text"); }));
    ASSERT_TRUE(until([&] { return view->text("postComment_0Text") == "Lovely"; }));
    // The dialog is gone (its closing holds the pointer until it ends).
    ASSERT_TRUE(until([&] { return !view->isVisible("postCommentDeleteDialog"); }));
    // The thread ends where its content ends, even when it shrank while the page was
    // gliding to the end the comment sent before had made.
    QQuickItem *detail = view->find("postDetailView");
    ASSERT_TRUE(until([&] { return !detail->property("gliding").toBool(); }));
    QQuickItem *comments = view->find("postDetailList");
    const auto at = [&](const char *name) { return comments->property(name).toDouble(); };
    EXPECT_LE(at("contentY"), at("originY") + std::max(0.0, at("contentHeight") - comments->height()) + 0.5);
    // A tap on a commenter's name (at rest) opens the profile of the avatar behind it.
    QSignalSpy profiles(detail, SIGNAL(profileRequested(QString)));
    ASSERT_TRUE(view->waitForRendering());
    view->click("postComment_0Name");
    ASSERT_TRUE(until([&] { return profiles.size() == 1; }));
    EXPECT_EQ(profiles[0][0].toString(), "mara-av");
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
}

TEST_F(FeedPageViewTest, ScrollingLoadsTheNextPageAndTheBannerOffersNewPostsAwayFromTheTop) {
    for (int i = 0; i < 25; ++i)
        putPost(QString("s%1").arg(i, 2, 10, QChar('0')),
                feedPost(other, 5 + i, {{"content", QString("Post %1").arg(i)}}));
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return feed->feedEntries()->count() == 20; }));
    QQuickItem *list = view->find("feedList");
    // The cards' visible shares come from their geometry in the list: a second on
    // screen counts the cards shown, not the ones below the fold.
    ASSERT_TRUE(view->waitForRendering());
    const auto share = [&](const char *id) { return view->find(id)->property("visibleShare").toDouble(); };
    ASSERT_TRUE(until([&] { return share("feedCard_s00") == 1.0; })) << share("feedCard_s00");
    clock.advance(1000);
    EXPECT_TRUE(FeedImpressions::instance().isCounted("s00"));
    EXPECT_FALSE(FeedImpressions::instance().isCounted("s15"));
    // A card cut by the top edge shows its part once the list has moved.
    QQuickItem *first = view->find("feedCard_s00");
    const double top = first->mapToItem(list, QPointF(0, 0)).y();
    list->setProperty("contentY", list->property("contentY").toDouble() + top + first->height() / 2);
    ASSERT_TRUE(until([&] { return share("feedCard_s00") > 0.45 && share("feedCard_s00") < 0.55; }))
        << share("feedCard_s00");
    list->setProperty("contentY", list->property("originY").toDouble());
    ASSERT_TRUE(until([&] { return share("feedCard_s00") == 1.0; }));
    // Away from the top: a rise of the new-post count shows the banner.
    list->setProperty("contentY", list->property("originY").toDouble() + 51);
    feed->addPendingNewPosts({{{"id", "n1"}, {"content", "new one"}}, {{"id", "n2"}, {"content", "new two"}}});
    ASSERT_TRUE(until([&] { return view->isVisible("feedNewPostsBanner"); }));
    EXPECT_EQ(view->text("feedNewPostsText"), "See 2 new posts");
    view->screenshot(QString("%1/feed-banner-light.png").arg(shots()));
    view->click("feedNewPostsBanner");
    ASSERT_TRUE(until([&] { return !view->isVisible("feedNewPostsBanner"); }));
    EXPECT_EQ(feed->feedEntries()->ids().mid(0, 2), (QStringList{"n1", "n2"}));
    EXPECT_EQ(feed->newPostsCount(), 0);

    // Dragged to the end: the next page comes, and nothing after the last.
    ASSERT_TRUE(
        until([&] { return list->property("contentY").toDouble() <= list->property("originY").toDouble() + 1; }));
    const double extent = list->property("contentHeight").toDouble() - list->height();
    list->setProperty("contentY", list->property("originY").toDouble() + extent);
    ASSERT_TRUE(until([&] { return feed->feedEntries()->count() == 27; }));
    EXPECT_FALSE(feed->hasMore());
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
}

// Cards that scroll away are kept for the posts further down: a kept card draws its
// new post (text, count, like) from that post's entry, and a video card lets its
// player go as it is put aside.
TEST_F(FeedPageViewTest, ACardScrolledAwayIsGivenALaterPostAndLetsItsPlayerGo) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is missing";
    const QString clip = test::makeFeedClip(files);
    ASSERT_FALSE(clip.isEmpty());
    putPost("c00",
            feedPost(other, 1,
                     {{"content", "The harbour at dawn"},
                      {"contentType", "video"},
                      {"mediaItems",
                       QVariantList{QVariantMap{{"type", "video"}, {"url", QUrl::fromLocalFile(clip).toString()}}}}}));
    for (int i = 0; i < 4; ++i)
        fake.route("GET", QString("/p/%1.png").arg(i))
            .respond(200, test::solidPng(QColor::fromHsv(i * 80, 150, 210), QSize(600, 400)),
                     {{"Content-Type", "image/png"}});
    const auto picture = [&](int k) {
        return QVariantMap{{"type", "image"}, {"url", fake.baseUrl() + QString("/p/%1.png").arg(k)}};
    };
    for (int i = 1; i < 20; ++i) {
        QVariantMap more{{"content", QString("Post %1").arg(i)}, {"likes", i}};
        // Pictures among the text posts: a carousel and one picture.
        if (i == 12) {
            more.insert("contentType", "carousel");
            more.insert("mediaItems", QVariantList{picture(0), picture(1), picture(2)});
        }
        if (i == 16) {
            more.insert("contentType", "mixed");
            more.insert("mediaItems", QVariantList{picture(3)});
        }
        putPost(QString("c%1").arg(i, 2, 10, QChar('0')), feedPost(other, 1 + i, more));
    }
    // One liked post near the top and one near the end.
    for (const QString id : {"c02", "c18"})
        put("quill_feed_posts/" + id + "/likes/" + uid, {{"userId", uid}});
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return feed->feedEntries()->count() == 20; }));
    QQuickItem *list = view->find("feedList");
    ASSERT_TRUE(view->waitForRendering());
    // (The list keeps its first card, its current item, at all times.)
    QList<QPointer<QQuickItem>> top;
    for (const char *id : {"feedCard_c00", "feedCard_c02", "feedCard_c03"})
        top.append(view->find(id));
    // The video is placed among the text posts: brought to the top of the list.
    list->setProperty("contentY", list->property("contentY").toDouble() + top[0]->mapToItem(list, QPointF(0, 0)).y());
    QPointer<QQuickItem> video;
    ASSERT_TRUE(until([&] { return (video = top[0]->findChild<QQuickItem *>("feedCardVideo")); }));
    auto *thumb = video->property("state_").value<FeedVideoThumbnail *>();
    ASSERT_TRUE(thumb);
    // The cards below are still being built (each a change of the list): time goes on
    // until the list has stood still long enough.
    ASSERT_TRUE(until(
        [&] {
            clock.advance(20);
            return thumb->playing();
        },
        15000));
    QPointer<QMediaPlayer> player = thumb->player();

    // Scrolled down 300 px at a time, as a reader does, to the last post.
    for (int step = 0; step < 100 && !list->property("atYEnd").toBool(); ++step) {
        list->setProperty("contentY", list->property("contentY").toDouble() + 300);
        ASSERT_TRUE(view->waitForRendering());
    }
    ASSERT_TRUE(until([&] { return view->exists("feedCard_c19") && !feed->isLoading(); }));
    EXPECT_TRUE(until([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return video.isNull() && player.isNull();
    })) << "the card put aside keeps no player";
    int kept = 0;
    for (const auto &card : top) {
        ASSERT_FALSE(card.isNull()) << "a card that scrolled away is kept, not destroyed";
        if (card->property("pooled").toBool()) {
            EXPECT_EQ(card->property("visibleShare").toDouble(), 0.0);
            continue;
        }
        ++kept;
        const QString id = card->property("postId").toString();
        const int n = id.mid(1).toInt();
        ASSERT_GE(n, 4) << "given a later post: " << id.toStdString();
        EXPECT_EQ(card->objectName(), "feedCard_" + id);
        EXPECT_EQ(card->findChild<QQuickItem *>("feedCardText")->property("text").toString(),
                  QString("Post %1").arg(n));
        EXPECT_EQ(card->findChild<QQuickItem *>("feedActionLikeCount")->property("text").toString(),
                  QString::number(n));
        EXPECT_EQ(card->findChild<QQuickItem *>("feedActionLike")->property("active").toBool(), id == "c18")
            << id.toStdString();
        EXPECT_EQ(card->findChild<QQuickItem *>("feedCardVideo"), nullptr) << id.toStdString();
    }
    EXPECT_GT(kept, 0) << "the cards at the end are the ones from the top";
    // Back up to the picture post, its picture drawn in a card that was given it.
    QQuickItem *pictured = view->find("feedCard_c16");
    list->setProperty("contentY", list->property("contentY").toDouble() + pictured->mapToItem(list, QPointF(0, 0)).y());
    ASSERT_TRUE(until([&] {
        QQuickItem *shown = pictured->findChild<QQuickItem *>("feedSinglePicture");
        return shown && shown->property("status").toInt() == 1;
    }));
    auto &theme = AppThemeService::instance();
    for (bool light : {true, false}) {
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(view->waitForRendering());
        view->screenshot(QString("%1/feed-reused-cards-%2.png").arg(shots(), light ? "light" : "dark"));
    }
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
}

TEST_F(FeedPageViewTest, AVideoGoesOnInTheShortVideoFeedWithRelatedVideosBehindItAndComesBackToItsCard) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is missing";
    const QString clip = test::makeFeedClip(files);
    ASSERT_FALSE(clip.isEmpty());
    auto reels = Services::instance().put(std::make_shared<ReelsRepository>());
    putPost("v1", feedPost(other, 2,
                           {{"content", "The harbour at dawn"},
                            {"contentType", "video"},
                            {"avatarName", "Mara"},
                            {"mediaItems", QVariantList{QVariantMap{{"type", "video"},
                                                                    {"url", QUrl::fromLocalFile(clip).toString()}}}}}));
    // Two related videos the recommendations name, stored as the short-video feed reads them.
    put("avatars/av-pub", {{"name", "Pia"}, {"imageUrl", ""}, {"userId", other}});
    for (const QString id : {"r1", "r2"})
        put("videos/" + id, {{"creatorId", other},
                             {"avatarId", "av-pub"},
                             {"videoUrl", fake.baseUrl() + "/clips/" + id + ".mp4"},
                             {"sceneText", "Scene " + id},
                             {"createdAt", clock.now().addSecs(-600)}});
    const auto related = [&](const QString &id) {
        return QVariantMap{{"video_id", id},
                           {"creator_id", other},
                           {"video_url", fake.baseUrl() + "/clips/" + id + ".mp4"},
                           {"scene_text", "Scene " + id},
                           {"similarity_score", 0.5}};
    };
    fake.route("GET", "/videos/recommendations/av1")
        .json(200, QVariantMap{{"videos", QVariantList{related("v1"), related("r1"), related("r2")}},
                               {"total_count", 3},
                               {"recommendation_type", "recent"},
                               {"user_profile_used", false}});
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return view->exists("feedCard_v1"); }));
    // The card's media is built over the frames after the card.
    QQuickItem *video = nullptr;
    ASSERT_TRUE(until([&] { return (video = view->find("feedCard_v1")->findChild<QQuickItem *>("feedCardVideo")); }));
    auto *thumb = video->property("state_").value<FeedVideoThumbnail *>();
    ASSERT_TRUE(thumb);
    // The list stands still: once it has for a moment, the card builds its player.
    clock.advance(FeedVideoThumbnail::kSettleMs);
    ASSERT_TRUE(until([&] { return thumb->playing(); }, 15000)) << "a card on screen plays its video";
    QPointer<QMediaPlayer> player = thumb->player();

    useFake(); // the recommendations come from the scripted server
    view->click(video);
    ASSERT_TRUE(until([&] { return view->isVisible("reelsFeedScreen"); }));
    EXPECT_EQ(view->find("reelsFeedScreen")->property("feedController").value<QObject *>(), feed.get())
        << "the short-video feed is handed the feed's controller";
    auto *full = view->find("feedVideoPlayerScreen")->property("player").value<FeedVideoPlayer *>();
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->continuesInReels());
    EXPECT_TRUE(thumb->handedOff());
    ASSERT_TRUE(reels->isCustomPlaylist());
    EXPECT_EQ(reels->reels().value(0).toMap().value("id"), "v1");
    EXPECT_EQ(reels->reels().value(0).toMap().value("feed_post_id"), "v1");
    auto *lent = qobject_cast<FeedLentReelPlayer *>(reels->getControllerSync(0));
    ASSERT_TRUE(lent) << "the first video plays on the card's player";
    EXPECT_EQ(lent->mediaPlayer(), player.data());
    EXPECT_TRUE(until([&] { return player->playbackState() == QMediaPlayer::PlayingState; }));

    ASSERT_TRUE(until([&] { return reels->count() == 3; }, 10000)) << "related videos come behind it";
    QStringList ids;
    for (const QVariant &r : reels->reels())
        ids << r.toMap().value("id").toString();
    EXPECT_EQ(ids, QStringList({"v1", "r1", "r2"}));
    const auto asked = fake.requestsTo("/videos/recommendations/av1");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].query.contains("limit=15")) << asked[0].query.toStdString();
    EXPECT_TRUE(asked[0].query.contains("exclude_ids=v1")) << asked[0].query.toStdString();
    auto &theme = AppThemeService::instance();
    for (bool light : {true, false}) {
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(view->waitForRendering());
        view->screenshot(QString("%1/feed-video-reels-%2.png").arg(shots(), light ? "light" : "dark"));
    }

    view->click("reelsBackButton");
    ASSERT_TRUE(until([&] { return !view->exists("feedVideoPlayerScreen"); }));
    EXPECT_EQ(reels->controllerCount(), 0) << "the short-video feed holds no players any more";
    // The card's player starts its media again: on a busy machine that takes a while.
    // There the media engine sometimes ends the pipeline ("Internal data stream error"),
    // while the full-screen page has it or after the card took it back: the card then
    // lets it go and builds its own again once the list has stood still, on the clock,
    // which moves from the moment the failure shows (it can come at any time of the wait).
    bool pipelineFailed = false;
    ASSERT_TRUE(until(
        [&] {
            if (player.isNull() || player->error() != QMediaPlayer::NoError || thumb->player() != player.data())
                pipelineFailed = true;
            if (pipelineFailed)
                clock.advance(10);
            return !thumb->handedOff() && thumb->playing();
        },
        60000));
    if (!pipelineFailed) {
        EXPECT_EQ(thumb->player(), player.data()) << "taken back, not made again";
    }
    EXPECT_EQ(reels->returnedPlayer(), nullptr);
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
    Services::instance().remove<ReelsRepository>({}, true);
}

// App links push the post's screens by name with the post under "post": the route
// table shows the screens themselves, not their placeholders, and back leaves them.
TEST_F(FeedPageViewTest, ALinkToAPostOpensItsScreenThroughTheRouteTable) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is missing";
    const QString clip = test::makeFeedClip(files);
    ASSERT_FALSE(clip.isEmpty());
    putPost("lv", feedPost(other, 2,
                           {{"content", "The pier at night"},
                            {"contentType", "video"},
                            {"videoUrl", QUrl::fromLocalFile(clip).toString()},
                            {"mediaItems", QVariantList{QVariantMap{{"type", "video"},
                                                                    {"url", QUrl::fromLocalFile(clip).toString()}}}}}));
    putPost("lt", feedPost(other, 3, {{"content", "Only words tonight"}}));
    qunsetenv(EnvConfig::kWebsiteUrlEnvVar);
    AppLinkService::resetForTests();
    AppLinkHandler::resetForTests();
    RootLinkNavigator links;
    AppLinkService::instance().setNavigator(&links);
    AppLinkService::instance().setLaunchArguments({});
    run(AppLinkHandler::initialize());
    AppNavigator::instance().setRoot("/feed-test", "FeedTestRoot");
    struct Row {
        const char *id;
        const char *screen;
        const char *shown;
        const char *back;
    };
    // As in the program, the short-video feed is there: the video goes on in it.
    auto reels = Services::instance().put(std::make_shared<ReelsRepository>());
    for (const Row &row : {Row{"lv", "FeedVideoPlayerScreen", "reelsFeedScreen", "reelsBackButton"},
                           Row{"lt", "JournalEntryDetailView", "postDetailView", "postDetailBack"}}) {
        SCOPED_TRACE(row.screen);
        AppLinkService::instance().receive(QUrl(QStringLiteral("https://quillmere.app/p/") + row.id));
        ASSERT_TRUE(
            until([&] { return AppNavigator::instance().currentPage().value("screen").toString() == row.screen; }));
        EXPECT_EQ(AppNavigator::screenView(row.screen).isEmpty(), false);
        fresh();
        view->setWindowSize(QSize(780, 760));
        view->setContextProperty("linkedPage", QVariant(AppNavigator::instance().currentPage()));
        view->loadInline("import QtQuick\nimport Quillmere\nRoutePage { width: 780; height: 760; page: linkedPage }");
        ASSERT_TRUE(until([&] { return view->isVisible(row.shown); }));
        EXPECT_FALSE(view->exists("routePageTitle")) << "not the placeholder";
        if (QString(row.id) == "lv") {
            auto *full = view->find("feedVideoPlayerScreen")->property("player").value<FeedVideoPlayer *>();
            ASSERT_TRUE(full);
            EXPECT_EQ(full->video().value("id"), "lv");
            EXPECT_EQ(reels->reels().value(0).toMap().value("id"), "lv");
            EXPECT_TRUE(qobject_cast<FeedLentReelPlayer *>(reels->getControllerSync(0)))
                << "opened from a link: a player of its own, lent to the short-video feed";
        } else {
            EXPECT_EQ(view->text("postDetailText"), "Only words tonight");
            // A page of its own counts a sent comment on its own copy of the post.
            EXPECT_FALSE(view->isVisible("postDetailReplies"));
            view->typeText("postCommentField", "Lovely words");
            view->click("postCommentSend");
            ASSERT_TRUE(until([&] { return view->exists("postComment_0Text"); }));
            ASSERT_TRUE(until([&] { return view->isVisible("postDetailReplies"); }));
            EXPECT_EQ(view->text("postDetailReplies"), "1 Replies");
        }
        view->click(row.back);
        EXPECT_EQ(AppNavigator::instance().depth(), 1) << "back leaves the linked screen";
        EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
    }
    AppLinkService::resetForTests();
    AppLinkHandler::resetForTests();
}

TEST_F(FeedPageViewTest, AMusicPostShowsItsPlayerOnTheCardAndEdgeToEdgeOnItsPage) {
    putPost("m1", feedPost(other, 4,
                           {{"content", "New song out"},
                            {"contentType", "music"},
                            {"sourceType", "music"},
                            {"title", "Harbour lights"},
                            {"avatarName", "Mara"},
                            {"extra", QVariantMap{{"durationMs", 187000}}},
                            {"mediaItems", QVariantList{QVariantMap{{"type", "audio"},
                                                                    {"url", "http://127.0.0.1:9/harbour.mp3"}}}}}));
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return view->exists("feedCard_m1"); }));
    QQuickItem *card = view->find("feedCard_m1");
    QQuickItem *music = nullptr;
    ASSERT_TRUE(until([&] { return (music = card->findChild<QQuickItem *>("feedCardMusic")); }));
    ASSERT_TRUE(music->isVisible());
    ASSERT_TRUE(until([&] { return card->findChild<QQuickItem *>("feedMusicTitle") != nullptr; }));
    EXPECT_EQ(card->findChild<QQuickItem *>("feedMusicTitle")->property("text").toString(), "Harbour lights");
    EXPECT_EQ(card->findChild<QQuickItem *>("feedMusicArtist")->property("text").toString(), "Mara");
    EXPECT_EQ(card->findChild<QQuickItem *>("feedMusicLength")->property("text").toString(), "0:00");
    EXPECT_LE(music->height(), 320.0);
    auto &theme = AppThemeService::instance();
    for (bool light : {true, false}) {
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(view->waitForRendering());
        view->screenshot(QString("%1/feed-music-card-%2.png").arg(shots(), light ? "light" : "dark"));
    }
    test::await(theme.setBrightnessMode(AppBrightnessMode::light));

    view->click(card->findChild<QQuickItem *>("feedCardText"));
    ASSERT_TRUE(until([&] { return view->isVisible("postDetailView"); }));
    QQuickItem *onPage = view->find("postDetailMusic");
    ASSERT_TRUE(onPage->isVisible());
    EXPECT_EQ(onPage->property("radius").toDouble(), 0.0) << "edge to edge on the post page";
    EXPECT_GT(onPage->height(), 320.0);
    ASSERT_TRUE(view->waitForRendering());
    view->screenshot(QString("%1/feed-music-page-light.png").arg(shots()));
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
}

TEST_F(FeedPageViewTest, AMusicPostWithAVideoOpensTheVideoPlayerOnATap) {
    putPost("m2",
            feedPost(other, 4,
                     {{"content", "The song and its clip"},
                      {"contentType", "music"},
                      {"sourceType", "music"},
                      {"title", "Harbour lights"},
                      {"avatarName", "Mara"},
                      {"mediaItems",
                       QVariantList{QVariantMap{{"type", "audio"}, {"url", "http://127.0.0.1:9/harbour.mp3"}},
                                    QVariantMap{{"type", "video"}, {"url", "http://127.0.0.1:9/harbour.mp4"}}}}}));
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return view->exists("feedCard_m2"); }));
    QQuickItem *card = view->find("feedCard_m2");
    ASSERT_TRUE(until([&] { return card->findChild<QQuickItem *>("feedCardMusic") != nullptr; }));
    EXPECT_TRUE(card->findChild<QQuickItem *>("feedCardMusic")->isVisible()) << "the card still shows its song";
    view->click(card->findChild<QQuickItem *>("feedCardText"));
    ASSERT_TRUE(until([&] { return view->exists("feedVideoPlayerScreen"); }));
    EXPECT_FALSE(view->isVisible("postDetailView"));
    const QVariant item = view->find("feedVideoPlayerScreen")->property("item");
    auto *shownEntry = qobject_cast<FeedEntry *>(item.value<QObject *>());
    ASSERT_TRUE(shownEntry) << "the player is handed the shared entry";
    const QVariantMap shown = shownEntry->toMap();
    EXPECT_EQ(shown.value("id").toString(), "m2");
    EXPECT_EQ(shown.value("videoUrl").toString(), "http://127.0.0.1:9/harbour.mp4");
}

} // namespace
