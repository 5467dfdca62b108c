// The explore dashboard against a scripted main backend on 127.0.0.1 and the embedded
// store: descriptions repaired only when they really are UTF-8 read byte by byte, the
// rows' snapshots per account and avatar (an empty fresh answer never replaces one),
// the newest public characters when the recommendations fail, and the page as the
// person sees it in both themes.
#include "features/dashboard/dashboard_sections.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/features/notifications/screen_fixture.h"
#include "features/main/controller/home_controller.h"
#include "features/main/controller/newest_first.h"
#include "features/main/view/music/music_library_controller.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "routes/app_navigator.h"
#include "services/avatar/social/recommendation_service.h"
#include "services/cache/snap_cache.h"
#include "support/reader_buttons.h"
#include "widgets/menu/common_top_menu.h"

#include <QColor>
#include <QQuickItem>
#include <QRegularExpression>
#include <QScopeGuard>

using namespace qm;
using platform::DocumentStore;

namespace dashboard_screen_test {

TEST(DashboardText, OnlyBytesReadAsCharactersAreRepaired) {
    const QString mojibake = QString::fromLatin1(QByteArray("Caf\xC3\xA9"));
    EXPECT_EQ(dashboard::decodeEmotions(mojibake), QString::fromUtf8("Café"));
    const QString emoji = QString::fromUtf8("Happy 😀 Ã©");
    EXPECT_EQ(dashboard::decodeEmotions(emoji), emoji);
    const QString accented = QString::fromUtf8("Élan à la crème");
    EXPECT_EQ(dashboard::decodeEmotions(accented), accented);
    EXPECT_EQ(dashboard::decodeEmotions("plain"), "plain");
    EXPECT_EQ(dashboard::decodeEmotions(""), "");
}

TEST(DashboardText, AvatarSnapshotEntriesKeepTheirKeysAndVerifiedOnlyWhenKnown) {
    RecommendedAvatar a;
    a.id = "r1";
    a.name = "Mira";
    a.matchScore = 87;
    QVariantMap entry = a.toCacheJson();
    EXPECT_EQ(entry.size(), 8);
    EXPECT_FALSE(entry.contains("verified"));
    EXPECT_TRUE(entry.value("distance_km").isNull());
    a.verified = false;
    entry = a.toCacheJson();
    EXPECT_EQ(entry.value("verified").toBool(), false);
    const RecommendedAvatar back = RecommendedAvatar::fromJson(entry);
    EXPECT_EQ(back.matchScore, 87);
    EXPECT_EQ(back.name, "Mira");
    EXPECT_EQ(dashboard::sectionKey(dashboard::kNearbyPrefix, ""), "dash:nearby_avatars:null");
    EXPECT_EQ(dashboard::sectionKey(dashboard::kScenariosPrefix, "a1"), "dash:scenarios:a1");
}

class DashboardScreenTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        qputenv("QUILLMERE_AUDIO_OUTPUT", "null");
        Services::instance().remove<MusicLibraryController>({}, true);
        CompanionScreenTest::SetUp();
        run(platform::Platform::instance().settings().open());
    }
    void TearDown() override {
        // The page's music strip made the library controller; it goes with the test.
        harness.reset();
        Services::instance().remove<MusicLibraryController>({}, true);
        CompanionScreenTest::TearDown();
        qunsetenv("QUILLMERE_AUDIO_OUTPUT");
    }
    DocumentStore &docs() { return platform::Platform::instance().documents(); }
    void put(const QString &path, const QVariantMap &data) { run(docs().set(DocumentStore::doc(path), data)); }
    void pass(qint64 ms) {
        auto waiting = [](qint64 m) -> QCoro::Task<void> { co_await qm::delay(m); };
        run(waiting(ms), 50);
    }
    void scriptNearby(const QVariantList &avatars) {
        server.routeRegex("GET", QRegularExpression("^/avatars/recommendations/.*"))
            .json(200, QVariantMap{{"avatars", avatars}, {"recommendation_type", "nearby"}});
    }
    QVariantMap avatar(const QString &id, const QString &name, const QString &description, QVariant match = {}) {
        QVariantMap m{{"id", id}, {"name", name}, {"description", description}, {"user_id", "owner_" + id}};
        if (match.isValid())
            m.insert("match_score", match);
        return m;
    }
};

TEST_F(DashboardScreenTest, NearbyAvatarsShowTheirSnapshotAndAnEmptyAnswerKeepsIt) {
    SnapCache::write(
        "dash:nearby_avatars:a1",
        {{"items",
          QVariantList{RecommendedAvatar::fromJson(avatar("s1", "Stored", "from before", 40)).toCacheJson()}}});
    scriptNearby({});
    DashboardSection section;
    section.setKind("nearby");
    section.setAvatarId("a1");
    section.start();
    ASSERT_EQ(section.items().size(), 1);
    EXPECT_FALSE(section.isLoading());
    run(section.load(), 50);
    ASSERT_EQ(section.items().size(), 1);
    EXPECT_EQ(section.items().first().toMap().value("name").toString(), "Stored");
    EXPECT_EQ(SnapCache::read("dash:nearby_avatars:a1")->value("items").toList().size(), 1);

    scriptNearby(
        {avatar("n1", "Fresh", QString::fromLatin1(QByteArray("Caf\xC3\xA9")), 87.9), avatar("n2", "Other", "")});
    DashboardSection fresh;
    fresh.setKind("nearby");
    fresh.setAvatarId("a1");
    fresh.start();
    ASSERT_TRUE(until([&] { return fresh.items().size() == 2; }));
    const QVariantMap first = fresh.items().first().toMap();
    EXPECT_EQ(first.value("description").toString(), QString::fromUtf8("Café"));
    EXPECT_EQ(first.value("match").toString(), "87%");
    EXPECT_EQ(fresh.items().at(1).toMap().value("match").toString(), "");
    EXPECT_EQ(SnapCache::read("dash:nearby_avatars:a1")->value("items").toList().size(), 2);
    // Another avatar has its own snapshot.
    EXPECT_FALSE(SnapCache::read("dash:nearby_avatars:a2").has_value());
}

TEST_F(DashboardScreenTest, CharactersFallBackToTheNewestPublicOnesWhenRecommendationsFail) {
    server.routeRegex("GET", QRegularExpression("^/character/recommendations/.*")).json(503, QVariantMap{});
    put("characters/old", {{"name", "Old Sage"}, {"isPublic", true}, {"creationTimestamp", "2025-01-01T00:00:00Z"}});
    put("characters/new", {{"name", "New Bard"}, {"isPublic", true}, {"creationTimestamp", "2026-02-01T00:00:00Z"}});
    put("characters/private", {{"name", "Hidden"}, {"isPublic", false}});
    DashboardSection section;
    section.setKind("characters");
    section.setAvatarId("a1");
    section.start();
    ASSERT_TRUE(until([&] { return !section.isLoading(); }));
    ASSERT_EQ(section.items().size(), 2);
    EXPECT_EQ(section.items().first().toMap().value("title").toString(), "New Bard");
    const std::optional<QVariantMap> stored = SnapCache::read("dash:characters:a1");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->value("items").toList().first().toMap().value("name").toString(), "New Bard");
}

TEST_F(DashboardScreenTest, TheFallbacksTimesAreReadWithoutTheirBlanksAndUntimedOnesFollow) {
    server.routeRegex("GET", QRegularExpression("^/scenario/recommendations/.*")).json(503, QVariantMap{});
    put("scenarios/a_untimed", {{"title", "Untimed"}, {"isPublic", true}});
    put("scenarios/b_old", {{"title", "Old"}, {"isPublic", true}, {"creation_timestamp", "2025-01-01T00:00:00Z"}});
    put("scenarios/c_padded",
        {{"title", "Padded"}, {"isPublic", true}, {"creation_timestamp", "  2026-03-01T08:00:00.250Z \n"}});
    put("scenarios/d_garbled", {{"title", "Garbled"}, {"isPublic", true}, {"creation_timestamp", "yesterday"}});
    // The store outlives the test: the next ones read the public scenes afresh.
    const auto dropScenes = qScopeGuard([this] {
        for (const char *id : {"a_untimed", "b_old", "c_padded", "d_garbled"})
            run(docs().remove(DocumentStore::doc(QStringLiteral("scenarios/") + id)));
    });
    DashboardSection section;
    section.setKind("scenarios");
    section.setAvatarId("a1");
    section.start();
    ASSERT_TRUE(until([&] { return !section.isLoading(); }));
    // The dated ones newest first; the rest after them. (Public scenes of other tests may
    // stand between.)
    const QStringList ours{"Padded", "Old", "Untimed", "Garbled"};
    QStringList titles;
    for (const QVariant &item : section.items())
        if (ours.contains(item.toMap().value("title").toString()))
            titles << item.toMap().value("title").toString();
    ASSERT_EQ(titles.size(), 4);
    EXPECT_EQ(titles.mid(0, 2), (QStringList{"Padded", "Old"}));
    EXPECT_TRUE(titles.mid(2).contains("Untimed") && titles.mid(2).contains("Garbled"))
        << titles.join(", ").toStdString();
}

TEST(NewestFirst, DatedItemsComeFirstNewestFirstAndTheRestKeepTheirOrder) {
    struct Case {
        QList<std::optional<QString>> times;
        QList<int> expected;
    };
    const QList<Case> cases{
        {{std::nullopt, "2025-01-01T00:00:00Z", " 2026-01-01T00:00:00Z "}, {2, 1, 0}},
        // Equal times keep their input order; a time zone counts.
        {{"2026-01-01T10:00:00Z", "2026-01-01T12:00:00+02:00", "2026-01-01T11:00:00Z"}, {2, 0, 1}},
        {{"", "not a time", std::nullopt, "2024-05-05"}, {3, 0, 1, 2}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        QList<int> indexes;
        for (int i = 0; i < c.times.size(); ++i)
            indexes << i;
        EXPECT_EQ(newestFirst(indexes, [&](int i) { return c.times.at(i); }), c.expected);
    }
}

TEST_F(DashboardScreenTest, AScenesSummaryStandsInSmallOnlyWithoutADescription) {
    server.routeRegex("GET", QRegularExpression("^/scenario/recommendations/.*")).json(503, QVariantMap{});
    put("scenarios/told", {{"title", "Harbour"},
                           {"description", "A storm rolls in"},
                           {"summary", "Storm"},
                           {"isPublic", true},
                           {"creation_timestamp", "2026-02-01T00:00:00Z"}});
    put("scenarios/brief",
        {{"summary", "Lights out"}, {"isPublic", true}, {"creation_timestamp", "2025-02-01T00:00:00Z"}});
    DashboardSection section;
    section.setKind("scenarios");
    section.setAvatarId("a1");
    section.start();
    ASSERT_TRUE(until([&] { return !section.isLoading(); }));
    ASSERT_EQ(section.items().size(), 2);
    const QVariantMap told = section.items().at(0).toMap();
    EXPECT_EQ(told.value("description").toString(), "A storm rolls in");
    EXPECT_EQ(told.value("line").toString(), "");
    const QVariantMap brief = section.items().at(1).toMap();
    EXPECT_EQ(brief.value("title").toString(), "Untitled");
    EXPECT_EQ(brief.value("description").toString(), "");
    EXPECT_EQ(brief.value("line").toString(), "Lights out");
}

TEST_F(DashboardScreenTest, CardsAreAskedForTheHomeControllersCurrentAvatar) {
    // The row is keyed by an older id; the home controller knows the avatar as it is now.
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av9"}, {"name", "Nova"}}}});
    Services::instance().put(std::make_shared<HomeController>());
    const auto dropHome = qScopeGuard([] { Services::instance().remove<HomeController>({}, true); });
    server.routeRegex("GET", QRegularExpression("^/character/recommendations/.*"))
        .json(200, QVariantMap{{"characters", QVariantList{QVariantMap{{"character_id", "c1"}}}}});
    server.routeRegex("GET", QRegularExpression("^/scenario/recommendations/.*"))
        .json(200, QVariantMap{{"scenarios", QVariantList{}}});
    put("characters/c1", {{"name", "Archivist"}, {"isPublic", true}});
    scriptNearby({avatar("n1", "Fresh", "")});
    for (const char *kind : {"characters", "scenarios", "nearby"}) {
        DashboardSection section;
        section.setKind(kind);
        section.setAvatarId("a1");
        section.start();
        ASSERT_TRUE(until([&] { return !section.isLoading(); })) << kind;
    }
    EXPECT_EQ(server.requestsTo("/character/recommendations/av9").size(), 1);
    EXPECT_EQ(server.requestsTo("/scenario/recommendations/av9").size(), 1);
    EXPECT_TRUE(server.requestsTo("/character/recommendations/a1").isEmpty());
    EXPECT_EQ(server.requestsTo("/avatars/recommendations/av9").size(), 1);
    EXPECT_TRUE(server.requestsTo("/avatars/recommendations/a1").isEmpty());
    EXPECT_TRUE(SnapCache::read("dash:characters:a1").has_value()) << "the snapshot keeps the row's key";
    EXPECT_TRUE(SnapCache::read("dash:nearby_avatars:a1").has_value());
}

TEST_F(DashboardScreenTest, WithNoAvatarCachedYetTheNearbyRowStartsUnderTheNullKeyAndMovesToTheFetchedOne) {
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av9"}, {"name", "Nova"}}}});
    SnapCache::write("dash:nearby_avatars:null",
                     {{"items", QVariantList{RecommendedAvatar::fromJson(avatar("s1", "Stored", "")).toCacheJson()}}});
    scriptNearby({avatar("n1", "Fresh", "")});
    auto home = std::make_shared<HomeController>();
    Services::instance().put(home);
    const auto dropHome = qScopeGuard([] { Services::instance().remove<HomeController>({}, true); });
    ASSERT_FALSE(home->currentAvatarIdSync().has_value());

    // The row as the page keys it: by the dashboard's avatar id once it has one. Each
    // face it shows is noted (key, first name, spinner).
    DashboardController ctl;
    DashboardSection section;
    section.setKind("nearby");
    QObject::connect(&ctl, &DashboardController::currentAvatarChanged, &section, [&] {
        section.setAvatarId(ctl.currentAvatarId());
        if (ctl.resolved())
            section.start();
    });
    QStringList faces;
    QObject::connect(&section, &DashboardSection::changed, [&] {
        faces << section.cacheKey() + " " +
                     (section.items().isEmpty() ? QString("-")
                                                : section.items().first().toMap().value("name").toString()) +
                     (section.isLoading() ? " loading" : "");
    });
    ctl.start();
    // At once, before the avatar is known: the snapshot kept under "null" shows, with no spinner.
    EXPECT_TRUE(ctl.resolved());
    ASSERT_FALSE(faces.isEmpty());
    EXPECT_EQ(faces.first(), "dash:nearby_avatars:null Stored") << faces.join(" | ").toStdString();

    // Its load asks the home controller, which fetches the avatar: the row starts over
    // under that avatar's own key, and the first row's late answer is dropped.
    ASSERT_TRUE(until([&] { return section.cacheKey() == "dash:nearby_avatars:av9" && !section.isLoading(); }));
    EXPECT_EQ(ctl.currentAvatarId(), "av9");
    ASSERT_EQ(section.items().size(), 1);
    EXPECT_EQ(section.items().first().toMap().value("name").toString(), "Fresh");
    EXPECT_EQ(server.requestsTo("/avatars/recommendations/av9").size(), 1);
    EXPECT_EQ(SnapCache::read("dash:nearby_avatars:av9")->value("items").toList().size(), 1);
    EXPECT_EQ(SnapCache::read("dash:nearby_avatars:null")->value("items").toList().first().toMap().value("name"),
              "Stored");
}

TEST_F(DashboardScreenTest, TheDashboardShowsItsRows) {
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "a1"}}}});
    scriptNearby(
        {avatar("n1", "Juniper", "Walks at dawn and writes it down.", 92), avatar("n2", "Ostra", "Sea songs", 71)});
    server.routeRegex("GET", QRegularExpression("^/character/recommendations/.*"))
        .json(200,
              QVariantMap{{"characters", QVariantList{QVariantMap{{"character_id", "c1"}, {"name", "Archivist"}}}}});
    server.routeRegex("GET", QRegularExpression("^/scenario/recommendations/.*"))
        .json(200, QVariantMap{{"scenarios", QVariantList{}}});
    put("characters/c1", {{"name", "Archivist"}, {"tagline", "Keeps every letter"}, {"likes", 12}, {"isPublic", true}});
    show(R"(
import QtQuick
import Quillmere
DashboardScreen { width: 900; height: 1300 }
)",
         QSize(900, 1300));
    ASSERT_TRUE(until([&] { return visible("dashboardNearbyCard_n1") && visible("dashboardCharactersCard_c1"); }));
    EXPECT_EQ(text("dashboardTitle"), "Explore");
    EXPECT_EQ(text("dashboardNearbyMatch_n1"), "92%");
    // The scenes' (empty) answer is a request of its own, which may come after the others.
    EXPECT_TRUE(until([&] { return visible("dashboardScenesEmpty"); }));
    EXPECT_EQ(harness->find("dashboardCharactersHeader")->property("glyph").toString(), QString(QChar(0xe2ca)))
        << "the characters' sparkle is the wand with sparkles";
    // Global Trending stands under the rising trend its empty face shows too.
    EXPECT_EQ(harness->find("dashboardTrendingHeader")->property("glyph").toString(), QString(QChar(0xe098)));
    // The meditation starter sits between Your Music and the scenes.
    ASSERT_TRUE(visible("startMeditationWidget"));
    EXPECT_LT(harness->find("startMeditationWidget")->y(), harness->find("dashboardScenesHeader")->y());
    // The page starts 16 below the title bar; a header is followed by 8, a section and
    // the meditation starter by 20.
    QQuickItem *starter = harness->find("startMeditationWidget");
    QQuickItem *scenesHeader = harness->find("dashboardScenesHeader");
    QQuickItem *scenes = harness->find("dashboardScenes");
    QQuickItem *charactersHeader = harness->find("dashboardCharactersHeader");
    EXPECT_EQ(harness->find("dashboardYourMusic")->mapToItem(harness->find("dashboardScreen"), QPointF(0, 0)).y(),
              harness->find("dashboardAppBar")->height() + 16);
    EXPECT_EQ(scenesHeader->y() - (starter->y() + starter->height()), 20);
    EXPECT_EQ(scenes->y() - (scenesHeader->y() + scenesHeader->height()), 8);
    EXPECT_EQ(charactersHeader->y() - (scenes->y() + scenes->height()), 20);
    // The frame: the title bar with the top menu's button and "Explore", the bottom bar
    // on its dashboard tab, the player overlay over the page, the assistant's button.
    EXPECT_TRUE(visible("dashboardMenuButton"));
    EXPECT_EQ(harness->find("dashboardAppBar"), harness->find("dashboardTitle")->parentItem());
    EXPECT_EQ(harness->find("dashboardBottomBar")->property("tab").toString(), "dashboard");
    EXPECT_EQ(harness->find("dashboardPlayerOverlay")->parentItem(), harness->find("dashboardPlayerCollapsedPlace"));
    EXPECT_TRUE(harness->exists("assistantButton"));
    // A character card is frosted glass, its picture kept by the top (where the face is).
    QQuickItem *card = harness->find("dashboardCharactersCard_c1");
    EXPECT_TRUE(card->property("cornerRadii").isValid()) << "the card is a glass card";
    EXPECT_EQ(card->property("radius").toDouble(), 12);
    bool alignedTop = false;
    for (QQuickItem *picture : harness->findAll("cardPicture"))
        if (card->isAncestorOf(picture))
            alignedTop = picture->property("alignTop").toBool();
    EXPECT_TRUE(alignedTop);
    // Without a picture: the placeholder on dark grey, not the card-colour box of a load.
    for (QQuickItem *area : harness->findAll("cardPictureArea")) {
        if (card->isAncestorOf(area)) {
            EXPECT_EQ(area->property("color").value<QColor>(), QColor("#2A2A33"));
        }
    }
    bool placeholder = false;
    for (QQuickItem *mark : harness->findAll("cardPlaceholder"))
        if (card->isAncestorOf(mark))
            placeholder = harness->isEffectivelyVisible(mark);
    EXPECT_TRUE(placeholder);
    EXPECT_TRUE(harness->find("dashboardNearbyCard_n1")->property("cornerRadii").isValid())
        << "a nearby avatar's card is a glass card";
    EXPECT_EQ(SnapCache::read("dash:nearby_avatars:a1")->value("items").toList().size(), 2);
    test::shootLightAndDark(*harness, "explore", &clock);

    // A character card opens its detail drawer over the page.
    tap("dashboardCharactersCard_c1");
    ASSERT_TRUE(until([&] { return visible("detailDrawerName"); }));
    EXPECT_EQ(text("detailDrawerName"), "Archivist");
    test::shootLightAndDark(*harness, "explore_character_drawer", &clock);
    // A like stored there counts on the row's card too.
    auto cardCounts = [&] {
        QQuickItem *shownCard = harness->find("dashboardCharactersCard_c1");
        for (QQuickItem *counts : harness->findAll("cardCounts"))
            if (shownCard && shownCard->isAncestorOf(counts))
                return counts->property("text").toString();
        return QString();
    };
    EXPECT_TRUE(cardCounts().startsWith("\uf004 12 ")) << cardCounts().toStdString();
    EXPECT_EQ(text("detailDrawerLikes"), "12");
    harness->waitForRendering();
    tap("detailDrawerLike");
    ASSERT_TRUE(until([&] { return text("detailDrawerLikes") == "13"; })) << text("detailDrawerLikes").toStdString();
    EXPECT_TRUE(until([&] { return cardCounts().startsWith("\uf004 13 "); })) << cardCounts().toStdString();
    expectNoWarnings();
}

TEST_F(DashboardScreenTest, TheCardsAndTheAvatarDrawerAreButtonsTheReaderAndTheKeysReach) {
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "a1"}}}});
    scriptNearby({avatar("n1", "Juniper", "Walks at dawn and writes it down.", 92)});
    server.routeRegex("GET", QRegularExpression("^/character/recommendations/.*"))
        .json(200, QVariantMap{{"characters", QVariantList{QVariantMap{{"character_id", "c1"}}}}});
    server.routeRegex("GET", QRegularExpression("^/scenario/recommendations/.*"))
        .json(200, QVariantMap{{"scenarios", QVariantList{}}});
    put("characters/c1", {{"name", "Archivist"}, {"isPublic", true}});
    show(R"(
import QtQuick
import Quillmere
DashboardScreen { width: 900; height: 1300 }
)",
         QSize(900, 1300));
    ASSERT_TRUE(until([&] { return visible("dashboardNearbyCard_n1") && visible("dashboardCharactersCard_c1"); }));
    auto buttons = test::readerButtons(harness->window());
    ASSERT_TRUE(buttons.contains("Juniper"));
    ASSERT_TRUE(buttons.contains("Archivist"));

    // The reader opens the avatar's drawer; its close, picture and chat are buttons too.
    buttons.value("Juniper")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(until([&] { return visible("dashboardAvatarDrawerChat"); }));
    harness->waitForRendering();
    buttons = test::readerButtons(harness->window());
    for (const char *name : {"Close", "Open profile", "Start Chat"})
        EXPECT_TRUE(buttons.contains(name)) << name;
    ASSERT_TRUE(buttons.contains("Close"));
    buttons.value("Close")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(until([&] { return !visible("dashboardAvatarDrawerChat"); }));

    // Enter on the character's card opens its drawer.
    // Tab passes the headers' "New scene" and "More" on its way to the character's card.
    QQuickItem *card = harness->find("dashboardCharactersCard_c1");
    QStringList passed;
    bool reached = false;
    for (int i = 0; i < 40 && !reached; ++i) {
        harness->pressKey(Qt::Key_Tab);
        // The control the keys are on: a card's or a button's tap area, inside it.
        QQuickItem *focused = harness->window()->activeFocusItem();
        reached = focused && card->isAncestorOf(focused);
        if (focused && focused->parentItem())
            passed << focused->parentItem()->objectName();
    }
    ASSERT_TRUE(reached);
    EXPECT_TRUE(passed.contains("dashboardScenesHeaderCreate")) << passed.join(", ").toStdString();
    EXPECT_TRUE(passed.contains("dashboardScenesHeaderMore")) << passed.join(", ").toStdString();
    test::shootLightAndDark(*harness, "explore_card_focus", &clock);
    harness->pressKey(Qt::Key_Return);
    ASSERT_TRUE(until([&] { return visible("detailDrawerName"); }));
    EXPECT_EQ(text("detailDrawerName"), "Archivist");
    expectNoWarnings();
}

// The headers' More buttons open the library on their own tab, and the top menu's
// entries lead to their pages.
TEST_F(DashboardScreenTest, MoreOpensTheLibraryOnItsTabAndTheMenuOpensItsPages) {
    show(R"(
import QtQuick
import Quillmere
DashboardScreen { width: 900; height: 1300 }
)",
         QSize(900, 1300));
    AppNavigator &navigator = AppNavigator::instance();
    navigator.setRoot("/dashboard", "DashboardScreen");
    const auto current = [&] { return navigator.currentPage().value("screen").toString(); };
    tap("dashboardScenesHeaderMore");
    ASSERT_TRUE(until([&] { return current() == "CharactersScenariosLibraryView"; }));
    EXPECT_EQ(navigator.currentArguments().value("initialTab").toInt(), 1) << "the scenes tab";
    navigator.back();
    tap("dashboardCharactersHeaderMore");
    ASSERT_TRUE(until([&] { return current() == "CharactersScenariosLibraryView"; }));
    ASSERT_TRUE(navigator.currentArguments().contains("initialTab"));
    EXPECT_EQ(navigator.currentArguments().value("initialTab").toInt(), 0) << "the characters tab";
    navigator.back();

    QObject *screen = harness->rootObject();
    QMetaObject::invokeMethod(screen, "onMenuSelection", Q_ARG(QVariant, QVariant(int(CommonTopMenu::Recordings))));
    ASSERT_TRUE(until([&] { return current() == "RecordingsScreen"; }));
    EXPECT_EQ(navigator.currentPage().value("name").toString(), "/recordings");
    navigator.back();
    expectNoWarnings();
}

TEST_F(DashboardScreenTest, AnAppLinksArgumentsOpenTheDrawerTheyName) {
    show(R"(
import QtQuick
import Quillmere
DashboardScreen {
    width: 900; height: 1000
    page: ({ arguments: { openScenarioDrawer: true, scenario: { id: "s9", title: "Lighthouse Keeper" },
                          openCharacterDrawer: "true", character: { id: "c9", name: "Not opened" } } })
}
)",
         QSize(900, 1000));
    ASSERT_TRUE(until([&] { return visible("detailDrawerName"); }));
    EXPECT_EQ(text("detailDrawerName"), "Lighthouse Keeper");
    EXPECT_EQ(shown("detailDrawerName").size(), 1);
    expectNoWarnings();
}

} // namespace dashboard_screen_test
