// The idea sheet: its opening values, comparison forms and saves as tables, the saves
// written into the stored event of the embedded store on the virtual clock, and the
// sheet shown through the router in the QML harness: the fields of each format, a
// pending edit written when the sheet closes, Generate after a failed final save
// staying open and saying so, the three ways out, and screenshots in light and dark.

#include "features/approvals/sheets/approval_sheet_router.h"
#include "features/approvals/sheets/reviews/review_idea_sheet.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/theme/fake_system_theme.h"
#include "core/qml_module.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "support/test_theme.h"
#include "widgets/dialogs/dialog_host.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

using namespace qm;
using platform::DocumentStore;

namespace {

ActionRequiredItem idea(const QVariantMap &config, const QString &id = "ev-idea") {
    return ActionRequiredItem::fromJson(
               {{"eventId", id}, {"widgetType", "content_suggestion"}, {"widgetConfig", config}})
        .value_or(ActionRequiredItem{});
}

TEST(IdeaSheetRules, HashtagsAreBareTagsInOrder) {
    const struct {
        const char *text;
        QStringList tags;
    } cases[] = {
        {"#one, ##two  three,,#four", {"one", "two", "three", "four"}},
        {"  ", {}},
        {"#a #a", {"a", "a"}},
        {"#\n#b", {"b"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReviewIdeaSheetModel::parseHashtags(c.text), c.tags) << c.text;
    EXPECT_EQ(ReviewIdeaSheetModel::hashtagText({"one", "#two"}), "#one #two");
}

TEST(IdeaSheetRules, OpeningValuesByConfiguration) {
    const struct {
        QVariantMap config;
        int slides;
        int duration;
        QStringList choices;
        QStringList chosen;
        const char *layout;
        const char *action;
    } cases[] = {
        {{{"format", "carousel"}, {"slides", 9}},
         5,
         30,
         {"instagram", "x", "youtube", "linkedin", "quillmere"},
         {"instagram"},
         "carousel",
         "Generate carousel"},
        {{{"format", "Carousel"}, {"slides", 1}},
         2,
         30,
         ReviewIdeaSheetModel::defaultChoicesForFormat("x"),
         {"instagram"},
         "carousel",
         "Generate carousel"},
        {{{"format", "music"}}, 4, 30, {"quillmere"}, {"quillmere"}, "music", "Create music"},
        {{{"format", "video"}, {"durationSeconds", 90}, {"platforms", QVariantList{"x"}}},
         4,
         90,
         {"x"},
         {"x"},
         "video",
         "Start storyboard"},
        {{}, 4, 30, ReviewIdeaSheetModel::defaultChoicesForFormat("text"), {"instagram"}, "text", "Draft post"},
        {{{"format", "podcast"}},
         4,
         30,
         ReviewIdeaSheetModel::defaultChoicesForFormat("podcast"),
         {"instagram"},
         "other",
         "Generate"},
    };
    for (const auto &c : cases) {
        ReviewIdeaSheetModel m(idea(c.config));
        SCOPED_TRACE(json::encode(c.config).toStdString());
        EXPECT_EQ(m.slides(), c.slides);
        EXPECT_EQ(m.durationSeconds(), c.duration);
        QStringList choices;
        for (const QVariant &chip : m.platformChips())
            choices << chip.toMap().value("id").toString();
        EXPECT_EQ(choices, c.choices);
        EXPECT_EQ(m.chosenPlatforms(), c.chosen);
        EXPECT_EQ(m.layout(), c.layout);
        EXPECT_EQ(m.actionLabel(), c.action);
    }
    ReviewIdeaSheetModel other(idea({{"format", "podcast"}}));
    EXPECT_FALSE(other.showReferences());
    EXPECT_EQ(other.banner(), "This is the full plan the generator follows. Nothing is made until you tap generate.");
    EXPECT_EQ(other.headerGlyph(), ReviewIdeaSheetModel(idea({})).headerGlyph());
}

TEST(IdeaSheetRules, WhatASaveWrites) {
    // A video without a stored duration writes 30 with its first save.
    ReviewIdeaSheetModel video(idea({{"format", "video"}, {"hook", "Old"}}));
    EXPECT_EQ(video.changes(), (QVariantMap{{"durationSeconds", 30}}));
    video.setField("hook", " New hook ");
    video.setField("lyricsSample", "not a video key");
    EXPECT_EQ(video.changes(), (QVariantMap{{"durationSeconds", 30}, {"hook", "New hook"}}));

    // Typing a character and deleting it again leaves nothing to write.
    ReviewIdeaSheetModel text(idea({{"format", "text"}, {"caption", "Post"}, {"hashtags", QVariantList{"a", "#b"}}}));
    EXPECT_EQ(text.fieldText("hashtags"), "#a #b");
    text.setField("caption", "Post!");
    text.setField("caption", "Post");
    EXPECT_TRUE(text.changes().isEmpty());
    text.setField("hashtags", "#a,  ##b #c");
    EXPECT_EQ(text.changes(), (QVariantMap{{"hashtags", QStringList{"a", "b", "c"}}}));

    // Carousel: blank slides are left out; fewer slides bring back empty fields.
    ReviewIdeaSheetModel carousel(
        idea({{"format", "carousel"}, {"slides", 3}, {"slideScripts", QVariantList{"one", "two", "three", "four"}}}));
    EXPECT_EQ(carousel.slideTexts(), QStringList({"one", "two", "three"}));
    carousel.setSlideText(1, "  ");
    EXPECT_EQ(carousel.changes().value("slideScripts").toStringList(), QStringList({"one", "three"}));
    carousel.setSlides(2);
    carousel.setSlides(3);
    EXPECT_EQ(carousel.slideTexts(), QStringList({"one", "  ", ""}));
    carousel.setSlides(9);
    EXPECT_EQ(carousel.slides(), 5);

    // The only chosen platform stays chosen; the order written is the offer's.
    ReviewIdeaSheetModel single(idea({{"platforms", QVariantList{"x"}}}));
    single.togglePlatform("x");
    EXPECT_EQ(single.chosenPlatforms(), QStringList({"x"}));
    ReviewIdeaSheetModel many(idea({}));
    many.togglePlatform("quillmere");
    many.togglePlatform("x");
    EXPECT_EQ(many.changes().value("platforms").toStringList(), QStringList({"instagram", "x", "quillmere"}));
}

class ReviewIdeaSheetTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions = test::AwaitOptions{20000, 3600 * 1000, 0};
        ASSERT_TRUE(fonts.isValid());
        run(test::startTheme(system, fonts.path()));
        run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        uid = signIn(QStringLiteral("idea.%1@example.com").arg(test::currentTestName().toLower()));
        DialogHost::resetInstanceForTests();
        qputenv("QM_SCREENSHOT_DIR", "/tmp/quillmere_shots/idea_sheet");
        view = std::make_unique<test::QmlHarness>();
        view->addImportPath(kQmlImportPath);
        view->loadInline("import QtQuick\nimport Quillmere\nItem { width: 560; height: 980\n"
                         " DialogLayer { objectName: 'layer'; anchors.fill: parent\n"
                         "  Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground } } }");
    }
    void TearDown() override {
        DialogHost::resetInstanceForTests();
        view.reset();
        signOutIfSignedIn();
        test::stopTheme();
        StoreTest::TearDown();
    }
    QString eventPath(const QString &id = "ev-idea") const { return "users/" + uid + "/action_required_events/" + id; }
    // Stores the event and opens its sheet through the router.
    QPointer<DialogRoute> openIdea(const QVariantMap &config, IdeaSheetActions actions = {}) {
        run(platform::Platform::instance().documents().set(
            DocumentStore::doc(eventPath()),
            {{"eventId", "ev-idea"}, {"widgetType", "content_suggestion"}, {"widgetConfig", config}}));
        QPointer<DialogRoute> route = ApprovalSheetRouter::open(idea(config), actions);
        EXPECT_TRUE(view->waitForRendering());
        return route;
    }
    QVariantMap storedConfig() {
        return run(platform::Platform::instance().documents().get(DocumentStore::doc(eventPath())))
            .data.value("widgetConfig")
            .toMap();
    }
    // Lets the save's wait pass on the virtual clock and its write land.
    void passSaveWait() {
        clock.advance(ReviewIdeaSheetModel::kSaveDelayMs + 10);
        test::settle();
        run(platform::Platform::instance().documents().get(DocumentStore::doc(eventPath())));
    }
    void expectNoWarnings() {
        for (const QString &warning : view->warnings())
            ADD_FAILURE() << warning.toStdString();
    }

    QTemporaryDir fonts;
    test::FakeSystemTheme system;
    std::unique_ptr<test::QmlHarness> view;
    QString uid;
};

TEST_F(ReviewIdeaSheetTest, AVideoIdeaShowsItsPlanAndSavesAsThePersonTypes) {
    QPointer<DialogRoute> route = openIdea({{"format", "video"},
                                            {"contentTitle", "Morning focus"},
                                            {"hook", "Three things before coffee"},
                                            {"hashtags", QVariantList{"focus", "morning"}}});
    ASSERT_TRUE(route);
    EXPECT_TRUE(view->isVisible("reviewIdeaSheet"));
    EXPECT_EQ(view->text("ideaSheetTitle"), "Review Idea");
    EXPECT_EQ(view->text("ideaSheetSubtitle"), "Morning focus");
    EXPECT_TRUE(view->text("ideaBanner").startsWith("This is the brief your storyboard starts from."));
    EXPECT_TRUE(view->isVisible("sheet_banner_icon")); // the shared banner, with its information icon
    EXPECT_EQ(view->text("idea_hook_input"), "Three things before coffee");
    EXPECT_EQ(view->text("idea_hashtags_input"), "#focus #morning");
    EXPECT_TRUE(view->isVisible("ideaDuration_30"));
    EXPECT_EQ(view->text("ideaGenerate_label"), "Start storyboard");
    EXPECT_FALSE(view->isVisible("ideaSaveIndicator"));
    test::shootLightAndDark(*view, "idea-video", &clock);

    view->typeText("idea_angle_input", "Why mornings matter");
    EXPECT_TRUE(view->waitUntil([&] { return view->text("ideaSaveText") == "Saving"; }));
    EXPECT_TRUE(view->isVisible("ideaSaveSpinner")); // a spinner turns while it saves
    EXPECT_FALSE(view->isVisible("ideaSaveCheck"));
    passSaveWait();
    EXPECT_TRUE(view->waitUntil([&] { return view->text("ideaSaveText") == "Saved"; }));
    EXPECT_TRUE(view->isVisible("ideaSaveCheck"));
    EXPECT_FALSE(view->isVisible("ideaSaveSpinner"));
    const QVariantMap stored = storedConfig();
    EXPECT_EQ(stored.value("angle"), "Why mornings matter");
    EXPECT_EQ(stored.value("durationSeconds").toInt(), 30);
    EXPECT_EQ(stored.value("hook"), "Three things before coffee");
    clock.advance(ReviewIdeaSheetModel::kSavedShownMs + 10);
    EXPECT_TRUE(view->waitUntil([&] { return !view->isVisible("ideaSaveIndicator"); }));
    expectNoWarnings();
}

TEST_F(ReviewIdeaSheetTest, APictureIdeaShowsItsReferencesAsAStripThatEditsThem) {
    const QVariantMap config{
        {"format", "image"},
        {"contentTitle", "Harbour light"},
        {"referenceImages", QVariantList{"http://127.0.0.1:9/one.jpg", "http://127.0.0.1:9/two.jpg"}}};
    run(platform::Platform::instance().documents().set(
        DocumentStore::doc(eventPath()),
        {{"eventId", "ev-idea"}, {"widgetType", "content_suggestion"}, {"widgetConfig", config}}));
    const ActionRequiredItem item = ActionRequiredItem::fromJson({{"eventId", "ev-idea"},
                                                                  {"avatarId", "av-nell"},
                                                                  {"widgetType", "content_suggestion"},
                                                                  {"widgetConfig", config}})
                                        .value_or(ActionRequiredItem{});
    QPointer<DialogRoute> route = ApprovalSheetRouter::open(item, {});
    ASSERT_TRUE(route);
    ASSERT_TRUE(view->waitForRendering());
    ASSERT_TRUE(view->waitUntil([&] { return view->isVisible("context_thumb_1"); }));
    EXPECT_EQ(view->text("context_strip_title"), "Attached references");
    EXPECT_TRUE(view->isVisible("context_from_device"));
    EXPECT_TRUE(view->isVisible("context_from_profile"));
    EXPECT_EQ(view->property("ideaReferences", "folder").toString(), "idea_references");
    EXPECT_EQ(view->property("ideaReferences", "scope").toString(), "ev-idea");
    EXPECT_EQ(view->property("ideaReferences", "avatarId").toString(), "av-nell");
    // Scrolled to the strip, as the person would before pressing on it.
    QQuickItem *body = view->find("sheetScaffoldBody");
    auto *content = body->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(content, nullptr);
    const qreal stripTop = view->find("ideaReferences")->mapToItem(content, QPointF(0, 0)).y();
    body->setProperty("contentY", std::max<qreal>(0, stripTop - 120));
    ASSERT_TRUE(view->waitForRendering());
    test::shootLightAndDark(*view, "idea-references", &clock);
    // Removing a picture hands the shorter list to the sheet, which saves it.
    view->click("context_thumb_remove_0");
    auto *model =
        qobject_cast<ReviewIdeaSheetModel *>(view->property("reviewIdeaSheet", "controller").value<QObject *>());
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(view->waitUntil([&] { return model->references() == QStringList{"http://127.0.0.1:9/two.jpg"}; }));
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_FALSE(view->exists("context_thumb_1"));
    passSaveWait();
    EXPECT_EQ(storedConfig().value("referenceImages").toStringList(), QStringList{"http://127.0.0.1:9/two.jpg"});
    expectNoWarnings();
}

TEST_F(ReviewIdeaSheetTest, AnEditWaitingWhenTheSheetClosesIsWritten) {
    QPointer<DialogRoute> route = openIdea({{"format", "image"}, {"hook", "Old"}});
    ASSERT_TRUE(route);
    view->typeText("idea_userNotes_input", "No text on the picture");
    view->click("ideaSheetClose_area");
    ASSERT_TRUE(view->waitUntil([&] { return !route; }));
    test::settle();
    EXPECT_EQ(storedConfig().value("userNotes"), "No text on the picture");
    expectNoWarnings();
}

TEST_F(ReviewIdeaSheetTest, GenerateWritesFirstAndAFailedWriteKeepsTheSheetOpenAndSaysSo) {
    int generated = 0;
    int rejected = 0;
    IdeaSheetActions actions{{}, [&] { ++generated; }, [&] { ++rejected; }};
    QPointer<DialogRoute> route = openIdea({{"format", "carousel"}, {"slides", 3}}, actions);
    ASSERT_TRUE(route);
    EXPECT_EQ(view->text("ideaSlideCount"), "3");
    view->typeText("ideaSlide_0_input", "The cover line");
    view->click("ideaSlidesPlus_area");
    EXPECT_TRUE(view->waitUntil([&] { return view->text("ideaSlideCount") == "4"; }));
    test::shootLightAndDark(*view, "idea-carousel", &clock);

    // The stored event is gone, so the write fails: nothing is generated and the sheet
    // says why.
    const platform::DocumentSnapshot before =
        run(platform::Platform::instance().documents().get(DocumentStore::doc(eventPath())));
    run(platform::Platform::instance().documents().remove(DocumentStore::doc(eventPath())));
    view->click("ideaGenerate_area");
    EXPECT_TRUE(view->waitUntil([&] { return view->isVisible("ideaSaveError"); }));
    EXPECT_EQ(view->text("ideaSaveErrorText"), ReviewIdeaSheetModel::kSaveFailed);
    EXPECT_EQ(generated, 0);
    EXPECT_TRUE(route && route->isOpen());
    test::shootLightAndDark(*view, "idea-save-failed", &clock);

    // With the event back, the same edits are written and then it generates, once.
    run(platform::Platform::instance().documents().set(DocumentStore::doc(eventPath()), before.data));
    view->click("ideaGenerate_area");
    if (QQuickItem *stillThere = view->tryFind("ideaGenerate_area"))
        view->click(stillThere); // a second tap while the write runs does nothing
    ASSERT_TRUE(view->waitUntil([&] { return !route; }));
    EXPECT_EQ(generated, 1);
    const QVariantMap stored = storedConfig();
    EXPECT_EQ(stored.value("slides").toInt(), 4);
    EXPECT_EQ(stored.value("slideScripts").toStringList(), QStringList({"The cover line"}));
    EXPECT_EQ(rejected, 0);
    expectNoWarnings();
}

TEST_F(ReviewIdeaSheetTest, RejectAndTalkAboutItCloseAndCallTheirAction) {
    int rejected = 0;
    int discussed = 0;
    IdeaSheetActions actions{[&] { ++discussed; }, {}, [&] { ++rejected; }};
    QPointer<DialogRoute> route = openIdea({{"format", "music"}, {"lyricsSample", "La la"}}, actions);
    ASSERT_TRUE(route);
    EXPECT_EQ(view->text("idea_lyricsSample_input"), "La la");
    EXPECT_TRUE(view->isVisible("ideaPlatform_quillmere"));
    EXPECT_FALSE(view->isVisible("ideaPlatform_instagram"));
    test::shootLightAndDark(*view, "idea-music", &clock);
    view->click("ideaReject_area");
    ASSERT_TRUE(view->waitUntil([&] { return !route; }));
    EXPECT_EQ(rejected, 1);
    QPointer<DialogRoute> again = openIdea({{"format", "text"}}, actions);
    view->click("ideaDiscuss_area");
    ASSERT_TRUE(view->waitUntil([&] { return !again; }));
    EXPECT_EQ(discussed, 1);
    expectNoWarnings();
}

} // namespace
