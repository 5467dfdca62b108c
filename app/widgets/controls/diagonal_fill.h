#pragma once
// QmDiagonalFill: a rounded rectangle (a circle when the radius is half its side)
// filled with a gradient from `from` at its top left corner to `to` at its bottom
// right, through `via` at `viaAt` (by default the even blend of the two, half-way).
// A Rectangle's gradient runs only straight down or across; this one runs corner to
// corner, like a linear gradient from (0, 0) to (width, height).
//
// It is one item with one scene graph node: no QML objects of its own, no picture and
// no shader of its own. On a graphics card's scene graph the shape is a handful of
// triangles whose corners carry the gradient's colours (the stock vertex colour
// material, the same for every fill); on the software scene graph QPainter fills its
// path with the gradient.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace qm {

class DiagonalFill : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(QmDiagonalFill)
    Q_PROPERTY(QColor from READ from WRITE setFrom NOTIFY fromChanged)
    Q_PROPERTY(QColor to READ to WRITE setTo NOTIFY toChanged)
    Q_PROPERTY(QColor via READ via WRITE setVia RESET resetVia NOTIFY viaChanged)
    Q_PROPERTY(qreal viaAt READ viaAt WRITE setViaAt NOTIFY viaAtChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // The radius drawn: at most half the shorter side.
    Q_PROPERTY(qreal r READ r NOTIFY rChanged)

public:
    explicit DiagonalFill(QQuickItem *parent = nullptr);

    QColor from() const { return m_from; }
    void setFrom(const QColor &color);
    QColor to() const { return m_to; }
    void setTo(const QColor &color);
    // The colour given, or the even blend of `from` and `to` when none is.
    QColor via() const;
    void setVia(const QColor &color);
    void resetVia();
    qreal viaAt() const { return m_viaAt; }
    void setViaAt(qreal at);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    qreal r() const;

    // The outline of a w x h rectangle with corners of radius r, clockwise from the top
    // left corner's end, its arcs cut into chords that stray less than a tenth of a pixel.
    static QList<QPointF> outline(qreal w, qreal h, qreal r);

Q_SIGNALS:
    void fromChanged();
    void toChanged();
    void viaChanged();
    void viaAtChanged();
    void radiusChanged();
    void rChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void changed();
    QColor m_from = QColor(Qt::white);
    QColor m_to = QColor(Qt::black);
    QColor m_via;
    bool m_viaGiven = false;
    qreal m_viaAt = 0.5;
    qreal m_radius = 0;
    qreal m_lastR = 0;
};

} // namespace qm
