// What a screen reader meets in the desktop controls: each button, icon button,
// segment, field and chip is announced with its role and name, buttons are pressed
// through the reader's action, and a control without an action is announced as
// unavailable.
#include "app/services/theme/fake_system_theme.h"
#include "core/qml_module.h"
#include "desktop/tokens/desktop_tokens.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "support/test_theme.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Harness : qm::test::QmlHarness {
    Harness() { addImportPath(qm::kQmlImportPath); }
};

QAccessibleInterface *reader(QQuickItem *item) { return QAccessible::queryAccessibleInterface(item); }

} // namespace

TEST(ControlsAccessibilityTest, EachControlIsAnnouncedWithItsRoleAndName) {
    Harness h;
    h.loadInline("import QtQuick\nimport Quillmere\nColumn { width: 400; height: 400\n"
                 "  property int taps: 0\n"
                 "  QmButton { objectName: 'save'; label: 'Save changes'; onTapped: parent.taps++ }\n"
                 "  QmButton { objectName: 'busy'; label: 'Sending'; busy: true }\n"
                 "  QmGhostButton { objectName: 'filter'; label: 'Only mine'; active: true }\n"
                 "  QmIconButton { objectName: 'close'; icon: '\\uf00d'; tooltip: 'Close the panel' }\n"
                 "  QmIconButton { objectName: 'dead'; icon: '\\uf00d'; tooltip: 'Nothing to do'; hasAction: false }\n"
                 "  QmChip { objectName: 'chip'; label: 'Draft' }\n"
                 "  QmTextField { objectName: 'find'; hint: 'Search chats' }\n"
                 "  QmSegmented { objectName: 'seg'; value: 'b'\n"
                 "    items: [{label: 'Day', value: 'a'}, {label: 'Week', value: 'b'}] }\n"
                 "}");
    // A control without an action is described as unavailable and cannot take the focus
    // (a reader still reaches a chip's words).
    struct Row {
        const char *name;
        QAccessible::Role role;
        QString label;
        QString description;
        bool focusable;
    };
    const QList<Row> rows{
        {"save", QAccessible::Button, "Save changes", "", true},
        {"busy", QAccessible::Button, "Sending", "Working", false},
        {"filter", QAccessible::Button, "Only mine", "", true},
        {"close", QAccessible::Button, "Close the panel", "", true},
        {"dead", QAccessible::Button, "Nothing to do", "Unavailable", false},
        {"chip", QAccessible::StaticText, "Draft", "", true},
        {"textFieldInput", QAccessible::EditableText, "Search chats", "", true},
        {"segment_Day", QAccessible::RadioButton, "Day", "", true},
        {"segment_Week", QAccessible::RadioButton, "Week", "", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QAccessibleInterface *control = reader(h.find(row.name));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->role(), row.role);
        EXPECT_EQ(control->text(QAccessible::Name), row.label);
        EXPECT_EQ(control->text(QAccessible::Description), row.description);
        EXPECT_EQ(control->state().focusable, row.focusable);
    }
    EXPECT_TRUE(reader(h.find("filter"))->state().checked);
    EXPECT_TRUE(reader(h.find("segment_Week"))->state().checked);
    EXPECT_FALSE(reader(h.find("segment_Day"))->state().checked);

    // The reader presses a button through its action, and Tab reaches it.
    QAccessibleActionInterface *actions = reader(h.find("save"))->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(h.rootObject()->property("taps").toInt(), 1);
    EXPECT_TRUE(h.find("save")->activeFocusOnTab());
    EXPECT_FALSE(h.find("dead")->activeFocusOnTab());
    h.find("save")->forceActiveFocus();
    h.pressKey(Qt::Key_Space);
    EXPECT_EQ(h.rootObject()->property("taps").toInt(), 2);
    QQuickItem *ring = h.find("save")->findChild<QQuickItem *>("focusRing");
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    // A control the keys never reached has no ring at all.
    EXPECT_EQ(h.find("filter")->findChild<QQuickItem *>("focusRing"), nullptr);
    EXPECT_EQ(h.warnings(), QStringList());
}

TEST(ControlsAccessibilityTest, ABusyGhostButtonShowsASpinnerInPlaceOfItsIcon) {
    Harness h;
    h.loadInline("import QtQuick\nimport Quillmere\nColumn { width: 300; height: 100\n"
                 "  QmGhostButton { objectName: 'idle'; label: 'Add to cloud'; icon: '\\uf0ee' }\n"
                 "  QmGhostButton { objectName: 'working'; label: 'Uploading...'; icon: '\\uf0ee'; busy: true }\n"
                 "  QmGhostButton { objectName: 'plain'; label: 'Later' }\n"
                 "}");
    ASSERT_TRUE(h.waitForRendering());
    // Only the busy button makes a spinner, and the others keep no room for one.
    EXPECT_EQ(h.findAll("ghostButtonSpinner").size(), 1);
    EXPECT_EQ(h.find("plain")->width(), h.find("plain")->findChild<QQuickItem *>("buttonLabel")->width() + 24);
    auto spinnerShown = [&](const char *button) {
        for (QQuickItem *spinner : h.findAll("ghostButtonSpinner"))
            if (h.find(button)->isAncestorOf(spinner))
                return qm::test::QmlHarness::isEffectivelyVisible(spinner);
        return false;
    };
    EXPECT_FALSE(spinnerShown("idle"));
    EXPECT_TRUE(spinnerShown("working"));
    // Busy later, the idle one shows its spinner; done, the other hides its own.
    h.find("idle")->setProperty("busy", true);
    EXPECT_TRUE(spinnerShown("idle"));
    h.find("working")->setProperty("busy", false);
    EXPECT_FALSE(spinnerShown("working"));
}

namespace {

// The controls on the page's ground, light or dark by the system's theme.
class FocusRingTest : public qm::test::StoreTest {
protected:
    void SetUp() override { run(qm::test::startTheme(system)); }
    void TearDown() override {
        harness.reset();
        qm::test::stopTheme();
        StoreTest::TearDown();
    }
    static bool ringShown(QQuickItem *control) {
        QQuickItem *ring = control->findChild<QQuickItem *>("focusRing");
        return ring && qm::test::QmlHarness::isEffectivelyVisible(ring);
    }
    qm::test::FakeSystemTheme system{true};
    std::unique_ptr<Harness> harness;
};

} // namespace

// Tab walks the button, the icon button and a selectable chip, each ringed in the
// theme's focus colour while it has the keys and only then; a press of the pointer on
// the focused button takes its ring away. Each is shot ringed in both themes
// (/tmp/quillmere-shots/focus-rings).
TEST_F(FocusRingTest, TabRingsEachControlInBothThemesAndThePointerDoesNot) {
    harness = std::make_unique<Harness>();
    harness->loadInline("import QtQuick\nimport Quillmere\nRectangle { width: 360; height: 80; color: QmDt.contentBg\n"
                        "  Row { x: 16; y: 24; spacing: 16\n"
                        "    QmButton { objectName: 'save'; label: 'Save changes' }\n"
                        "    QmIconButton { objectName: 'close'; icon: '\\uf00d'; tooltip: 'Close the panel' }\n"
                        "    QmChip { objectName: 'chip'; label: 'Published'; selectable: true }\n"
                        "  }\n"
                        "}");
    ASSERT_TRUE(harness->waitForRendering());
    const QStringList controls{"save", "close", "chip"};
    for (const QString &name : controls)
        EXPECT_FALSE(ringShown(harness->find(name))) << name.toStdString() << " is ringed with no focus";
    // A click gives none of them the focus, so none is ringed.
    harness->click(QStringLiteral("save"));
    EXPECT_FALSE(ringShown(harness->find("save")));

    const QString shots = QStringLiteral("/tmp/quillmere-shots/focus-rings");
    QDir().mkpath(shots);
    for (const bool light : {true, false}) {
        system.setLight(light);
        harness->find("save")->forceActiveFocus(Qt::TabFocusReason);
        for (int index = 0; index < controls.size(); ++index) {
            if (index > 0)
                harness->pressKey(Qt::Key_Tab);
            QQuickItem *focused = harness->find(controls.at(index));
            ASSERT_TRUE(focused->hasActiveFocus()) << controls.at(index).toStdString();
            for (const QString &name : controls)
                EXPECT_EQ(ringShown(harness->find(name)), name == controls.at(index)) << name.toStdString();
            // The ring takes the theme's accent.
            EXPECT_EQ(focused->findChild<QQuickItem *>("focusRing")
                          ->property("border")
                          .value<QObject *>()
                          ->property("color")
                          .value<QColor>(),
                      qm::DesktopTokens::instance().accent());
            ASSERT_TRUE(harness->waitForRendering());
            harness->screenshot(
                QDir(shots).filePath(QStringLiteral("%1-%2.png").arg(controls.at(index), light ? "light" : "dark")));
        }
    }
    // Pressed with the pointer while it has the keys, the button keeps the focus but
    // not the ring.
    harness->find("save")->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ringShown(harness->find("save")));
    harness->click(QStringLiteral("save"));
    EXPECT_TRUE(harness->find("save")->hasActiveFocus());
    EXPECT_FALSE(ringShown(harness->find("save")));
    EXPECT_EQ(harness->warnings(), QStringList());
}

// A newly chosen segment takes its fill and its outline over the kit's short
// transition, not at once, and both end at the selected look.
TEST(ControlsAccessibilityTest, AChosenSegmentsFillAndOutlineChangeOverTheTransition) {
    Harness h;
    h.loadInline("import QtQuick\nimport Quillmere\nItem { width: 300; height: 60\n"
                 "  QmSegmented { objectName: 'seg'; value: 'b'\n"
                 "    items: [{label: 'Day', value: 'a'}, {label: 'Week', value: 'b'}] }\n"
                 "}");
    ASSERT_TRUE(h.waitForRendering());
    QQuickItem *day = h.find("segment_Day");
    QQuickItem *week = h.find("segment_Week");
    ASSERT_TRUE(day && week);
    QObject *dayFill = day->findChild<QObject *>("segmentFill");
    QObject *weekFill = week->findChild<QObject *>("segmentFill");
    ASSERT_TRUE(dayFill && weekFill);
    const QColor fill = weekFill->property("color").value<QColor>();
    const QColor outline = weekFill->property("border").value<QObject *>()->property("color").value<QColor>();
    ASSERT_GT(outline.alpha(), 0);

    h.find("seg")->setProperty("value", "a");
    auto outlineOf = [](QObject *rect) {
        return rect->property("border").value<QObject *>()->property("color").value<QColor>();
    };
    EXPECT_NE(dayFill->property("color").value<QColor>(), fill);
    EXPECT_NE(outlineOf(dayFill), outline);
    EXPECT_TRUE(h.waitUntil([&] {
        return dayFill->property("color").value<QColor>() == fill && outlineOf(dayFill) == outline &&
               outlineOf(weekFill).alpha() == 0;
    }));
}

// The seek bar reports a click at once, on the press, as a change and an end; a drag
// reports each step within 0…1 and shows where it is even when the value moves under
// it, then the value again; a disabled bar shows no thumb and reports nothing.
TEST(ControlsAccessibilityTest, ASeekBarReportsClicksAtOnceAndDragsWithinItsEnds) {
    Harness h;
    h.loadInline("import QtQuick\nimport Quillmere\nItem { width: 200; height: 60\n"
                 "  property var changes: []\n  property var ends: []\n  property int offReports: 0\n"
                 "  QmSeekBar { objectName: 'seek'; width: 200; value: 0.25\n"
                 "    onChanged: (f) => parent.changes = parent.changes.concat([f])\n"
                 "    onChangeEnd: (f) => parent.ends = parent.ends.concat([f]) }\n"
                 "  QmSeekBar { objectName: 'off'; y: 30; width: 200; value: 0; enabled: false\n"
                 "    onChanged: parent.offReports++; onChangeEnd: parent.offReports++ }\n"
                 "}");
    ASSERT_TRUE(h.waitForRendering());
    QObject *root = h.rootObject();
    QQuickItem *seek = h.find("seek");
    EXPECT_EQ(seek->height(), 18);
    const int mid = int(seek->height() / 2);
    auto reals = [&](const char *name) {
        QList<double> out;
        for (const QVariant &v : root->property(name).toList())
            out << v.toDouble();
        return out;
    };

    QTest::mousePress(h.window(), Qt::LeftButton, {}, QPoint(50, mid));
    EXPECT_EQ(reals("changes"), QList<double>{0.25});
    EXPECT_EQ(reals("ends"), QList<double>{0.25});
    for (int x : {80, 140, 260}) // the last beyond the right end
        QTest::mouseMove(h.window(), QPoint(x, mid));
    EXPECT_DOUBLE_EQ(reals("changes").last(), 1.0);
    seek->setProperty("value", 0.1);
    EXPECT_DOUBLE_EQ(seek->property("shown").toDouble(), 1.0);
    QTest::mouseMove(h.window(), QPoint(-40, mid));
    EXPECT_DOUBLE_EQ(reals("changes").last(), 0.0);
    QTest::mouseRelease(h.window(), Qt::LeftButton, {}, QPoint(-40, mid));
    EXPECT_EQ(reals("ends"), (QList<double>{0.25, 0.0}));
    for (double f : reals("changes"))
        EXPECT_TRUE(f >= 0 && f <= 1) << f;
    EXPECT_DOUBLE_EQ(seek->property("shown").toDouble(), 0.1);

    QQuickItem *off = h.find("off");
    QTest::mouseMove(h.window(), QPoint(100, int(off->y() + off->height() / 2)));
    QTest::mouseClick(h.window(), Qt::LeftButton, {}, QPoint(100, int(off->y() + off->height() / 2)));
    EXPECT_FALSE(off->property("thumbShown").toBool());
    EXPECT_EQ(root->property("offReports").toInt(), 0);
}
