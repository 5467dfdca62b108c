// What a screen reader meets in the desktop controls: each button, icon button,
// segment, field and chip is announced with its role and name, buttons are pressed
// through the reader's action, and a control without an action is announced as
// unavailable.
#include "core/qml_module.h"
#include "support/qml_harness.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQuickItem>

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
    EXPECT_TRUE(h.find("save")->findChild<QQuickItem *>("focusRing")->isVisible());
    EXPECT_FALSE(h.find("filter")->findChild<QQuickItem *>("focusRing")->isVisible());
    EXPECT_EQ(h.warnings(), QStringList());
}

TEST(ControlsAccessibilityTest, ABusyGhostButtonShowsASpinnerInPlaceOfItsIcon) {
    Harness h;
    h.loadInline("import QtQuick\nimport Quillmere\nColumn { width: 300; height: 100\n"
                 "  QmGhostButton { objectName: 'idle'; label: 'Add to cloud'; icon: '\\uf0ee' }\n"
                 "  QmGhostButton { objectName: 'working'; label: 'Uploading...'; icon: '\\uf0ee'; busy: true }\n"
                 "}");
    ASSERT_TRUE(h.waitForRendering());
    auto spinnerShown = [&](const char *button) {
        for (QQuickItem *spinner : h.findAll("ghostButtonSpinner"))
            if (h.find(button)->isAncestorOf(spinner))
                return qm::test::QmlHarness::isEffectivelyVisible(spinner);
        return false;
    };
    EXPECT_FALSE(spinnerShown("idle"));
    EXPECT_TRUE(spinnerShown("working"));
}
