// A desktop control's tooltip: nothing is made for it until the pointer comes over the
// control, then it shows its words below the control after its delay, hides when the
// pointer leaves and shows again on the next visit; a control without words never
// makes one. The shown tooltip is shot (/tmp/quillmere-shots/hover-tip.png).
#include "core/qml_module.h"
#include "support/qml_harness.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct TipHarness : qm::test::QmlHarness {
    TipHarness() { addImportPath(qm::kQmlImportPath); }

    // The tooltip a control made (null while it has made none).
    QObject *tipOf(const QString &control) const {
        const QList<QQuickItem *> tips = findAll(QStringLiteral("hoverTip"));
        for (QQuickItem *tip : tips) {
            if (tip->parentItem() && tip->parentItem()->objectName() == control)
                return tip->property("item").value<QObject *>();
        }
        return nullptr;
    }

    void pointAt(const QString &control) {
        QQuickItem *item = find(control);
        QTest::mouseMove(window(), item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    void pointAway() { QTest::mouseMove(window(), QPoint(window()->width() - 2, window()->height() - 2)); }
};

} // namespace

TEST(HoverableTooltipTest, IsMadeOnTheFirstVisitAndShowsItsWordsBelowTheControl) {
    TipHarness h;
    h.loadInline("import QtQuick\nimport Quillmere\nItem { width: 400; height: 300\n"
                 "  QmIconButton { objectName: 'close'; x: 20; y: 20; icon: '\\uf00d'; tooltip: 'Close the panel' }\n"
                 "  QmIconButton { objectName: 'plain'; x: 120; y: 20; icon: '\\uf00d' }\n"
                 "}");
    ASSERT_TRUE(h.waitForRendering());
    h.pointAway();
    EXPECT_EQ(h.tipOf("close"), nullptr);
    EXPECT_EQ(h.tipOf("plain"), nullptr);

    // A control without words makes nothing when pointed at.
    h.pointAt("plain");
    ASSERT_TRUE(h.waitUntil([&] { return h.find("plain")->property("hovered").toBool(); }));
    EXPECT_EQ(h.tipOf("plain"), nullptr);

    h.pointAt("close");
    ASSERT_TRUE(h.waitUntil([&] { return h.tipOf("close") && h.tipOf("close")->property("opened").toBool(); }));
    QObject *tip = h.tipOf("close");
    EXPECT_EQ(tip->property("text").toString(), "Close the panel");
    auto *words = tip->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words->property("text").toString(), "Close the panel");
    EXPECT_TRUE(words->isVisible());
    // Below the control, in the window's coordinates.
    QQuickItem *close = h.find("close");
    auto *popupItem = words->parentItem();
    ASSERT_NE(popupItem, nullptr);
    EXPECT_GE(popupItem->mapToScene(QPointF(0, 0)).y(), close->mapToScene(QPointF(0, close->height())).y());
    ASSERT_TRUE(h.waitForRendering());
    QDir().mkpath(QStringLiteral("/tmp/quillmere-shots"));
    h.screenshot(QStringLiteral("/tmp/quillmere-shots/hover-tip.png"));

    // Hidden when the pointer leaves, kept, and shown again on the next visit.
    h.pointAway();
    ASSERT_TRUE(h.waitUntil([&] { return !tip->property("visible").toBool(); }));
    EXPECT_EQ(h.tipOf("close"), tip);
    h.pointAt("close");
    EXPECT_TRUE(h.waitUntil([&] { return tip->property("opened").toBool(); }));
}

TEST(HoverableTooltipTest, WordsGivenWhileThePointerRestsThereShow) {
    TipHarness h;
    h.loadInline("import QtQuick\nimport Quillmere\nItem { width: 400; height: 300\n"
                 "  QmIconButton { objectName: 'chip'; x: 20; y: 20; icon: '\\uf00d' }\n"
                 "}");
    ASSERT_TRUE(h.waitForRendering());
    h.pointAway();
    h.pointAt("chip");
    ASSERT_TRUE(h.waitUntil([&] { return h.find("chip")->property("hovered").toBool(); }));
    EXPECT_EQ(h.tipOf("chip"), nullptr);
    h.find("chip")->setProperty("tooltip", QStringLiteral("Profile"));
    ASSERT_TRUE(h.waitUntil([&] { return h.tipOf("chip") && h.tipOf("chip")->property("opened").toBool(); }));
    EXPECT_EQ(h.tipOf("chip")->property("text").toString(), "Profile");
}
