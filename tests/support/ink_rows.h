#pragma once
// Where a text's letters are drawn in a rendered window: the first and last pixel rows
// that hold its ink, to check that words sit on the middle of what holds them.

#include <QImage>
#include <QQuickItem>
#include <QRectF>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace qm::test {

struct InkRows {
    int top = 0;
    int bottom = 0;
    double centre() const { return (top + bottom + 1) / 2.0; }
};

// The first and last rows, inside `within`, where some pixel of the columns of `columns`
// differs clearly from the ground sampled just left of them on the same row.
inline std::optional<InkRows> inkRowsOf(const QImage &image, const QRectF &columns, const QRectF &within) {
    const auto differs = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 60;
    };
    const int left = static_cast<int>(std::floor(columns.left()));
    const int right = static_cast<int>(std::ceil(columns.right()));
    std::optional<InkRows> rows;
    for (int y = static_cast<int>(std::ceil(within.top())); y < static_cast<int>(std::floor(within.bottom())); ++y) {
        const QRgb ground = image.pixel(left - 2, y);
        bool ink = false;
        for (int x = left; x < right && !ink; ++x)
            ink = differs(image.pixel(x, y), ground);
        if (!ink)
            continue;
        if (!rows)
            rows = InkRows{y, y};
        rows->bottom = y;
    }
    return rows;
}

// An item's rectangle in the window's pixels.
inline QRectF sceneRectOf(QQuickItem *item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

} // namespace qm::test
