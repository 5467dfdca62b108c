#pragma once
// Turns the inner markup of a small vector icon (the elements of a 24 x 24 SVG:
// path, circle, ellipse, rect, line, polyline, polygon) into one painter path.

#include <QPainterPath>
#include <QString>

namespace qm {

// Unknown elements and malformed numbers are skipped; what could be read is kept.
QPainterPath pathFromSvgMarkup(const QString &markup);
// The path of one "d" attribute.
QPainterPath pathFromSvgPathData(const QString &d);

} // namespace qm
