#include "widgets/backgrounds/diagonal_gradient.h"

#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QSGTransformNode>

#include <cmath>
#include <memory>

namespace qm {
namespace {

// The ramp's texture lives as long as the node that shows it.
class RampNode : public QSGTransformNode {
public:
    std::unique_ptr<QSGTexture> texture;
    QSGImageNode *image = nullptr;
};

} // namespace

DiagonalGradient::DiagonalGradient(QQuickItem *parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    // The ramp is drawn turned along the diagonal and larger than the item.
    setClip(true);
}

void DiagonalGradient::setColors(const QVariantList &colors) {
    if (colors == m_colors)
        return;
    m_colors = colors;
    m_rampChanged = true;
    update();
    Q_EMIT colorsChanged();
}

QImage DiagonalGradient::ramp(const QVariantList &colors) {
    const int n = int(colors.size());
    if (n == 0)
        return {};
    QImage image(kRampLength, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Pixel i's centre is at i + 0.5: the gradient runs from the first centre to the
    // last, so the ramp's ends are the first and the last colour exactly.
    QLinearGradient gradient(QPointF(0.5, 0.5), QPointF(kRampLength - 0.5, 0.5));
    for (int i = 0; i < n; ++i)
        gradient.setColorAt(n == 1 ? 0 : qreal(i) / (n - 1), colors.at(i).value<QColor>());
    QPainter painter(&image);
    painter.fillRect(image.rect(), gradient);
    painter.end();
    return image;
}

void DiagonalGradient::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

QSGNode *DiagonalGradient::updatePaintNode(QSGNode *old, UpdatePaintNodeData *) {
    auto *node = static_cast<RampNode *>(old);
    const double w = width(), h = height();
    if (m_colors.isEmpty() || w <= 0 || h <= 0 || !window()) {
        delete node;
        m_rampChanged = true;
        return nullptr;
    }
    if (!node) {
        node = new RampNode;
        node->image = window()->createImageNode();
        node->image->setFiltering(QSGTexture::Linear);
        node->image->setOwnsTexture(false);
        node->appendChildNode(node->image);
        m_rampChanged = true;
    }
    if (m_rampChanged) {
        node->texture.reset(window()->createTextureFromImage(ramp(m_colors)));
        node->image->setTexture(node->texture.get());
        m_rampChanged = false;
    }
    // Along the diagonal the ramp spans the diagonal's length, from the top-left corner
    // (the first colour) to the bottom-right one (the last); across it, a diagonal's
    // length either way covers every corner.
    const double length = std::hypot(w, h);
    QMatrix4x4 turn;
    turn.rotate(float(std::atan2(h, w) * 180.0 / M_PI), 0, 0, 1);
    node->setMatrix(turn);
    node->image->setRect(QRectF(0, -length, length, 2 * length));
    node->image->setSourceRect(QRectF(0.5, 0, kRampLength - 1, 1));
    node->image->markDirty(QSGNode::DirtyMaterial | QSGNode::DirtyGeometry);
    return node;
}

} // namespace qm
