// The explore dashboard's music: the count and genre texts, the trending cards built
// from the track document over the recommendation, the stored recommendations shown
// at once and kept against an empty answer, the count reads made once per track and
// again only 30 s after the last drop (at once when the full-screen player closes),
// the person's own strip of at most 20 tracks, the music link's track and its
// failures, and the page as the person sees it.
#include "features/dashboard/dashboard_music.h"
#include "features/dashboard/dashboard_sections.h"

#include "app/features/notifications/screen_fixture.h"
#include "core/screen_requests.h"
#include "features/main/controller/home_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "foundation/services.h"
#include "models/music_track.h"
#include "platform/documents/document_store.h"
#include "services/cache/snap_cache.h"
#include "services/music/music_recommendations.h"
#include "services/music/music_service.h"
#include "services/music/player/background_music_service.h"
#include "services/theme/app_theme_service.h"

#include <QTest>

using namespace qm;
using platform::DocumentStore;

namespace dashboard_music_test {

TEST(DashboardMusicText, CountsAndGenreLines) {
    const std::vector<std::tuple<qint64, QString, QString>> counts{{0, "", "0"},
                                                                   {999, "999", "999"},
                                                                   {1000, "1.0K", "1.0K"},
                                                                   {1500, "1.5K", "1.5K"},
                                                                   {999'999, "1000.0K", "1000.0K"},
                                                                   {1'000'000, "1000.0K", "1.0M"},
                                                                   {2'000'000, "2000.0K", "2.0M"}};
    for (const auto &[n, play, trending] : counts) {
        EXPECT_EQ(dashboard::playCountText(n), play) << n;
        EXPECT_EQ(dashboard::trendingCountText(n), trending) << n;
    }
    MusicTrack track;
    EXPECT_EQ(dashboard::formatGenreInfo(track), "Music");
    track.mood = "Calm";
    EXPECT_EQ(dashboard::formatGenreInfo(track), "Calm");
    track.style = "Lo-fi";
    EXPECT_EQ(dashboard::formatGenreInfo(track), "Lo-fi, Calm");
    MusicTrack byArtist;
    byArtist.storedArtist = "Nova";
    byArtist.style = "";
    EXPECT_EQ(dashboard::formatGenreInfo(byArtist), "Nova");
}

TEST(DashboardMusicText, TrendingCardsPreferTheDocumentOverTheRecommendation) {
    RecommendedMusic r;
    r.musicId = "m1";
    r.musicTitle = "From the list";
    r.artist = "Listed Artist";
    r.artworkUrl = "https://img.example/listed.jpg";
    // Pending or missing read: the recommendation's own words, no counts.
    dashboard::TrendingCard card = dashboard::trendingCardOf(r, std::nullopt);
    EXPECT_EQ(card.title, "From the list");
    EXPECT_EQ(card.artist, "Listed Artist");
    EXPECT_EQ(card.views, 0);
    // An empty title is present, so the name is not taken; the list's title is.
    card = dashboard::trendingCardOf(r, QVariantMap{{"title", ""},
                                                    {"name", "Doc name"},
                                                    {"artist", "Unknown Artist"},
                                                    {"viewCount", 1500},
                                                    {"likeCount", -3},
                                                    {"commentCount", 2.7},
                                                    {"artworkUrl", "https://img.example/doc.jpg"}});
    EXPECT_EQ(card.title, "From the list");
    EXPECT_EQ(card.artist, "Unknown Artist");
    EXPECT_EQ(dashboard::shownArtist(card), "") << "no artist line for the unknown artist";
    EXPECT_EQ(card.artworkUrl, "https://img.example/doc.jpg");
    EXPECT_EQ(card.views, 1500);
    EXPECT_EQ(card.likes, 0);
    EXPECT_EQ(card.comments, 2);
    card = dashboard::trendingCardOf(r, QVariantMap{{"name", "Doc name"}});
    EXPECT_EQ(card.title, "Doc name");
    r.musicTitle.clear();
    r.artist.reset();
    EXPECT_EQ(dashboard::trendingCardOf(r, QVariantMap{}).title, "Unknown Track");
    EXPECT_EQ(dashboard::trendingCardOf(r, QVariantMap{}).artist, "Unknown Artist");
    EXPECT_EQ(dashboard::shownArtist(dashboard::trendingCardOf(r, QVariantMap{})), "");
}

TEST(DashboardMusicText, ATrendingCardPlaysWithItsOwnWordsAndTheListsFacts) {
    RecommendedMusic r;
    r.musicId = "m9";
    r.creatorId = "c1";
    r.musicTitle = "Listed";
    r.musicUrl = "https://a.example/m9.mp3";
    r.style = "lofi";
    r.durationMs = 0;
    const MusicTrack track =
        dashboard::trendingTrackOf(r, dashboard::trendingCardOf(r, QVariantMap{{"title", "From the doc"}}));
    EXPECT_EQ(track.name, "From the doc");
    EXPECT_EQ(track.title, "From the doc");
    EXPECT_EQ(track.url, "https://a.example/m9.mp3");
    EXPECT_EQ(track.path, "https://a.example/m9.mp3");
    EXPECT_EQ(track.artist(), "Unknown Artist") << "the card's artist, though no line shows it";
    EXPECT_EQ(track.style, "lofi");
    EXPECT_EQ(track.mood, std::nullopt) << "an empty mood is left out";
    EXPECT_EQ(track.artworkUrl, std::nullopt);
    EXPECT_EQ(track.durationMs, std::nullopt) << "a duration of 0 plays without one";
    EXPECT_EQ(track.musicId, "m9");
    EXPECT_EQ(track.globalMusicId, "m9");
    EXPECT_EQ(track.creatorId, "c1");
    EXPECT_TRUE(track.isPublished);
    r.durationMs = 1;
    EXPECT_EQ(dashboard::trendingTrackOf(r, dashboard::trendingCardOf(r, std::nullopt)).durationMs, 1);
}

TEST(DashboardMusicText, TheMusicLinksTrackTakesTheNextKeyOnlyWhenOneIsAbsent) {
    EXPECT_EQ(dashboard::deepLinkAudio({{"musicUrl", ""}, {"audioUrl", "https://a.example/x.mp3"}}), "");
    EXPECT_EQ(dashboard::deepLinkAudio({{"audioUrl", "https://a.example/x.mp3"}}), "https://a.example/x.mp3");
    EXPECT_EQ(dashboard::deepLinkAudio({{"url", "https://a.example/u.mp3"}}), "https://a.example/u.mp3");
    const MusicTrack plain =
        dashboard::deepLinkTrack("t1", {{"musicUrl", "https://a.example/x.mp3"}, {"artist", "Ro"}});
    EXPECT_EQ(plain.name, "Unknown");
    EXPECT_FALSE(plain.title.has_value());
    EXPECT_EQ(plain.storedAvatarName, "Ro");
    EXPECT_EQ(plain.musicId, "t1");
    EXPECT_EQ(plain.globalMusicId, "t1");
    EXPECT_EQ(plain.status, "completed");
    EXPECT_TRUE(plain.isPublished);
    const MusicTrack full = dashboard::deepLinkTrack("t2", {{"title", "Tide"},
                                                            {"name", "n"},
                                                            {"url", "https://a.example/t.mp3"},
                                                            {"coverUrl", "https://c/1.jpg"},
                                                            {"durationMs", 61000},
                                                            {"avatarName", "Nova"}});
    EXPECT_EQ(full.name, "Tide");
    EXPECT_EQ(full.artworkUrl, "https://c/1.jpg");
    EXPECT_EQ(full.durationMs, 61000);
    EXPECT_EQ(full.storedAvatarName, "Nova");
    EXPECT_THROW(dashboard::deepLinkTrack("t3", {{"musicUrl", "https://a.example/x.mp3"}, {"durationMs", 12.5}}),
                 std::invalid_argument);
    EXPECT_THROW(dashboard::deepLinkTrack("t3", {{"musicUrl", "https://a.example/x.mp3"}, {"durationMs", "12"}}),
                 std::invalid_argument);
}

class DashboardMusicTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        qputenv("QUILLMERE_AUDIO_OUTPUT", "null");
        Services::instance().remove<MusicLibraryController>({}, true);
        // A home controller an earlier test left belongs to another account.
        Services::instance().remove<HomeController>({}, true);
        MusicService::resetForTests();
        MusicRecommendationService::resetForTests();
        BackgroundMusicService::instance().reset();
        CompanionScreenTest::SetUp();
        run(platform::Platform::instance().settings().open());
        screens::installNotices({nullptr, nullptr, [this](const QString &m, const QString &t, const QColor &) {
                                     snacks << t + " / " + m;
                                 }});
    }
    void TearDown() override {
        screens::installNotices({});
        Services::instance().remove<MusicLibraryController>({}, true);
        Services::instance().remove<HomeController>({}, true);
        BackgroundMusicService::instance().reset();
        MusicService::resetForTests();
        MusicRecommendationService::resetForTests();
        CompanionScreenTest::TearDown();
        qunsetenv("QUILLMERE_AUDIO_OUTPUT");
    }
    DocumentStore &docs() { return platform::Platform::instance().documents(); }
    // Virtual timers that fall due run while waiting (the library's live updates use them).
    bool until(const std::function<bool()> &done, int timeoutMs = 10000) {
        return CompanionScreenTest::until(
            [&] {
                clock.runDue();
                return done();
            },
            timeoutMs);
    }
    void put(const QString &path, const QVariantMap &data) { run(docs().set(DocumentStore::doc(path), data)); }
    // The person's current avatar, as the home controller knows it.
    void chooseAvatar() {
        put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Nova"}}}});
        auto home = Services::instance().put(std::make_shared<HomeController>());
        ASSERT_TRUE(until([&] { return home->hasCurrentAvatar(); }));
    }
    static QVariantMap recommendation(const QString &id, const QString &title) {
        return {{"music_id", id},       {"creator_id", "maker"},
                {"music_title", title}, {"music_url", "http://127.0.0.1:9/" + id + ".mp3"},
                {"style", "Ambient"},   {"mood", "Calm"},
                {"has_lyrics", false}};
    }
    void scriptTrending(const QVariantList &music) {
        server.routeRegex("GET", QRegularExpression("^/api/music/recommendations/.*"))
            .json(200,
                  QVariantMap{{"music", music}, {"recommendation_type", "trending"}, {"user_profile_used", false}});
    }
    int trendingAsks() const {
        int asks = 0;
        for (const test::RecordedRequest &r : server.requests())
            asks += r.path.startsWith("/api/music/recommendations/") ? 1 : 0;
        return asks;
    }
    static QVariantMap song(const QString &id, int minute) {
        return {{"music_url", "music/u/" + id + ".mp3"},
                {"title", "Song " + id},
                {"music_id", id},
                {"status", "completed"},
                {"avatarId", "av1"},
                {"style", "Lo-fi"},
                {"play_count", 1500},
                {"created_at", QStringLiteral("2026-03-19T10:%1:00Z").arg(minute, 2, 10, QLatin1Char('0'))}};
    }
    QStringList snacks;
};

TEST_F(DashboardMusicTest, TrendingShowsTheStoredListAtOnceAndKeepsItAgainstAnEmptyAnswer) {
    QVariantList stored;
    for (int i = 0; i < 10; ++i)
        stored << recommendation(QString("s%1").arg(i), QString("Stored %1").arg(i));
    SnapCache::write(MusicRecommendationService::snapKey("a1"),
                     {{"music", stored}, {"recommendation_type", "trending"}, {"user_profile_used", false}});
    scriptTrending({});
    DashboardTrending section;
    section.setAvatarId("a1");
    section.start();
    EXPECT_FALSE(section.isLoading());
    ASSERT_EQ(section.count(), 10);
    const QVariantList columns = section.columns();
    ASSERT_EQ(columns.size(), 4);
    EXPECT_EQ(columns.at(0).toList().size(), 3);
    EXPECT_EQ(columns.at(3).toList().size(), 1);
    EXPECT_EQ(columns.at(3).toList().first().toMap().value("title").toString(), "Stored 9");
    ASSERT_TRUE(until([&] { return trendingAsks() == 1; }));
    ASSERT_TRUE(test::settle());
    EXPECT_EQ(section.count(), 10);
    EXPECT_EQ(section.columns().first().toList().first().toMap().value("title").toString(), "Stored 0");

    // No stored list and an empty answer: the empty face.
    DashboardTrending empty;
    empty.setAvatarId("a2");
    empty.start();
    EXPECT_TRUE(empty.isLoading());
    ASSERT_TRUE(until([&] { return !empty.isLoading(); }));
    EXPECT_EQ(empty.count(), 0);
}

TEST_F(DashboardMusicTest, CountsAreReadOncePerTrackAndAgainOnlyAfterThirtySecondsOrWhenThePlayerCloses) {
    put("music/m1", {{"title", "Tide"}, {"viewCount", 1200}, {"likeCount", 7}, {"commentCount", 3}});
    put("music/m2", {{"name", "Drift"}, {"artist", "Unknown Artist"}});
    scriptTrending({recommendation("m1", "Listed Tide"), recommendation("m2", "Listed Drift")});
    auto controller = MusicLibraryController::getOrCreate();
    DashboardTrending section;
    section.setAvatarId("a1");
    section.start();
    ASSERT_TRUE(until([&] { return section.count() == 2 && section.statsReads() == 2; }));
    auto card = [&](int i) { return section.columns().first().toList().at(i).toMap(); };
    ASSERT_TRUE(until([&] { return card(0).value("views").toString() == "1.2K"; }));
    EXPECT_EQ(card(0).value("title").toString(), "Tide");
    EXPECT_EQ(card(0).value("likes").toString(), "7");
    EXPECT_EQ(card(1).value("title").toString(), "Drift");
    EXPECT_EQ(card(1).value("artist").toString(), "");
    EXPECT_EQ(section.statsReads(), 2);

    // Back to the app within 30 s: nothing read again; the first tab answer only records.
    section.setTabActive(true);
    section.onResumed();
    clock.advance(29'000);
    section.onResumed();
    EXPECT_EQ(section.statsReads(), 2);
    put("music/m1", {{"title", "Tide"}, {"viewCount", 2'500'000}, {"likeCount", 8}});
    clock.advance(1'000);
    section.setTabActive(false);
    section.setTabActive(true);
    EXPECT_EQ(section.statsReads(), 4);
    ASSERT_TRUE(until([&] { return card(0).value("views").toString() == "2.5M"; }));

    // Closing the full-screen player reads again at once.
    controller->expandPlayer();
    ASSERT_TRUE(controller->isPlayerExpanded());
    controller->collapsePlayer();
    EXPECT_EQ(section.statsReads(), 6);
}

TEST_F(DashboardMusicTest, YourMusicShowsTheFirstTwentyOfTheAvatarsTracks) {
    chooseAvatar();
    QVariantList songs;
    for (int i = 0; i < 22; ++i)
        songs << song(QString("t%1").arg(i, 2, 10, QLatin1Char('0')), i);
    put("users/" + uid + "/music/2026-03-19", {{"songs", songs}});
    DashboardYourMusic strip;
    strip.start();
    ASSERT_TRUE(until([&] { return strip.face() == "tracks"; })) << strip.face().toStdString();
    EXPECT_EQ(strip.items().size(), 20);
    const QVariantMap first = strip.items().first().toMap();
    EXPECT_EQ(first.value("plays").toString(), "1.5K");
    EXPECT_EQ(first.value("genre").toString(), "Lo-fi");
    // The artwork is handed the track's own picture bytes beside its addresses.
    EXPECT_TRUE(first.contains("embeddedArt"));
    EXPECT_EQ(first.value("embeddedArt").typeId(), QMetaType::QByteArray);

    signOutIfSignedIn();
    DashboardYourMusic signedOut;
    signedOut.start();
    EXPECT_EQ(signedOut.face(), "login");
    EXPECT_EQ(signedOut.emptyText(), "Please login to see your music");
}

TEST_F(DashboardMusicTest, AnUnplayableTrackSaysSoOnRedWithTheThemesInk) {
    struct Inked {
        QString text;
        QColor background;
        QColor ink;
    };
    QList<Inked> inked;
    screens::NoticeHandlers handlers;
    handlers.inkedSnackbar = [&](const QString &m, const QString &t, const QColor &background, const QColor &ink) {
        inked.append({t + " / " + m, background, ink});
    };
    screens::installNotices(handlers);
    chooseAvatar();
    // A failed take: kept in the list, but it has no audio file.
    QVariantMap silent = song("t00", 0);
    silent.insert("music_url", "");
    silent.insert("status", "failed");
    put("users/" + uid + "/music/2026-03-19", {{"songs", QVariantList{silent}}});
    DashboardYourMusic strip;
    strip.start();
    ASSERT_TRUE(until([&] { return strip.face() == "tracks"; })) << strip.face().toStdString();
    strip.playMusic(0);
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::dark));
    strip.playMusic(0);
    ASSERT_EQ(inked.size(), 2);
    for (const Inked &snack : inked) {
        EXPECT_EQ(snack.text, "Error / Music file not available");
        EXPECT_EQ(snack.background.red(), 0xE5);
        EXPECT_NEAR(snack.background.alphaF(), 0.8, 0.01);
    }
    // Dark text on the light theme, white on the dark one.
    EXPECT_LT(inked[0].ink.lightnessF(), 0.2);
    EXPECT_EQ(inked[1].ink, QColor(Qt::white));
    EXPECT_TRUE(snacks.isEmpty());
}

TEST_F(DashboardMusicTest, AMusicLinksFailuresAreOnRedWithTheThemesInk) {
    struct Inked {
        QString text;
        QColor background;
        QColor ink;
    };
    QList<Inked> inked;
    screens::NoticeHandlers handlers;
    handlers.inkedSnackbar = [&](const QString &m, const QString &t, const QColor &background, const QColor &ink) {
        inked.append({t + " / " + m, background, ink});
    };
    screens::installNotices(handlers);
    put("music/unvoiced", {{"title", "Hush"}});
    DashboardController dashboard;
    run(dashboard.handleMusicDeepLink("vanished", false), 50);
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::dark));
    run(dashboard.handleMusicDeepLink("unvoiced", false), 50);
    ASSERT_EQ(inked.size(), 2);
    EXPECT_EQ(inked[0].text, "Not Found / This music track is no longer available");
    EXPECT_EQ(inked[1].text, "Error / This music track has no audio file");
    for (const Inked &snack : inked) {
        EXPECT_EQ(snack.background.red(), 0xE5);
        EXPECT_NEAR(snack.background.alphaF(), 0.8, 0.01);
    }
    // Dark text on the light theme, white on the dark one.
    EXPECT_LT(inked[0].ink.lightnessF(), 0.2);
    EXPECT_EQ(inked[1].ink, QColor(Qt::white));
    EXPECT_TRUE(snacks.isEmpty());
}

TEST_F(DashboardMusicTest, AMusicLinkPlaysItsTrackOrSaysWhyNot) {
    DashboardController dashboard;
    run(dashboard.handleMusicDeepLink("gone", false), 50);
    run(dashboard.handleMusicDeepLink("silent", false), 50);
    put("music/silent", {{"title", "Hush"}, {"musicUrl", ""}, {"audioUrl", "https://a.example/h.mp3"}});
    run(dashboard.handleMusicDeepLink("silent", false), 50);
    put("music/odd", {{"title", "Odd"}, {"musicUrl", "https://a.example/o.mp3"}, {"durationMs", "long"}});
    run(dashboard.handleMusicDeepLink("odd", false), 50);
    EXPECT_EQ(snacks,
              (QStringList{"Not Found / This music track is no longer available",
                           "Not Found / This music track is no longer available",
                           "Error / This music track has no audio file", "Error / Failed to load music track"}));

    put("music/song", {{"title", "Song"}, {"musicUrl", "https://a.example/s.mp3"}});
    auto controller = MusicLibraryController::getOrCreate();
    run(dashboard.handleMusicDeepLink("song", false), 50);
    EXPECT_FALSE(controller->isPlayerExpanded());
    EXPECT_EQ(snacks.size(), 4);

    // A flag that is not exactly true does nothing; a drawer without its record neither.
    int drawers = 0;
    QObject::connect(&dashboard, &DashboardController::characterDrawerRequested, [&] { ++drawers; });
    QObject::connect(&dashboard, &DashboardController::scenarioDrawerRequested, [&] { ++drawers; });
    dashboard.handleDeepLinkArguments({{"openCharacterDrawer", "true"}, {"character", QVariantMap{{"id", "c1"}}}});
    dashboard.handleDeepLinkArguments({{"openScenarioDrawer", true}});
    EXPECT_EQ(drawers, 0);
    dashboard.handleDeepLinkArguments({{"openCharacterDrawer", true},
                                       {"character", QVariantMap{{"id", "c1"}}},
                                       {"openScenarioDrawer", true},
                                       {"scenario", QVariantMap{{"id", "s1"}}}});
    EXPECT_EQ(drawers, 2);
}

TEST_F(DashboardMusicTest, TheDashboardShowsYourMusicAndGlobalTrending) {
    chooseAvatar();
    put("users/" + uid + "/music/2026-03-19", {{"songs", QVariantList{song("t1", 1), song("t2", 2)}}});
    put("music/m1", {{"title", "Harbour Lights"}, {"artist", "Ostra"}, {"viewCount", 15300}, {"likeCount", 420}});
    scriptTrending({recommendation("m1", "Harbour"), recommendation("m2", "Night Bus"),
                    recommendation("m3", "Paper Boats"), recommendation("m4", "Lanterns")});
    server.routeRegex("GET", QRegularExpression("^/avatars/recommendations/.*"))
        .json(200, QVariantMap{{"avatars", QVariantList{QVariantMap{{"id", "n1"},
                                                                    {"name", "Juniper"},
                                                                    {"description", "Walks at dawn."},
                                                                    {"user_id", "owner_n1"},
                                                                    {"match_score", 92}}}},
                               {"recommendation_type", "nearby"}});
    show(R"(
import QtQuick
import Quillmere
DashboardScreen { width: 1000; height: 1800 }
)",
         QSize(1000, 1800));
    const bool shown = until([&] {
        return visible("dashboardMusicCard_0") && text("dashboardTrendingTitle_m1") == "Harbour Lights" &&
               visible("dashboardNearbyCard_n1");
    });
    ASSERT_TRUE(shown) << visible("dashboardMusicCard_0") << " " << text("dashboardTrendingTitle_m1").toStdString()
                       << " " << visible("dashboardNearbyCard_n1");
    EXPECT_EQ(text("dashboardMusicPlays_0"), "1.5K");
    EXPECT_EQ(harness->find("dashboardMusicGenre_0")->property("color").value<QColor>(),
              AppThemeService::instance().textSecondary())
        << "the genre line is in the secondary text colour";
    EXPECT_EQ(text("dashboardTrendingViews_m1"), "15.3K");
    EXPECT_EQ(text("dashboardTrendingArtist_m1"), "Ostra");
    EXPECT_EQ(harness->find("dashboardTrendingArtist_m1")->property("color").value<QColor>(),
              AppThemeService::instance().textSecondary());
    EXPECT_EQ(text("dashboardTrendingTitle_m4"), "Lanterns");
    EXPECT_TRUE(visible("dashboardScenesHeaderCreate"));
    EXPECT_TRUE(visible("dashboardYourMusicMore"));
    EXPECT_FALSE(visible("dashboardYourMusicCreate"));
    test::shootLightAndDark(*harness, "explore_music", &clock);

    // A nearby avatar opens its drawer with "Start Chat".
    tap("dashboardNearbyCard_n1");
    ASSERT_TRUE(until([&] { return visible("dashboardAvatarDrawerChat"); }));
    EXPECT_EQ(text("dashboardAvatarDrawerName"), "Juniper");
    EXPECT_EQ(text("dashboardAvatarDrawerText"), "Walks at dawn.");
    // The sheet opens at 90 % of the page and its handle drags it down to 80 %, no further.
    QQuickItem *zone = harness->find("dashboardAvatarDrawerDragZone");
    ASSERT_NE(zone, nullptr);
    EXPECT_NEAR(zone->mapToScene(QPointF(0, 0)).y(), 1800 * 0.1, 1);
    const QPoint from = zone->mapToScene(QPointF(40, 14)).toPoint();
    QTest::mousePress(harness->window(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(harness->window(), from + QPoint(0, 120));
    EXPECT_NEAR(zone->mapToScene(QPointF(0, 0)).y(), 1800 * 0.1 + 120, 1);
    QTest::mouseMove(harness->window(), from + QPoint(0, 900));
    QTest::mouseRelease(harness->window(), Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 900));
    EXPECT_NEAR(zone->mapToScene(QPointF(0, 0)).y(), 1800 * 0.2, 1);
    test::shootLightAndDark(*harness, "explore_avatar_drawer", &clock);
    expectNoWarnings();
}

} // namespace dashboard_music_test
