#include "widgets/marks/glass_surface.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace qm {

GlassSurface::GlassSurface(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void GlassSurface::setRadii(const QVariantList &radii) {
    m_radii = radii;
    update();
    Q_EMIT changed();
}

void GlassSurface::setGradientColors(const QVariantList &colors) {
    m_colors = colors;
    update();
    Q_EMIT changed();
}

void GlassSurface::setBorderColor(const QColor &color) {
    m_border = color;
    update();
    Q_EMIT changed();
}

void GlassSurface::setBorderWidth(qreal width) {
    m_borderWidth = width;
    update();
    Q_EMIT changed();
}

void GlassSurface::paint(QPainter *painter) {
    const QRectF box = QRectF(0, 0, width(), height())
                           .adjusted(m_borderWidth / 2, m_borderWidth / 2, -m_borderWidth / 2, -m_borderWidth / 2);
    if (box.width() <= 0 || box.height() <= 0)
        return;
    auto radius = [&](int i) {
        const qreal r = i < m_radii.size() ? m_radii.at(i).toReal() : 0;
        return std::clamp(r, 0.0, std::min(box.width(), box.height()) / 2);
    };
    const qreal tl = radius(0), tr = radius(1), br = radius(2), bl = radius(3);
    QPainterPath path;
    path.moveTo(box.left() + tl, box.top());
    path.lineTo(box.right() - tr, box.top());
    path.arcTo(QRectF(box.right() - 2 * tr, box.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(box.right(), box.bottom() - br);
    path.arcTo(QRectF(box.right() - 2 * br, box.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(box.left() + bl, box.bottom());
    path.arcTo(QRectF(box.left(), box.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(box.left(), box.top() + tl);
    path.arcTo(QRectF(box.left(), box.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();

    painter->setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    const int n = int(m_colors.size());
    for (int i = 0; i < n; ++i)
        gradient.setColorAt(n == 1 ? 0 : qreal(i) / (n - 1), m_colors.at(i).value<QColor>());
    painter->setPen(m_borderWidth > 0 ? QPen(m_border, m_borderWidth) : QPen(Qt::NoPen));
    painter->setBrush(n > 0 ? QBrush(gradient) : QBrush(Qt::NoBrush));
    painter->drawPath(path);
}

} // namespace qm
