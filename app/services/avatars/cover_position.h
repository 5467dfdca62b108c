#pragma once
// How a stored cover picture is framed: a horizontal and a vertical position in
// percent (0 = left or top edge, 100 = right or bottom edge) and an enlargement from 1
// to 3. The picture first covers its box keeping its aspect; the position picks the
// part of the overflow that shows, and a zoom above 1 enlarges it about that point.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <optional>

namespace qm {

class CoverPosition {
public:
    static constexpr double kDefaultX = 50;
    static constexpr double kDefaultY = 0;
    static constexpr double kDefaultZoom = 1;
    // Zoom at or below this shows the covering picture without extra scaling.
    static constexpr double kZoomThreshold = 1.0005;

    CoverPosition() = default;
    CoverPosition(double x, double y, double zoom) : m_x(x), m_y(y), m_zoom(zoom) {}

    double x() const { return m_x; }
    double y() const { return m_y; }
    double zoom() const { return m_zoom; }

    // A stored "coverPosition" map ("x", "y", optional "zoom"; numbers or texts holding
    // numbers), clamped; none for anything else.
    static std::optional<CoverPosition> parse(const QVariant &value);
    // The alignment point, each axis from -1 (left or top) to +1 (right or bottom).
    QPointF alignment() const { return {m_x / 50 - 1, m_y / 50 - 1}; }
    bool zooms() const { return m_zoom > kZoomThreshold; }
    // Where a picture of that size lands when it covers the box, in box coordinates:
    // the covering size, placed by the alignment, then enlarged by the zoom about the
    // alignment point when zooms().
    QRectF frame(QSizeF picture, QSizeF box) const;
    // "CoverPosition(50.0, 0.0, 1.0)"
    QString toString() const;

    bool operator==(const CoverPosition &) const = default;

private:
    double m_x = kDefaultX;
    double m_y = kDefaultY;
    double m_zoom = kDefaultZoom;
};

size_t qHash(const CoverPosition &position, size_t seed = 0);

} // namespace qm
