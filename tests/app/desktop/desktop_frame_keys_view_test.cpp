// The desktop frame by the keys alone: the window's caption buttons come last in the
// Tab chain, each named and ringed, and every stop Tab meets on the pages after
// sign-in has a role, a name in the person's words, a ring that shows and a place in
// sight (a long page scrolls to it).
#include "core/qml_module.h"
#include "desktop/shell/desktop_destinations.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/shell/desktop_slots.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "shell/messages.h"
#include "support/desktop_case.h"
#include "support/ink_rows.h"
#include "support/picture_checks.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using qm::DesktopShellController;
using qm::QmDest;

class FrameKeysViewTest : public qm::test::PlatformResetTest {
protected:
    void SetUp() override {
        qm::test::startDesktopCase();
        // The keyed words of the pages, from the application's module.
        qm::Messages::instance().setDataDir(QString());
        qm::test::await(qm::Messages::instance().loadTranslations());
        harness.addImportPath(qm::kQmlImportPath);
        harness.setWindowSize(QSize(1440, 900));
    }
    void TearDown() override {
        // The next frame starts on its own first page, not on the last one walked here.
        qm::platform::Platform::instance().settings().remove(DesktopShellController::kLastDestinationKey);
        DesktopShellController::resetForTests();
        qm::test::PlatformResetTest::TearDown();
    }
    void loadFrame() {
        harness.loadInline("import QtQuick\nimport Quillmere\n"
                           "DesktopRoot { width: 1440; height: 900\n"
                           "  DesktopWorkspaceView { anchors.fill: parent } }");
        ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("titleBar"); }));
    }
    void showPage(const QString &key) {
        DesktopShellController::ensureRegistered().go(*qm::destinationFromKey(key));
        ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("destinationPage_" + key); }));
        ASSERT_TRUE(harness.waitForRendering());
    }
    QQuickItem *focused() const { return harness.window()->activeFocusItem(); }
    void tab(bool forward = true) { QTest::keyClick(harness.window(), forward ? Qt::Key_Tab : Qt::Key_Backtab); }
    static bool inside(const QQuickItem *item, const QQuickItem *outer) {
        for (const QQuickItem *at = item; at; at = at->parentItem())
            if (at == outer)
                return true;
        return false;
    }
    static QString accessibleName(QQuickItem *item) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(item);
        return face ? face->text(QAccessible::Name) : QString();
    }
    static QAccessible::Role accessibleRole(QQuickItem *item) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(item);
        return face ? face->role() : QAccessible::NoRole;
    }
    static bool ringChildShown(QQuickItem *item) {
        for (QQuickItem *ring : item->findChildren<QQuickItem *>("focusRing"))
            if (ring->isVisible())
                return true;
        return false;
    }
    QString shots() const { return qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()); }
    qm::test::QmlHarness harness;
};

// The window's own buttons come last: Tab from the page goes through the page's
// controls first, and minimise, maximise and close come after the title bar's search
// and collapse, just before the rail starts the round again. Each is a named button
// with a ring, pressed by Space or Enter; Shift+Tab from the rail's first stop goes
// back to close.
TEST_F(FrameKeysViewTest, TheCaptionButtonsComeLastInTheWindowWithNamesAndRings) {
    loadFrame();
    showPage("profile");
    QQuickItem *page = harness.find("destinationPage_profile");
    QQuickItem *titleBar = harness.find("titleBar");
    QQuickItem *minimize = harness.find("captionMinimize");
    QList<QQuickItem *> stops;
    for (int i = 0; i < 80 && focused() != minimize; ++i) {
        tab();
        stops << focused();
    }
    ASSERT_EQ(focused(), minimize) << "Tab reaches the minimise button";
    ASSERT_FALSE(stops.isEmpty());
    EXPECT_TRUE(inside(stops.first(), page)) << "Tab from the page meets the page's controls first";
    const QQuickItem *collapse = harness.find("collapseToCorner");
    ASSERT_GE(stops.size(), 2);
    EXPECT_EQ(stops.at(stops.size() - 2), collapse) << "the caption buttons come after the title bar's others";
    EXPECT_EQ(collapse->width(), 26) << "the collapse button keeps its square in the bar's layout";

    const struct {
        const char *name;
        const char *label;
    } captions[] = {{"captionMinimize", "Minimize"}, {"captionMaximize", "Maximize"}, {"captionClose", "Close"}};
    bool first = true;
    for (const auto &caption : captions) {
        SCOPED_TRACE(caption.name);
        if (!first)
            tab();
        first = false;
        QQuickItem *button = harness.find(caption.name);
        ASSERT_EQ(focused(), button);
        EXPECT_EQ(accessibleRole(button), QAccessible::Button);
        EXPECT_EQ(accessibleName(button), caption.label);
        EXPECT_TRUE(ringChildShown(button));
    }
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(shots() + "/desktop-keys-caption-close.png");

    QSignalSpy maximizeTapped(harness.find("captionMaximize"), SIGNAL(tapped()));
    QSignalSpy closeTapped(harness.find("captionClose"), SIGNAL(tapped()));
    QTest::keyClick(harness.window(), Qt::Key_Enter);
    EXPECT_EQ(closeTapped.count(), 1) << "Enter presses close";
    tab(false);
    EXPECT_EQ(focused(), harness.find("captionMaximize"));
    QTest::keyClick(harness.window(), Qt::Key_Space);
    EXPECT_EQ(maximizeTapped.count(), 1) << "Space presses maximise";
    tab();
    tab();
    EXPECT_FALSE(inside(focused(), titleBar)) << "after close the round starts again";
    tab(false);
    EXPECT_EQ(focused(), harness.find("captionClose"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// Every page after sign-in walked by Tab from its first control to its last: each stop
// is a control with a role and a name in the person's words (no translation key), a
// ring that shows along its edge and a place in sight (a long page scrolls to it).
TEST_F(FrameKeysViewTest, EveryStopOnThePagesHasANameARingAndAPlaceInSight) {
    loadFrame();
    qm::test::await(qm::AppThemeService::instance().setBrightnessMode(qm::AppBrightnessMode::dark));
    // Somewhere to put the keys that draws nothing.
    QQuickItem sink;
    sink.setParentItem(harness.window()->contentItem());
    const char *pages[] = {"meditation",    "places",    "scheduler", "approvals", "analytics",
                           "notifications", "reminders", "settings",  "profile"};
    for (const char *key : pages) {
        SCOPED_TRACE(key);
        showPage(key);
        QQuickItem *slot = harness.find(QStringLiteral("destinationPage_") + key);
        const QRectF seen = qm::test::sceneRectOf(slot);
        slot->forceActiveFocus();
        int stopsOnPage = 0;
        for (int i = 0; i < 80; ++i) {
            tab();
            QQuickItem *stop = focused();
            if (!stop || !inside(stop, slot))
                break;
            ++stopsOnPage;
            const QString name = accessibleName(stop);
            SCOPED_TRACE(name.toStdString());
            EXPECT_NE(accessibleRole(stop), QAccessible::NoRole);
            EXPECT_FALSE(name.trimmed().isEmpty()) << "a stop without a name";
            EXPECT_FALSE(name.contains('_')) << "a key, not the person's words";
            EXPECT_FALSE(!name.isEmpty() && name.at(0).isLower()) << "a key, not the person's words";
            ASSERT_TRUE(harness.waitForRendering());
            const QImage with = harness.grab();
            const QRectF at = qm::test::sceneRectOf(stop);
            EXPECT_TRUE(seen.contains(at.center())) << "out of sight at " << at.x() << "," << at.y();
            // The same window with the keys nowhere, then back on the stop.
            sink.forceActiveFocus();
            ASSERT_EQ(focused(), &sink);
            ASSERT_TRUE(harness.waitForRendering());
            const QImage without = harness.grab();
            stop->forceActiveFocus(Qt::TabFocusReason);
            const int changed = qm::test::pixelsChangedAround(without, with, at);
            const int least = int(std::min(at.width() + at.height(), 160.0));
            EXPECT_GE(changed, least) << "no ring shows round the stop";
            if (changed < least)
                with.save(QString("%1/desktop-keys-no-ring-%2-%3.png").arg(shots(), key).arg(i));
        }
        EXPECT_GT(stopsOnPage, 0) << "Tab reaches the page";
        harness.screenshot(QString("%1/desktop-keys-%2-last.png").arg(shots(), key));
    }
    qm::test::await(qm::AppThemeService::instance().setBrightnessMode(qm::AppBrightnessMode::light));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

} // namespace
