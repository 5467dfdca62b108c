#pragma once
// Checks that view tests make of what is drawn: how many pixels a focus ring changes
// round an item, and whether a picture that covers its item is held at the item's size.

#include "support/ink_rows.h"
#include "support/qml_harness.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qm::test {

// How many pixels in and a few round the item's scene rectangle differ between two
// pictures of the window: a ring drawn round it changes about its whole length.
inline int pixelsChangedAround(const QImage &without, const QImage &with, const QRectF &scene) {
    const QRect box = scene.toAlignedRect().adjusted(-6, -6, 6, 6).intersected(with.rect());
    int changed = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor a = without.pixelColor(x, y);
            const QColor b = with.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) >= 60)
                ++changed;
        }
    return changed;
}

// How many pixels the keys on item change round it: the window drawn with the keys on
// it, then with the keys on sink (an item that draws no ring of its own); the keys are
// given back to item, as by Tab, after.
inline int ringPixelsAround(QmlHarness &harness, QQuickItem *item, QQuickItem *sink) {
    EXPECT_TRUE(harness.waitForRendering());
    const QImage with = harness.grab();
    sink->forceActiveFocus();
    EXPECT_TRUE(sink->hasActiveFocus());
    EXPECT_TRUE(harness.waitForRendering());
    const QImage without = harness.grab();
    item->forceActiveFocus(Qt::TabFocusReason);
    return pixelsChangedAround(without, with, sceneRectOf(item));
}

// The least a ring round item changes: about its whole length, up to 160 pixels.
inline int leastRingPixels(QQuickItem *item) {
    const QRectF at = sceneRectOf(item);
    return int(std::min(at.width() + at.height(), 160.0));
}

// A picture item (an Image) that covers its item is decoded at the item's size on the
// screen (at most on one side, the other following the picture's proportions), not at
// its own, and still covers it.
inline void expectCoversAtItsDrawnSize(QQuickItem *picture) {
    ASSERT_NE(picture, nullptr);
    const qreal ratio = picture->window() ? picture->window()->devicePixelRatio() : 1.0;
    const double width = std::ceil(picture->width() * ratio), height = std::ceil(picture->height() * ratio);
    const double drawnWidth = picture->implicitWidth(), drawnHeight = picture->implicitHeight();
    SCOPED_TRACE(testing::Message() << "item " << width << "x" << height << ", decoded " << drawnWidth << "x"
                                    << drawnHeight);
    EXPECT_LE(std::min(drawnWidth / width, drawnHeight / height), 1.02);
    EXPECT_GE(drawnWidth, width - 1);
    EXPECT_GE(drawnHeight, height - 1);
}

} // namespace qm::test
