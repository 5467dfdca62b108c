#pragma once

#include <QList>
#include <QPointF>

namespace qm {

// The part of a convex polygon where the value (a, b) . p lies on the kept side of
// limit: the diagonal fills cut their shapes into bands along the gradient with it.
inline QList<QPointF> cutConvexPolygon(const QList<QPointF> &polygon, double a, double b, double limit,
                                       bool keepBelow) {
    const auto inside = [&](const QPointF &p) {
        const double v = a * p.x() + b * p.y();
        return keepBelow ? v <= limit : v >= limit;
    };
    QList<QPointF> out;
    out.reserve(polygon.size() + 2);
    for (qsizetype i = 0; i < polygon.size(); ++i) {
        const QPointF &p = polygon.at(i);
        const QPointF &q = polygon.at((i + 1) % polygon.size());
        if (inside(p))
            out.append(p);
        if (inside(p) != inside(q)) {
            const double vp = a * p.x() + b * p.y(), vq = a * q.x() + b * q.y();
            out.append(p + (q - p) * ((limit - vp) / (vq - vp)));
        }
    }
    return out;
}

} // namespace qm
