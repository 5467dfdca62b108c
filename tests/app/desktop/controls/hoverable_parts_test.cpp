// A desktop control's focus ring and its wash's fade are made only when first needed: a
// control the keys never reached has no ring, the first Tab to it makes one that shows
// while it holds the keys and is kept after; a control never pointed at has no fade, the
// pointer's first visit makes one that brings the wash in, and a control chosen from the
// start shows its wash at once.
#include "core/qml_module.h"
#include "desktop/tokens/desktop_tokens.h"
#include "support/qml_harness.h"

#include <QColor>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct PartsHarness : qm::test::QmlHarness {
    PartsHarness() { addImportPath(qm::kQmlImportPath); }

    QQuickItem *ringOf(const QString &control) const {
        return find(control)->findChild<QQuickItem *>(QStringLiteral("focusRing"));
    }
    QColor washOf(const QString &control) const {
        return find(control)->findChild<QQuickItem *>(QStringLiteral("hoverWash"))->property("color").value<QColor>();
    }
    QObject *fadeOf(const QString &control) const { return find(control)->property("madeFade").value<QObject *>(); }
    void pointAt(const QString &control) {
        QQuickItem *item = find(control);
        QTest::mouseMove(window(), item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    void pointAway() { QTest::mouseMove(window(), QPoint(window()->width() - 2, window()->height() - 2)); }
};

const char *const kRow =
    "import QtQuick\nimport Quillmere\nRectangle { width: 400; height: 120; color: QmDt.contentBg\n"
    "  Row { x: 20; y: 30; spacing: 16\n"
    "    QmButton { objectName: 'save'; label: 'Save changes' }\n"
    "    QmIconButton { objectName: 'close'; icon: '\\uf00d'; tooltip: 'Close the panel' }\n"
    "    QmHoverable { objectName: 'outer'; width: 40; height: 30; ringInset: -3; "
    "accessibleName: 'Outer' }\n"
    "    QmHoverable { objectName: 'chosen'; width: 40; height: 30; selected: true; "
    "accessibleName: 'Chosen' }\n"
    "  }\n"
    "}";

} // namespace

TEST(HoverablePartsTest, TheFocusRingIsMadeOnTheFirstTabToTheControlAndKeptAfter) {
    PartsHarness h;
    h.loadInline(kRow);
    ASSERT_TRUE(h.waitForRendering());
    const QStringList controls{"save", "close", "outer", "chosen"};
    for (const QString &name : controls)
        EXPECT_EQ(h.ringOf(name), nullptr) << name.toStdString() << " made a ring before the keys came";

    // A click does not ring it, nor make one.
    h.click(QStringLiteral("save"));
    EXPECT_EQ(h.ringOf("save"), nullptr);

    h.find("save")->forceActiveFocus(Qt::TabFocusReason);
    QQuickItem *saveRing = h.ringOf("save");
    ASSERT_NE(saveRing, nullptr);
    EXPECT_TRUE(qm::test::QmlHarness::isEffectivelyVisible(saveRing));
    EXPECT_EQ(saveRing->property("border").value<QObject *>()->property("color").value<QColor>(),
              qm::DesktopTokens::instance().accent());

    h.pressKey(Qt::Key_Tab);
    ASSERT_TRUE(h.find("close")->hasActiveFocus());
    ASSERT_NE(h.ringOf("close"), nullptr);
    EXPECT_TRUE(qm::test::QmlHarness::isEffectivelyVisible(h.ringOf("close")));
    // The first control keeps its ring, hidden now.
    EXPECT_EQ(h.ringOf("save"), saveRing);
    EXPECT_FALSE(saveRing->isVisible());
    EXPECT_EQ(h.ringOf("outer"), nullptr);

    // A ring drawn outside its control's edge.
    h.pressKey(Qt::Key_Tab);
    ASSERT_TRUE(h.find("outer")->hasActiveFocus());
    QQuickItem *outerRing = h.ringOf("outer");
    ASSERT_NE(outerRing, nullptr);
    EXPECT_EQ(outerRing->position(), QPointF(-3, -3));
    EXPECT_EQ(outerRing->size(), QSizeF(46, 36));

    // Back to the first with Shift+Tab: the same ring shows again.
    h.pressKey(Qt::Key_Backtab);
    h.pressKey(Qt::Key_Backtab);
    ASSERT_TRUE(h.find("save")->hasActiveFocus());
    EXPECT_EQ(h.ringOf("save"), saveRing);
    EXPECT_TRUE(saveRing->isVisible());
    EXPECT_EQ(h.warnings(), QStringList());
}

TEST(HoverablePartsTest, TheWashFadesInOnTheFirstVisitAndAChosenControlShowsItsWashAtOnce) {
    PartsHarness h;
    h.loadInline(kRow);
    // Chosen from the start: its wash is there with the first frame, with no fade made.
    EXPECT_EQ(h.washOf("chosen"), qm::DesktopTokens::instance().selected());
    EXPECT_EQ(h.fadeOf("chosen"), nullptr);
    ASSERT_TRUE(h.waitForRendering());
    h.pointAway();
    for (const QString &name : QStringList{"save", "close", "outer"}) {
        EXPECT_EQ(h.washOf(name).alpha(), 0) << name.toStdString();
        EXPECT_EQ(h.fadeOf(name), nullptr) << name.toStdString() << " made a fade before the pointer came";
    }

    h.pointAt("outer");
    ASSERT_TRUE(h.waitUntil([&] { return h.find("outer")->property("hovered").toBool(); }));
    QObject *fade = h.fadeOf("outer");
    ASSERT_NE(fade, nullptr);
    ASSERT_TRUE(h.waitUntil([&] { return h.washOf("outer") == qm::DesktopTokens::instance().hover(); }));
    EXPECT_EQ(h.fadeOf("save"), nullptr);

    // Away again, the wash goes out by the same fade.
    h.pointAway();
    ASSERT_TRUE(h.waitUntil([&] { return h.washOf("outer").alpha() == 0; }));
    EXPECT_EQ(h.fadeOf("outer"), fade);

    // Unchosen, the chosen control's wash goes out by a fade made then.
    h.find("chosen")->setProperty("selected", false);
    EXPECT_NE(h.fadeOf("chosen"), nullptr);
    ASSERT_TRUE(h.waitUntil([&] { return h.washOf("chosen").alpha() == 0; }));
    EXPECT_EQ(h.warnings(), QStringList());
}

namespace {

const char *const kTileWithButtons =
    "import QtQuick\nimport Quillmere\nRectangle { width: 400; height: 120; color: QmDt.contentBg\n"
    "  QmHoverable { objectName: 'tile'; x: 20; y: 30; width: 300; height: 50; accessibleName: 'Open'\n"
    "    property int taps: 0; onTapped: taps++\n"
    "    Row { anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; spacing: 4\n"
    "      QmIconButton { objectName: 'rename'; size: 24; icon: '\\uf304'; tooltip: 'Rename'\n"
    "        property int taps: 0; onTapped: taps++ }\n"
    "      QmIconButton { objectName: 'unavailable'; size: 24; icon: '\\uf1f8'; tooltip: 'Delete'; hasAction: false\n"
    "        property int taps: 0; onTapped: taps++ }\n"
    "      QmIconButton { objectName: 'unseen'; size: 24; icon: '\\uf1f8'; tooltip: 'Hidden'; opacity: 0\n"
    "        property int taps: 0; onTapped: taps++ }\n"
    "    }\n"
    "  }\n"
    "}";

} // namespace

// A control inside another (a chat row's rename button) takes its own click: the row's
// box takes the rest, and a button that cannot act or is not drawn is part of the row.
TEST(HoverablePartsTest, AButtonInsideAControlTakesItsOwnClickAndTheRestIsTheControls) {
    PartsHarness h;
    h.loadInline(kTileWithButtons);
    ASSERT_TRUE(h.waitForRendering());
    const auto taps = [&](const char *name) { return h.find(QString::fromLatin1(name))->property("taps").toInt(); };

    h.pointAt("rename");
    EXPECT_TRUE(h.find("tile")->property("hovered").toBool());
    h.click(QStringLiteral("rename"));
    EXPECT_EQ(taps("rename"), 1);
    EXPECT_EQ(taps("tile"), 0);

    QQuickItem *tile = h.find("tile");
    QTest::mouseClick(h.window(), Qt::LeftButton, Qt::NoModifier,
                      tile->mapToScene(QPointF(20, tile->height() / 2)).toPoint());
    EXPECT_EQ(taps("tile"), 1);
    EXPECT_EQ(taps("rename"), 1);

    for (const char *name : {"unavailable", "unseen"}) {
        QQuickItem *button = h.find(QString::fromLatin1(name));
        QTest::mouseClick(h.window(), Qt::LeftButton, Qt::NoModifier,
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        EXPECT_EQ(taps(name), 0) << name;
    }
    EXPECT_EQ(taps("tile"), 3);
    EXPECT_EQ(h.warnings(), QStringList());
}
