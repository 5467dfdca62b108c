// The videos home over the embedded document store and a scripted main backend: the
// grid laid out as hero and two rows, a tap's play order handed to the feed, the
// per-account last grid and its snapshot, retries on the virtual clock, growing rows,
// the hero's texts, and the page itself (and the feed it opens) in the QML harness,
// light and dark.

#include "features/main/controller/home_controller.h"
#include "features/reels/reels_feed_controller.h"
#include "features/reels/videos_home_controller.h"

#include "app/features/notifications/screen_fixture.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "reels_fake_player.h"
#include "repositories/reels_repository.h"
#include "services/cache/snap_cache.h"
#include "services/reels/private_series_media.h"
#include "services/reels/video_cache_service.h"
#include "services/session/app_state_service.h"
#include "services/theme/app_theme_service.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTest>

#include "support/reader_buttons.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace videos_home_test {
namespace {

using namespace qm;
using qm::platform::DocumentStore;
using qm::reels::VideosHomeController;

QByteArray poster(QColor color) {
    QImage image(180, 320, QImage::Format_RGB32);
    image.fill(color);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.drawEllipse(40, 100, 100, 100);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class VideosHomeTest : public qm::test::CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        // The website's series are not served here, as on this computer.
        qputenv(ServerAddresses::kWebsiteEnvVar, server.baseUrl().toUtf8());
        server.route("GET", "/api/series/browse").json(404, QVariantMap{{"error", "not served"}});
        VideosHomeController::forgetLastGrids();
        VideoCacheService::instance().clear();
        ReelsRepository::setPlayerFactory(
            [](const QUrl &source, bool) -> ReelPlayer * { return new qm::test::FakeReelPlayer(source); });
        repository = Services::instance().put(std::make_shared<ReelsRepository>(), {}, true);
        // The store outlives a test: each starts without videos.
        auto &store = platform::Platform::instance().documents();
        for (const auto &doc : run(store.query(DocumentStore::collection("videos"))).documents)
            run(store.remove(DocumentStore::doc("videos/" + doc.id)));
        put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av-me"}}}});
        put("avatars/av-pia", {{"name", "Pia Lund"}, {"userId", "pia"}});
        put("avatars/av-me", {{"name", "Me"}, {"userId", uid}});
        const QColor colors[] = {"#3B5BDB", "#C2255C", "#2B8A3E", "#E8590C", "#5F3DC4", "#0B7285"};
        for (int i = 0; i < 6; ++i)
            server.route("GET", QString("/p/%1.png").arg(i))
                .respond(200, poster(colors[i]), {{"Content-Type", "image/png"}});
    }
    void TearDown() override {
        harness.reset();
        Services::instance().remove<ReelsRepository>({}, true);
        repository.reset();
        ReelsRepository::setPlayerFactory({});
        VideosHomeController::forgetLastGrids();
        qunsetenv(ServerAddresses::kWebsiteEnvVar);
        CompanionScreenTest::TearDown();
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    // n published videos v0..v(n-1), with pictures served by the scripted server (and
    // video addresses on it too: a download that never ends would hold the next test's
    // feed, as downloads are shared per address).
    QVariantList publish(int n) {
        QVariantList items;
        for (int i = 0; i < n; ++i) {
            const QString id = QString("v%1").arg(i);
            put("videos/" + id, {{"avatarId", i % 2 ? "av-me" : "av-pia"},
                                 {"videoUrl", server.baseUrl() + "/v/" + id + ".mp4"},
                                 {"thumbnailUrl", server.baseUrl() + QString("/p/%1.png").arg(i % 6)},
                                 {"sceneText", i == 0 ? "Morning tide at the old pier\nGulls over the harbour"
                                                      : QString("Loop number %1").arg(i)},
                                 {"viewCount", i * 700},
                                 {"likeCount", i}});
            items << QVariantMap{{"video_id", id},
                                 {"creator_id", "pia"},
                                 {"video_url", server.baseUrl() + "/v/" + id + ".mp4"},
                                 {"thumbnail_url", server.baseUrl() + QString("/p/%1.png").arg(i % 6)},
                                 {"scene_text", i == 0 ? "Morning tide at the old pier\nGulls over the harbour"
                                                       : QString("Loop number %1").arg(i)}};
        }
        return items;
    }
    static QVariantMap reply(const QVariantList &items, int total) {
        return {
            {"videos", items}, {"total_count", total}, {"recommendation_type", "recent"}, {"user_profile_used", false}};
    }
    static QStringList ids(const QVariantList &list) {
        QStringList out;
        for (const QVariant &v : list)
            out << v.toMap().value("id").toString();
        return out;
    }

    std::shared_ptr<ReelsRepository> repository;
};

TEST_F(VideosHomeTest, TheGridIsAHeroAndTwoHalvesAndATapPlaysTheRowFromThere) {
    const QVariantList items = publish(8);
    server.route("GET", "/videos/recommendations/av-me").json(200, reply(items, 8));
    VideosHomeController home;
    home.open();
    run(qm::delay(50));
    ASSERT_EQ(home.body(), "content");
    EXPECT_EQ(home.hero().value("id"), "v0");
    EXPECT_EQ(ids(home.firstRow()), QStringList({"v1", "v2", "v3", "v4"}));
    EXPECT_EQ(ids(home.secondRow()), QStringList({"v5", "v6", "v7"}));
    EXPECT_TRUE(SnapCache::readList(VideosHomeController::kSnapshotKey).has_value());

    QVariantList row = home.firstRow();
    row << home.secondRow().first();
    home.playVideo(row[2].toMap(), row);
    EXPECT_EQ(ids(repository->reels()), QStringList({"v3", "v4", "v5", "v1", "v2"}));
    EXPECT_TRUE(repository->isCustomPlaylist());
    EXPECT_EQ(ids(VideosHomeController::playOrder(QVariantMap{{"id", "x"}}, row)),
              QStringList({"x", "v1", "v2", "v3", "v4", "v5"}));
}

TEST_F(VideosHomeTest, TheHomeControllersStartFetchesTheShortVideosAhead) {
    const QVariantList items = publish(3);
    server.route("GET", "/videos/recommendations/av-me").json(200, reply(items, 3));
    {
        // Without a repository the start still completes and asks nothing.
        Services::instance().remove<ReelsRepository>({}, true);
        HomeController home;
        home.onInit();
        run(qm::delay(200));
        EXPECT_TRUE(server.requestsTo("/videos/recommendations/av-me").isEmpty());
        EXPECT_GE(home.sessionCount(), 2);
    }
    repository = Services::instance().put(std::make_shared<ReelsRepository>(), {}, true);
    HomeController home;
    home.onInit();
    EXPECT_FALSE(repository->hasCachedVideos());
    ASSERT_TRUE(until([&] { return repository->count() == 3; }));
    EXPECT_EQ(server.requestsTo("/videos/recommendations/av-me").size(), 1);
    EXPECT_EQ(repository->reels().first().toMap().value("id"), "v0");
}

TEST_F(VideosHomeTest, TheLastGridBelongsToItsAccount) {
    const QVariantList items = publish(3);
    server.route("GET", "/videos/recommendations/av-me").json(200, reply(items, 3));
    AppStateService::resetForTests();
    {
        VideosHomeController home;
        home.open();
        EXPECT_EQ(AppStateService::getLastScreen(), "videos") << "the home is the screen the next start returns to";
        run(qm::delay(50));
        ASSERT_EQ(home.videos().size(), 3);
    }
    server.clearRequests();
    {
        VideosHomeController again;
        again.open();
        EXPECT_EQ(again.videos().size(), 3) << "shown from this run's last grid, before any request";
        EXPECT_TRUE(server.requests().isEmpty());
    }
    signOutIfSignedIn();
    repository->clearCache(); // as the sign-out does
    signIn("someone.else@example.com");
    VideosHomeController other;
    other.open();
    EXPECT_TRUE(other.videos().isEmpty()) << "another person never sees the previous person's grid";
}

TEST_F(VideosHomeTest, AnEmptyGridRetriesOnScheduleThenFails) {
    server.route("GET", "/videos/recommendations/av-me").json(503, QVariantMap{});
    VideosHomeController home;
    home.open();
    // Each attempt ends with the grid still empty; virtual time stands still meanwhile.
    auto attemptEnds = [&] { return until([&] { return !home.loading(); }); };
    clock.runDue();
    ASSERT_TRUE(attemptEnds());
    EXPECT_EQ(home.body(), "loading") << "a signed-in person keeps the skeleton while retrying";
    const qint64 gaps[] = {650, 1050, 1450, 1850, 2250};
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(home.retryCount(), n);
        clock.advance(gaps[n] - 1);
        EXPECT_EQ(home.retryCount(), n) << "retry " << n + 1 << " not yet";
        clock.advance(1);
        EXPECT_EQ(home.retryCount(), n + 1);
        ASSERT_TRUE(attemptEnds());
    }
    EXPECT_FALSE(home.failed());
    clock.advance(2649);
    EXPECT_FALSE(home.failed());
    clock.advance(1);
    EXPECT_TRUE(home.failed());
    EXPECT_EQ(home.body(), "error");
    home.tryAgain();
    EXPECT_EQ(home.retryCount(), 0);
}

TEST_F(VideosHomeTest, AHiddenPageHoldsItsRetryUntilItShowsAgain) {
    server.route("GET", "/videos/recommendations/av-me").json(503, QVariantMap{});
    // The workspace hides a page it keeps by hiding the page's place.
    show("import QtQuick\nimport Quillmere\nItem { width: 480; height: 900\n"
         "    VideosHomeScreen { anchors.fill: parent } }");
    auto *page = harness->find("videosHomeScreen");
    ASSERT_TRUE(page);
    auto *home = qobject_cast<VideosHomeController *>(page->property("controller").value<QObject *>());
    ASSERT_TRUE(home);
    const auto asked = [&] { return server.requestsTo("/videos/recommendations/av-me").size(); };
    // An attempt asks for the feed's reels and for the grid.
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return asked() > 0 && !home->loading();
    })) << asked()
        << " asked, loading " << home->loading();
    const qsizetype first = asked();
    EXPECT_TRUE(home->pageVisible());
    clock.advance(649);

    harness->rootObject()->setProperty("visible", false);
    EXPECT_FALSE(home->pageVisible());
    clock.advance(60'000);
    ASSERT_TRUE(qm::test::settle());
    EXPECT_EQ(asked(), first) << "nothing is asked for a page nobody sees";
    EXPECT_EQ(home->retryCount(), 0);
    EXPECT_FALSE(home->failed());

    // Shown again, the retry comes on its schedule and the rest follow.
    harness->rootObject()->setProperty("visible", true);
    EXPECT_TRUE(home->pageVisible());
    clock.advance(649);
    EXPECT_EQ(home->retryCount(), 0);
    clock.advance(1);
    EXPECT_EQ(home->retryCount(), 1);
    ASSERT_TRUE(until([&] { return asked() > first && !home->loading(); }));
    const qsizetype second = asked();
    clock.advance(1050);
    EXPECT_EQ(home->retryCount(), 2);
    ASSERT_TRUE(until([&] { return asked() > second && !home->loading(); }));
}

TEST_F(VideosHomeTest, NothingPublishedYetIsAnEmptyStateNotAFailure) {
    server.route("GET", "/videos/recommendations/av-me").json(200, reply({}, 0));
    show("import QtQuick\nimport Quillmere\nVideosHomeScreen { width: 480; height: 900 }");
    auto *home = qobject_cast<VideosHomeController *>(harness->rootObject()->property("controller").value<QObject *>());
    ASSERT_TRUE(home);
    // The refresh spinner turns in the page's ink.
    EXPECT_EQ(harness->find("videosHomeRefreshSpinner")
                  ->property("palette")
                  .value<QObject *>()
                  ->property("dark")
                  .value<QColor>(),
              harness->rootObject()->property("ink").value<QColor>());
    auto attemptEnds = [&] { return until([&] { return !home->loading(); }); };
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return !server.requestsTo("/videos/recommendations/av-me").isEmpty() && !home->loading();
    }));
    // The load ended with nothing to show: the empty state comes at once, and the
    // skeleton goes for good, through the quiet retries behind it.
    EXPECT_EQ(home->body(), "none");
    ASSERT_TRUE(until([&] { return visible("videosHomeEmpty") && !visible("videosHomeSkeleton"); }));
    // Pulled down, the empty state loads again and leaves the retries where they were:
    // the next one still comes on its schedule after the pull's own answer.
    clock.advance(650);
    ASSERT_TRUE(attemptEnds());
    ASSERT_EQ(home->retryCount(), 1);
    {
        QQuickItem *pull = harness->find("videosHomeEmptyPull");
        ASSERT_TRUE(pull);
        const qsizetype asked = server.requestsTo("/videos/recommendations/av-me").size();
        pull->setProperty("contentY", -100.0);
        ASSERT_TRUE(until([&] { return server.requestsTo("/videos/recommendations/av-me").size() > asked; }))
            << "the pull loads the grid again";
        ASSERT_TRUE(attemptEnds());
        pull->setProperty("contentY", 0.0);
        EXPECT_EQ(home->retryCount(), 1) << "a pull is no fresh start";
        EXPECT_EQ(home->body(), "none");
        clock.advance(1049);
        EXPECT_EQ(home->retryCount(), 1);
        clock.advance(1);
        EXPECT_EQ(home->retryCount(), 2) << "the second retry's gap";
        ASSERT_TRUE(attemptEnds());
    }
    const qsizetype askedBefore = server.requestsTo("/videos/recommendations/av-me").size();
    QStringList bodies;
    QObject::connect(home, &VideosHomeController::stateChanged, home, [&] { bodies << home->body(); });
    for (const qint64 gap : {1450, 1850, 2250}) {
        clock.advance(gap);
        ASSERT_TRUE(attemptEnds());
        EXPECT_FALSE(visible("videosHomeSkeleton"));
    }
    EXPECT_GE(server.requestsTo("/videos/recommendations/av-me").size(), askedBefore + 3) << "the retries still ask";
    EXPECT_EQ(bodies.filter("loading"), QStringList()) << "no skeleton comes back while retrying";
    clock.advance(2650);
    EXPECT_FALSE(home->failed()) << "every answer came back: nothing failed";
    EXPECT_EQ(home->body(), "none");
    ASSERT_TRUE(until([&] { return visible("videosHomeEmpty"); }));
    EXPECT_FALSE(visible("videosHomeSkeleton"));
    EXPECT_EQ(text("videosHomeEmptyTitle"), "No videos yet");
    // Videos, not the phone's "Loops"; a desktop window is not pulled down.
    EXPECT_EQ(text("videosHomeEmptyLine"),
              "When videos are published they show here. Choose the refresh button at the top right to look again.");
    EXPECT_FALSE(visible("videosHomeError"));
    harness->waitForRendering(200);
    qm::test::shootLightAndDark(*harness, "videos-home-none", &clock);

    // The change of body cross-fades over 260 ms: the empty state goes as the grid comes.
    const QVariantList items = publish(2);
    server.route("GET", "/videos/recommendations/av-me").json(200, reply(items, 2));
    QQuickItem *grid = harness->find("videosHomeContent");
    QQuickItem *empty = harness->find("videosHomeEmpty")->parentItem()->parentItem(); // its Flickable
    QElapsedTimer sinceChange;
    QList<qreal> gridSteps;
    QList<qreal> emptySteps;
    qint64 gridInMs = -1;
    QObject::connect(home, &VideosHomeController::stateChanged, grid, [&] {
        if (home->body() == "content" && !sinceChange.isValid())
            sinceChange.start();
    });
    QObject::connect(grid, &QQuickItem::opacityChanged, grid, [&] {
        gridSteps << grid->opacity();
        if (grid->opacity() >= 1 && sinceChange.isValid() && gridInMs < 0)
            gridInMs = sinceChange.elapsed();
    });
    QObject::connect(empty, &QQuickItem::opacityChanged, empty, [&] { emptySteps << empty->opacity(); });
    tap("videosHomeRefresh");
    ASSERT_TRUE(until([&] { return home->body() == "content"; }));
    ASSERT_TRUE(until([&] { return gridInMs >= 0 && !visible("videosHomeEmpty"); }, 5000));
    EXPECT_TRUE(visible("videosHomeHero"));
    EXPECT_GE(gridInMs, 240) << "the grid fades in, it does not cut";
    EXPECT_TRUE(std::any_of(gridSteps.cbegin(), gridSteps.cend(), [](qreal o) { return o > 0.05 && o < 0.95; }));
    EXPECT_TRUE(std::any_of(emptySteps.cbegin(), emptySteps.cend(), [](qreal o) { return o > 0.05 && o < 0.95; }))
        << "the empty state fades out";
    EXPECT_FALSE(empty->isVisible());
    EXPECT_FALSE(empty->isEnabled()) << "a body on its way out takes no pulls";
    expectNoWarnings();
}

TEST_F(VideosHomeTest, TheSeriesRowShowsItsPostersAndHidesWhenThereAreNone) {
    server.route("GET", "/api/series/browse")
        .json(200, QVariantMap{{"series", QVariantList{QVariantMap{{"id", "s1"},
                                                                   {"title", "Harbour Nights"},
                                                                   {"avatarName", "Pia Lund"},
                                                                   {"coverUrl", server.baseUrl() + "/p/1.png"}},
                                                       QVariantMap{{"id", "s2"}, {"title", ""}}}}});
    show("import QtQuick\nimport Quillmere\n"
         "Rectangle { width: 480; height: 320; color: AppTheme.isLightMode ? AppTheme.solidBackgroundColor : 'black'\n"
         "  SeriesRow { objectName: 'row'; width: parent.width; ink: AppTheme.isLightMode ? '#161616' : 'white' } }",
         QSize(480, 320));
    ASSERT_TRUE(
        until([&] { return visible("row") && harness->find("seriesRowList")->property("count").toInt() == 2; }));
    EXPECT_DOUBLE_EQ(harness->find("seriesRowList")->height(), 122 * 1.5 + 46);
    // The card titles are 11.5 px (as points at 96 dpi: a pixel size takes whole numbers).
    ASSERT_TRUE(until([&] { return !harness->findAll("seriesCardTitle").isEmpty(); }));
    EXPECT_DOUBLE_EQ(harness->findAll("seriesCardTitle").first()->property("font").value<QFont>().pointSizeF(),
                     11.5 * 72 / 96);
    harness->waitForRendering(300);
    qm::test::shootLightAndDark(*harness, "videos-home-series-row", &clock);
    // Each poster is a button a screen reader names by the series' title (the creator as
    // its description) and presses; Tab stops on it.
    QStringList pages;
    qm::setSeriesPageOpener([&pages](const QUrl &page) {
        pages << page.toString();
        return true;
    });
    struct Poster {
        QString name;
        QString description;
    };
    const QList<Poster> posters{{"Harbour Nights", "Pia Lund"}, {"Untitled series", ""}};
    QHash<QString, QAccessibleInterface *> buttons;
    std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *node, int depth) {
        if (!node || depth > 64 || node->state().invisible)
            return;
        if (node->role() == QAccessible::Button)
            buttons.insert(node->text(QAccessible::Name), node);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(harness->window()), 0);
    for (const Poster &p : posters) {
        SCOPED_TRACE(p.name.toStdString());
        ASSERT_TRUE(buttons.contains(p.name)) << QStringList(buttons.keys()).join(", ").toStdString();
        EXPECT_EQ(buttons[p.name]->text(QAccessible::Description), p.description);
        EXPECT_TRUE(buttons[p.name]->state().focusable);
        EXPECT_TRUE(qobject_cast<QQuickItem *>(buttons[p.name]->object())->activeFocusOnTab());
    }
    auto *rowController = harness->findObject("row")->property("controller").value<QObject *>();
    ASSERT_TRUE(rowController);
    buttons["Harbour Nights"]->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(rowController->property("openingId").toString(), "s1") << "the reader's press opens the series";
    EXPECT_TRUE(until([&] { return pages.size() == 1; })) << "nothing to play here: its page";
    qm::setSeriesPageOpener({});
    qm::forgetLastSeriesPage();
    expectNoWarnings();
}

TEST(VideosHomeInfoTest, TheDescriptionSheetShowsOnlyCountsAboveZero) {
    const QVariantMap quiet{{"scene_text", "A pier"}, {"engagement", QVariantMap{{"views", 0}, {"likes", 3}}}};
    QVariantMap info = VideosHomeController::infoOf(quiet);
    EXPECT_EQ(info.value("title").toString(), "Details");
    EXPECT_EQ(info.value("counts").toString(), "3 likes");
    EXPECT_EQ(info.value("description").toString(), "A pier");
    info = VideosHomeController::infoOf(
        {{"creator", QVariantMap{{"name", " Pia "}}}, {"engagement", QVariantMap{{"views", 1500}, {"likes", 2}}}});
    EXPECT_EQ(info.value("title").toString(), "Pia");
    EXPECT_EQ(info.value("counts").toString(), QString::fromUtf8("1.5K views \u00B7 2 likes"));
    EXPECT_TRUE(info.value("description").toString().isEmpty());
    EXPECT_TRUE(VideosHomeController::infoOf({}).value("counts").toString().isEmpty());
}

TEST_F(VideosHomeTest, RowsGrowNearTheirEndAtMostTwiceASecond) {
    const QVariantList first = publish(5);
    server.route("GET", "/videos/recommendations/av-me")
        .json(200, reply(first.mid(0, 3), 5))
        .json(200, reply(first.mid(3), 5));
    VideosHomeController home;
    home.rowScrolled(480, 500);
    EXPECT_TRUE(server.requestsTo("/videos/recommendations/av-me").isEmpty()) << "an empty grid does not grow";
    home.open();
    run(qm::delay(50));
    ASSERT_EQ(home.videos().size(), 3);
    home.rowScrolled(100, 500);
    EXPECT_EQ(server.requestsTo("/videos/recommendations/av-me").size(), 1) << "not near the end";
    home.rowScrolled(230, 500);
    run(qm::delay(50));
    const auto asked = server.requestsTo("/videos/recommendations/av-me");
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1].query, "limit=16&offset=0&exclude_ids=v0,v1,v2");
    EXPECT_EQ(ids(home.firstRow()), QStringList({"v1", "v3"}));
    EXPECT_EQ(ids(home.secondRow()), QStringList({"v2", "v4"}));
    EXPECT_FALSE(home.catalogHasMore()) << "a page of fewer than 16 ends the catalogue";
}

TEST(VideosHomeTextTest, TheHeroReadsItsHeadlineAndSynopsis) {
    const QString longLine = QString("A").repeated(70) + " bb cc dd the rest of this long caption goes on here";
    const struct {
        QVariantMap video;
        QString headline;
        QString synopsis;
    } cases[] = {
        {{{"scene_text", "Two lines\nsecond one"}, {"title", "Two lines\nsecond one"}},
         "Two lines\nsecond one",
         "second one"},
        {{{"scene_text", "Short"}, {"title", "Short"}}, "Short", ""},
        {{{"scene_text", longLine}, {"title", longLine}}, longLine, longLine.mid(longLine.indexOf(' ', 72) + 1)},
        {{{"title", "T"}, {"scene_text", "Scene"}}, "T", "Scene"},
        {{{"sceneText", "Only camel"}}, "Only camel", ""},
        {{{"description", " Given "}, {"title", "T"}}, "T", "Given"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VideosHomeController::heroHeadline(c.video), c.headline) << c.headline.toStdString();
        EXPECT_EQ(VideosHomeController::heroSynopsis(c.video), c.synopsis) << c.headline.toStdString();
    }
}

TEST_F(VideosHomeTest, ThePageShowsTheHeroAndRowsAndATapOpensTheFeed) {
    const QVariantList items = publish(6);
    server.route("GET", "/videos/recommendations/av-me").json(200, reply(items, 6));
    show("import QtQuick\nimport Quillmere\n"
         "Item { id: host; width: 480; height: 900\n"
         "  property Item feed: null\n"
         "  property var frame: QtObject { function push(path, props) {\n"
         "      const c = Qt.createComponent('qrc:/qt/qml/Quillmere/' + path)\n"
         "      host.feed = c.createObject(host, Object.assign({ width: 480, height: 900, page: { frame: host.frame } "
         "}, props)) }\n"
         "    function back() { host.feed.destroy(); host.feed = null; return true } }\n"
         "  VideosHomeScreen { anchors.fill: parent; page: ({ frame: host.frame }) } }");
    // The load waits for the first frame, which a busy machine draws late: what falls due
    // meanwhile runs as it comes.
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return visible("videosHomeHero");
    }));
    ASSERT_TRUE(until([&] { return text("videosHomeHeadline").startsWith("Morning tide"); }));
    EXPECT_EQ(text("videosHomeSynopsis"), "Gulls over the harbour");
    EXPECT_TRUE(visible("videosHomeRecommended"));
    EXPECT_TRUE(visible("videosHomeTrending"));
    EXPECT_TRUE(until([&] { return !visible("videosHomeSkeleton"); })) << "the skeleton fades out";
    harness->waitForRendering(300);
    qm::test::shootLightAndDark(*harness, "videos-home", &clock);
    {
        // The hero's creator, Play and Info and each tile are buttons a screen reader names
        // and presses; Tab stops on each.
        const auto buttons = qm::test::readerButtons(harness->window());
        for (const char *name : {"Pia Lund", "Play", "Info", "Loop number 1"}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(buttons.contains(name)) << QStringList(buttons.keys()).join(", ").toStdString();
            EXPECT_TRUE(qobject_cast<QQuickItem *>(buttons[name]->object())->activeFocusOnTab());
        }
    }
    // The description sheet is made when a video's Info is first asked for, and the
    // side menu, which the frame shows no button for, is never made here.
    EXPECT_FALSE(harness->exists("videosHomeInfoSheet"));
    EXPECT_FALSE(visible("videosHomeMenuButton"));
    EXPECT_EQ(objectOrNull("commonTopMenuDrawer"), nullptr);
    tap("videosHomeInfo");
    ASSERT_TRUE(until([&] { return visible("videosHomeInfoSheet"); })) << harness->warnings().join('\n').toStdString();
    EXPECT_EQ(text("videosHomeInfoTitle"), "Pia Lund");
    {
        // The panel is as tall as its content and keeps 16 under it.
        QQuickItem *panel = harness->find("videosHomeInfoPanel");
        QQuickItem *column = harness->find("videosHomeInfoColumn");
        ASSERT_TRUE(panel && column);
        EXPECT_NEAR(panel->height() - (column->y() + column->height()), 16, 0.01);
        EXPECT_NEAR(panel->y() + panel->height(), harness->rootObject()->property("height").toReal(), 0.01);
    }
    harness->waitForRendering(200);
    qm::test::shootLightAndDark(*harness, "videos-home-info", &clock);
    tap("videosHomeInfoClose");
    ASSERT_TRUE(until([&] { return !visible("videosHomeInfoSheet"); }));

    tap("videosHomePlay");
    ASSERT_TRUE(until([&] { return harness->exists("reelsFeedScreen") && visible("reelsPages"); }));
    EXPECT_EQ(ids(repository->reels()), QStringList({"v0", "v1", "v2", "v3", "v4", "v5"}));
    clock.advance(20);
    ASSERT_TRUE(until([&] { return text("reelCreatorName") == "Pia Lund"; }));
    EXPECT_TRUE(visible("reelsBackButton"));
    harness->waitForRendering(300);
    qm::test::shootLightAndDark(*harness, "reels-feed", &clock);
    expectNoWarnings();
}

// The home by the keys alone: Tab reaches the hero's Info, Enter opens the description
// sheet with the keys on its close button (ringed), Escape closes it with the keys back
// on Info; Tab goes on to a tile, and Enter there opens the feed.
TEST_F(VideosHomeTest, TheKeysOpenAndCloseTheInfoSheetAndATileOpensTheFeed) {
    const QVariantList items = publish(6);
    server.route("GET", "/videos/recommendations/av-me").json(200, reply(items, 6));
    show("import QtQuick\nimport Quillmere\n"
         "Item { id: host; width: 480; height: 900\n"
         "  property Item feed: null\n"
         "  property var frame: QtObject { function push(path, props) {\n"
         "      const c = Qt.createComponent('qrc:/qt/qml/Quillmere/' + path)\n"
         "      host.feed = c.createObject(host, Object.assign({ width: 480, height: 900, page: { frame: host.frame } "
         "}, props)) }\n"
         "    function back() { host.feed.destroy(); host.feed = null; return true } }\n"
         "  VideosHomeScreen { anchors.fill: parent; page: ({ frame: host.frame }) } }");
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return visible("videosHomeHero");
    }));
    ASSERT_TRUE(until([&] { return text("videosHomeHeadline").startsWith("Morning tide"); }));
    const auto buttons = qm::test::readerButtons(harness->window());
    ASSERT_TRUE(buttons.contains("Info"));
    auto *info = qobject_cast<QQuickItem *>(buttons["Info"]->object());
    ASSERT_NE(info, nullptr);
    for (int i = 0; i < 40 && !info->hasActiveFocus(); ++i)
        QTest::keyClick(harness->window(), Qt::Key_Tab);
    ASSERT_TRUE(info->hasActiveFocus()) << "Tab reaches Info";
    QTest::keyClick(harness->window(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return visible("videosHomeInfoSheet"); }));
    QQuickItem *close = harness->find("videosHomeInfoCloseTap");
    ASSERT_TRUE(until([&] { return close->hasActiveFocus(); })) << "the keys go to the sheet's close button";
    QQuickItem *ring = close->findChild<QQuickItem *>("focusRing");
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    harness->waitForRendering(200);
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/videos-home-info-keys.png");
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return !visible("videosHomeInfoSheet"); }));
    EXPECT_TRUE(info->hasActiveFocus()) << "the keys are back on Info";
    // Space on Info opens it again, and Enter on the close button closes it.
    QTest::keyClick(harness->window(), Qt::Key_Space);
    ASSERT_TRUE(until([&] { return visible("videosHomeInfoSheet") && close->hasActiveFocus(); }));
    QTest::keyClick(harness->window(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return !visible("videosHomeInfoSheet"); }));

    // A tile of the second row, below the fold: the page scrolls to it.
    QQuickItem *trending = harness->find("videosHomeTrending");
    QQuickItem *below = nullptr;
    QList<QQuickItem *> walked{trending};
    for (qsizetype i = 0; i < walked.size() && !below; ++i) {
        QQuickItem *item = walked.at(i);
        if (item->activeFocusOnTab() && qm::test::QmlHarness::isEffectivelyVisible(item))
            below = item;
        walked.append(item->childItems());
    }
    ASSERT_NE(below, nullptr);
    QQuickItem *page = harness->find("videosHomeContent");
    auto shown = [&] {
        const QRectF box = below->mapRectToItem(page, QRectF(0, 0, below->width(), below->height()));
        return box.top() >= -0.5 && box.bottom() <= page->height() + 0.5;
    };
    ASSERT_FALSE(shown()) << "the second row starts below the fold";
    for (int i = 0; i < 40 && !below->hasActiveFocus(); ++i)
        QTest::keyClick(harness->window(), Qt::Key_Tab);
    ASSERT_TRUE(below->hasActiveFocus());
    ASSERT_TRUE(until(shown)) << "the page scrolls to the row";

    auto *tile = qobject_cast<QQuickItem *>(buttons["Loop number 1"]->object());
    ASSERT_NE(tile, nullptr);
    for (int i = 0; i < 40 && !tile->hasActiveFocus(); ++i)
        QTest::keyClick(harness->window(), Qt::Key_Tab);
    ASSERT_TRUE(tile->hasActiveFocus()) << "Tab reaches a tile";
    QTest::keyClick(harness->window(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return harness->exists("reelsFeedScreen") && visible("reelsPages"); }));
    expectNoWarnings();
}

// Pictures that fail: a tile's leaves the screen's background under its shade (no grey
// card), the hero's creator shows a person. The actions sit 32 below the texts, and the
// skeleton's placeholders are as high as the real rows.
TEST_F(VideosHomeTest, FailedPicturesAndTheHerosAndSkeletonsMeasures) {
    QVariantList items = publish(6);
    server.route("GET", "/p/gone.png").respond(404, "gone");
    server.route("GET", "/p/nobody.png").respond(404, "gone");
    put("avatars/av-pia", {{"name", "Pia Lund"}, {"userId", "pia"}, {"imageUrl", server.baseUrl() + "/p/nobody.png"}});
    put("videos/v2", {{"avatarId", "av-pia"},
                      {"videoUrl", server.baseUrl() + "/v/v2.mp4"},
                      {"thumbnailUrl", server.baseUrl() + "/p/gone.png"},
                      {"sceneText", "Loop number 2"},
                      {"viewCount", 1400},
                      {"likeCount", 2}});
    QVariantMap second = items[2].toMap();
    second.insert("thumbnail_url", server.baseUrl() + "/p/gone.png");
    items[2] = second;
    server.route("GET", "/videos/recommendations/av-me").json(200, reply(items, 6));
    show("import QtQuick\nimport Quillmere\nVideosHomeScreen { width: 480; height: 900 }");
    const QList<QQuickItem *> placeholders = harness->findAll("videosHomeSkeletonTile");
    ASSERT_EQ(placeholders.size(), 8);
    for (QQuickItem *placeholder : placeholders)
        EXPECT_NEAR(placeholder->height(), 122.0 * 16 / 9 + 44, 0.01);

    ASSERT_TRUE(until([&] {
        clock.runDue();
        return visible("videosHomeHero");
    }));
    ASSERT_TRUE(until([&] { return text("videosHomeHeadline").startsWith("Morning tide"); }));
    ASSERT_TRUE(until([&] { return visible("videosHomeHeroCreatorIcon"); })) << "the creator's picture failed";
    QQuickItem *failed = nullptr;
    QQuickItem *loaded = nullptr;
    ASSERT_TRUE(until([&] {
        for (QQuickItem *picture : harness->findAll("videosHomeTilePicture")) {
            const QString source = picture->property("source").toString();
            const int status = picture->property("status").toInt();
            if (source.endsWith("/p/gone.png") && status == 3 /* Image.Error */)
                failed = picture;
            else if (!source.endsWith("/p/gone.png") && status == 1 /* Image.Ready */)
                loaded = picture;
        }
        return failed && loaded;
    }));
    EXPECT_EQ(failed->parentItem()->property("color").value<QColor>().alpha(), 0) << "no grey card";
    EXPECT_EQ(loaded->parentItem()->property("color").value<QColor>(), QColor("#3A3A3A"));

    QQuickItem *synopsis = harness->find("videosHomeSynopsis");
    const qreal textsEnd = synopsis->mapToScene(QPointF(0, synopsis->height())).y();
    EXPECT_FALSE(visible("videosHomeViews")) << "the hero has no views: the synopsis ends the texts";
    EXPECT_NEAR(harness->find("videosHomePlay")->mapToScene(QPointF(0, 0)).y() - textsEnd, 32, 0.01);
    EXPECT_TRUE(until([&] { return !visible("videosHomeSkeleton"); }));
    harness->waitForRendering(300);
    qm::test::shootLightAndDark(*harness, "videos-home-failed-pictures", &clock);

    // Pulled down past the threshold, the content loads again under a disc in the ink colour.
    QQuickItem *content = harness->find("videosHomeContent");
    QQuickItem *indicator = harness->find("videosHomePullRefresh");
    EXPECT_EQ(indicator->property("accent").value<QColor>(), content->parentItem()->property("ink").value<QColor>());
    const qsizetype asked = server.requestsTo("/videos/recommendations/av-me").size();
    content->setProperty("contentY", -100.0);
    EXPECT_TRUE(until([&] {
        clock.runDue();
        return server.requestsTo("/videos/recommendations/av-me").size() > asked;
    })) << "the pull loads the grid again";
    EXPECT_TRUE(indicator->isVisible());
    content->setProperty("contentY", 0.0);
    expectNoWarnings("server replied: Not Found"); // the two pictures that fail
}

// Outside a frame the menu button opens the side menu, made the first time it is asked for.
TEST_F(VideosHomeTest, TheMenuButtonOpensTheSideMenuMadeWhenFirstAskedFor) {
    const QVariantList items = publish(6);
    server.route("GET", "/videos/recommendations/av-me").json(200, reply(items, 6));
    show("import QtQuick\nimport Quillmere\nVideosHomeScreen { width: 480; height: 900 }");
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return visible("videosHomeMenuButton");
    }));
    EXPECT_EQ(objectOrNull("commonTopMenuDrawer"), nullptr);
    tap("videosHomeMenuButton");
    QObject *drawer = nullptr;
    ASSERT_TRUE(until([&] {
        drawer = objectOrNull("commonTopMenuDrawer");
        return drawer && drawer->property("opened").toBool();
    }));
    QMetaObject::invokeMethod(drawer, "close");
    ASSERT_TRUE(until([&] { return !drawer->property("visible").toBool(); }));
    tap("videosHomeMenuButton");
    ASSERT_TRUE(until([&] { return drawer->property("opened").toBool(); }));
    EXPECT_EQ(objectOrNull("commonTopMenuDrawer"), drawer);
    expectNoWarnings();
}

// The feed's top corner: an opened list goes back where it came from, the main feed opens
// the side menu, in a frame or not.
TEST_F(VideosHomeTest, TheFeedHasItsBackButtonOnlyOnAnOpenedList) {
    server.route("GET", "/videos/recommendations/av-me").json(503, QVariantMap{});
    struct Row {
        bool framed, usePlaylist;
    };
    for (const Row &row : {Row{true, false}, Row{false, false}, Row{true, true}, Row{false, true}}) {
        SCOPED_TRACE(std::string(row.framed ? "framed" : "not framed") + (row.usePlaylist ? ", list" : ", feed"));
        const QByteArray page = QByteArray("({ ") + (row.framed ? "frame: frame, " : "") +
                                "arguments: { usePlaylist: " + (row.usePlaylist ? "true" : "false") + " } })";
        show("import QtQuick\nimport Quillmere\n"
             "Item { width: 480; height: 900\n"
             "  QtObject { id: frame; function back() { return true } }\n"
             "  ReelsFeedScreen { anchors.fill: parent; page: " +
             page + " } }");
        ASSERT_TRUE(harness->exists("reelsFeedScreen"));
        EXPECT_EQ(visible("reelsBackButton"), row.usePlaylist);
        EXPECT_EQ(visible("reelsMenuButton"), !row.usePlaylist);
    }
    harness.reset();
}

TEST_F(VideosHomeTest, TheFeedSaysWhenThereIsNothingToShow) {
    server.route("GET", "/videos/recommendations/av-me").json(503, QVariantMap{}).json(503, QVariantMap{});
    show("import QtQuick\nimport Quillmere\nReelsFeedScreen { width: 480; height: 900 }");
    ASSERT_TRUE(until([&] { return visible("reelsSkeleton"); }));
    // The skeleton's shimmer: pale grey to almost white over mid-grey shapes on light
    // chrome, near-black grey to dark grey over white shapes on dark chrome.
    struct Look {
        AppBrightnessMode mode;
        const char *base, *highlight, *shape;
    };
    for (const Look &look : {Look{AppBrightnessMode::light, "#e0e0e0", "#f5f5f5", "#9e9e9e"},
                             Look{AppBrightnessMode::dark, "#212121", "#424242", "#ffffff"}}) {
        run(AppThemeService::instance().setBrightnessMode(look.mode));
        QObject *skeleton = harness->findObject("reelSkeleton");
        ASSERT_NE(skeleton, nullptr);
        EXPECT_EQ(skeleton->property("baseColor").value<QColor>().name(), look.base);
        EXPECT_EQ(skeleton->property("highlightColor").value<QColor>().name(), look.highlight);
        EXPECT_EQ(skeleton->property("shapeColor").value<QColor>().name(), look.shape);
        QObject *shimmer = harness->findObject("reelSkeletonShimmer");
        ASSERT_NE(shimmer, nullptr);
        EXPECT_EQ(shimmer->property("baseColor").value<QColor>().name(), look.base);
        EXPECT_EQ(shimmer->property("highlightColor").value<QColor>().name(), look.highlight);
        harness->waitForRendering(200);
        harness->screenshot(QString("%1/reels-feed-skeleton-%2.png")
                                .arg(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()),
                                     look.mode == AppBrightnessMode::light ? "light" : "dark"));
    }
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
    ASSERT_TRUE(visible("reelsSkeleton")) << "still the first load";
    clock.advance(600);
    ASSERT_TRUE(until([&] { return visible("reelsEmptyState"); }));
    EXPECT_EQ(text("reelsEmptyTitle"), "Something went wrong");
    EXPECT_EQ(text("reelsEmptyLine"), "Unable to load videos. Please try again.");
    harness->waitForRendering(200);
    qm::test::shootLightAndDark(*harness, "reels-feed-failed", &clock);
    expectNoWarnings();
}

} // namespace
} // namespace videos_home_test
