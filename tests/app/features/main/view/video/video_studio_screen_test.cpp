// The video studio route as the person sees it: the studio launcher, opened at once
// on the scene list an opener names, and on close the preferences entry "video_studio_state" with an
// empty context, no scene list, no scenes and the closing time on the program's
// clock; a second visit overwrites it, and the document store is never written.

#include "core/qml_module.h"
#include "desktop/views/studio/studio_launcher.h"
#include "features/main/view/video/video_studio_screen.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class VideoStudioScreenTest : public test::StoreTest {
protected:
    void SetUp() override {
        test::StoreTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        platform::Platform::instance().setSettings(std::make_shared<platform::FileSettingsBox>(dir.path()));
        platform::Platform::instance().setPreferences(
            std::make_shared<platform::FilePreferencesStore>(dir.filePath("prefs")));
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        // The browser is this test's list: nothing leaves for a real one.
        StudioLauncherState::setOpener([this](const QUrl &address) {
            opened.append(address);
            return true;
        });
        harness.addImportPath(kQmlImportPath);
        harness.setWindowSize(QSize(1100, 760));
        harness.loadInline("import QtQuick\nimport Quillmere\nItem { width: 1100; height: 760\n"
                           " property var args: ({})\n"
                           " Loader { objectName: 'route'; anchors.fill: parent; active: false\n"
                           "  sourceComponent: VideoStudioScreen { page: ({ arguments: args }) } } }");
    }
    void TearDown() override {
        StudioLauncherState::setOpener(nullptr);
        for (const QString &warning : harness.warnings())
            ADD_FAILURE() << "QML: " << warning.toStdString();
        test::StoreTest::TearDown();
    }
    void visit(const QVariantMap &arguments) {
        harness.rootObject()->setProperty("args", arguments);
        harness.find("route")->setProperty("active", true);
        ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("desktopStudioLauncher"); }));
        harness.find("route")->setProperty("active", false);
        // The released page goes at the loop's next turn of deferred deletes.
        ASSERT_TRUE(harness.waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !harness.exists("videoStudioScreen");
        }));
    }
    QVariantMap saved() {
        const std::optional<QString> text =
            platform::Platform::instance().preferences().getString(VideoStudioScreenState::kStateKey);
        return text ? json::decodeMap(text->toUtf8()).value_or(QVariantMap()) : QVariantMap();
    }

    QTemporaryDir dir;
    test::QmlHarness harness;
    QList<QUrl> opened;
};

} // namespace

TEST_F(VideoStudioScreenTest, ClosingSavesTheEmptyStateWithTheClosingTime) {
    const auto storedUsers = [&] {
        return run(platform::Platform::instance().documents().query(platform::DocumentStore::collection("users")))
            .documents.size();
    };
    const auto usersBefore = storedUsers();
    EXPECT_FALSE(platform::Platform::instance().preferences().containsKey(VideoStudioScreenState::kStateKey));
    visit({{"sceneListId", "sl-9"}, {"fromAgentChat", true}, {"stored_scene_list_ids", QVariantList{"sl-9"}}});
    const QVariantMap first = saved();
    EXPECT_EQ(first.value("context"), "");
    EXPECT_TRUE(first.contains("currentSceneListId"));
    EXPECT_TRUE(first.value("currentSceneListId").isNull());
    EXPECT_EQ(first.value("scenes").toList().size(), 0);
    const QDateTime firstAt = QDateTime::fromString(first.value("timestamp").toString(), Qt::ISODateWithMs);
    ASSERT_TRUE(firstAt.isValid()) << first.value("timestamp").toString().toStdString();
    EXPECT_EQ(firstAt.toMSecsSinceEpoch(), Clock::instance().now().toMSecsSinceEpoch());
    EXPECT_FALSE(first.value("timestamp").toString().endsWith("Z"));

    clock.advance(90'000);
    visit({{"start_blank_project", true}, {"source", "create_video_new_project"}});
    const QDateTime secondAt = QDateTime::fromString(saved().value("timestamp").toString(), Qt::ISODateWithMs);
    EXPECT_EQ(firstAt.msecsTo(secondAt), 90'000);

    // Nothing of the studio reaches the document store.
    EXPECT_EQ(storedUsers(), usersBefore);
}

// "Edit video" lands on the studio with the video open: a scene list given opens the
// studio's editor on it at once, the page names the video, and the button opens the
// same scene list again; without one (or with a text that is no document id) the
// studio opens only when asked, at its start.
TEST_F(VideoStudioScreenTest, AGivenSceneListOpensTheStudioOnIt) {
    harness.rootObject()->setProperty("args", QVariantMap{{"sceneListId", " sl-42 "},
                                                          {"video_description", "Sunset over the harbour"},
                                                          {"fromQueueNotification", true},
                                                          {"fromVideoReviews", true}});
    harness.find("route")->setProperty("active", true);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("desktopStudioLauncher"); }));
    ASSERT_EQ(opened.size(), 1);
    const QUrl expected = StudioLauncherState::sceneListAddress("sl-42");
    EXPECT_EQ(opened.first(), expected);
    EXPECT_EQ(expected.path(), "/ai");
    EXPECT_EQ(expected.query(), "fromSceneList=sl-42&focus=split");
    QObject *state = harness.findObject("videoStudioState");
    EXPECT_EQ(state->property("sceneListId").toString(), "sl-42");
    EXPECT_TRUE(state->property("fromQueueNotification").toBool());
    EXPECT_TRUE(state->property("fromVideoReviews").toBool());
    EXPECT_FALSE(state->property("fromAgentChat").toBool());
    EXPECT_TRUE(harness.isVisible("studioSceneLine"));
    EXPECT_TRUE(harness.text("studioSceneLine").contains("Sunset over the harbour"));
    harness.screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/video-studio-scene-list.png");
    harness.click("studioOpen");
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.at(1), expected);
    harness.find("route")->setProperty("active", false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    for (const QVariantMap &arguments :
         {QVariantMap{{"start_blank_project", true}}, QVariantMap{{"sceneListId", "users/x/scene_lists/y"}},
          QVariantMap{{"sceneListId", ".."}}}) {
        opened.clear();
        visit(arguments);
        EXPECT_TRUE(opened.isEmpty()) << arguments.value("sceneListId").toString().toStdString();
    }
    EXPECT_EQ(StudioLauncherState::sceneListAddress(".."), StudioLauncherState::studioAddress());
}
