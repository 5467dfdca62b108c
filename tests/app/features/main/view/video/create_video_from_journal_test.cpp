// The video-from-journal screen: its rules (moods by style, narration, the announced
// scene count, titles made from the time, avatar data made plain); the screen against
// the embedded backend with a scripted model, opening the studio in its place with the
// stored scene list; an answer that arrives after the screen closed opening nothing
// while the list stays in the history; failures and the rate-limit case; and the saved
// scene lists sheet with its rows, its delete confirmation and its empty state, seen in
// both brightness modes.

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/theme/fake_system_theme.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "features/main/view/video/create_video_from_journal.h"
#include "features/main/view/video/scene_list_history.h"
#include "foundation/values.h"
#include "platform/backend/relay/model_provider.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "routes/app_navigator.h"
#include "services/publishing/social_post_service.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/fake_http_server.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "support/test_theme.h"
#include "widgets/dialogs/dialog_host.h"
#include "widgets/toast/qm_toast.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using platform::DocumentStore;

namespace {

QVariantMap completion(const QString &content) {
    return {{"choices", QVariantList{QVariantMap{{"message", QVariantMap{{"content", content}}}}}}};
}

const QString kPlan = QStringLiteral(
    R"({"title": "Growing season", "scenes": [{"description": "Seedlings on a window sill", "narration": "It began small."},
        {"description": "A walk in the rain"}, {"description": "Friends around a table", "narration": "Then it grew."}]})");

class JournalVideoTest : public test::StoreTest {
protected:
    JournalVideoTest() { awaitOptions = test::AwaitOptions{20000, 3600LL * 1000, 50}; }

    void SetUp() override {
        test::StoreTest::SetUp();
        for (const char *var :
             {platform::ModelProviderSettings::kBaseUrlVar, platform::ModelProviderSettings::kModelVar,
              platform::ModelProviderSettings::kApiKeyVar})
            qunsetenv(var);
        ASSERT_TRUE(files.isValid());
        // The one theme service is kept: the desktop tokens follow it for the whole run.
        run(test::rejoinTheme(system, files.path()));
        run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        platform::EmbeddedBackendOptions options;
        options.modelFile = files.filePath("model.json");
        options.contextFile = files.filePath("context.md");
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<platform::EmbeddedBackend>(options);
        qputenv(ServerAddresses::kMainEnvVar, backend->baseUrl().toUtf8());
        uid = signIn(QStringLiteral("journal.video.%1@example.com").arg(test::currentTestName().toLower()));
        QmToast::resetInstanceForTests();
        QObject::connect(&QmToast::instance(), &QmToast::shown, &watch, [this](QQuickItem *, const QVariantMap &entry) {
            notices.append(entry.value("title").toString() + "|" + entry.value("message").toString());
            if (entry.value("busy").toBool())
                busyNotices.append(entry.value("message").toString());
        });
        if (qEnvironmentVariableIsEmpty("QM_SCREENSHOT_DIR"))
            qputenv("QM_SCREENSHOT_DIR", "/tmp/quillmere_shots/video_studio");
    }
    void TearDown() override {
        if (view)
            for (const QString &warning : view->warnings())
                ADD_FAILURE() << "QML: " << warning.toStdString();
        view.reset();
        CreateVideoFromJournalController::setSceneGenerator(nullptr);
        QmToast::resetInstanceForTests();
        test::stopTheme();
        backend.reset();
        signOutIfSignedIn();
        qunsetenv(ServerAddresses::kMainEnvVar);
        test::StoreTest::TearDown();
    }
    void useModel() {
        QFile file(files.filePath("model.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json::encode(QVariantMap{{"base_url", model.baseUrl() + "/v1"}, {"model", "m"}}));
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    void write(const QString &path, const QVariantMap &data) { run(store().set(DocumentStore::doc(path), data)); }
    DocumentStore &store() { return platform::Platform::instance().documents(); }
    int sceneLists() {
        return run(store().query(DocumentStore::collection("users/" + uid + "/scene_lists"))).documents.size();
    }
    test::QmlHarness &showScreen(const QVariantMap &arguments = {}) {
        view = std::make_unique<test::QmlHarness>();
        view->addImportPath(kQmlImportPath);
        view->setWindowSize(QSize(900, 1000));
        view->setInitialProperties({{"args", arguments}});
        view->loadInline("import QtQuick\nimport Quillmere\nItem { width: 900; height: 1000\n property var args: ({})\n"
                         " ToastHost { anchors.fill: parent\n"
                         "  CreateVideoFromJournalScreen { anchors.fill: parent; page: ({ arguments: args }) } } }");
        EXPECT_TRUE(view->waitForRendering());
        return *view;
    }
    // Turns the loop (and the clock's zero-delay timers: notices appear on the next
    // turn) until pred holds; virtual time does not move.
    bool until(const std::function<bool()> &pred, int realMs = 15000) {
        return test::waitUntil(
            [&] {
                clock.runDue();
                return pred();
            },
            realMs);
    }
    // A window with a place for notices, for the controller's own tests.
    void showNoticeSurface() {
        view = std::make_unique<test::QmlHarness>();
        view->addImportPath(kQmlImportPath);
        view->loadInline("import QtQuick\nimport Quillmere\nItem { width: 600; height: 400\n"
                         " ToastHost { anchors.fill: parent } }");
        EXPECT_TRUE(view->waitForRendering());
    }
    CreateVideoFromJournalController *controllerOf(test::QmlHarness &h) {
        return qobject_cast<CreateVideoFromJournalController *>(h.findObject("createVideoController"));
    }

    QTemporaryDir files;
    test::FakeSystemTheme system;
    std::unique_ptr<platform::EmbeddedBackend> backend;
    test::FakeHttpServer model;
    QString uid;
    QObject watch;
    QStringList notices;
    QStringList busyNotices;
    std::unique_ptr<test::QmlHarness> view;
};

} // namespace

TEST(JournalVideoRules, MoodsNarrationAnnouncementsAndTitles) {
    struct Case {
        const char *style;
        const char *label;
        const char *narration;
        const char *firstMood;
    };
    for (const Case &c :
         {Case{"story_narration", "Mood", "narrator", "inspirational"}, Case{"vlog", "Tone", "dialogue", "energetic"},
          Case{"pov", "Mood", "dialogue", "relatable"}, Case{"explainer", "Target Audience", "narrator", "general"},
          Case{"testimonial", "Verdict", "narrator", "positive"},
          Case{"music_video", "Visual Mood", "none", "cinematic"},
          Case{"product_showcase", "Showcase Style", "narrator", "demo"}}) {
        SCOPED_TRACE(c.style);
        EXPECT_EQ(CreateVideoFromJournalController::moodLabelFor(c.style), c.label);
        EXPECT_EQ(CreateVideoFromJournalController::narrationModeFor(c.style), c.narration);
        EXPECT_EQ(CreateVideoFromJournalController::moodOptionsFor(c.style).value(0), c.firstMood);
    }
    EXPECT_EQ(CreateVideoFromJournalController::announcement(60),
              "Generating 60s video (~6 scenes) from your story...");
    EXPECT_EQ(CreateVideoFromJournalController::announcement(15),
              "Generating 15s video (~1 scenes) from your story...");
    EXPECT_EQ(CreateVideoFromJournalController::scenesTitle(QDateTime(QDate(2026, 12, 31), QTime(23, 5))),
              "Story Scenes 12/31 23:05");
    EXPECT_EQ(CreateVideoFromJournalController::scenesTitle(QDateTime(QDate(2026, 3, 7), QTime(9, 5))),
              "Story Scenes 3/7 9:05");

    const QDateTime at(QDate(2026, 3, 7), QTime(9, 5, 1));
    const auto clean = CreateVideoFromJournalController::sanitizeAvatarData(
        QVariantMap{{"name", "Nova"},
                    {"meta", QVariantMap{{"createdAt", at}}},
                    {"history", QVariantList{at, QVariantMap{{"at", at}}, QVariantList{at}}}});
    ASSERT_TRUE(clean);
    EXPECT_EQ(clean->value("meta").toMap().value("createdAt"), "2026-03-07T09:05:01.000");
    const QVariantList history = clean->value("history").toList();
    EXPECT_EQ(history[0], "2026-03-07T09:05:01.000");
    EXPECT_EQ(history[1].toMap().value("at"), "2026-03-07T09:05:01.000");
    EXPECT_EQ(history[2].toList().value(0).typeId(), QMetaType::QDateTime); // a list inside a list stays
    EXPECT_FALSE(CreateVideoFromJournalController::sanitizeAvatarData(std::nullopt));
}

TEST(SceneListRows, TheTimeOfARow) {
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    struct Case {
        qint64 agoSeconds;
        const char *shown;
    };
    for (const Case &c : {Case{30, "Just now"}, Case{-300, "Just now"}, Case{90, "1m ago"},
                          Case{3 * 3600 + 5, "3h ago"}, Case{26 * 3600, "1d ago"}, Case{8 * 86400, "3/2/2026"}}) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(SceneListHistoryState::formatDate(now.addSecs(-c.agoSeconds), now), c.shown);
    }
}

TEST_F(JournalVideoTest, ArgumentsAndStylesSetTheMood) {
    CreateVideoFromJournalController controller;
    controller.setArguments({{"customContext", "My spring"}, {"emotions", QVariantList{"  Dramatic "}}});
    EXPECT_EQ(controller.contextText(), "My spring");
    EXPECT_EQ(controller.mood(), "dramatic");
    controller.setStoryStyle("explainer");
    EXPECT_EQ(controller.mood(), "");
    EXPECT_EQ(controller.moodLabel(), "Target Audience");
    EXPECT_EQ(controller.moodHint(), "Select target audience...");
    controller.setStoryStyle("");
    EXPECT_EQ(controller.storyStyle(), "explainer");

    CreateVideoFromJournalController plain;
    plain.setArguments({{"musicTrack", QVariantMap{{"id", "t1"}}}, {"autoGenerateScenes", true}});
    EXPECT_EQ(plain.mood(), "");
    EXPECT_EQ(plain.contextText(), "");
}

TEST_F(JournalVideoTest, CreateVideoPlansScenesStoresThemAndOpensTheStudioInItsPlace) {
    useModel();
    model.route("POST", "/v1/chat/completions").json(200, completion(kPlan));
    write("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Nova"}}}});
    AppNavigator::instance().setRoot("/video-studio", "CreateVideoFromJournalScreen");
    auto &h = showScreen({{"customContext", "A spring of small wins"}});
    CreateVideoFromJournalController *controller = controllerOf(h);
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(until([&] { return !controller->avatarLoading(); }));
    EXPECT_EQ(controller->avatarName(), "Nova");
    EXPECT_TRUE(h.isVisible("videoJournalAvatarIcon")) << "an avatar without a picture shows the person icon";
    EXPECT_EQ(h.text("videoJournalMoodLabel"), "Mood");
    EXPECT_TRUE(h.isVisible("createVideoBackground")) << "the form lies over the themed background";
    test::shootLightAndDark(h, "video-from-journal", &clock);

    QSignalSpy opened(controller, &CreateVideoFromJournalController::openStudio);
    h.click("createVideoButton");
    EXPECT_TRUE(controller->submitting());
    ASSERT_TRUE(until([&] { return !controller->submitting(); }, 15000));
    ASSERT_EQ(opened.size(), 1);
    const QVariantMap args = opened.first().at(0).toMap();
    EXPECT_TRUE(opened.first().at(1).toBool()); // in this screen's place
    const QVariantList ids = args.value("stored_scene_list_ids").toList();
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(args.value("source"), "create_video_from_journal");
    EXPECT_EQ(args.value("scene_list_title"), "Growing season");
    EXPECT_EQ(args.value("aspect_ratio"), "9:16");
    EXPECT_EQ(args.value("total_parts").toInt(), 1);
    EXPECT_EQ(args.value("avatar_data").toMap().value("name"), "Nova");
    EXPECT_EQ(AppNavigator::instance().currentPage().value("screen"), "VideoStudioScreen");
    EXPECT_EQ(AppNavigator::instance().depth(), 1);
    EXPECT_TRUE(until([&] { return notices.contains("Video Series Created|Generated 3 scenes successfully!"); }))
        << notices.join("\n").toStdString();
    EXPECT_TRUE(notices.contains("Creating Video Scenes|Generating 30s video (~3 scenes) from your story..."));
    const QVariantMap list =
        run(store().get(DocumentStore::doc("users/" + uid + "/scene_lists/" + ids.first().toString()))).data;
    EXPECT_EQ(list.value("total_scenes").toInt(), 3);
    EXPECT_EQ(list.value("avatar_id"), "av1");
    const QString prompt = model.requestsTo("/v1/chat/completions")
                               .first()
                               .jsonMap()
                               .value("messages")
                               .toList()
                               .last()
                               .toMap()
                               .value("content")
                               .toString();
    EXPECT_TRUE(prompt.contains("A spring of small wins"));
    AppNavigator::instance().setRoot("/home", "DesktopWorkspace");
}

TEST_F(JournalVideoTest, AStudioOpenedWhileScenesAreMadeStaysOnTop) {
    useModel();
    test::Response slow = test::Response::json(200, completion(kPlan));
    slow.delayMs = 600;
    model.route("POST", "/v1/chat/completions").reply(slow);
    AppNavigator::instance().setRoot("/video-studio", "CreateVideoFromJournalScreen");
    auto &h = showScreen();
    CreateVideoFromJournalController *controller = controllerOf(h);
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(until([&] { return !controller->avatarLoading(); }));
    h.click("createVideoButton");
    ASSERT_TRUE(until([&] { return model.requestsTo("/v1/chat/completions").size() == 1; }));
    h.click("newSceneListButton"); // a blank project on top while the scenes are made
    ASSERT_EQ(AppNavigator::instance().depth(), 2);
    ASSERT_TRUE(until([&] { return !controller->submitting(); }, 15000));
    EXPECT_TRUE(until([&] { return notices.contains("Video Series Created|Generated 3 scenes successfully!"); }));
    // The studio on top is the blank project; nothing replaced it.
    EXPECT_EQ(AppNavigator::instance().depth(), 2);
    EXPECT_EQ(AppNavigator::instance().currentPage().value("screen"), "VideoStudioScreen");
    const QVariantMap args = AppNavigator::instance().currentPage().value("arguments").toMap();
    EXPECT_TRUE(args.value("start_blank_project").toBool());
    EXPECT_FALSE(args.contains("stored_scene_list_ids"));
    AppNavigator::instance().setRoot("/home", "DesktopWorkspace");
}

TEST_F(JournalVideoTest, AnAnswerAfterTheScreenClosedOpensNothingAndTheListStays) {
    useModel();
    test::Response slow = test::Response::json(200, completion(kPlan));
    slow.delayMs = 600;
    model.route("POST", "/v1/chat/completions").reply(slow);
    auto controller = std::make_unique<CreateVideoFromJournalController>();
    bool opened = false;
    QObject::connect(controller.get(), &CreateVideoFromJournalController::openStudio, [&] { opened = true; });
    controller->submit();
    ASSERT_TRUE(until([&] { return model.requestsTo("/v1/chat/completions").size() == 1; }));
    controller.reset(); // the person left the screen
    ASSERT_TRUE(until([&] { return sceneLists() == 1; }, 10000));
    // The list is in the history; nothing was opened for it.
    const auto page = run(SceneListService::getSceneListsPaginated());
    ASSERT_EQ(page.items.size(), 1);
    EXPECT_EQ(page.items.first().title, "Growing season");
    EXPECT_FALSE(opened);
}

TEST_F(JournalVideoTest, FailuresSaySoExceptARateLimit) {
    showNoticeSurface();
    // No model: the backend refuses at once and the screen says so.
    {
        CreateVideoFromJournalController controller;
        run(controller.runSubmit());
        EXPECT_TRUE(until(
            [&] { return notices.contains("|" + QString::fromLatin1(CreateVideoFromJournalController::kFailed)); }));
        EXPECT_TRUE(notices.contains("|" + QString::fromLatin1(CreateVideoFromJournalController::kFailed)))
            << notices.join("\n").toStdString();
        EXPECT_FALSE(controller.submitting());
    }
    struct Case {
        QString error;
        QVariantMap answer;
        QString toast; // empty: none
    };
    const QList<Case> cases{
        {"Rate limit exceeded for this hour", {}, ""},
        {"", {{"success", true}}, CreateVideoFromJournalController::kNoScenes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        notices.clear();
        CreateVideoFromJournalController::setSceneGenerator([c](JournalVideoRequest) -> QCoro::Task<QVariantMap> {
            if (!c.error.isEmpty())
                throw SocialPostError(c.error);
            co_return c.answer;
        });
        CreateVideoFromJournalController controller;
        run(controller.runSubmit());
        until([] { return false; }, 300); // let the notices land
        QStringList toasts;
        for (const QString &n : notices)
            if (!n.startsWith("Creating Video Scenes|"))
                toasts << n;
        EXPECT_EQ(toasts, c.toast.isEmpty() ? QStringList() : QStringList{"|" + c.toast});
        EXPECT_FALSE(controller.submitting());
    }
}

TEST_F(JournalVideoTest, TheHistorySheetListsDeletesAfterAskingAndOpensAPick) {
    const QString base = "users/" + uid + "/scene_lists/";
    const QDateTime now = Clock::instance().now();
    write(base + "s1", {{"title", "Morning pages"}, {"total_scenes", 12}, {"updated_at", now.addSecs(-2 * 3600)}});
    write(base + "s2", {{"title", "Harbour week"}, {"total_scenes", 4}, {"updated_at", now.addSecs(-90)}});
    write(base + "s3", {{"title", "Gone"}, {"status", "archived"}, {"updated_at", now}});
    AppNavigator::instance().setRoot("/video-studio", "CreateVideoFromJournalScreen");
    auto &h = showScreen();
    h.click("sceneHistoryButton");
    ASSERT_TRUE(until([&] { return h.isVisible("sceneListRow_s1"); }, 10000));
    EXPECT_FALSE(h.exists("sceneListRow_s3")); // deleted earlier: archived, left out
    // The store's page still gives the archived list, marked so.
    {
        const auto page = run(SceneListService::getSceneListsPaginated());
        ASSERT_EQ(page.items.size(), 3);
        EXPECT_EQ(page.items.first().id, "s3");
        EXPECT_EQ(page.items.first().status, "archived");
    }
    QQuickItem *first = h.find("sceneListRow_s2");
    EXPECT_EQ(first->findChild<QQuickItem *>("sceneListRowLine")->property("text").toString(),
              QString::fromUtf8("4 scenes • active • 1m ago"));
    test::shootLightAndDark(h, "scene-list-history", &clock);

    // Delete asks first; Cancel leaves everything.
    h.click(h.find("sceneListRow_s1")->findChild<QQuickItem *>("sceneListRowDelete"));
    ASSERT_TRUE(h.isVisible("sceneListDeleteDialog"));
    EXPECT_EQ(h.text("sceneListDeleteQuestion"), "Are you sure you want to delete \"Morning pages\"?");
    test::shootLightAndDark(h, "scene-list-delete", &clock);
    h.click("sceneListDeleteCancel");
    EXPECT_FALSE(h.isVisible("sceneListDeleteDialog"));
    EXPECT_TRUE(h.exists("sceneListRow_s1"));
    h.click(h.find("sceneListRow_s1")->findChild<QQuickItem *>("sceneListRowDelete"));
    h.click("sceneListDeleteConfirm");
    ASSERT_TRUE(until([&] { return !h.exists("sceneListRow_s1"); }, 10000));
    EXPECT_TRUE(h.exists("sceneListRow_s2"));
    EXPECT_EQ(run(store().get(DocumentStore::doc(base + "s1"))).data.value("status"), "archived");
    EXPECT_TRUE(until([&] { return notices.contains("|Deleted \"Morning pages\""); }));
    EXPECT_TRUE(busyNotices.contains("Deleting scene list...")) << "the delete shows a spinner while it runs";

    // Refreshed, the deleted list stays away; a pick opens the studio on it.
    h.click("sceneListRefresh");
    ASSERT_TRUE(until([&] { return h.isVisible("sceneListRow_s2"); }, 10000));
    EXPECT_FALSE(h.exists("sceneListRow_s1"));
    h.click("sceneListRow_s2");
    EXPECT_FALSE(h.isVisible("sceneListHistory"));
    EXPECT_EQ(AppNavigator::instance().currentPage().value("screen"), "VideoStudioScreen");
    const QVariantMap args = AppNavigator::instance().currentPage().value("arguments").toMap();
    EXPECT_EQ(args.value("stored_scene_list_ids").toList(), QVariantList{"s2"});
    EXPECT_EQ(args.value("source"), "history");
    AppNavigator::instance().setRoot("/home", "DesktopWorkspace");
}

TEST_F(JournalVideoTest, TheHistorySpinnerRowFollowsTheListsWhileMoreCanLoad) {
    const QString base = "users/" + uid + "/scene_lists/";
    const QDateTime now = Clock::instance().now();
    for (int i = 0; i < 12; ++i)
        write(base + QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')),
              {{"title", QStringLiteral("List %1").arg(i)}, {"total_scenes", 3}, {"updated_at", now.addSecs(-60 * i)}});
    auto &h = showScreen();
    h.click("sceneHistoryButton");
    ASSERT_TRUE(until([&] { return h.isVisible("sceneListRow_s00"); }, 10000));
    ASSERT_TRUE(h.exists("sceneListRow_s09"));
    EXPECT_FALSE(h.exists("sceneListRow_s10")) << "one page of ten first";
    // The spinner is the list's own last row, after the lists.
    QQuickItem *rows = h.find("sceneListRows");
    QQuickItem *moreRow = h.find("sceneListMoreRow");
    QQuickItem *last = h.find("sceneListRow_s09");
    EXPECT_EQ(moreRow->parentItem(), last->parentItem());
    EXPECT_GE(moreRow->y(), last->y() + last->height());
    EXPECT_TRUE(moreRow->isVisible());
    EXPECT_TRUE(h.find("sceneListMore")->isVisible());
    // Scrolled to the end: the next page comes, and with nothing more the row goes.
    rows->setProperty("contentY",
                      rows->property("contentHeight").toReal() - rows->height() + rows->property("originY").toReal());
    ASSERT_TRUE(until([&] { return h.exists("sceneListRow_s11"); }, 10000));
    ASSERT_TRUE(until([&] { return !h.find("sceneListMore")->isVisible(); }, 10000));
    EXPECT_FALSE(moreRow->isVisible());
}

TEST_F(JournalVideoTest, AnEmptyHistorySaysHowToStart) {
    auto &h = showScreen();
    h.click("sceneHistoryButton");
    ASSERT_TRUE(until([&] { return h.isVisible("sceneListEmpty"); }, 10000));
    EXPECT_EQ(h.text("sceneListEmptyLine"), "Create scenes to get started!");
    test::shootLightAndDark(h, "scene-list-empty", &clock);
}
