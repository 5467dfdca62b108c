// A media step that failed in a turn, as the person sees it, over the real chat
// controller, a scripted agent loop and the embedded store: "Retry" opens the
// regenerate sheet with the failed run's prompt and the adjusted prompt is sent to the
// agent again; a step the ledger knows was made after all opens no sheet.

#include "app/features/main/chat_controller_fixture.h"
#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/theme/fake_system_theme.h"
#include "core/qml_module.h"
#include "features/main/view/search_agent/widgets/media/media_failure_retry.h"
#include "platform/kv/settings_box.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/test_theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace qm;

namespace {

class MediaFailureCardViewTest : public test::ChatControllerFixture {
protected:
    void SetUp() override {
        ChatControllerFixture::SetUp();
        ASSERT_TRUE(settingsDir.isValid());
        // The one theme service is kept: the desktop tokens follow it for the whole run.
        run(test::rejoinTheme(system, settingsDir.path()));
        run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        if (qEnvironmentVariableIsEmpty("QM_SCREENSHOT_DIR"))
            qputenv("QM_SCREENSHOT_DIR", "/tmp/quillmere_shots/media_cards");
    }
    void TearDown() override {
        if (view)
            for (const QString &warning : view->warnings())
                ADD_FAILURE() << "QML: " << warning.toStdString();
        view.reset();
        test::stopTheme();
        ChatControllerFixture::TearDown();
    }
    test::QmlHarness &showFailure(const QVariantMap &failure) {
        view = std::make_unique<test::QmlHarness>();
        view->addImportPath(kQmlImportPath);
        view->setContextProperty("chatController", controller.get());
        view->loadInline("import QtQuick\nimport Quillmere\nItem { width: 420; height: 520\n"
                         " Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }\n"
                         " MediaFailureCard { objectName: 'card'; x: 16; y: 16; width: 360; chat: chatController; "
                         "failure: " +
                         QJsonDocument::fromVariant(failure).toJson(QJsonDocument::Compact) + " } }");
        EXPECT_TRUE(view->waitForRendering());
        return *view;
    }
    bool sheetShown() { return view->isVisible("regenerate_sheet"); }

    QTemporaryDir settingsDir;
    test::FakeSystemTheme system;
    std::unique_ptr<test::QmlHarness> view;
};

} // namespace

TEST(MediaFailureRetryKind, TheSheetsKindFollowsTheTool) {
    struct Case {
        const char *tool;
        const char *kind;
    };
    for (const Case &c : {Case{"image_generation", "image"}, Case{"generate_music", "music"},
                          Case{"video_render", "video"}, Case{"  Slide_Deck ", "slide_deck"}}) {
        SCOPED_TRACE(c.tool);
        EXPECT_EQ(MediaFailureRetry::kindOf(c.tool), c.kind);
    }
}

TEST_F(MediaFailureCardViewTest, RetryOpensTheSheetWithThePromptAndSendsTheAdjustedOne) {
    run(controller->submitQuery(QStringLiteral("Draw a fox in the snow")));
    ASSERT_EQ(loop->runs.size(), 1u);
    auto &h = showFailure({{"headline", "Couldn't make the image"},
                           {"preview", "The picture service is busy."},
                           {"toolName", "image_generation"},
                           {"executionId", "exec_9"}});
    EXPECT_EQ(h.text("media_error_headline"), "Couldn't make the image");
    EXPECT_EQ(h.text("media_error_preview"), "The picture service is busy.");
    EXPECT_TRUE(h.isVisible("media_error_retry"));
    EXPECT_FALSE(sheetShown());
    test::shootLightAndDark(h, "media-failure-card", &clock);

    h.click("media_error_retry");
    ASSERT_TRUE(h.waitUntil([&] { return sheetShown(); }, 10000));
    EXPECT_EQ(h.text("regenerate_editor"), "Draw a fox in the snow");
    EXPECT_EQ(h.text("regenerate_icon"), QString::fromUtf8("\uf03e")); // a picture
    test::shootLightAndDark(h, "media-failure-regenerate", &clock);

    h.find("regenerate_editor")->setProperty("text", "  Draw a red fox in deep snow ");
    h.click("regenerate_generate");
    EXPECT_FALSE(sheetShown());
    until([&] { return loop->runs.size() == 2u && !controller->isStreaming(); });
    ASSERT_EQ(loop->runs.size(), 2u);
    EXPECT_EQ(loop->runs.back().personMessage, "Draw a red fox in deep snow");
}

TEST_F(MediaFailureCardViewTest, AStepMadeAfterAllOpensNoSheet) {
    run(controller->submitQuery(QStringLiteral("Sing about rain")));
    put(QStringLiteral("users/%1/generated_media/exec_5").arg(uid),
        {{"status", "completed"}, {"url", "https://e.com/rain.mp3"}, {"type", "music"}});
    auto &h = showFailure(
        {{"headline", "Couldn't make the music"}, {"toolName", "generate_music"}, {"executionId", "exec_5"}});
    EXPECT_FALSE(h.isVisible("media_error_preview"));
    h.click("media_error_retry");
    QObject *retry = h.findObject("mediaFailureRetry");
    ASSERT_NE(retry, nullptr);
    ASSERT_TRUE(h.waitUntil([&] { return controller->isDelivered(QStringLiteral("exec_5")); }, 10000));
    EXPECT_TRUE(h.waitUntil([&] { return !retry->property("busy").toBool(); }));
    EXPECT_FALSE(sheetShown());
    EXPECT_EQ(loop->runs.size(), 1u);
}
