// The desktop frame as the person sees it: title bar, rail, breadcrumb, the pages
// kept alive across visits, the context rail, the command palette and the
// shortcuts, with screenshots in light and dark.
#include "core/qml_module.h"
#include "desktop/core/desktop_entry.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/shell/desktop_slots.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QDir>
#include <QElapsedTimer>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace {

using qm::DesktopShellController;
using qm::QmDest;

class FrameViewTest : public qm::test::PlatformResetTest {
protected:
    void SetUp() override {
        qm::test::await(qm::platform::Platform::instance().settings().open());
        DesktopShellController::resetForTests();
        qm::DesktopSlots::instance().resetForTests();
        // The program's own fonts, so the screenshots show what the person sees.
        qm::loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        harness.addImportPath(qm::kQmlImportPath);
        harness.setWindowSize(QSize(1440, 900));
    }
    void TearDown() override {
        DesktopShellController::resetForTests();
        qm::test::PlatformResetTest::TearDown();
    }
    // The frame around the workspace, as the home screen shows it.
    void loadFrame() {
        harness.loadInline("import QtQuick\nimport Quillmere\n"
                           "DesktopRoot { width: 1440; height: 900\n"
                           "  DesktopWorkspace { anchors.fill: parent } }");
        ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("titleBar"); }));
    }
    DesktopShellController &controller() { return DesktopShellController::ensureRegistered(); }
    QString shots() const { return qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()); }
    qm::test::QmlHarness harness;
};

TEST_F(FrameViewTest, TitleBarRailAndPlaceholderPagesInLightAndDark) {
    loadFrame();
    EXPECT_TRUE(harness.isVisible("navRail"));
    EXPECT_EQ(harness.text("breadcrumbLabel"), "Journal");
    EXPECT_EQ(harness.text("railBrandName"), "Quillmere");
    EXPECT_TRUE(harness.isVisible("railItem_reminders"));
    EXPECT_TRUE(harness.isVisible("railItem_settings"));
    EXPECT_TRUE(harness.isVisible("accountChip"));
    EXPECT_EQ(harness.text("accountChipName"), "Profile");
    EXPECT_EQ(harness.find("navRail")->width(), 232);
    // The journal page is not built yet: its placeholder names it.
    EXPECT_TRUE(harness.waitUntil([&] { return harness.isVisible("destinationPlaceholder"); }));
    EXPECT_EQ(harness.text("emptyStateTitle"), "Journal");

    auto &theme = qm::AppThemeService::instance();
    for (bool light : {true, false}) {
        qm::test::await(theme.setBrightnessMode(light ? qm::AppBrightnessMode::light : qm::AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        const QImage shot =
            harness.screenshot(QString("%1/desktop-frame-%2.png").arg(shots(), light ? "light" : "dark"));
        // The title bar and the rail are drawn in the rail colour, the content in its own.
        const QColor railColour = harness.find("titleBar")->property("color").value<QColor>();
        EXPECT_EQ(shot.pixelColor(600, 5), railColour);
        EXPECT_EQ(shot.pixelColor(100, 600).rgb(), harness.find("navRail")->property("color").value<QColor>().rgb());
        EXPECT_EQ(light, railColour.lightness() > 128);
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(FrameViewTest, RailItemsSwitchPagesThatStayAliveOnReturn) {
    loadFrame();
    auto *workspace = harness.find("desktopWorkspace");
    EXPECT_EQ(workspace->property("builtPages").toInt(), 1);
    harness.click("railItem_music");
    EXPECT_EQ(controller().destination(), QmDest::music);
    EXPECT_EQ(harness.text("breadcrumbLabel"), "Music");
    EXPECT_TRUE(harness.waitUntil([&] { return workspace->property("builtPages").toInt() == 2; }));
    harness.click("railItem_journal");
    harness.click("railItem_music");
    EXPECT_EQ(workspace->property("builtPages").toInt(), 2); // nothing rebuilt
    EXPECT_TRUE(harness.isVisible("destinationPage_music"));
    EXPECT_FALSE(harness.isVisible("destinationPage_journal"));
    // A framed destination carries its title.
    controller().go(QmDest::analytics);
    EXPECT_TRUE(harness.waitUntil([&] { return harness.isVisible("destinationPage_analytics"); }));
    bool titled = false;
    for (QQuickItem *header : harness.findAll("destinationHeader"))
        titled = titled || (qm::test::QmlHarness::isEffectivelyVisible(header) &&
                            header->property("title").toString() == "Analytics");
    EXPECT_TRUE(titled);
}

TEST_F(FrameViewTest, NarrowWindowsCollapseTheRailAndHideTheContextRail) {
    loadFrame();
    QObject panel;
    controller().showContextRail("Queue", &panel);
    EXPECT_TRUE(harness.waitUntil([&] { return harness.find("contextRail")->width() == 320; }));
    EXPECT_EQ(harness.text("contextRailTitle"), "QUEUE");
    auto *root = qobject_cast<QQuickItem *>(harness.rootObject());
    root->setWidth(1200);
    EXPECT_TRUE(harness.waitUntil([&] { return harness.find("contextRail")->width() == 0; }));
    EXPECT_TRUE(controller().hasContextRail()); // the content stays
    root->setWidth(800);
    EXPECT_TRUE(harness.waitUntil([&] { return harness.find("navRail")->width() == 64; }));
    EXPECT_FALSE(harness.isVisible("railBrandName"));
    harness.screenshot(shots() + "/desktop-frame-narrow.png");
    root->setWidth(1300);
    EXPECT_TRUE(harness.waitUntil([&] { return harness.find("contextRail")->width() == 320; }));
    harness.click("contextRailClose");
    EXPECT_FALSE(controller().hasContextRail());
}

TEST_F(FrameViewTest, CommandPaletteFindsRunsAndCloses) {
    loadFrame();
    harness.pressKey(Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("paletteCard"); }));
    EXPECT_TRUE(harness.isVisible("paletteRow_14"));
    harness.screenshot(shots() + "/desktop-palette.png");
    harness.typeText("textFieldInput", "se");
    // "Settings" is the only destination with "se".
    EXPECT_TRUE(harness.waitUntil([&] { return !harness.exists("paletteRow_1"); }));
    harness.pressKey(Qt::Key_Down);
    harness.pressKey(Qt::Key_Return);
    EXPECT_TRUE(harness.waitUntil([&] { return !controller().paletteOpen(); }));
    EXPECT_EQ(controller().destination(), QmDest::settings);

    harness.pressKey(Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("paletteCard"); }));
    harness.typeText("textFieldInput", "zzz");
    EXPECT_TRUE(harness.waitUntil([&] { return harness.isVisible("paletteNoMatches"); }));
    harness.pressKey(Qt::Key_Return); // nothing to run: stays open
    EXPECT_TRUE(controller().paletteOpen());
    harness.pressKey(Qt::Key_Escape);
    EXPECT_TRUE(harness.waitUntil([&] { return !controller().paletteOpen(); }));
    // Each opening starts empty.
    controller().showPalette();
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("paletteCard"); }));
    EXPECT_EQ(harness.find("textFieldInput")->property("text").toString(), "");
    harness.click("paletteBackdrop");
    EXPECT_FALSE(controller().paletteOpen());
}

TEST_F(FrameViewTest, ShortcutsMoveBetweenDestinationsAndToggleTheRail) {
    loadFrame();
    struct Case {
        Qt::Key key;
        QmDest dest;
    };
    for (const Case &c : {Case{Qt::Key_1, QmDest::reminders}, Case{Qt::Key_3, QmDest::agent},
                          Case{Qt::Key_6, QmDest::videos}, Case{Qt::Key_2, QmDest::journal}}) {
        harness.pressKey(c.key, Qt::ControlModifier);
        EXPECT_EQ(controller().destination(), c.dest) << harness.warnings().join("\n").toStdString();
    }
    harness.pressKey(Qt::Key_B, Qt::ControlModifier);
    EXPECT_FALSE(controller().railPinned());
    EXPECT_TRUE(harness.waitUntil([&] { return harness.find("navRail")->width() == 64; }));
    harness.pressKey(Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(controller().railPinned());
    // Escape with nothing open is left alone; with the context rail open it closes it.
    QObject panel;
    controller().showContextRail("Lyrics", &panel);
    harness.pressKey(Qt::Key_Escape);
    EXPECT_FALSE(controller().hasContextRail());
}

// Switching between two built pages: the time from go() until the new page is the
// one drawn (polish, sync and render of one frame). Reported as a figure.
TEST_F(FrameViewTest, SwitchingBetweenBuiltPagesTakesLessThanAFrame) {
    loadFrame();
    controller().go(QmDest::music);
    ASSERT_TRUE(harness.waitForRendering());
    controller().go(QmDest::journal);
    ASSERT_TRUE(harness.waitForRendering());
    const int builtBefore = harness.find("desktopWorkspace")->property("builtPages").toInt();
    QElapsedTimer timer;
    qint64 worstNs = 0;
    qint64 totalNs = 0;
    const int rounds = 40;
    for (int i = 0; i < rounds; ++i) {
        timer.start();
        controller().go(i % 2 == 0 ? QmDest::music : QmDest::journal);
        QCoreApplication::processEvents();
        const qint64 ns = timer.nsecsElapsed();
        worstNs = std::max(worstNs, ns);
        totalNs += ns;
        ASSERT_TRUE(harness.waitForRendering());
    }
    const double meanMs = double(totalNs) / rounds / 1e6;
    std::printf("[ bench ] switching between two built pages: mean %.3f ms, worst %.3f ms over %d switches\n", meanMs,
                double(worstNs) / 1e6, rounds);
    EXPECT_LT(meanMs, 16.7);
    EXPECT_EQ(harness.find("desktopWorkspace")->property("builtPages").toInt(), builtBefore); // nothing rebuilt
}

} // namespace
