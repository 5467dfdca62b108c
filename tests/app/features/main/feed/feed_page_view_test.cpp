// The feed as the person sees it: the workspace's Feed page in place of its
// placeholder, cards drawn from the shared entries (a like shows at once), the menu,
// the empty state, the right rail from 1120 px on, and the page in light and dark.

#include "journal_feed_fixture.h"

#include "feed_video_clip.h"

#include "core/qml_module.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/shell/desktop_slots.h"
#include "features/main/view/Journal/feed/feed_music_player.h"
#include "features/main/view/Journal/feed/feed_video_player.h"
#include "features/main/view/Journal/feed/feed_video_thumbnail.h"
#include "platform/kv/settings_box.h"
#include "repositories/reels_repository.h"
#include "services/avatar/block_service.h"
#include "services/feed/feed_impressions.h"
#include "services/music/music_recommendations.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"

#include <QDir>
#include <QMediaPlayer>
#include <QQuickItem>
#include <QStandardPaths>

#include <gtest/gtest.h>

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
        fresh();
    }
    void fresh() {
        view = std::make_unique<test::QmlHarness>();
        view->addImportPath(kQmlImportPath);
    }
    void TearDown() override {
        test::await(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        view.reset();
        MusicRecommendationService::resetForTests();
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
    view->click("feedMenu_report");
    ASSERT_TRUE(until([&] { return view->exists("feedReason_spam") || !view->findAll("feedReason_").isEmpty(); }));

    // Report with the first reason: the card leaves the list.
    const QVariantList reasons = BlockService::reportReasons();
    ASSERT_FALSE(reasons.isEmpty());
    view->click("feedReason_" + reasons.first().toMap().value("code").toString());
    ASSERT_TRUE(until([&] { return !feed->entries()->ids().contains("p1"); }));
    ASSERT_TRUE(until([&] { return !view->isVisible("feedCard_p1"); }));
    ASSERT_TRUE(until([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices.last(), "info: Reported. A person will review it.");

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
    ASSERT_TRUE(until([&] { return !feed->entries()->ids().contains("p2"); }));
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
    EXPECT_TRUE(view->isVisible("feedEmpty")) << "no posts: the feed's welcome";
    auto &theme = AppThemeService::instance();
    for (bool light : {true, false}) {
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(view->waitForRendering());
        view->screenshot(QString("%1/feed-empty-rail-%2.png").arg(shots(), light ? "light" : "dark"));
    }
}

TEST_F(FeedPageViewTest, TheHeaderActionRefreshesOrRevealsTheWaitingPosts) {
    seed();
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return view->exists("feedCard_p3"); }));
    QQuickItem *action = view->find("feedHeaderAction");
    EXPECT_EQ(action->property("label").toString(), "Refresh");
    feed->addPendingNewPosts({{{"id", "n1"}, {"content", "new one"}},
                              {{"id", "n2"}, {"content", "new two"}},
                              {{"id", "n3"}, {"content", "new three"}}});
    ASSERT_TRUE(until([&] { return action->property("label").toString() == "3 new"; }));
    view->click(action);
    ASSERT_TRUE(until([&] { return view->exists("feedCard_n1"); }));
    EXPECT_EQ(action->property("label").toString(), "Refresh");
    EXPECT_EQ(feed->entries()->ids().mid(0, 3), (QStringList{"n1", "n2", "n3"}));
}

TEST_F(FeedPageViewTest, ThePostPageShowsTheThreadLiveAndTheCardFollowsItsCount) {
    seed();
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return view->exists("feedCard_p1"); }));
    view->click(view->find("feedCard_p1")->findChild<QQuickItem *>("feedCardText"));
    ASSERT_TRUE(until([&] { return view->isVisible("postDetailView"); }));
    EXPECT_EQ(view->text("postDetailText").left(24), "Walked by the harbour at");
    ASSERT_TRUE(until([&] { return view->isVisible("postDetailNoComments"); }));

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

TEST_F(FeedPageViewTest, ScrollingLoadsTheNextPageAndTheBannerOffersNewPostsAwayFromTheTop) {
    for (int i = 0; i < 25; ++i)
        putPost(QString("s%1").arg(i, 2, 10, QChar('0')),
                feedPost(other, 5 + i, {{"content", QString("Post %1").arg(i)}}));
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return feed->entries()->count() == 20; }));
    QQuickItem *list = view->find("feedList");
    // The cards' visible shares come from their geometry in the list: a second on
    // screen counts the cards shown, not the ones below the fold.
    ASSERT_TRUE(view->waitForRendering());
    clock.advance(1000);
    EXPECT_TRUE(FeedImpressions::instance().isCounted("s00"));
    EXPECT_FALSE(FeedImpressions::instance().isCounted("s15"));
    // Away from the top: a rise of the new-post count shows the banner.
    list->setProperty("contentY", list->property("originY").toDouble() + 51);
    feed->addPendingNewPosts({{{"id", "n1"}, {"content", "new one"}}, {{"id", "n2"}, {"content", "new two"}}});
    ASSERT_TRUE(until([&] { return view->isVisible("feedNewPostsBanner"); }));
    EXPECT_EQ(view->text("feedNewPostsText"), "See 2 new posts");
    view->screenshot(QString("%1/feed-banner-light.png").arg(shots()));
    view->click("feedNewPostsBanner");
    ASSERT_TRUE(until([&] { return !view->isVisible("feedNewPostsBanner"); }));
    EXPECT_EQ(feed->entries()->ids().mid(0, 2), (QStringList{"n1", "n2"}));
    EXPECT_EQ(feed->newPostsCount(), 0);

    // Dragged to the end: the next page comes, and nothing after the last.
    ASSERT_TRUE(
        until([&] { return list->property("contentY").toDouble() <= list->property("originY").toDouble() + 1; }));
    const double extent = list->property("contentHeight").toDouble() - list->height();
    list->setProperty("contentY", list->property("originY").toDouble() + extent);
    ASSERT_TRUE(until([&] { return feed->entries()->count() == 27; }));
    EXPECT_FALSE(feed->hasMore());
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
}

TEST_F(FeedPageViewTest, AVideoOpensOverThePageAndTheBackArrowHandsItsPlayerBackToTheCard) {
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
    showWorkspace(1280);
    ASSERT_TRUE(until([&] { return view->exists("feedCard_v1"); }));
    QQuickItem *video = view->find("feedCard_v1")->findChild<QQuickItem *>("feedCardVideo");
    auto *thumb = video->property("state_").value<FeedVideoThumbnail *>();
    ASSERT_TRUE(thumb);
    ASSERT_TRUE(until([&] { return thumb->playing(); }, 15000)) << "a card on screen plays its video";
    QPointer<QMediaPlayer> player = thumb->player();

    view->click(video);
    ASSERT_TRUE(until([&] { return view->isVisible("feedVideoPlayerScreen"); }));
    auto *full = view->find("feedVideoPlayerScreen")->property("player").value<FeedVideoPlayer *>();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->player(), player.data()) << "the card's own player, not a new one";
    EXPECT_TRUE(until([&] { return full->playing(); }));
    EXPECT_EQ(view->text("feedVideoCreator"), "Mara");
    EXPECT_EQ(view->text("feedVideoText"), "The harbour at dawn");
    EXPECT_TRUE(thumb->handedOff());
    auto &theme = AppThemeService::instance();
    for (bool light : {true, false}) {
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(view->waitForRendering());
        view->screenshot(QString("%1/feed-video-full-%2.png").arg(shots(), light ? "light" : "dark"));
    }

    view->click("feedVideoBack");
    ASSERT_TRUE(until([&] { return !view->exists("feedVideoPlayerScreen"); }));
    ASSERT_TRUE(until([&] { return !thumb->handedOff() && thumb->playing(); }, 15000));
    EXPECT_EQ(thumb->player(), player.data()) << "taken back, not made again";
    EXPECT_EQ(reels->returnedPlayer(), nullptr);
    EXPECT_TRUE(view->warnings().isEmpty()) << view->warnings().join("\n").toStdString();
    Services::instance().remove<ReelsRepository>({}, true);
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
    QQuickItem *music = card->findChild<QQuickItem *>("feedCardMusic");
    ASSERT_TRUE(music && music->isVisible());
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

} // namespace
