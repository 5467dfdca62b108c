#pragma once

#include <QList>
#include <QPointF>
#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QSGVertexColorMaterial>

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

// A shape cut into bands along a gradient, each band a fan of triangles whose corners
// carry the gradient's colour there: across a band the colour changes linearly along
// the diagonal, just as the blend between the corners does, so every pixel is the
// gradient's own without a texture to read or a shader of its own.
class ColouredBandsNode : public QSGGeometryNode {
public:
    ColouredBandsNode() : geometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0) {
        geometry.setDrawingMode(QSGGeometry::DrawTriangles);
        setGeometry(&geometry);
        setMaterial(&material);
        opaqueMaterial.setFlag(QSGMaterial::Blending, false);
    }

    // Opaque colours at full opacity are drawn in the opaque pass: what lies under them
    // is dropped by the depth test, not shaded and blended over.
    void setOpaque(bool opaque) {
        setOpaqueMaterial(opaque ? &opaqueMaterial : nullptr);
        markDirty(QSGNode::DirtyMaterial);
    }

    QSGGeometry geometry;
    QSGVertexColorMaterial material;
    QSGVertexColorMaterial opaqueMaterial;
};

} // namespace qm
