// The music review sheet: what it shows for one, two or three takes or none, and the
// sheet opened through the router in the QML harness over the person's real library in
// the embedded store: the short time of the request in its header, choosing a take, the
// edits saved into the event on the virtual clock and an edit still waiting written when
// the sheet closes, a publish the person dismisses leaving the idea waiting and a real
// publish resolving it, a take missing from the library, remake writing the edits before
// it asks the second backend (a fake on loopback), the new cover's dialog, and
// screenshots in light and dark.

#include "features/approvals/sheets/approval_sheet_router.h"
#include "features/approvals/sheets/reviews/music_review_sheet.h"
#include "features/main/view/music/music_review_library.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/features/music/music_library_fixture.h"
#include "core/qml_module.h"
#include "foundation/values.h"
#include "services/publishing/reviews/action_required_service.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "widgets/dialogs/dialog_host.h"
#include "widgets/toast/qm_toast.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

using namespace qm;
using platform::DocumentStore;

namespace {

ActionRequiredItem musicItem(const QVariantMap &config, const QString &id = "ev-song",
                             const QVariant &createdAt = QVariant()) {
    QVariantMap full{{"stage", "review"}, {"format", "music"}};
    for (auto it = config.begin(); it != config.end(); ++it)
        full.insert(it.key(), it.value());
    QVariantMap event{{"eventId", id}, {"widgetType", "content_suggestion"}, {"widgetConfig", full}};
    if (createdAt.isValid())
        event.insert("createdAt", createdAt);
    return ActionRequiredItem::fromJson(event).value_or(ActionRequiredItem{});
}

TEST(MusicReviewSheetRules, TalkingAboutASongOpensItsEventElseItsPostDraft) {
    ActionRequiredItem item;
    item.eventId = " ev-song ";
    item.reviewId = "draft-7";
    EXPECT_EQ(MusicReviewSheetModel::talkTarget(item), (std::pair<QString, QString>{"approval", "ev-song"}));
    item.eventId = "  ";
    EXPECT_EQ(MusicReviewSheetModel::talkTarget(item), (std::pair<QString, QString>{"post_draft", "draft-7"}));
}

TEST(MusicReviewSheetRules, TakesTitlesAndTheButtonByTheNumberOfTakes) {
    const struct {
        QVariantMap config;
        QStringList takes;
        const char *title;
        const char *section;
        bool note;
        const char *button;
    } cases[] = {
        {{{"mediaUrl", " https://cdn.example/one.mp3 "}, {"contentTitle", "Idea title"}},
         {"https://cdn.example/one.mp3"},
         "Idea title",
         "Your track",
         false,
         "Publish"},
        {{{"mediaUrls", QVariantList{"https://a/1.mp3"}}, {"track_title", "Harbour"}, {"contentTitle", "Other"}},
         {"https://a/1.mp3"},
         "Harbour",
         "Your track",
         false,
         "Publish"},
        {{{"mediaUrls", QVariantList{"https://a/1.mp3", "", "https://a/2.mp3", "https://a/3.mp3"}},
          {"mediaUrl", "https://a/ignored.mp3"}},
         {"https://a/1.mp3", "https://a/2.mp3", "https://a/3.mp3"},
         "Your track",
         "Two takes \u2014 listen and pick",
         true,
         "Publish Take 1"},
        {{}, {}, "Your track", "Your track", false, "Publish"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(json::encode(c.config).toStdString());
        MusicReviewSheetModel m(musicItem(c.config));
        EXPECT_EQ(m.takes(), c.takes);
        EXPECT_EQ(m.title(), c.title);
        EXPECT_EQ(m.takesTitle(), c.section);
        EXPECT_EQ(!m.takesNote().isEmpty(), c.note);
        EXPECT_EQ(m.publishLabel(), c.button);
        EXPECT_FALSE(m.busy());
        EXPECT_EQ(m.selected(), 0);
    }
    // The chosen take names the button; a choice outside the takes is ignored.
    MusicReviewSheetModel three(musicItem({{"mediaUrls", QVariantList{"https://a/1", "https://a/2", "https://a/3"}}}));
    three.select(2);
    EXPECT_EQ(three.publishLabel(), "Publish Take 3");
    three.select(7);
    EXPECT_EQ(three.chosenIndex(), 2);
    // The three keys always go together, trimmed; instrumental only when stored as true.
    MusicReviewSheetModel edits(musicItem({{"lyricsSample", " la la "}, {"instrumental", "true"}}));
    EXPECT_EQ(edits.edits(), (QVariantMap{{"lyricsSample", "la la"}, {"musicStyle", ""}, {"instrumental", false}}));
}

class MusicReviewSheetTest : public test::MusicLibraryFixture {
protected:
    MusicReviewSheetTest() : MusicLibraryFixture(QStringLiteral("review")) {}
    void SetUp() override {
        MusicLibraryFixture::SetUp();
        awaitOptions = test::AwaitOptions{20000, 3600 * 1000, 0};
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        second.route("POST", ActionRequiredService::kGenerateFromIdeaPath).json(200, QVariantMap{{"success", true}});
        qputenv(ServerAddresses::kSecondEnvVar, second.baseUrl().toUtf8());
        installMusicReviewLibrary();
        DialogHost::resetInstanceForTests();
        qputenv("QM_SCREENSHOT_DIR", "/tmp/quillmere_shots/music_review");
        QDir().mkpath("/tmp/quillmere_shots/music_review");
        view = std::make_unique<test::QmlHarness>();
        view->addImportPath(kQmlImportPath);
        view->loadInline("import QtQuick\nimport Quillmere\nItem { width: 720; height: 1000\n"
                         " DialogLayer { anchors.fill: parent\n"
                         "  ToastHost { anchors.fill: parent\n"
                         "   Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground } } } }");
        QObject::connect(&QmToast::instance(), &QmToast::shown, &toastWatch,
                         [this](QQuickItem *, const QVariantMap &entry) {
                             toasts << entry.value(QStringLiteral("message")).toString();
                         });
    }
    void TearDown() override {
        MusicLibraryController::setPublishChooser({});
        MusicReviewSheetModel::setLibrary({});
        DialogHost::resetInstanceForTests();
        view.reset();
        QmToast::resetInstanceForTests();
        qunsetenv(ServerAddresses::kSecondEnvVar);
        MusicLibraryFixture::TearDown();
    }
    static QVariantMap song(const QString &id, const QString &url) {
        return {{"music_url", url},      {"title", "Song " + id}, {"music_id", id},
                {"status", "completed"}, {"avatarId", "av1"},     {"created_at", "2026-04-30T10:00:00Z"},
                {"mood", "Calm"}};
    }
    QString eventPath() const { return "users/" + uid + "/action_required_events/ev-song"; }
    // Stores the event and opens its sheet through the router.
    QPointer<DialogRoute> openSheet(const QVariantMap &config, const QVariant &createdAt = QVariant()) {
        const ActionRequiredItem item = musicItem(config, "ev-song", createdAt);
        put(eventPath(), item.toJson());
        QPointer<DialogRoute> route = ApprovalSheetRouter::open(item);
        EXPECT_TRUE(view->waitForRendering());
        return route;
    }
    QVariantMap stored() {
        return run(platform::Platform::instance().documents().get(DocumentStore::doc(eventPath()))).data;
    }
    void passSaveWait() {
        clock.advance(MusicReviewSheetModel::kSaveDelayMs + 10);
        test::settle();
        stored();
    }
    void expectNoWarnings() {
        for (const QString &warning : view->warnings())
            ADD_FAILURE() << warning.toStdString();
    }
    bool enabled(const QString &button) { return view->property(button + "_area", "enabled").toBool(); }

    test::FakeHttpServer second;
    std::unique_ptr<test::QmlHarness> view;
    QObject toastWatch;
    QStringList toasts;
    // The takes live on a loopback server that has none of them.
    const QString take1 = second.baseUrl() + "/takes/one.mp3";
    const QString take2 = second.baseUrl() + "/takes/two.mp3";
};

TEST_F(MusicReviewSheetTest, TwoTakesAreHeardSideBySideAndATapChoosesOne) {
    QPointer<DialogRoute> route = openSheet({{"mediaUrls", QVariantList{take1, take2}},
                                             {"track_title", "Harbour Lights"},
                                             {"hook", "A song about leaving the light on"},
                                             {"musicStyle", "lo-fi, hopeful"},
                                             {"lyricsSample", "Leave the light on\nI'm coming home"}});
    ASSERT_TRUE(route);
    EXPECT_EQ(ApprovalSheetsQml().kindOf(musicItem({}).toJson()), "music_review");
    EXPECT_EQ(view->text("musicReviewHeader"), "Review Music");
    EXPECT_EQ(view->text("musicReviewSubtitle"), "Harbour Lights");
    EXPECT_EQ(view->text("musicReviewTitle"), "Harbour Lights");
    EXPECT_EQ(view->text("musicReviewHook"), "A song about leaving the light on");
    EXPECT_EQ(view->text("musicReviewTake_0_label"), "Take 1");
    EXPECT_TRUE(view->isVisible("musicReviewTake_0_check"));
    EXPECT_FALSE(view->isVisible("musicReviewTake_1_check"));
    EXPECT_EQ(view->text("musicReviewPublish_label"), "Publish Take 1");
    EXPECT_EQ(view->text("musicReviewStyle_input"), "lo-fi, hopeful");
    EXPECT_EQ(view->text("musicReviewLyrics_input"), "Leave the light on\nI'm coming home");
    test::shootLightAndDark(*view, "music-review-two-takes", &clock);

    view->click("musicReviewTake_1_label");
    EXPECT_TRUE(view->waitUntil([&] { return view->text("musicReviewPublish_label") == "Publish Take 2"; }));
    EXPECT_TRUE(view->isVisible("musicReviewTake_1_check"));
    EXPECT_FALSE(view->isVisible("musicReviewTake_0_check"));
    expectNoWarnings();
}

TEST_F(MusicReviewSheetTest, TheHeaderSaysBrieflyWhenTheSongWasAskedFor) {
    const QDateTime now = clock.now();
    const struct {
        QVariant createdAt;
        const char *words;
    } cases[] = {
        {QVariant(), ""},
        {now.addSecs(-(3 * 3600 + 600)).toString(Qt::ISODate), "3h ago"},
        {now.addDays(-2).toString(Qt::ISODate), "2d ago"},
        {QDateTime(QDate(2026, 4, 12), QTime(9, 30), Qt::UTC).toString(Qt::ISODate), "Apr 12"},
        {QDateTime(QDate(2025, 11, 3), QTime(9, 30), Qt::UTC).toString(Qt::ISODate), "Nov 3, 2025"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words);
        QPointer<DialogRoute> route = openSheet({{"mediaUrl", take1}}, c.createdAt);
        ASSERT_TRUE(route);
        EXPECT_EQ(view->text("musicReviewCreated"), c.words);
        EXPECT_EQ(view->isVisible("musicReviewCreated"), c.createdAt.isValid());
        // The title keeps the room the time does not take.
        EXPECT_EQ(view->find("musicReviewCreated")->width() == 0, !c.createdAt.isValid());
        if (c.createdAt.isValid() && QByteArray(c.words) == "3h ago")
            test::shootLightAndDark(*view, "music-review-header-time", &clock);
        view->click("musicReviewClose_area");
        ASSERT_TRUE(view->waitUntil([&] { return !route; }));
    }
    expectNoWarnings();
}

TEST_F(MusicReviewSheetTest, EditsAreSavedTogetherAndAnEditWaitingAtCloseIsWritten) {
    QPointer<DialogRoute> route = openSheet({{"mediaUrl", take1}, {"lyricsSample", "First line"}});
    ASSERT_TRUE(route);
    view->typeText("musicReviewStyle_input", "dream pop");
    passSaveWait();
    QVariantMap config = stored().value("widgetConfig").toMap();
    EXPECT_EQ(config.value("musicStyle"), "dream pop");
    EXPECT_EQ(config.value("lyricsSample"), "First line");
    EXPECT_EQ(config.value("instrumental"), false);

    // Instrumental hides the lyrics and keeps their words.
    view->click("musicReviewInstrumental");
    EXPECT_TRUE(view->waitUntil([&] { return !view->isVisible("musicReviewLyricsSection"); }));
    passSaveWait();
    config = stored().value("widgetConfig").toMap();
    EXPECT_EQ(config.value("instrumental"), true);
    EXPECT_EQ(config.value("lyricsSample"), "First line");
    test::shootLightAndDark(*view, "music-review-instrumental", &clock);
    view->click("musicReviewInstrumental");
    EXPECT_TRUE(view->waitUntil([&] { return view->isVisible("musicReviewLyricsSection"); }));
    EXPECT_EQ(view->text("musicReviewLyrics_input"), "First line");

    // Typed just before closing: written as the sheet goes.
    view->typeText("musicReviewStyle_input", ", slow");
    view->click("musicReviewClose_area");
    ASSERT_TRUE(view->waitUntil([&] { return !route; }));
    ASSERT_TRUE(until(
        [&] { return stored().value("widgetConfig").toMap().value("musicStyle").toString() == "dream pop, slow"; }));
    EXPECT_EQ(stored().value("widgetConfig").toMap().value("instrumental"), false);
    expectNoWarnings();
}

TEST_F(MusicReviewSheetTest, TheIdeaIsResolvedOnlyOnceTheTakeIsPublished) {
    put("users/" + uid + "/music/2026-04-30", {{"songs", QVariantList{song("s1", take1), song("s2", take2)}}});
    auto controller = MusicLibraryController::getOrCreate();
    ASSERT_TRUE(until([&] { return controller->avatarTracks().size() == 2; }));
    std::optional<QVariantMap> choice;
    int asked = 0;
    MusicLibraryController::setPublishChooser([&](QVariantMap) -> QCoro::Task<std::optional<QVariantMap>> {
        ++asked;
        co_return choice;
    });

    QPointer<DialogRoute> route = openSheet({{"mediaUrls", QVariantList{take1, take2}}, {"track_title", "Harbour"}});
    ASSERT_TRUE(route);
    view->click("musicReviewTake_1_label");
    // Dismissed: the sheet stays, the idea still waits and the buttons work again.
    view->click("musicReviewPublish_area");
    ASSERT_TRUE(until([&] { return asked == 1 && enabled("musicReviewRemake"); }));
    EXPECT_TRUE(route && route->isOpen());
    EXPECT_NE(stored().value("status"), "resolved");
    EXPECT_FALSE(run(platform::Platform::instance().documents().get(DocumentStore::doc("music/s2"))).exists);

    // Published on the in-app feed: the chosen take's public copy, the idea resolved,
    // the sheet closed.
    choice = QVariantMap{{"platforms", QStringList{"quillmere"}}, {"title", "Harbour"}, {"description", ""}};
    view->click("musicReviewPublish_area");
    ASSERT_TRUE(until([&] { return !route; }));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(stored().value("status"), "resolved");
    EXPECT_TRUE(run(platform::Platform::instance().documents().get(DocumentStore::doc("music/s2"))).exists);
    EXPECT_FALSE(run(platform::Platform::instance().documents().get(DocumentStore::doc("music/s1"))).exists);
    expectNoWarnings();
}

TEST_F(MusicReviewSheetTest, ATakeMissingFromTheLibraryKeepsTheSheetOpenAndSaysSo) {
    int asked = 0;
    MusicLibraryController::setPublishChooser([&](QVariantMap) -> QCoro::Task<std::optional<QVariantMap>> {
        ++asked;
        co_return std::nullopt;
    });
    QPointer<DialogRoute> route = openSheet({{"mediaUrl", take1}});
    ASSERT_TRUE(route);
    EXPECT_EQ(view->text("musicReviewPublish_label"), "Publish");
    view->click("musicReviewPublish_area");
    ASSERT_TRUE(until([&] { return toasts.contains(MusicReviewSheetModel::kTakeMissing); }));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(route && route->isOpen());
    EXPECT_TRUE(enabled("musicReviewPublish"));
    view->click("musicReviewCover_area");
    ASSERT_TRUE(until([&] { return toasts.contains(MusicReviewSheetModel::kTrackMissing); }));
    EXPECT_TRUE(enabled("musicReviewCover"));
    test::shootLightAndDark(*view, "music-review-one-take", &clock);

    // Without any take the primary button does nothing and no cover is looked for.
    view->click("musicReviewClose_area");
    ASSERT_TRUE(until([&] { return !route; }));
    toasts.clear();
    QPointer<DialogRoute> empty = openSheet({});
    EXPECT_FALSE(enabled("musicReviewPublish"));
    view->click("musicReviewCover_area");
    test::settle();
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_TRUE(empty && empty->isOpen());
    expectNoWarnings();
}

TEST_F(MusicReviewSheetTest, RemakeWritesTheEditedLyricsBeforeItAsksForTheNewTrack) {
    QPointer<DialogRoute> route = openSheet({{"mediaUrl", take1}, {"lyricsSample", "Old words"}});
    ASSERT_TRUE(route);
    // A refusal keeps the sheet open with its words.
    second.route("POST", ActionRequiredService::kGenerateFromIdeaPath).json(500, QVariantMap{{"detail", "busy"}});
    view->click("musicReviewRemake_area");
    ASSERT_TRUE(until([&] { return toasts.contains(MusicReviewSheetModel::kRemakeFailed); }));
    EXPECT_TRUE(route && route->isOpen());
    EXPECT_TRUE(enabled("musicReviewRemake"));

    second.route("POST", ActionRequiredService::kGenerateFromIdeaPath).json(200, QVariantMap{{"success", true}});
    second.clearRequests();
    view->typeText("musicReviewLyrics_input", "Sing this first ");
    view->click("musicReviewRemake_area");
    ASSERT_TRUE(until([&] { return !route; }));
    EXPECT_TRUE(until([&] { return toasts.contains(MusicReviewSheetModel::kRemaking); }));
    ASSERT_EQ(second.requestsTo(ActionRequiredService::kGenerateFromIdeaPath).size(), 1);
    EXPECT_EQ(second.requestsTo(ActionRequiredService::kGenerateFromIdeaPath).first().jsonMap().value("event_id"),
              "ev-song");
    EXPECT_EQ(stored().value("widgetConfig").toMap().value("lyricsSample"), "Sing this first Old words");
    expectNoWarnings();
}

TEST_F(MusicReviewSheetTest, ANewCoverOpensTheCoverDialogForTheLibrarysTrack) {
    put("users/" + uid + "/music/2026-04-30", {{"songs", QVariantList{song("s1", take1)}}});
    auto controller = MusicLibraryController::getOrCreate();
    ASSERT_TRUE(until([&] { return controller->avatarTracks().size() == 1; }));
    QPointer<DialogRoute> route = openSheet({{"mediaUrl", take1}});
    ASSERT_TRUE(route);
    view->click("musicReviewCover_area");
    QObject *flow = nullptr;
    ASSERT_TRUE(until([&] {
        QObject *regen = view->findObject("musicCoverRegen");
        flow = regen ? regen->property("flow").value<QObject *>() : nullptr;
        return flow && flow->property("stage").toString() == "prompt";
    }));
    EXPECT_EQ(flow->property("trackTitle").toString(), "Song s1");
    EXPECT_EQ(flow->property("uploadScope").toString(), "ev-song");
    test::shootLightAndDark(*view, "music-review-cover", &clock);
    expectNoWarnings();
}

} // namespace
