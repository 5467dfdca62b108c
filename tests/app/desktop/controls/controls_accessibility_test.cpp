// What a screen reader meets in the desktop controls: each button, icon button,
// segment, field and chip is announced with its role and name, buttons are pressed
// through the reader's action, and a control without an action is announced as
// disabled.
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
    struct Row {
        const char *name;
        QAccessible::Role role;
        QString label;
        bool disabled;
    };
    const QList<Row> rows{
        {"save", QAccessible::Button, "Save changes", false},
        {"busy", QAccessible::Button, "Sending", true},
        {"filter", QAccessible::Button, "Only mine", false},
        {"close", QAccessible::Button, "Close the panel", false},
        {"dead", QAccessible::Button, "Nothing to do", true},
        {"chip", QAccessible::StaticText, "Draft", false},
        {"textFieldInput", QAccessible::EditableText, "Search chats", false},
        {"segment_Day", QAccessible::RadioButton, "Day", false},
        {"segment_Week", QAccessible::RadioButton, "Week", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QAccessibleInterface *control = reader(h.find(row.name));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->role(), row.role);
        EXPECT_EQ(control->text(QAccessible::Name), row.label);
        EXPECT_EQ(control->state().disabled, row.disabled);
    }
    EXPECT_TRUE(reader(h.find("filter"))->state().checked);
    EXPECT_TRUE(reader(h.find("segment_Week"))->state().checked);
    EXPECT_FALSE(reader(h.find("segment_Day"))->state().checked);
    EXPECT_EQ(reader(h.find("busy"))->text(QAccessible::Description), "Working");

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
