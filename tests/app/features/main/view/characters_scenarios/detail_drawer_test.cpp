// The character and scene detail drawer on the embedded store: what it shows for a
// character and for a scene, the like that counts up and down (never below 0) and is
// stored, the owner's Edit, Talk or Play only with a start, the creator's profile, and
// the share texts copied to the clipboard.

#include "features/main/view/characters_scenarios/detail_drawer_controller.h"
#include "features/story/story_provenance.h"
#include "support/reader_buttons.h"

#include "app/features/notifications/screen_fixture.h"
#include "platform/documents/document_store.h"
#include "routes/app_navigator.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QClipboard>
#include <QFont>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>

using namespace qm;
using platform::DocumentStore;

namespace {

class DetailDrawerTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        story::clearProvenanceCache();
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    bool exists(const QString &path) {
        return run(platform::Platform::instance().documents().get(DocumentStore::doc(path))).exists;
    }
    // Opens the drawer over an empty page with the card and start given.
    void openDrawer(const QByteArray &card, bool startable) {
        show("import QtQuick\nimport Quillmere\nItem {\n width: 720; height: 1000\n"
             " property alias drawer: d\n"
             " CharacterScenarioDetailDrawer { id: d; opensStory: false; startable: " +
                 QByteArray(startable ? "true" : "false") + "; " + card + " }\n}",
             QSize(720, 1000));
        QMetaObject::invokeMethod(harness->findObject("detailDrawer"), "open");
        ASSERT_TRUE(until([&] { return harness->findObject("detailDrawer")->property("visible").toBool(); }));
        ASSERT_TRUE(harness->waitForRendering());
    }
    DetailDrawerController *drawer() const {
        return harness->findObject("detailDrawer")->property("controller").value<DetailDrawerController *>();
    }
};

} // namespace

TEST_F(DetailDrawerTest, ACharacterShowsItsStoryAndItsLikeCountsUpAndDown) {
    put("characters/c1", {{"name", "Nova"}, {"likes", 0}});
    openDrawer("character: ({ id: \"c1\", name: \"Nova\", tagline: \"Keeper of lost letters\", category: "
               "\"Mystery\", about: \"She answers every letter.\", backstory: \"The lighthouse was her "
               "mother's.\", creator_id: \"" +
                   uid.toUtf8() + "_av1\", isPublic: true, likes: 0 })",
               true);
    ASSERT_TRUE(until([&] { return text("detailDrawerProvenance") == "Yours \u00B7 public"; }))
        << text("detailDrawerProvenance").toStdString() << " / " << drawer()->provenance().toStdString();
    harness->waitForRendering();
    EXPECT_EQ(text("detailDrawerName"), "Nova");
    EXPECT_EQ(text("detailDrawerSubtitle"), "Keeper of lost letters");
    EXPECT_TRUE(visible("detailDrawerEdit"));
    EXPECT_EQ(text("detailDrawerStartText"), "Talk");
    EXPECT_TRUE(harness->find("detailDrawerStart")->isEnabled());
    EXPECT_TRUE(visible("detailDrawerBackstory"));
    EXPECT_TRUE(visible("detailDrawerAbout"));
    EXPECT_FALSE(visible("detailDrawerThemes"));
    EXPECT_TRUE(visible("detailDrawerLogo")); // no picture
    EXPECT_EQ(text("detailDrawerLikes"), "0");
    test::shootLightAndDark(*harness, "detail-drawer-character", &clock);

    // Close, share, the picture, the like, Edit and Talk are buttons a screen reader names
    // and presses; Tab stops on each. The first like is the reader's press.
    const QHash<QString, QAccessibleInterface *> buttons = qm::test::readerButtons(harness->window());
    for (const char *name : {"Close", "Share", "Creator's profile", "Like", "Edit", "Talk"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(buttons.contains(name)) << QStringList(buttons.keys()).join(", ").toStdString();
        EXPECT_TRUE(qobject_cast<QQuickItem *>(buttons[name]->object())->activeFocusOnTab());
    }
    EXPECT_EQ(buttons["Like"]->text(QAccessible::Description), "0");
    buttons["Like"]->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(until([&] { return drawer()->liked(); }));
    harness->waitForRendering();
    EXPECT_EQ(text("detailDrawerLikes"), "1");
    EXPECT_EQ(text("detailDrawerSnackText"), "You liked this character!");
    EXPECT_TRUE(exists("characters/c1/liked_by/" + uid));
    tap("detailDrawerLike");
    ASSERT_TRUE(until([&] { return !drawer()->liked(); }));
    harness->waitForRendering();
    EXPECT_EQ(text("detailDrawerLikes"), "0");
    EXPECT_EQ(text("detailDrawerSnackText"), "You unliked this character");
    EXPECT_FALSE(exists("characters/c1/liked_by/" + uid));

    const QVariantMap start = drawer()->startArguments();
    EXPECT_EQ(start.value("character").toMap().value("id"), "c1");
    EXPECT_EQ(drawer()->profileTarget(), (QVariantMap{{"accountId", uid}, {"avatarId", "av1"}}));

    tap("detailDrawerShare");
    ASSERT_FALSE(drawer()->sharing());
    EXPECT_TRUE(drawer()->sharedText().startsWith("Check out this character: Nova - Keeper of lost letters\n\n"));
    EXPECT_TRUE(drawer()->sharedText().contains("c1"));
    EXPECT_EQ(drawer()->sharedSubject(), "Check out \"Nova\" on QuillMere");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), drawer()->sharedText());
    harness->waitForRendering();
    EXPECT_EQ(text("detailDrawerSnackText"), "Copied to your clipboard, ready to paste and share.");

    // The picture closes the drawer and opens its creator's profile on top.
    AppNavigator::instance().setRoot("Home", "HomeScreen");
    tap("detailDrawerPictureTap");
    ASSERT_TRUE(until([&] { return !harness->findObject("detailDrawer")->property("visible").toBool(); }));
    EXPECT_EQ(AppNavigator::instance().depth(), 2);
    EXPECT_EQ(AppNavigator::instance().currentPage().value("screen"), "ProfileScreen");
    EXPECT_EQ(AppNavigator::instance().currentArguments(), (QVariantMap{{"userId", uid}, {"avatarId", "av1"}}));
    expectNoWarnings();
}

TEST_F(DetailDrawerTest, AnotherPersonsUntitledSceneWithoutAStartShowsItsCards) {
    put("avatars/luna", {{"name", "Luna"}});
    openDrawer(
        "scenario: ({ id: \"drawer-missing-scene\", summary: \"Masks and music\", description: \"Lanterns sway over a "
        "market that opens only at midnight.\", tags: [\"night\", \"mystery\"], goals: [\"Find the "
        "mask-maker\", \"Leave before dawn\"], characters: [\"Mara\"], creatorId: \"other_luna\", likes: 0 })",
        false);
    ASSERT_TRUE(until([&] { return text("detailDrawerProvenance") == "by Luna"; }));
    harness->waitForRendering();
    EXPECT_EQ(text("detailDrawerName"), "Untitled");
    EXPECT_FALSE(visible("detailDrawerEdit"));
    EXPECT_EQ(text("detailDrawerStartText"), "Play");
    EXPECT_FALSE(harness->find("detailDrawerStart")->isEnabled());
    EXPECT_TRUE(drawer()->startArguments().isEmpty());
    EXPECT_EQ(shown("detailDrawerTheme").size(), 2);
    EXPECT_EQ(shown("detailDrawerGoal").size(), 2);
    EXPECT_EQ(shown("detailDrawerCharacter").size(), 1);
    EXPECT_FALSE(visible("detailDrawerBackstory"));
    // The description card has a document icon, the goals a flag, each goal a check.
    EXPECT_EQ(text("detailDrawerDescriptionIcon"), "\uf15c");
    EXPECT_EQ(text("detailDrawerGoalsIcon"), "\uf024");
    EXPECT_EQ(shown("detailDrawerGoalCheck").size(), 2);
    EXPECT_EQ(harness->find("detailDrawerHeart")->property("font").value<QFont>().styleName(), "Regular");
    test::shootLightAndDark(*harness, "detail-drawer-scene", &clock);

    // The scene's document is missing: the like cannot be stored.
    tap("detailDrawerLike");
    ASSERT_TRUE(until([&] { return drawer()->snackSerial() > 0; }));
    EXPECT_EQ(drawer()->snack(), "Couldn't save your like. Try again.");
    EXPECT_EQ(drawer()->likes(), 0);
    EXPECT_FALSE(drawer()->liked());

    tap("detailDrawerShare");
    EXPECT_TRUE(drawer()->sharedText().startsWith("Check out this scene: Scene - Masks and music\n\n"));
    EXPECT_EQ(drawer()->sharedSubject(), "Check out \"Scene\" on QuillMere");

    // The handle drags the sheet between 80 and 90 % of the window; far below, it closes.
    QObject *sheet = harness->findObject("detailDrawer");
    auto dragHandle = [&](int by) {
        QQuickItem *handle = harness->find("detailDrawerHandle");
        const QPoint from = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
        QTest::mousePress(harness->window(), Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(harness->window(), from + QPoint(0, by * step / 10), 10);
        QTest::mouseRelease(harness->window(), Qt::LeftButton, Qt::NoModifier, from + QPoint(0, by));
    };
    dragHandle(60);
    ASSERT_TRUE(until([&] { return sheet->property("heightFraction").toDouble() < 0.89; }));
    EXPECT_NEAR(sheet->property("heightFraction").toDouble(), 0.84, 0.015);
    EXPECT_TRUE(sheet->property("visible").toBool());
    dragHandle(400);
    EXPECT_GE(sheet->property("heightFraction").toDouble(), 0.8);
    ASSERT_TRUE(until([&] { return !sheet->property("visible").toBool(); }));
    expectNoWarnings();
}

TEST(DetailDrawerRulesTest, CreatorIdsAndSharesWithoutALink) {
    DetailDrawerController c;
    c.setCharacter({{"id", ""}, {"name", ""}, {"tagline", ""}, {"creator_id", "acct_av_x"}});
    EXPECT_EQ(c.profileTarget(), (QVariantMap{{"accountId", "acct"}, {"avatarId", "av_x"}}));
    EXPECT_EQ(c.plainShare().text, "Check out this character:  - ");
    EXPECT_EQ(c.plainShare().subject, "Check out this content from QuillMere");
    EXPECT_EQ(c.linkShare("L").subject, "Check out \"Character\" on QuillMere");
    c.share();
    EXPECT_EQ(c.sharedText(), "Check out this character:  - ");

    DetailDrawerController bare;
    bare.setCharacter({{"id", "c2"}, {"name", "Kai"}, {"creator_id", "acct"}});
    EXPECT_TRUE(bare.profileTarget().isEmpty());
    EXPECT_FALSE(bare.owner()); // signed out
    DetailDrawerController scene;
    scene.setScenario({{"id", ""}});
    EXPECT_EQ(scene.plainShare().text, "Check out this scene: Untitled");
}

TEST_F(DetailDrawerTest, TheSceneCardShowsItsBadgesAndLikesOnTheCard) {
    put("scenarios/s2", {{"title", "The Night Market"}, {"likes", 0}});
    show("import QtQuick\nimport Quillmere\nItem {\n width: 420; height: 700\n property int taps: 0\n"
         " property string likedId: \"\"\n property int hostLikes: -1\n"
         " ScenarioCardView { anchors.fill: parent; anchors.margins: 16; onTapped: parent.taps += 1\n"
         "  onLikesChanged: (sceneId, likes) => { parent.likedId = sceneId; parent.hostLikes = likes }\n"
         "  scenario: ({ id: \"s2\", title: \"The Night Market\", tags: [\"night\", \"Masks\"], challenges: [\"a\", "
         "\"b\", \"c\"], creatorId: \"acct_av_luna\", description: \"Lanterns sway over a market that opens only at "
         "midnight.\", goals: [\"Find the mask-maker\", \"Leave before dawn\"], characters: [\"Mara\", \"Kai\"], "
         "likes: 0, interaction_count: 7 }) }\n}",
         QSize(420, 700));
    DetailDrawerController *card =
        harness->findObject("scenarioCard")->property("controller").value<DetailDrawerController *>();
    harness->waitForRendering();
    QStringList tags;
    for (QQuickItem *tag : shown("scenarioCardTag"))
        tags << tag->property("label").toString();
    EXPECT_EQ(tags, QStringList({"NIGHT", "MASKS"}));
    EXPECT_EQ(harness->property("scenarioCardKind", "label").toString(), "SCENARIO");
    EXPECT_TRUE(visible("scenarioCardShadow"));
    EXPECT_EQ(harness->property("scenarioCardChallenges", "label").toString(), "3 CHALLENGES");
    EXPECT_EQ(text("scenarioCardTitle"), "The Night Market");
    EXPECT_EQ(text("scenarioCardCreator"), "by luna");
    EXPECT_EQ(text("scenarioCardGoals"), "Find the mask-maker \u2022 Leave before dawn");
    EXPECT_EQ(text("scenarioCardCharacters"), "Mara \u2022 Kai");
    EXPECT_EQ(text("scenarioCardInteractionCount"), "7");
    EXPECT_TRUE(visible("scenarioCardLogo"));
    {
        // The logo is held at the mark's size, not its own 512 x 512.
        QQuickItem *logo = harness->find("scenarioCardLogo");
        const double mark = std::ceil(logo->width() * logo->window()->devicePixelRatio());
        EXPECT_LE(logo->implicitWidth(), mark);
        EXPECT_GE(logo->implicitWidth(), mark - 1);
    }
    auto heartStyle = [&] { return harness->find("scenarioCardHeart")->property("font").value<QFont>().styleName(); };
    EXPECT_EQ(heartStyle(), "Regular"); // an outlined heart until liked
    test::shootLightAndDark(*harness, "scenario-card", &clock);

    tap("scenarioCardLike");
    ASSERT_TRUE(until([&] { return card->liked(); }));
    harness->waitForRendering();
    EXPECT_EQ(heartStyle(), "Solid");
    EXPECT_EQ(text("scenarioCardLikes"), "1");
    EXPECT_EQ(text("scenarioCardSnackText"), "You liked this scene!");
    // The host's scene takes the new count.
    EXPECT_EQ(harness->rootObject()->property("likedId").toString(), "s2");
    EXPECT_EQ(harness->rootObject()->property("hostLikes").toInt(), 1);
    EXPECT_EQ(harness->rootObject()->property("taps").toInt(), 0);
    tap("scenarioCardTitle");
    EXPECT_EQ(harness->rootObject()->property("taps").toInt(), 1);
    expectNoWarnings();
}

TEST_F(DetailDrawerTest, ASceneCardShowsASpinnerOverTheLogoWhileItsPictureLoads) {
    server.route("GET", "/slow.png").silent();
    show(QByteArray("import QtQuick\nimport Quillmere\nScenarioCardView { width: 380; height: 640; scenario: ({ id: "
                    "\"s3\", picture: \"") +
             server.baseUrl().toUtf8() + "/slow.png\", likes: 2 }) }",
         QSize(380, 640));
    ASSERT_TRUE(until([&] { return visible("scenarioCardLoading"); }));
    EXPECT_TRUE(visible("scenarioCardSpinner"));
    EXPECT_TRUE(visible("scenarioCardLoadingBack"));
    EXPECT_TRUE(visible("scenarioCardLogo"));
    EXPECT_DOUBLE_EQ(harness->findObject("scenarioCardLogo")->property("opacity").toDouble(), 0.6);
    test::shootLightAndDark(*harness, "scenario-card-loading", &clock);
}

TEST_F(DetailDrawerTest, ASceneCardWhoseLikeCannotBeSavedShowsNothing) {
    show("import QtQuick\nimport Quillmere\nScenarioCardView { width: 380; height: 640; scenario: ({ id: "
         "\"gone\", creatorId: \"nobody\", likes: 0 }) }",
         QSize(380, 640));
    DetailDrawerController *card = harness->rootObject()->property("controller").value<DetailDrawerController *>();
    EXPECT_EQ(text("scenarioCardTitle"), "Untitled");
    EXPECT_EQ(text("scenarioCardCreator"), "by Anonymous");
    EXPECT_FALSE(visible("scenarioCardChallenges"));
    EXPECT_FALSE(visible("scenarioCardDescription"));
    card->toggleLike();
    for (int i = 0; i < 20; ++i)
        until([] { return false; }, 10);
    EXPECT_EQ(card->snackSerial(), 0);
    EXPECT_EQ(card->likes(), 0);
    EXPECT_FALSE(visible("scenarioCardSnack"));
    expectNoWarnings();
}

TEST_F(DetailDrawerTest, TheCreateMenuAsksForAnAvatarFirstThenOpensTheCreateSheet) {
    show("import QtQuick\nimport Quillmere\nItem {\n width: 720; height: 900\n CreateStoryMenu { }\n}",
         QSize(720, 900));
    auto popupShown = [&](const char *name) { return harness->findObject(name)->property("visible").toBool(); };
    QMetaObject::invokeMethod(harness->findObject("createStoryMenu"), "open");
    ASSERT_TRUE(until([&] { return popupShown("createStoryAvatarDialog"); }));
    harness->waitForRendering();
    EXPECT_FALSE(popupShown("createStoryMenuSheet"));
    EXPECT_EQ(text("createStoryAvatarText"), "You need to select an avatar before creating a character or scene.");
    test::shootLightAndDark(*harness, "create-menu-avatar-required", &clock);
    tap("createStoryAvatarCancel");
    ASSERT_TRUE(until([&] { return !popupShown("createStoryAvatarDialog"); }));

    put("users/" + uid, {{"currentAvatar", "av1"}});
    QMetaObject::invokeMethod(harness->findObject("createStoryMenu"), "open");
    ASSERT_TRUE(until([&] { return popupShown("createStoryMenuSheet"); }));
    harness->waitForRendering();
    QStringList titles;
    for (QQuickItem *t : shown("createStoryMenuTitle"))
        titles << textOf(t);
    EXPECT_EQ(titles, QStringList({"Create Character", "Create Scene"}));
    {
        // 16 under the last row, to the panel's bottom edge.
        QQuickItem *last = harness->find("createStoryMenuEntry_scenario");
        QQuickItem *panel = harness->find("createStoryMenuPanel");
        const qreal lastBottom = last->mapToScene(QPointF(0, last->height())).y();
        const qreal panelBottom = panel->mapToScene(QPointF(0, panel->height())).y();
        EXPECT_DOUBLE_EQ(panelBottom - lastBottom, 16);
    }
    test::shootLightAndDark(*harness, "create-menu", &clock);
    // A drag down puts the menu away.
    {
        QQuickItem *handle = harness->find("createStoryMenuHandle");
        const QPoint from = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
        QTest::mousePress(harness->window(), Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(harness->window(), from + QPoint(0, 10 * step), 10);
        QTest::mouseRelease(harness->window(), Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 100));
    }
    ASSERT_TRUE(until([&] { return !popupShown("createStoryMenuSheet"); }));
    QMetaObject::invokeMethod(harness->findObject("createStoryMenu"), "open");
    ASSERT_TRUE(until([&] { return popupShown("createStoryMenuSheet"); }));
    harness->waitForRendering();
    tap("createStoryMenuEntry_scenario");
    ASSERT_TRUE(until([&] { return popupShown("storyCreateSheet"); }));
    harness->waitForRendering();
    EXPECT_EQ(text("storyCreateTitle"), "New scene");
    expectNoWarnings();
}
