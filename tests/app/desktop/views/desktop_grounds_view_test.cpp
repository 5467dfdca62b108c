// What the window draws under a page, counted where the person looks: on the agent
// page with its chat, a point of the chat, of its sidebar, of the rail and of the
// title bar is drawn by one ground each (the chat's, the sidebar's, the rail's, the
// bar's), not by the grounds of the root, the shell, the content area and the page
// stacked unseen under them (each one shaded again every frame of a streamed answer);
// the colours seen stay those grounds' colours. A page that does not cover the content
// area (the agent page before its chat is placed) still has the area's ground under it.
// The window built on the agent page drops nothing named that it made on the way.
#include "core/qml_module.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/shell/desktop_slots.h"
#include "desktop/tokens/desktop_tokens.h"
#include "features/main/controller/search_agent_controller.h"
#include "foundation/services.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "routes/app_navigator.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/desktop_case.h"
#include "support/gone_objects.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QDir>
#include <QJSValue>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace {

using qm::DesktopShellController;
using qm::QmDest;

// Whether an item puts anything on the screen inside its edges (a rectangle's border
// is left out: the points asked about lie well inside it; without a fill or a gradient
// a rectangle draws nothing there).
bool groundsDraws(const QQuickItem *item) {
    if (!item->flags().testFlag(QQuickItem::ItemHasContents))
        return false;
    if (item->inherits("QQuickRectangle")) {
        const QJSValue gradient = item->property("gradient").value<QJSValue>();
        return item->property("color").value<QColor>().alpha() > 0 || !(gradient.isUndefined() || gradient.isNull());
    }
    return true;
}

// The items drawn at a point of the window, from the back, by name (or class).
QStringList groundsDrawnAt(QQuickItem *root, QPointF scenePoint) {
    QStringList out;
    const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (!item->isVisible() || item->opacity() <= 0)
            return;
        const QPointF local = item->mapFromScene(scenePoint);
        const bool inside = item->contains(local);
        if (item->clip() && !inside)
            return;
        QList<QQuickItem *> children = item->childItems();
        std::stable_sort(children.begin(), children.end(),
                         [](const QQuickItem *a, const QQuickItem *b) { return a->z() < b->z(); });
        for (QQuickItem *child : children)
            if (child->z() < 0)
                walk(child);
        if (inside && groundsDraws(item))
            out << (item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className())
                                                 : item->objectName());
        for (QQuickItem *child : children)
            if (child->z() >= 0)
                walk(child);
    };
    walk(root);
    return out;
}

class DesktopGroundsViewTest : public qm::test::PlatformResetTest {
protected:
    void SetUp() override {
        qm::test::startDesktopCase();
        harness.addImportPath(qm::kQmlImportPath);
        harness.setWindowSize(QSize(1280, 800));
    }
    void TearDown() override {
        DesktopShellController::resetForTests();
        qm::DesktopSlots::instance().resetForTests();
        qm::Services::instance().remove<qm::SearchAgentController>({}, true);
        qm::test::PlatformResetTest::TearDown();
    }
    // The whole window (the root with the desktop frame) on the agent page.
    void loadAgentPage(bool withChat) {
        if (withChat)
            qm::DesktopSlots::instance().setModuleView(
                QStringLiteral("agentChat"), QStringLiteral("features/main/view/search_agent/SearchAgentDrawer.qml"));
        DesktopShellController::ensureRegistered().go(QmDest::agent);
        auto &nav = qm::AppNavigator::instance();
        nav.setRoot("DesktopWorkspace", "DesktopWorkspace");
        harness.setInitialProperties({{"navigator", QVariant::fromValue<QObject *>(&nav)}});
        harness.load(qm::qmlFileUrl("shell/AppRoot.qml"));
        ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("desktopAgentView"); }));
        ASSERT_TRUE(harness.waitUntil([&] { return !harness.find("rootNavigator")->property("busy").toBool(); }));
        if (withChat) {
            ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("search_agent_drawer"); }, 10000));
        }
        ASSERT_TRUE(harness.waitForRendering());
    }
    QPointF inside(const QString &name, double fx, double fy) {
        QQuickItem *item = harness.find(name);
        return item->mapToScene(QPointF(item->width() * fx, item->height() * fy));
    }
    QStringList drawnAt(QPointF point) { return groundsDrawnAt(harness.window()->contentItem(), point); }
    static bool near(QColor seen, QColor wanted) {
        return std::abs(seen.red() - wanted.red()) <= 2 && std::abs(seen.green() - wanted.green()) <= 2 &&
               std::abs(seen.blue() - wanted.blue()) <= 2;
    }
    qm::test::FreshPlatform fresh;
    qm::test::QmlHarness harness;
};

// The window built on the agent page with its chat placed makes only what it keeps:
// nothing named is made before the first frame only to be dropped again.
TEST_F(DesktopGroundsViewTest, TheWindowBuiltOnTheAgentPageDropsNothingNamedItMade) {
    qm::test::GoneObjects gone;
    ASSERT_TRUE(gone.held());
    loadAgentPage(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(gone.names(), QStringList()) << gone.names().join(", ").toStdString();
    EXPECT_TRUE(harness.isVisible("search_agent_drawer"));
    EXPECT_FALSE(harness.exists("agentChatPlaceholder"));
}

TEST_F(DesktopGroundsViewTest, OnTheAgentPageEachPlaceIsDrawnByItsOwnGroundOnly) {
    loadAgentPage(true);
    // A point of the chat's left margin half way down, of the sidebar's empty lower
    // part, of the rail and of the title bar.
    const struct {
        const char *where;
        QPointF at;
        const char *ground;
    } places[] = {
        {"the chat", inside("agentChatArea", 0.01, 0.55), "qm::DiagonalGradient"},
        {"the sidebar", inside("agentConversationSidebar", 0.5, 0.7), "agentConversationSidebar"},
        {"the rail", inside("navRail", 0.5, 0.6), "navRail"},
    };
    for (const auto &place : places) {
        SCOPED_TRACE(place.where);
        const QStringList drawn = drawnAt(place.at);
        ASSERT_FALSE(drawn.isEmpty());
        // The place's own ground is the first thing drawn there: nothing lies under it.
        EXPECT_EQ(drawn.first(), QString::fromLatin1(place.ground)) << drawn.join(", ").toStdString();
    }
    const QStringList bar = drawnAt(QPointF(harness.window()->width() * 0.6, 19));
    ASSERT_FALSE(bar.isEmpty());
    EXPECT_EQ(bar.first(), "titleBar") << bar.join(", ").toStdString();

    // What the person sees there is those grounds' colours.
    const QString dir = qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath());
    const QImage shot = harness.screenshot(dir + "/desktop_agent_page_grounds.png");
    ASSERT_FALSE(shot.isNull());
    const qreal dpr = shot.devicePixelRatio();
    const auto pixel = [&](QPointF p) { return shot.pixelColor((p * dpr).toPoint()); };
    const QColor rail = qm::DesktopTokens::instance().railBg();
    EXPECT_TRUE(near(pixel(places[1].at), rail)) << pixel(places[1].at).name().toStdString();
    EXPECT_TRUE(near(pixel(places[2].at), rail)) << pixel(places[2].at).name().toStdString();
    // The chat's gradient runs between the theme's background colours.
    const QColor chat = pixel(places[0].at);
    const QVariantList stops = qm::AppThemeService::instance().backgroundGradient();
    int low = 255, high = 0;
    for (const QVariant &stop : stops) {
        low = std::min(low, stop.value<QColor>().blue());
        high = std::max(high, stop.value<QColor>().blue());
    }
    EXPECT_GE(chat.blue(), low - 2);
    EXPECT_LE(chat.blue(), high + 2);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(DesktopGroundsViewTest, APageThatDoesNotCoverTheContentAreaKeepsItsGroundUnderIt) {
    loadAgentPage(false);
    // The agent page before its chat is placed shows a placeholder on the content
    // area's ground.
    ASSERT_TRUE(harness.isVisible("agentChatPlaceholder"));
    const QPointF at = inside("agentChatArea", 0.05, 0.9);
    const QStringList drawn = drawnAt(at);
    EXPECT_TRUE(drawn.contains("desktopContentArea")) << drawn.join(", ").toStdString();
    const QString dir = qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath());
    const QImage shot = harness.screenshot(dir + "/desktop_agent_page_placeholder_grounds.png");
    ASSERT_FALSE(shot.isNull());
    const QColor seen = shot.pixelColor((at * shot.devicePixelRatio()).toPoint());
    EXPECT_TRUE(near(seen, qm::DesktopTokens::instance().contentBg())) << seen.name().toStdString();
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

} // namespace
