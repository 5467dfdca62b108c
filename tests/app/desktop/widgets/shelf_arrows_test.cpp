// A shelf's round arrows: buttons a screen reader names, that float over the row on
// the theme's two shadows, and that the keys reach and press once they are on the
// shelf's cards or come to them from either side; an arrow with nothing to see its way
// stays out of the pointer's and the keys' way.
#include "core/qml_module.h"
#include "support/key_walk.h"
#include "support/qml_harness.h"

#include <QAccessible>
#include <QColor>
#include <QDir>
#include <QQuickItem>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

struct ShelfHarness : qm::test::QmlHarness {
    ShelfHarness() {
        addImportPath(qm::kQmlImportPath);
        loadInline(
            "import QtQuick\nimport Quillmere\n"
            "Item { width: 460; height: 200\n"
            "  readonly property var shadows: QmDt.floatShadow\n"
            "  Rectangle { anchors.fill: parent; color: QmDt.contentBg }\n"
            "  QmShelf { objectName: 'shelf'; x: 20; y: 20; width: 400; height: 140\n"
            "    itemCount: 10; itemWidth: 100; gap: 16\n"
            "    delegate: Rectangle { objectName: 'card_' + index; color: '#4a7bb0'; radius: 8\n"
            "      activeFocusOnTab: true; Accessible.role: Accessible.Button; Accessible.name: 'Card ' + index }\n"
            "  }\n"
            "}");
    }
    QQuickItem *shelfItem(const QString &name) const {
        for (QQuickItem *item : findAll(name))
            if (find(QStringLiteral("shelf"))->isAncestorOf(item))
                return item;
        return nullptr;
    }
    double contentX() const { return shelfItem(QStringLiteral("shelfList"))->property("contentX").toReal(); }
};

} // namespace

TEST(ShelfArrowsTest, EachArrowIsANamedButtonOverTheThemesTwoShadows) {
    ShelfHarness h;
    ASSERT_TRUE(h.waitForRendering());
    const QVariantList shadows = h.rootObject()->property("shadows").toList();
    ASSERT_EQ(shadows.size(), 2);
    const struct {
        const char *arrow;
        const char *name;
    } arrows[] = {{"shelfLeft", "Scroll back"}, {"shelfRight", "Scroll on"}};
    for (const auto &a : arrows) {
        SCOPED_TRACE(a.arrow);
        QQuickItem *arrow = h.shelfItem(a.arrow);
        ASSERT_NE(arrow, nullptr);
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(arrow);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->role(), QAccessible::Button);
        EXPECT_EQ(reader->text(QAccessible::Name), a.name);
        for (int i = 0; i < shadows.size(); ++i) {
            const QVariantMap shadow = shadows.at(i).toMap();
            QQuickItem *drawn = nullptr;
            for (QQuickItem *item : h.findAll(QStringLiteral("shelfArrowShadow_%1").arg(i)))
                if (arrow->isAncestorOf(item))
                    drawn = item;
            ASSERT_NE(drawn, nullptr) << "shadow " << i;
            EXPECT_EQ(drawn->property("color").value<QColor>(), shadow.value("color").value<QColor>());
            EXPECT_EQ(drawn->property("offsetY").toReal(), shadow.value("offsetY").toReal());
            EXPECT_EQ(drawn->property("blur").toReal(), shadow.value("blur").toReal());
            EXPECT_EQ(drawn->property("radius").toReal(), 19);
        }
    }
    // Out of sight (no pointer, no keys on the shelf) both arrows are hidden; the way on
    // stays a stop for the keys (shown once they reach it), the way back, with nothing
    // behind the row's start, is none.
    for (const char *name : {"shelfLeft", "shelfRight"}) {
        EXPECT_EQ(h.shelfItem(name)->opacity(), 0) << name;
        EXPECT_FALSE(h.shelfItem(name)->property("shown").toBool()) << name;
    }
    EXPECT_FALSE(h.shelfItem("shelfLeft")->activeFocusOnTab());
    EXPECT_TRUE(h.shelfItem("shelfRight")->activeFocusOnTab());
    EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join('\n').toStdString();
}

TEST(ShelfArrowsTest, WithTheKeysOnACardTheArrowIsReachedAndPressedByTheKeys) {
    ShelfHarness h;
    ASSERT_TRUE(h.waitForRendering());
    QQuickItem *forward = h.shelfItem("shelfRight");
    QQuickItem *back = h.shelfItem("shelfLeft");
    h.find("card_0")->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(h.waitUntil([&] { return forward->property("shown").toBool(); }));
    EXPECT_FALSE(back->property("shown").toBool()) << "nothing to see before the first card";
    ASSERT_TRUE(h.waitUntil([&] { return forward->opacity() == 1.0; }));
    h.waitForRendering();
    h.screenshot(QDir(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath())).filePath("shelf-arrows-keys.png"));

    // Back from the first card, the keys come to the forward arrow (the last stop of the
    // window), and Space moves the row on by the visible width less one card.
    h.pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(h.window()->activeFocusItem(), forward);
    h.pressKey(Qt::Key_Space);
    ASSERT_TRUE(h.waitUntil([&] { return std::abs(h.contentX() - 300) < 0.5; })) << h.contentX();
    EXPECT_TRUE(h.waitUntil([&] { return back->property("shown").toBool(); }));
    // Enter presses it as well; at the end of the row the arrow keeps the keys and a
    // further press moves nothing.
    h.pressKey(Qt::Key_Return);
    ASSERT_TRUE(h.waitUntil([&] { return std::abs(h.contentX() - 600) < 0.5; })) << h.contentX();
    h.pressKey(Qt::Key_Return);
    ASSERT_TRUE(h.waitUntil([&] { return std::abs(h.contentX() - 760) < 0.5; })) << h.contentX();
    EXPECT_EQ(h.window()->activeFocusItem(), forward);
    EXPECT_TRUE(forward->property("shown").toBool());
    h.pressKey(Qt::Key_Return);
    h.waitForRendering();
    EXPECT_NEAR(h.contentX(), 760, 0.5);
    EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join('\n').toStdString();
}

// A shelf between two buttons, scrolled along: Tab from the button before meets the
// cards and then both arrows, and Shift+Tab from the button after meets the same stops
// in reverse, each arrow shown as the keys reach it.
TEST(ShelfArrowsTest, TabAndShiftTabMeetTheSameStopsReversed) {
    qm::test::QmlHarness h;
    h.addImportPath(qm::kQmlImportPath);
    h.loadInline(
        "import QtQuick\nimport Quillmere\n"
        "Column { width: 460; height: 280\n"
        "  QmHoverable { objectName: 'before'; width: 80; height: 30; accessibleName: 'Before' }\n"
        "  QmShelf { objectName: 'shelf'; width: 400; height: 140\n"
        "    itemCount: 6; itemWidth: 100; gap: 16\n"
        "    delegate: Rectangle { objectName: 'card_' + index; color: '#4a7bb0'; radius: 8\n"
        "      activeFocusOnTab: true; Accessible.role: Accessible.Button; Accessible.name: 'Card ' + index }\n"
        "  }\n"
        "  QmHoverable { objectName: 'after'; width: 80; height: 30; accessibleName: 'After' }\n"
        "}");
    ASSERT_TRUE(h.waitForRendering());
    QQuickItem *list = nullptr;
    for (QQuickItem *item : h.findAll(QStringLiteral("shelfList")))
        list = item;
    ASSERT_TRUE(list);
    // Along the row, away from both its ends.
    list->setProperty("contentX", 120);
    ASSERT_TRUE(h.waitForRendering());
    const auto walk = [&](const char *from, Qt::KeyboardModifiers modifiers) {
        QStringList names;
        h.find(QString::fromLatin1(from))->forceActiveFocus(Qt::TabFocusReason);
        for (int i = 0; i < 12; ++i) {
            h.pressKey(modifiers == Qt::NoModifier ? Qt::Key_Tab : Qt::Key_Backtab, modifiers);
            QQuickItem *at = h.window()->activeFocusItem();
            if (!at || !h.find(QStringLiteral("shelf"))->isAncestorOf(at))
                break;
            names << qm::test::accessibleNameOf(at);
            if (at->objectName().startsWith(QLatin1String("shelf"))) {
                EXPECT_TRUE(at->property("shown").toBool()) << names.last().toStdString() << " shown";
            }
        }
        return names;
    };
    const QStringList forward = walk("before", Qt::NoModifier);
    EXPECT_EQ(forward,
              (QStringList{"Card 0", "Card 1", "Card 2", "Card 3", "Card 4", "Card 5", "Scroll back", "Scroll on"}));
    list->setProperty("contentX", 120);
    ASSERT_TRUE(h.waitForRendering());
    QStringList backward = walk("after", Qt::ShiftModifier);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward) << backward.join(", ").toStdString();
    EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join('\n').toStdString();
}
