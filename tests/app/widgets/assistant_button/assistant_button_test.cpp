#include "core/qml_module.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "widgets/assistant_button/agent_button_placement.h"
#include "widgets/menu/navigation_requests.h"
#include "widgets/toast/qm_toast.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using qm::AgentButtonPlacement;
using qm::platform::Platform;

struct ButtonHarness : qm::test::QmlHarness {
    ButtonHarness() {
        addImportPath(qm::kQmlImportPath);
        AgentButtonPlacement::resetInstanceForTests();
    }
};

QByteArray screen(int w, int h, const QByteArray &extra = {}) {
    return "import QtQuick\nimport Quillmere\nItem { width: " + QByteArray::number(w) +
           "; height: " + QByteArray::number(h) +
           "\n  Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }\n" + extra +
           "\n  FloatingAIAssistantButton { objectName: 'assistant' } }";
}

QPointF buttonAt(ButtonHarness &h) {
    QQuickItem *b = h.find("assistantButton");
    return {b->x(), b->y()};
}

QString shotDir() { return qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()); }

} // namespace

// Each case on stores of its own: the place a case stored for the button is not the
// next case's.
class AssistantButtonTest : public qm::test::PlatformResetTest {
protected:
    qm::test::FreshPlatform fresh;
};

TEST(AgentButtonLayoutTest, PlaceFollowsTheScreenThePlayerAndTheStoredPosition) {
    struct Case {
        const char *name;
        QSizeF screen;
        double bottomInset;
        bool player;
        std::optional<QPointF> stored;
        bool fits;
        QPointF shown;
    };
    const QList<Case> cases{
        {"default corner", {400, 800}, 0, false, {}, true, {400 - 58 - 16, 800 - 58 - 70}},
        {"default above the player", {400, 800}, 0, true, {}, true, {326, 800 - 58 - 150}},
        {"default above the bottom inset", {400, 800}, 20, false, {}, true, {326, 800 - 58 - 70 - 20}},
        {"stored place", {400, 800}, 0, false, QPointF(40, 300), true, {40, 300}},
        {"stored low place raised over the player",
         {400, 800},
         0,
         true,
         QPointF(40, 700),
         true,
         {40, 800 - 150 - 58 - 8}},
        {"stored high place stays with the player", {400, 800}, 0, true, QPointF(40, 500), true, {40, 500}},
        {"stored place clamped into a smaller window",
         {300, 400},
         0,
         false,
         QPointF(900, 900),
         true,
         {300 - 58 - 8, 400 - 58 - 8}},
        {"stored place clamped from the top-left", {300, 400}, 0, false, QPointF(-50, -50), true, {8, 8}},
        {"exactly 74 wide", {74, 400}, 0, false, {}, true, {8, 400 - 58 - 70}},
        {"narrower than 74", {73.9, 400}, 0, false, {}, false, {}},
        {"shorter than 74", {400, 73}, 0, false, {}, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qm::AgentButtonGeometry g;
        g.screen = c.screen;
        g.bottomInset = c.bottomInset;
        g.musicPlayerVisible = c.player;
        g.customPosition = c.stored.has_value();
        g.storedPosition = c.stored.value_or(QPointF());
        const qm::AgentButtonLayout l = qm::agentButtonLayout(g);
        EXPECT_EQ(l.fits, c.fits);
        if (c.fits) {
            EXPECT_DOUBLE_EQ(l.shown.x(), c.shown.x());
            EXPECT_DOUBLE_EQ(l.shown.y(), c.shown.y());
        }
    }
    // Design sizes scale: at twice the design width the button is 116 wide.
    qm::AgentButtonGeometry wide;
    wide.screen = QSizeF(750, 1650);
    wide.scaleWidth = 2;
    wide.scaleHeight = 2;
    const auto l = qm::agentButtonLayout(wide);
    EXPECT_DOUBLE_EQ(l.size, 116);
    EXPECT_EQ(l.shown, QPointF(750 - 116 - 32, 1650 - 116 - 140));
}

TEST(AgentButtonCoversTest, CountsEachShownCoverExactlyOnce) {
    // Each step: show or hide / create or destroy one of three covers; the count
    // after the step has been drawn and the current event is over.
    enum Op { Create, Destroy, Hide, Show };
    struct Step {
        Op op;
        int cover;
        int covers;
    };
    struct Case {
        const char *name;
        QList<Step> steps;
    };
    const QList<Case> cases{
        {"one cover up and down", {{Create, 0, 1}, {Destroy, 0, 0}}},
        {"two covers overlap", {{Create, 0, 1}, {Create, 1, 2}, {Destroy, 0, 1}, {Destroy, 1, 0}}},
        {"hidden cover does not count", {{Create, 0, 1}, {Hide, 0, 0}, {Show, 0, 1}, {Hide, 0, 0}, {Destroy, 0, 0}}},
        {"hide twice lowers once", {{Create, 0, 1}, {Create, 1, 2}, {Hide, 0, 1}, {Hide, 0, 1}, {Destroy, 1, 0}}},
        {"three covers",
         {{Create, 0, 1}, {Create, 1, 2}, {Create, 2, 3}, {Hide, 1, 2}, {Destroy, 2, 1}, {Destroy, 0, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ButtonHarness h;
        h.loadInline("import QtQuick\nimport Quillmere\nItem { id: root; width: 200; height: 200\n"
                     "  property var covers: [null, null, null]\n"
                     "  Component { id: coverKind; CoversAgentButton { Rectangle { width: 20; height: 20 } } }\n"
                     "  function make(i) { let k = covers.slice(); k[i] = coverKind.createObject(root); covers = k }\n"
                     "  function drop(i) { covers[i].destroy() }\n"
                     "  function setShown(i, v) { covers[i].visible = v } }");
        QObject *root = h.rootObject();
        for (const Step &s : c.steps) {
            switch (s.op) {
            case Create:
                QMetaObject::invokeMethod(root, "make", Q_ARG(QVariant, s.cover));
                break;
            case Destroy:
                QMetaObject::invokeMethod(root, "drop", Q_ARG(QVariant, s.cover));
                break;
            case Hide:
                QMetaObject::invokeMethod(root, "setShown", Q_ARG(QVariant, s.cover), Q_ARG(QVariant, false));
                break;
            case Show:
                QMetaObject::invokeMethod(root, "setShown", Q_ARG(QVariant, s.cover), Q_ARG(QVariant, true));
                break;
            }
            h.window()->update();
            h.waitForRendering();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            h.waitForRendering();
            QCoreApplication::processEvents();
            EXPECT_EQ(AgentButtonPlacement::instance().agentButtonCovers(), s.covers) << "after step on " << s.cover;
        }
    }
}

TEST_F(AssistantButtonTest, SitsInTheDefaultCornerAndFadesUnderACover) {
    ButtonHarness h;
    h.loadInline(screen(
        400, 800, "CoversAgentButton { objectName: 'cover'; visible: false; Rectangle { width: 10; height: 10 } }"));
    ASSERT_TRUE(h.waitUntil([&] { return h.isVisible("assistantButton"); }));
    EXPECT_EQ(buttonAt(h), QPointF(326, 672));
    h.screenshot(shotDir() + "/assistant_button.png");

    // The music player shows: the button moves above it.
    AgentButtonPlacement::instance().setMusicPlayerVisible(true);
    EXPECT_EQ(buttonAt(h), QPointF(326, 592));
    AgentButtonPlacement::instance().setMusicPlayerVisible(false);

    h.find("cover")->setVisible(true);
    ASSERT_TRUE(h.waitUntil([&] { return AgentButtonPlacement::instance().agentButtonCovers() == 1; }));
    ASSERT_TRUE(h.waitUntil([&] { return h.find("assistantButton")->opacity() == 0.0; }));
    EXPECT_FALSE(h.find("assistantButton")->isEnabled());
}

TEST_F(AssistantButtonTest, DragMovesAndRemembersThePlaceLongPressResetsIt) {
    ButtonHarness h;
    h.loadInline(screen(400, 800));
    ASSERT_TRUE(h.waitUntil([&] { return h.isVisible("assistantButton"); }));
    QQuickWindow *win = h.window();
    QPoint p = QPoint(326 + 29, 672 + 29);
    QTest::mousePress(win, Qt::LeftButton, {}, p);
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(win, p + QPoint(-20 * i, -30 * i));
    QTest::mouseRelease(win, Qt::LeftButton, {}, p + QPoint(-200, -300));
    EXPECT_EQ(buttonAt(h), QPointF(126, 372));
    auto &prefs = Platform::instance().preferences();
    EXPECT_EQ(prefs.getDouble(AgentButtonPlacement::kXKey), 126.0);
    EXPECT_EQ(prefs.getDouble(AgentButtonPlacement::kYKey), 372.0);

    // A new run reads the place back.
    AgentButtonPlacement::resetInstanceForTests();
    ButtonHarness again;
    again.loadInline(screen(400, 800));
    ASSERT_TRUE(again.waitUntil([&] { return again.isVisible("assistantButton"); }));
    EXPECT_EQ(buttonAt(again), QPointF(126, 372));

    // Long press: back to the corner, keys gone, a snack bar says so.
    QVariantMap snack;
    // The listener ends with the test, so a later test's toast never writes into it.
    QObject listening;
    QObject::connect(&qm::QmToast::instance(), &qm::QmToast::shown, &listening,
                     [&](QQuickItem *, const QVariantMap &entry) { snack = entry; });
    QQuickItem *b = again.find("assistantButton");
    const QPoint centre = b->mapToScene(QPointF(29, 29)).toPoint();
    QTest::mousePress(again.window(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(again.waitUntil([&] { return buttonAt(again) == QPointF(326, 672); }, 3000));
    QTest::mouseRelease(again.window(), Qt::LeftButton, {}, centre);
    EXPECT_FALSE(prefs.containsKey(AgentButtonPlacement::kXKey));
    EXPECT_FALSE(prefs.containsKey(AgentButtonPlacement::kYKey));
    EXPECT_FALSE(AgentButtonPlacement::instance().customPosition());
}

TEST_F(AssistantButtonTest, OnlyOneStoredKeyMeansTheDefaultPlace) {
    Platform::instance().preferences().setDouble(AgentButtonPlacement::kXKey, 20.0);
    ButtonHarness h;
    h.loadInline(screen(400, 800));
    ASSERT_TRUE(h.waitUntil([&] { return h.isVisible("assistantButton"); }));
    EXPECT_EQ(buttonAt(h), QPointF(326, 672));
}

TEST_F(AssistantButtonTest, StoredPlaceOutsideASmallerWindowIsClampedButKept) {
    Platform::instance().preferences().setDouble(AgentButtonPlacement::kXKey, 1000.0);
    Platform::instance().preferences().setDouble(AgentButtonPlacement::kYKey, 50.0);
    ButtonHarness h;
    h.loadInline(screen(300, 500));
    ASSERT_TRUE(h.waitUntil([&] { return h.isVisible("assistantButton"); }));
    EXPECT_EQ(buttonAt(h), QPointF(300 - 58 - 8, 50));
    EXPECT_EQ(Platform::instance().preferences().getDouble(AgentButtonPlacement::kXKey), 1000.0);
}

TEST_F(AssistantButtonTest, TapAsksForTheAgentAndATinyWindowShowsNoButton) {
    ButtonHarness h;
    h.loadInline(screen(400, 800));
    ASSERT_TRUE(h.waitUntil([&] { return h.isVisible("assistantButton"); }));
    QStringList routes;
    // Disconnected when the test ends: what it writes to is gone then.
    QObject listening;
    QObject::connect(&qm::NavigationRequests::instance(), &qm::NavigationRequests::requested, &listening,
                     [&](const QString &r) { routes << r; });
    h.click("assistantButtonTouch");
    EXPECT_EQ(routes, QStringList({"agent_dock"}));

    ButtonHarness tiny;
    tiny.loadInline(screen(70, 400));
    QCoreApplication::processEvents();
    EXPECT_FALSE(tiny.isVisible("assistantButton"));
}
