// The desktop Explore page against a scripted main backend on 127.0.0.1 and the
// embedded store: the sections in their order with their cards, a failing backend
// that leaves only the header, documents read in the recommendation's order with the
// missing ones left out, reloads that follow the avatar, a refresh that keeps the
// shelves up, and the queue a trending track plays in.
#include "desktop/views/explore/explore_controller.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/features/notifications/screen_fixture.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "features/main/controller/home_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "routes/app_navigator.h"
#include "services/music/music_recommendations.h"
#include "support/key_walk.h"
#include "support/reader_buttons.h"

#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace qm;
using platform::DocumentStore;

namespace desktop_explore_view_test {

class DesktopExploreViewTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        qputenv("QUILLMERE_AUDIO_OUTPUT", "null");
        Services::instance().remove<MusicLibraryController>({}, true);
        Services::instance().remove<HomeController>({}, true);
        MusicRecommendationService::resetForTests();
        CompanionScreenTest::SetUp();
        run(platform::Platform::instance().settings().open());
        put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "a1"}, {"name", "Nova"}}}});
        home = Services::instance().put(std::make_shared<HomeController>());
        run(home->getCurrentAvatar(true));
        ASSERT_TRUE(home->hasCurrentAvatar());
    }
    void TearDown() override {
        harness.reset();
        Services::instance().remove<MusicLibraryController>({}, true);
        Services::instance().remove<HomeController>({}, true);
        MusicRecommendationService::resetForTests();
        CompanionScreenTest::TearDown();
        qunsetenv("QUILLMERE_AUDIO_OUTPUT");
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    static QVariantMap music(const QString &id, const QString &title, const QString &url, const QString &artist = {}) {
        QVariantMap m{{"music_id", id},  {"music_title", title},  {"music_url", url},   {"mood", "calm"},
                      {"style", "lofi"}, {"creator_id", "maker"}, {"has_lyrics", false}};
        if (!artist.isEmpty())
            m.insert("artist", artist);
        return m;
    }
    void scriptAll() {
        server.routeRegex("GET", QRegularExpression("^/api/music/recommendations/.*"))
            .json(200,
                  QVariantMap{{"music", QVariantList{music("t1", "Low Tide", "https://cdn.example/t1.mp3", "Mara"),
                                                     music("t2", "Harbour Lights", "https://cdn.example/t2.mp3")}}});
        server.routeRegex("GET", QRegularExpression("^/avatars/recommendations/.*"))
            .json(200,
                  QVariantMap{
                      {"avatars",
                       QVariantList{
                           QVariantMap{{"id", "v1"}, {"name", "Juniper"}, {"user_id", "owner_v1"}, {"match_score", 92}},
                           QVariantMap{{"id", "v2"}, {"name", "Ostra"}, {"user_id", "owner_v2"}}}}});
        server.routeRegex("GET", QRegularExpression("^/character/recommendations/.*"))
            .json(200, QVariantMap{{"characters", QVariantList{QVariantMap{{"character_id", "c2"}, {"name", "B"}},
                                                               QVariantMap{{"character_id", "gone"}, {"name", "G"}},
                                                               QVariantMap{{"character_id", "c1"}, {"name", "A"}}}}});
        server.routeRegex("GET", QRegularExpression("^/scenario/recommendations/.*"))
            .json(200, QVariantMap{
                           {"scenarios", QVariantList{QVariantMap{
                                             {"scenario_id", "s1"}, {"description", "x"}, {"creator_id", "maker"}}}}});
        put("characters/c1", {{"name", "Archivist"}, {"tagline", "Keeps every letter"}, {"isPublic", true}});
        put("characters/c2", {{"name", "Ferryman"}, {"tagline", ""}, {"description", "Rows you across"}});
        put("scenarios/s1", {{"summary", "A storm at the lighthouse"}});
    }
    int asked(const char *prefix) const {
        int n = 0;
        for (const auto &request : server.requests())
            if (request.path.startsWith(QLatin1String(prefix)))
                ++n;
        return n;
    }
    // Twelve tracks on the trending shelf, more than its row shows at once; their names.
    QStringList routeTwelveTracks() {
        QVariantList tracks;
        QStringList names;
        for (int i = 0; i < 12; ++i) {
            tracks << music(QStringLiteral("t%1").arg(i), QStringLiteral("Track %1").arg(i),
                            "https://cdn.example/t.mp3");
            names << QStringLiteral("Track %1").arg(i);
        }
        server.routeRegex("GET", QRegularExpression("^/api/music/recommendations/.*"))
            .json(200, QVariantMap{{"music", tracks}});
        return names;
    }
    // The page in a window lower than its shelves, drawn with its scenes' cards.
    void showShortPageWithScenes() {
        show(R"(
import QtQuick
import Quillmere
DesktopExploreView { width: 1100; height: 700 }
)",
             QSize(1100, 700));
        ASSERT_TRUE(until([&] { return visible("exploreBody") && objectOrNull("exploreScenesCard_0"); }));
        harness->waitForRendering(300);
    }
    void showPage() {
        show(R"(
import QtQuick
import Quillmere
DesktopExploreView { width: 1100; height: 1000 }
)",
             QSize(1100, 1000));
    }
    // The person's current avatar becomes another one, as another screen would set it.
    void switchTo(const QString &id) {
        put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", id}, {"name", "Other"}}}});
        run(home->getCurrentAvatar(true));
        ASSERT_EQ(home->currentAvatarIdSync(), id);
        Q_EMIT home->avatarChanged();
    }
    std::shared_ptr<HomeController> home;
};

TEST_F(DesktopExploreViewTest, TheSectionsShowInTheirOrderWithTheirCards) {
    scriptAll();
    showPage();
    ASSERT_TRUE(until([&] { return visible("exploreBody") && objectOrNull("exploreScenesCard_0"); }))
        << harness->warnings().join('\n').toStdString();
    EXPECT_EQ(text("pageHeaderTitle"), "Explore");
    EXPECT_TRUE(visible("exploreRefresh"));
    EXPECT_FALSE(visible("exploreLoading"));
    EXPECT_FALSE(visible("exploreEmpty"));
    // Without ready tracks of the person's own there is no "Your music" at all.
    EXPECT_FALSE(visible("exploreYourMusic"));
    QQuickItem *trending = harness->find("exploreTrending");
    QQuickItem *avatars = harness->find("exploreAvatars");
    QQuickItem *characters = harness->find("exploreCharacters");
    QQuickItem *scenes = harness->find("exploreScenes");
    ASSERT_TRUE(trending && avatars && characters && scenes);
    EXPECT_LT(trending->y(), avatars->y());
    EXPECT_LT(avatars->y(), characters->y());
    EXPECT_LT(characters->y(), scenes->y());
    EXPECT_EQ(harness->property("exploreTrendingShelf", "height").toReal(), 248);
    EXPECT_EQ(harness->property("exploreAvatarsShelf", "height").toReal(), 214);
    EXPECT_EQ(harness->property("exploreScenesShelf", "height").toReal(), 216);
    EXPECT_EQ(harness->property("exploreTrendingHeader", "title").toString(), "Trending now");
    EXPECT_EQ(harness->property("exploreTrendingHeader", "subtitle").toString(),
              "What people on Quillmere are listening to");
    EXPECT_EQ(harness->property("exploreAvatarsHeader", "title").toString(), "Avatars in sync");
    EXPECT_EQ(harness->property("exploreCharactersHeader", "subtitle").toString(), "Voices to think alongside");
    EXPECT_EQ(harness->property("exploreScenesHeader", "subtitle").toString(), "Situations to practise in");

    const auto card = [&](const QString &name, const char *what) { return harness->property(name, what).toString(); };
    EXPECT_EQ(card("exploreTrendingCard_0", "title"), "Low Tide");
    EXPECT_EQ(card("exploreTrendingCard_0", "subtitle"), "Mara · calm");
    EXPECT_EQ(card("exploreTrendingCard_1", "subtitle"), "calm · lofi");
    EXPECT_EQ(card("exploreAvatarsCard_0", "subtitle"), "92% match");
    EXPECT_EQ(card("exploreAvatarsCard_1", "subtitle"), "");
    EXPECT_TRUE(harness->property("exploreAvatarsCard_0", "circular").toBool());
    // The missing character is left out; the others keep the recommendation's order.
    EXPECT_EQ(card("exploreCharactersCard_0", "title"), "Ferryman");
    EXPECT_EQ(card("exploreCharactersCard_0", "subtitle"), "Rows you across");
    EXPECT_EQ(card("exploreCharactersCard_1", "title"), "Archivist");
    EXPECT_EQ(card("exploreCharactersCard_1", "subtitle"), "Keeps every letter");
    EXPECT_EQ(objectOrNull("exploreCharactersCard_2"), nullptr);
    EXPECT_EQ(card("exploreScenesCard_0", "title"), "Scene");
    EXPECT_EQ(card("exploreScenesCard_0", "subtitle"), "A storm at the lighthouse");
    EXPECT_NEAR(harness->property("exploreScenesCard_0", "aspectRatio").toReal(), 16.0 / 9, 0.001);
    // Each client was asked once, for the current avatar, for 40 (the music library asks
    // for its own, fewer).
    for (const char *prefix : {"/api/music/recommendations/a1", "/avatars/recommendations/a1",
                               "/character/recommendations/a1", "/scenario/recommendations/a1"}) {
        int forty = 0;
        for (const auto &request : server.requests())
            if (request.path == QLatin1String(prefix) && request.queryItems().queryItemValue("limit") == "40")
                ++forty;
        EXPECT_EQ(forty, 1) << prefix;
    }
    test::shootLightAndDark(*harness, "desktop-explore", &clock);

    // A character card starts a story with it.
    tap("exploreCharactersCard_1");
    ASSERT_TRUE(until([&] { return AppNavigator::instance().currentPage().value("screen") == "StoryScreen"; }));
    EXPECT_EQ(AppNavigator::instance().currentArguments().value("character").toMap().value("id"), "c1");
    expectNoWarnings();
}

// A card is a button a screen reader names by its title and presses, and the keys
// reach it with its ring showing: Tab moves from card to card, Space opens one.
TEST_F(DesktopExploreViewTest, TheCardsAreButtonsTheReaderPressesAndTheKeysReach) {
    scriptAll();
    showPage();
    ASSERT_TRUE(until([&] { return visible("exploreBody") && objectOrNull("exploreCharactersCard_1"); }));
    const auto buttons = test::readerButtons(harness->window());
    for (const QString name : {"Low Tide", "Harbour Lights", "Juniper", "Ferryman", "Archivist", "Scene"})
        EXPECT_TRUE(buttons.contains(name)) << name.toStdString();
    ASSERT_TRUE(buttons.contains("Ferryman"));
    auto *ferryman = qobject_cast<QQuickItem *>(buttons["Ferryman"]->object());
    ASSERT_TRUE(ferryman);
    EXPECT_TRUE(ferryman->activeFocusOnTab());

    ferryman->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness->window(), Qt::Key_Tab);
    QQuickItem *archivist = harness->find("exploreCharactersCard_1");
    ASSERT_TRUE(until([&] { return archivist->hasActiveFocus(); }));
    EXPECT_TRUE(harness->property("exploreCharactersCard_1", "keyboardFocus").toBool());
    auto *ring = archivist->findChild<QQuickItem *>("mediaCardFocusRing");
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->isVisible());
    test::shootLightAndDark(*harness, "desktop-explore-card-focus", &clock);
    QTest::keyClick(harness->window(), Qt::Key_Space);
    ASSERT_TRUE(until([&] { return AppNavigator::instance().currentPage().value("screen") == "StoryScreen"; }));
    EXPECT_EQ(AppNavigator::instance().currentArguments().value("character").toMap().value("id"), "c1");

    // The reader's press opens a card as a click does.
    const auto again = test::readerButtons(harness->window());
    ASSERT_TRUE(again.contains("Ferryman"));
    again["Ferryman"]->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(until(
        [&] { return AppNavigator::instance().currentArguments().value("character").toMap().value("id") == "c2"; }));
    expectNoWarnings();
}

// The page with every shelf filled, more than the window holds each way, by the keys:
// Tab goes from the page's Refresh through every card of every shelf and the shelves'
// arrows, each named in words, a button with a ring seen round it and brought into
// sight (the page scrolls down to a lower shelf, a shelf along to a card past its
// edge); Shift+Tab meets the same stops in reverse; Enter opens a card as a click does.
TEST_F(DesktopExploreViewTest, EveryTileAndArrowIsReachedNamedRingedAndInSight) {
    scriptAll();
    const QStringList trackNames = routeTwelveTracks();
    showShortPageWithScenes();
    if (HasFatalFailure())
        return;
    QQuickItem *view = harness->find("desktopExploreView");
    const QRectF body = test::sceneRectOf(harness->find("exploreBody"));
    const auto sink = test::keySink(*harness);
    const auto check = [&](const QList<test::WalkedStop> &stops) {
        QStringList names;
        for (const test::WalkedStop &stop : stops) {
            SCOPED_TRACE(stop.describe().toStdString());
            names << stop.name;
            test::expectStaysNamedAndRinged(stop);
            EXPECT_FALSE(stop.name.contains('_')) << "a key, not the person's words";
            EXPECT_EQ(stop.role, QAccessible::Button);
            const bool inBody = harness->find("exploreBody")->isAncestorOf(stop.item);
            const QRectF room = inBody ? body : test::sceneRectOf(view);
            EXPECT_TRUE(room.adjusted(-1, -1, 1, 1).contains(stop.at))
                << "wholly in sight, at " << stop.at.x() << "," << stop.at.y();
        }
        return names;
    };
    // The arrows fade in as the keys reach them: each stop is pictured once it has.
    const QList<test::WalkedStop> forward = test::walkStops(*harness, view, sink.get(), Qt::NoModifier, 80, 160);
    const QStringList names = check(forward);
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.first(), "Refresh");
    for (const QString &name : trackNames + QStringList{"Juniper", "Ostra", "Ferryman", "Archivist"})
        EXPECT_EQ(names.count(name), 1) << "Tab reaches " << name.toStdString()
                                        << " once: " << names.join(", ").toStdString();
    // The arrows come after a row's cards: by then the long row is at its end, with only
    // its way back to offer, and the rows whose cards all fit offer none.
    EXPECT_EQ(names.count("Scroll back"), 1) << names.join(", ").toStdString();
    EXPECT_EQ(names.count("Scroll on"), 0) << names.join(", ").toStdString();
    EXPECT_LT(names.indexOf("Track 0"), names.indexOf("Track 11"));
    EXPECT_LT(names.indexOf("Track 11"), names.indexOf("Juniper")) << "a shelf is done before the next";
    ASSERT_TRUE(harness->waitForRendering());
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/desktop-explore-keys-last.png");

    // The keys are back on the first stop: Shift+Tab from there goes round the other way
    // and meets the same stops in reverse, the long row's way back among them (the row
    // was left at its end, so its arrow back takes the keys coming back into it).
    const QList<test::WalkedStop> backward = test::walkStops(*harness, view, sink.get(), Qt::ShiftModifier, 80, 160);
    const QStringList backNames = check(backward);
    QList<QQuickItem *> there, back;
    for (const test::WalkedStop &stop : forward)
        there << stop.item;
    for (const test::WalkedStop &stop : backward)
        back.prepend(stop.item);
    QStringList reversed = backNames;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(back, there) << "Shift+Tab goes back through the same stops: " << reversed.join(", ").toStdString()
                           << " against " << names.join(", ").toStdString();
    EXPECT_EQ(backNames.count("Scroll back"), 1) << backNames.join(", ").toStdString();

    QQuickItem *track = nullptr;
    for (const test::WalkedStop &stop : forward)
        if (stop.item && stop.name == "Track 9")
            track = stop.item;
    ASSERT_TRUE(track);
    track->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(harness->waitForRendering());
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) +
                        "/desktop-explore-keys-track.png");
    for (const test::WalkedStop &stop : forward)
        if (stop.item && stop.name == "Archivist")
            stop.item->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_EQ(test::accessibleNameOf(harness->window()->activeFocusItem()), "Archivist");
    QTest::keyClick(harness->window(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return AppNavigator::instance().currentPage().value("screen") == "StoryScreen"; }));
    EXPECT_EQ(AppNavigator::instance().currentArguments().value("character").toMap().value("id"), "c1");
    expectNoWarnings();
}

// Wherever the keys go on the page, forward or back, the title of the section they are
// in shows above them: the page scrolled up to a shelf's arrow or card brings the
// shelf's title into sight with it, as the page scrolled down does.
TEST_F(DesktopExploreViewTest, TheKeysBringTheirSectionsTitleIntoSightWithTheCard) {
    scriptAll();
    routeTwelveTracks();
    showShortPageWithScenes();
    if (HasFatalFailure())
        return;
    QQuickItem *view = harness->find("desktopExploreView");
    QQuickItem *bodyItem = harness->find("exploreBody");
    const QRectF body = test::sceneRectOf(bodyItem);
    const QStringList sections{"exploreTrending", "exploreAvatars", "exploreCharacters", "exploreScenes"};
    QStringList seen;
    const auto walk = [&](Qt::KeyboardModifiers modifiers) {
        QQuickItem *first = nullptr;
        for (int i = 0; i < 80; ++i) {
            QTest::keyClick(harness->window(), Qt::Key_Tab, modifiers);
            QQuickItem *at = harness->window()->activeFocusItem();
            ASSERT_TRUE(at && view->isAncestorOf(at));
            if (at == first)
                break;
            if (!first)
                first = at;
            if (!bodyItem->isAncestorOf(at))
                continue;
            for (const QString &section : sections) {
                if (!harness->find(section)->isAncestorOf(at))
                    continue;
                const QString name = test::accessibleNameOf(at);
                SCOPED_TRACE((section + " " + name).toStdString());
                seen << name;
                const QRectF title = test::sceneRectOf(harness->find(section + "Header"));
                const QRectF stop = test::sceneRectOf(at);
                EXPECT_TRUE(body.adjusted(-1, -1, 1, 1).contains(stop)) << "the stop in sight";
                EXPECT_TRUE(body.adjusted(-1, -1, 1, 1).contains(title))
                    << "its title in sight, at " << title.y() << " to " << title.bottom() << " of " << body.y()
                    << " to " << body.bottom();
            }
        }
    };
    walk(Qt::NoModifier);
    walk(Qt::ShiftModifier);
    EXPECT_EQ(seen.count("Scroll back"), 2) << seen.join(", ").toStdString();
    EXPECT_EQ(seen.count("Track 0"), 2) << seen.join(", ").toStdString();

    // Back up from the avatars' first card to the long row's way on (the walk back left
    // the row at its start): the row's title shows above its arrow.
    QQuickItem *juniper = nullptr;
    for (QQuickItem *item : harness->findAll("exploreAvatarsCard_0"))
        juniper = item;
    ASSERT_TRUE(juniper);
    juniper->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness->window(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(test::accessibleNameOf(harness->window()->activeFocusItem()), "Scroll on");
    ASSERT_TRUE(until([&] { return harness->window()->activeFocusItem()->opacity() == 1.0; }));
    ASSERT_TRUE(harness->waitForRendering());
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) +
                        "/desktop-explore-keys-back-arrow.png");
    EXPECT_TRUE(body.adjusted(-1, -1, 1, 1).contains(test::sceneRectOf(harness->find("exploreTrendingHeader"))));
    expectNoWarnings();
}

TEST_F(DesktopExploreViewTest, YourMusicShowsTheLibrarysReadyTracksFirstAndFollowsIt) {
    scriptAll();
    const auto song = [](const QString &id, const QString &status, const QString &url) {
        return QVariantMap{
            {"music_url", url}, {"title", "Song " + id}, {"music_id", id}, {"status", status},
            {"avatarId", "a1"}, {"style", "Lo-fi"},      {"mood", "calm"}, {"created_at", "2026-03-19T10:00:00Z"}};
    };
    put("users/" + uid + "/music/2026-03-19",
        {{"songs", QVariantList{song("t1", "completed", "music/u/t1.mp3"), song("t2", "generating", "")}}});
    showPage();
    // The library reads its songs as the process clock moves on.
    for (int step = 0; step < 100 && MusicLibraryController::getOrCreate()->tracks().isEmpty(); ++step) {
        clock.advance(100);
        test::settle(50);
    }
    ASSERT_TRUE(until([&] { return visible("exploreYourMusicCard_0") && objectOrNull("exploreScenesCard_0"); }))
        << harness->warnings().join('\n').toStdString();
    EXPECT_EQ(harness->property("exploreYourMusicHeader", "title").toString(), "Your music");
    EXPECT_EQ(harness->property("exploreYourMusicHeader", "subtitle").toString(), "1 tracks made with your avatar");
    EXPECT_EQ(harness->property("exploreYourMusicCard_0", "title").toString(), "Song t1");
    EXPECT_EQ(harness->property("exploreYourMusicCard_0", "subtitle").toString(), "calm · Lo-fi");
    EXPECT_TRUE(harness->property("exploreYourMusicCard_0", "trackArtwork").toBool());
    // The track's own artwork, decoded at 400 with corners of 8.
    QQuickItem *artwork = harness->find("exploreYourMusicCard_0")->findChild<QQuickItem *>("mediaCardTrackArtwork");
    ASSERT_NE(artwork, nullptr);
    EXPECT_EQ(artwork->property("decodeSize").toReal(), 400);
    EXPECT_EQ(artwork->property("radius").toReal(), 8);
    EXPECT_EQ(artwork->findChild<QQuickItem *>("trackArtworkPicture")->property("sourceWidth").toInt(), 400);
    EXPECT_EQ(artwork->findChild<QQuickItem *>("trackArtworkPicture")->property("sourceHeight").toInt(), 400);
    EXPECT_EQ(objectOrNull("exploreYourMusicCard_1"), nullptr);
    EXPECT_TRUE(until([&] { return harness->find("exploreYourMusic")->y() < harness->find("exploreTrending")->y(); }));
    test::shootLightAndDark(*harness, "desktop-explore-your-music", &clock);
    expectNoWarnings();
}

// A shelf longer than the page starts at its beginning; pointing at it offers the
// forward arrow, centred on the shelf's height, which moves it on by the visible width
// less one card and then offers the back arrow too.
TEST_F(DesktopExploreViewTest, AShelfsArrowsStandAtItsMiddleAndMoveItOn) {
    routeTwelveTracks();
    for (const char *pattern :
         {"^/avatars/recommendations/.*", "^/character/recommendations/.*", "^/scenario/recommendations/.*"})
        server.routeRegex("GET", QRegularExpression(pattern)).json(500, QVariantMap{{"detail", "down"}});
    showPage();
    ASSERT_TRUE(until([&] { return visible("exploreTrendingCard_0"); }));
    QQuickItem *shelf = harness->find("exploreTrendingShelf");
    const auto inShelf = [&](const QString &name) -> QQuickItem * {
        for (QQuickItem *item : harness->findAll(name))
            if (shelf->isAncestorOf(item))
                return item;
        return nullptr;
    };
    QQuickItem *list = inShelf("shelfList");
    QQuickItem *back = inShelf("shelfLeft");
    QQuickItem *forward = inShelf("shelfRight");
    ASSERT_TRUE(list && back && forward);
    EXPECT_EQ(list->property("contentX").toReal(), 0);
    EXPECT_FALSE(forward->property("shown").toBool()) << "no arrow before the pointer comes";
    EXPECT_EQ(shelf->property("itemCount").toInt(), 12);

    QTest::mouseMove(harness->window(), shelf->mapToScene(QPointF(shelf->width() / 2, 20)).toPoint());
    ASSERT_TRUE(until([&] { return forward->property("shown").toBool(); }));
    EXPECT_FALSE(back->property("shown").toBool());
    for (QQuickItem *arrow : {back, forward})
        EXPECT_NEAR(arrow->y() + arrow->height() / 2, shelf->height() / 2, 0.5) << arrow->objectName().toStdString();
    EXPECT_NEAR(forward->x() + forward->width(), shelf->width() - 4, 0.5);
    EXPECT_NEAR(back->x(), 4, 0.5);
    harness->waitForRendering();
    harness->screenshot(
        QDir(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath())).filePath("desktop-explore-shelf-arrows.png"));

    const double step = list->width() - 176;
    // The arrow fades in before it takes a click.
    ASSERT_TRUE(until([&] { return forward->opacity() == 1.0; }));
    harness->click(forward);
    ASSERT_TRUE(until([&] { return std::abs(list->property("contentX").toReal() - step) < 0.5; }))
        << list->property("contentX").toReal() << " for " << step;
    EXPECT_TRUE(until([&] { return back->property("shown").toBool(); }));
    expectNoWarnings();
}

TEST_F(DesktopExploreViewTest, WithEveryRequestFailingOnlyTheHeaderShows) {
    for (const char *pattern : {"^/api/music/recommendations/.*", "^/avatars/recommendations/.*",
                                "^/character/recommendations/.*", "^/scenario/recommendations/.*"})
        server.routeRegex("GET", QRegularExpression(pattern)).json(500, QVariantMap{{"detail", "down"}});
    showPage();
    ASSERT_TRUE(until([&] { return visible("exploreBody"); }));
    EXPECT_EQ(text("pageHeaderTitle"), "Explore");
    for (const char *section :
         {"exploreYourMusic", "exploreTrending", "exploreAvatars", "exploreCharacters", "exploreScenes"})
        EXPECT_FALSE(visible(section)) << section;
    EXPECT_FALSE(visible("exploreLoading"));
    expectNoWarnings();
}

// With no card on any shelf the page is not left blank: it says what shows there and
// offers Music, where a song of the person's own is made.
TEST_F(DesktopExploreViewTest, WithNothingOnAnyShelfThePageSaysSoAndOffersToMakeASong) {
    DesktopShellController::resetForTests();
    const auto reset = qScopeGuard([] { DesktopShellController::resetForTests(); });
    DesktopShellController &shell = DesktopShellController::ensureRegistered();
    for (const char *pattern : {"^/api/music/recommendations/.*", "^/avatars/recommendations/.*",
                                "^/character/recommendations/.*", "^/scenario/recommendations/.*"})
        server.routeRegex("GET", QRegularExpression(pattern)).json(200, QVariantMap{});
    showPage();
    ASSERT_TRUE(until([&] { return visible("exploreEmpty"); })) << harness->warnings().join('\n').toStdString();
    EXPECT_EQ(text("emptyStateTitle"), "Nothing to explore yet");
    EXPECT_TRUE(visible("exploreMakeSong"));
    EXPECT_TRUE(visible("exploreRefresh"));
    test::shootLightAndDark(*harness, "desktop-explore-empty", &clock);
    harness->click("exploreMakeSong");
    EXPECT_EQ(shell.destinationKeyText(), "music");
    // A refresh that brings cards puts the shelves in its place.
    scriptAll();
    harness->click("exploreRefresh");
    ASSERT_TRUE(until([&] { return visible("exploreCharacters"); }));
    EXPECT_FALSE(visible("exploreEmpty"));
    expectNoWarnings();
}

TEST_F(DesktopExploreViewTest, AnotherAvatarReloadsTheBodyAndTheSameOneDoesNot) {
    scriptAll();
    ExploreController page;
    ASSERT_TRUE(until([&] { return !page.loading(); }));
    EXPECT_EQ(page.avatarKey(), "a1");
    EXPECT_EQ(asked("/avatars/recommendations/"), 1);
    // A change that keeps the avatar id loads nothing.
    Q_EMIT home->avatarChanged();
    test::settle();
    EXPECT_FALSE(page.loading());
    EXPECT_EQ(asked("/avatars/recommendations/"), 1);
    // Another avatar: the body starts afresh, behind the spinner, and loads for it.
    switchTo("a2");
    ASSERT_TRUE(until([&] { return page.avatarKey() == "a2"; }));
    ASSERT_TRUE(until([&] { return !page.loading() && asked("/avatars/recommendations/a2") == 1; }));
    EXPECT_EQ(asked("/avatars/recommendations/"), 2);
    EXPECT_EQ(page.avatars().size(), 2);

    // Off screen, a change of avatar is not followed.
    page.setShown(false);
    switchTo("a3");
    test::settle();
    EXPECT_EQ(page.avatarKey(), "a2");
    EXPECT_EQ(asked("/avatars/recommendations/a3"), 0);
}

TEST_F(DesktopExploreViewTest, ARefreshKeepsTheShelvesUpUntilTheNewListsArrive) {
    scriptAll();
    ExploreController page;
    ASSERT_TRUE(until([&] { return !page.loading(); }));
    ASSERT_EQ(page.characters().size(), 2);
    put("characters/gone", {{"name", "Returned"}, {"tagline", "Back again"}});
    bool emptied = false;
    QObject::connect(&page, &ExploreController::changed, &page, [&] {
        if (page.loading() || page.characters().isEmpty())
            emptied = true;
    });
    run(page.refreshAndWait());
    EXPECT_FALSE(emptied);
    ASSERT_EQ(page.characters().size(), 3);
    EXPECT_EQ(page.characters().at(1).toMap().value("title"), "Returned");
    EXPECT_EQ(asked("/character/recommendations/"), 2);
}

TEST_F(DesktopExploreViewTest, ARefreshOnTheScreenKeepsTheBodyAndItsPlace) {
    scriptAll();
    showPage();
    ASSERT_TRUE(until([&] { return visible("exploreBody") && objectOrNull("exploreScenesCard_0"); }));
    QQuickItem *body = harness->find("exploreBody");
    ASSERT_NE(body, nullptr);
    QPointer<QQuickItem> before(body);
    body->setProperty("contentY", 120);
    put("characters/gone", {{"name", "Returned"}, {"tagline", "Back again"}});
    harness->click("exploreRefresh");
    ASSERT_TRUE(until([&] { return objectOrNull("exploreCharactersCard_2") != nullptr; }));
    test::settle();
    // The same body, scrolled where it was, with the new lists on its shelves.
    ASSERT_FALSE(before.isNull()) << "the body was made anew";
    EXPECT_EQ(harness->find("exploreBody"), before.data());
    EXPECT_EQ(before->property("contentY").toReal(), 120);
    EXPECT_EQ(asked("/character/recommendations/"), 2);
}

TEST_F(DesktopExploreViewTest, SignedOutThereAreNoCharactersOrScenesAndNoRequestForThem) {
    scriptAll();
    signOutIfSignedIn();
    const ExploreData data = run(ExploreController().load());
    EXPECT_TRUE(data.characters.isEmpty());
    EXPECT_TRUE(data.scenes.isEmpty());
    EXPECT_EQ(asked("/character/recommendations/"), 0);
    EXPECT_EQ(asked("/scenario/recommendations/"), 0);
}

TEST(DesktopExploreRules, ATrendingTrackPlaysWithinItsPlayableList) {
    const auto rec = [](const QString &id, const QString &url) {
        RecommendedMusic m;
        m.musicId = id;
        m.musicTitle = "T" + id;
        m.musicUrl = url;
        return m;
    };
    const QList<RecommendedMusic> shown{rec("1", "https://a/1.mp3"), rec("2", ""), rec("3", "https://a/3.mp3")};
    struct Case {
        const char *name;
        RecommendedMusic chosen;
        QList<RecommendedMusic> list;
        QString start;
        QStringList queue;
    };
    const QList<Case> cases{
        {"in the list", shown.at(2), shown, "3", {"1", "3"}},
        {"without an address: the first playable", shown.at(1), shown, "1", {"1", "3"}},
        {"nothing playable: the chosen alone", rec("9", ""), {rec("8", "")}, "9", {"9"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [start, queue] = ExploreController::recommendedQueue(c.chosen, c.list);
        EXPECT_EQ(start.musicId, c.start);
        QStringList ids;
        for (const MusicTrack &t : queue)
            ids << t.musicId.value_or(QString());
        EXPECT_EQ(ids, c.queue);
    }
    RecommendedMusic full = rec("5", "https://a/5.mp3");
    full.artist = "Mara";
    full.mood = "calm";
    full.style = "lofi";
    full.creatorId = "maker";
    full.durationMs = 123000;
    full.hasLyrics = true;
    full.artworkUrl = "https://a/5.jpg";
    const MusicTrack track = ExploreController::recommendedToTrack(full);
    EXPECT_EQ(track.name, "T5");
    EXPECT_EQ(track.title, "T5");
    EXPECT_EQ(track.url, "https://a/5.mp3");
    EXPECT_EQ(track.path, "https://a/5.mp3");
    EXPECT_EQ(track.storedArtist, "Mara");
    EXPECT_EQ(track.durationMs, 123000);
    EXPECT_TRUE(track.hasLyrics);
    EXPECT_FALSE(track.hasWordLyrics);
    EXPECT_FALSE(track.isPublished);
    EXPECT_FALSE(track.genre.has_value());
    EXPECT_EQ(ExploreController::joinedLine({"", "a", "", "b", "c"}), "a · b");
}

} // namespace desktop_explore_view_test
