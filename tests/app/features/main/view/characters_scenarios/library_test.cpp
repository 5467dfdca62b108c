// The character and scenario library: the list rules (Featured, search, creator ids,
// de-duplication), a failing own list that leaves the public ones, and the screen on
// the embedded store as the person sees it.
#include "features/main/view/characters_scenarios/characters_scenarios_library_controller.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "core/qml_module.h"
#include "features/main/controller/home_controller.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/printed_messages.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QJSValue>
#include <QSet>

#include <gtest/gtest.h>

using namespace qm;
using platform::DocumentStore;
using Library = CharactersScenariosLibraryController;

namespace library_test {
namespace {

CharacterCard character(const QString &id, int day, qint64 interactions = 0, const QVariantMap &more = {}) {
    QVariantMap m{{"id", id}, {"name", "Name " + id}, {"interaction_count", interactions}};
    if (day > 0)
        m.insert("creation_timestamp", QString("2026-11-%1T10:00:00Z").arg(day, 2, 10, QChar('0')));
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        m.insert(it.key(), it.value());
    return CharacterCard::fromJson(m);
}

QStringList ids(const QList<CharacterCard> &cards) {
    QStringList out;
    for (const auto &c : cards)
        out << c.id;
    return out;
}

// A controller over fixed lists, loaded.
class LibraryRulesTest : public test::StoreTest {
protected:
    Library &load(QList<CharacterCard> publicOnes, QList<CharacterCard> own = {}, bool ownFails = false) {
        Library::Sources s;
        s.publicCharacters = [publicOnes]() -> QCoro::Task<QList<CharacterCard>> { co_return publicOnes; };
        s.publicScenarios = []() -> QCoro::Task<QList<ScenarioCard>> { co_return {}; };
        s.myCharacters = [own, ownFails]() -> QCoro::Task<QList<CharacterCard>> {
            if (ownFails)
                throw std::runtime_error("offline");
            co_return own;
        };
        s.myScenarios = []() -> QCoro::Task<QList<ScenarioCard>> { co_return {}; };
        lib.setSources(s);
        run(lib.refresh());
        return lib;
    }
    Library lib;
};

TEST(LibraryCreatorTest, CreatorIdsSplitAtTheFirstUnderscore) {
    struct Case {
        QString id, account, avatar;
    } cases[] = {{"u1_a1", "u1", "a1"}, {"u1_a_b", "u1", "a_b"}, {"_a1", "", "a1"}, {"u1", "", ""}, {"", "", ""}};
    for (const Case &c : cases) {
        EXPECT_EQ(Library::extractCreatorUid(c.id), c.account) << c.id.toStdString();
        EXPECT_EQ(Library::extractAvatarName(c.id), c.avatar) << c.id.toStdString();
    }
}

TEST_F(LibraryRulesTest, FeaturedIsTheTenNewestThenTheMostInteractedNotAmongThem) {
    QList<CharacterCard> cards;
    for (int i = 1; i <= 15; ++i)
        cards << character(QString("c%1").arg(i, 2, 10, QChar('0')), i, i == 2 ? 100 : i == 3 ? 90 : i == 15 ? 500 : 0);
    cards << character("undated", 0, 1000);
    cards << character("", 20, 2000);
    auto &l = load(cards);
    const QStringList featured = ids(l.featuredCharacters());
    // Newest first (the newest of all has no id, so nine are left; c15 is also among
    // the most interacted and listed once, at its place), then the most interacted not
    // among them.
    EXPECT_EQ(featured.mid(0, 9), (QStringList{"c15", "c14", "c13", "c12", "c11", "c10", "c09", "c08", "c07"}));
    EXPECT_EQ(featured.mid(9, 3), (QStringList{"undated", "c02", "c03"}));
    EXPECT_FALSE(featured.contains(""));
    EXPECT_EQ(featured.size(), QSet<QString>(featured.begin(), featured.end()).size());
    // The undated one sorts after every dated one.
    EXPECT_EQ(l.characters().last().id, "undated");
}

TEST_F(LibraryRulesTest, SearchIgnoresCaseAndLooksAtNameTaglineCategoryAndDescription) {
    auto &l = load({character("a", 3, 0, {{"name", "mira"}}), character("b", 2, 0, {{"category", "Sci-Fi"}}),
                    character("c", 1, 0, {{"description", "a quiet harbour"}})},
                   {character("own", 4, 0, {{"name", "Harbour keeper"}}), character("a", 3, 0, {{"name", "mira"}})});
    l.setSearchQuery("MIRA");
    EXPECT_EQ(ids(l.characterResults()), (QStringList{"a"}));
    l.setSearchQuery("sci");
    EXPECT_EQ(ids(l.characterResults()), (QStringList{"b"}));
    l.setSearchQuery("harbour");
    EXPECT_EQ(ids(l.characterResults()), (QStringList{"own", "c"})); // own matches first
    EXPECT_EQ(l.sections().size(), 1);
    EXPECT_EQ(l.sections()[0].toMap().value("title"), "Search Results");
    l.setSearchQuery("nothing at all");
    EXPECT_TRUE(l.sections().isEmpty());
    EXPECT_EQ(l.emptyText(), "No characters match your search");
    // Only spaces: the ordinary sections, each holding only items with that run of spaces.
    l.setSearchQuery(" ");
    const QVariantList sections = l.sections();
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].toMap().value("title"), "Featured");
    EXPECT_EQ(sections[1].toMap().value("title"), "My Characters");
    EXPECT_EQ(sections[0].toMap().value("items").toList().size(), 2); // "Name b", "Name c"
    EXPECT_EQ(sections[1].toMap().value("items").toList().size(), 1); // "Harbour keeper"
    l.toggleSearch();
    l.toggleSearch();
    EXPECT_EQ(l.searchQuery(), "");
    EXPECT_FALSE(l.isSearchOpen());
}

TEST_F(LibraryRulesTest, AFailingOwnListLeavesThePublicSections) {
    QStringList printed;
    log::setPrintSink([&](const QString &line) { printed << line; });
    auto &l = load({character("a", 1)}, {}, true);
    log::setPrintSink({});
    const QVariantList sections = l.sections();
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections[0].toMap().value("title"), "Featured");
    EXPECT_FALSE(l.isLoadingCharacters());
    EXPECT_TRUE(printed.join("\n").contains("[CharScenLib] Error loading my characters: offline"));
}

// The library's own lists on the embedded store: a person with two avatars, a1 current
// (stored in the user document, not yet loaded by the home controller).
class LibraryOwnListsTest : public test::StoreTest {
protected:
    void SetUp() override {
        Services::instance().remove<HomeController>({}, true);
        uid = signIn("library-own@example.com");
        put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "a1"}, {"name", "Nova"}}}});
        for (const QString avatar : {"a1", "a2"})
            put("users/" + uid + "/scenarios/s_" + avatar, {{"title", "Scene of " + avatar},
                                                            {"description", "D"},
                                                            {"creator_id", uid + "_" + avatar},
                                                            {"creation_timestamp", "2026-12-01T10:00:00Z"}});
    }
    void TearDown() override { Services::instance().remove<HomeController>({}, true); }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    QStringList ownSceneIds() {
        QStringList out;
        for (const ScenarioCard &card : run(Library::Sources::standard().myScenarios()))
            out << card.id;
        return out;
    }
    QString uid;
};

TEST_F(LibraryOwnListsTest, OwnScenesWaitForTheCurrentAvatarAndListOnlyItsItems) {
    const auto home = Services::instance().put(std::make_shared<HomeController>());
    ASSERT_FALSE(home->hasCurrentAvatar());
    EXPECT_EQ(ownSceneIds(), QStringList{"s_a1"});
    EXPECT_TRUE(home->hasCurrentAvatar());
}

TEST_F(LibraryOwnListsTest, WithoutAHomeControllerNoOwnItemIsListed) {
    EXPECT_TRUE(ownSceneIds().isEmpty());
    EXPECT_TRUE(run(Library::Sources::standard().myCharacters()).isEmpty());
}

TEST(LibraryCardsTest, CardsShowTheirTextAndFallbacks) {
    const QVariantMap tagless = Library::characterCardView(character("a", 1, 0, {{"description", "about"}}));
    EXPECT_EQ(tagless.value("text"), "about");
    const QVariantMap emptyTagline =
        Library::characterCardView(character("a", 1, 0, {{"tagline", ""}, {"description", "x"}}));
    EXPECT_EQ(emptyTagline.value("text"), "");
    const QVariantMap scene =
        Library::scenarioCardView(ScenarioCard::fromMap({{"tags", QStringList{"noir"}}, {"creator_id", "u1_a1"}}, "s"));
    EXPECT_EQ(scene.value("title"), "Untitled");
    EXPECT_EQ(scene.value("tag"), "noir");
    EXPECT_EQ(scene.value("author"), "a1");
    EXPECT_EQ(scene.value("authorUid"), "u1");
}

// ---- the screen ------------------------------------------------------------------------

class LibraryScreenTest : public test::StoreTest {
protected:
    void SetUp() override {
        signIn("library.screen@example.com");
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        harness.addImportPath(kQmlImportPath);
        auto &docs = platform::Platform::instance().documents();
        for (const char *collection : {"characters", "scenarios"})
            for (const auto &doc : run(docs.query(DocumentStore::collection(collection))).documents)
                run(docs.remove(doc.reference()));
    }
    void TearDown() override {
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    Library *show(int tab) {
        harness.setWindowSize(QSize(720, 900));
        harness.setInitialProperties({{"page", QVariantMap{{"arguments", QVariantMap{{"initialTab", tab}}}}}});
        harness.load(
            QUrl("qrc:/qt/qml/Quillmere/features/main/view/characters_scenarios/CharactersScenariosLibraryView.qml"));
        auto *lib = qobject_cast<Library *>(harness.rootObject()->property("controller").value<QObject *>());
        EXPECT_NE(lib, nullptr);
        EXPECT_TRUE(harness.waitUntil([&] {
            clock.runDue();
            return lib && !lib->refreshing();
        }));
        EXPECT_TRUE(harness.waitForRendering());
        return lib;
    }
    QStringList problems() const {
        QStringList out = harness.warnings();
        for (const QString &line : test::PrintedMessages::lines())
            if (line.contains("qml", Qt::CaseInsensitive) || line.contains("Component"))
                out << line;
        return out;
    }
    test::PrintedMessages printed;
    test::QmlHarness harness;
};

TEST_F(LibraryScreenTest, TheScenesTabShowsFeaturedWithALargeFirstCardAndSearches) {
    put("scenarios/s1", {{"title", "Harbour at dusk"},
                         {"isPublic", true},
                         {"tags", QStringList{"noir"}},
                         {"creator_id", "u9_Ada"},
                         {"creation_timestamp", "2026-11-02T10:00:00Z"},
                         {"likes", 12345}});
    put("scenarios/s2", {{"title", "Desert road"},
                         {"isPublic", true},
                         {"summary", "Sand and silence"},
                         {"creation_timestamp", "2026-11-01T10:00:00Z"}});
    auto *lib = show(1);
    EXPECT_EQ(lib->selectedTab(), 1);
    EXPECT_EQ(harness.find("librarySpinner")->property("palette").value<QObject *>()->property("dark").value<QColor>(),
              AppThemeService::instance().accentColor())
        << "the library waits in the accent";
    ASSERT_TRUE(harness.isVisible("librarySection_featured"));
    const auto titles = harness.findAll("libraryCardTitle");
    ASSERT_GE(titles.size(), 2);
    EXPECT_EQ(titles[0]->property("text").toString(), "Harbour at dusk");
    EXPECT_TRUE(harness.isVisible("libraryCardTag"));
    EXPECT_EQ(harness.findAll("libraryCardLikes")[0]->property("label").toString(), "12345");
    // The large card's author badge carries the person in outline.
    QQuickItem *authorIcon = harness.findAll("libraryCardAuthorIcon").value(0);
    ASSERT_NE(authorIcon, nullptr);
    EXPECT_EQ(authorIcon->property("font").value<QFont>().styleName(), "Regular");
    // A scene without a picture falls back to the film clapper.
    EXPECT_EQ(harness.findAll("libraryCardFallback").value(0)->property("text").toString(), "\ue131");
    EXPECT_EQ(harness.findAll("libraryCardArrow").size(), titles.size()) << "every card ends its counts with an arrow";
    test::shootLightAndDark(harness, "library-scenes", &clock);

    harness.click("librarySearchToggle");
    ASSERT_TRUE(harness.isVisible("librarySearchField"));
    lib->setSearchQuery("zzz");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("libraryEmpty"); }));
    EXPECT_EQ(harness.text("libraryEmptyText"), "No scenes match your search");
    EXPECT_EQ(harness.text("libraryEmptyIcon"), "\ue131");
    harness.click("librarySearchToggle");
    EXPECT_EQ(lib->searchQuery(), "");
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

// A like stored in the detail drawer shows on the library's card of the scene at once.
TEST_F(LibraryScreenTest, ALikeInTheDrawerCountsOnTheLibrarysCard) {
    put("scenarios/s1", {{"title", "Harbour at dusk"},
                         {"isPublic", true},
                         {"creation_timestamp", "2026-11-02T10:00:00Z"},
                         {"likes", 7}});
    show(1);
    ASSERT_TRUE(harness.isVisible("librarySection_featured"));
    ASSERT_EQ(harness.findAll("libraryCardLikes").value(0)->property("label").toString(), "7");
    harness.click(harness.findAll("libraryCard").value(0));
    ASSERT_TRUE(harness.waitUntil([&] {
        QObject *drawer = harness.findObject("detailDrawer");
        return drawer && drawer->property("opened").toBool();
    }));
    ASSERT_TRUE(harness.waitForRendering());
    // The drawer shows the card's count as the library holds it.
    EXPECT_EQ(harness.text("detailDrawerLikes"), "7");
    harness.click("detailDrawerLike");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.text("detailDrawerLikes") == "8"; }))
        << harness.text("detailDrawerLikes").toStdString() << " / "
        << harness.text("detailDrawerSnackText").toStdString();
    EXPECT_TRUE(harness.waitUntil([&] {
        QQuickItem *likes = harness.findAll("libraryCardLikes").value(0);
        return likes && likes->property("label").toString() == "8";
    }));
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

// A badge's text short of room first shrinks, then is cut; one with room keeps its size.
// The section's frame is washed corner to corner.
TEST_F(LibraryScreenTest, ABadgesTextShrinksBeforeItIsCut) {
    put("scenarios/s1", {{"title", "Harbour at dusk"},
                         {"isPublic", true},
                         {"creator_id", "u9_Bartholomew Featherstonehaugh"},
                         {"creation_timestamp", "2026-11-02T10:00:00Z"},
                         {"likes", 7}});
    show(1);
    ASSERT_TRUE(harness.isVisible("librarySection_featured"));
    QQuickItem *author = harness.findAll("libraryCardAuthorText").value(0);
    ASSERT_NE(author, nullptr);
    EXPECT_EQ(author->property("text").toString(), "Bartholomew Featherstonehaugh");
    auto drawnSize = [](QQuickItem *text) {
        return text->property("fontInfo").value<QJSValue>().property("pixelSize").toInt();
    };
    QQuickItem *badge = harness.findAll("libraryCardAuthor").value(0);
    ASSERT_NE(badge, nullptr);
    EXPECT_LE(badge->width(), 130);
    EXPECT_LT(drawnSize(author), 11) << "shrunk first";
    EXPECT_GE(drawnSize(author), 8);
    QQuickItem *likes = harness.findAll("libraryCardLikesText").value(0);
    ASSERT_NE(likes, nullptr);
    EXPECT_EQ(likes->property("text").toString(), "7");
    EXPECT_EQ(drawnSize(likes), 11);
    EXPECT_TRUE(harness.isVisible("librarySectionWash"));
    test::shootLightAndDark(harness, "library-badges", &clock);
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

TEST_F(LibraryScreenTest, AnEmptyCharactersTabSaysSo) {
    show(0);
    ASSERT_TRUE(harness.isVisible("libraryEmpty"));
    EXPECT_EQ(harness.text("libraryEmptyText"), "No characters available yet");
    // The theme's shared page background, standing still.
    ASSERT_TRUE(harness.isVisible("themedBackground"));
    EXPECT_FALSE(harness.findObject("themedBackgroundField")->property("animate").toBool());
    test::shootLightAndDark(harness, "library-characters-empty", &clock);
    EXPECT_TRUE(problems().isEmpty()) << problems().join("\n").toStdString();
}

} // namespace
} // namespace library_test
