#include "widgets/backgrounds/diagonal_gradient.h"

#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>
#include <QSGClipNode>
#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGTexture>
#include <QSGTextureMaterial>
#include <QSGTransformNode>

#include <cmath>
#include <memory>

namespace qm {
namespace {

// The item's rectangle, its texture coordinates running along the ramp; the ramp's
// texture lives as long as the node that shows it.
class RampNode : public QSGGeometryNode {
public:
    RampNode() : geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4) {
        geometry.setDrawingMode(QSGGeometry::DrawTriangleStrip);
        setGeometry(&geometry);
        material.setFiltering(QSGTexture::Linear);
        opaqueMaterial.setFiltering(QSGTexture::Linear);
        setMaterial(&material);
        setOpaqueMaterial(&opaqueMaterial);
    }

    void setTexture(QSGTexture *next) {
        texture.reset(next);
        material.setTexture(next);
        opaqueMaterial.setTexture(next);
        // A ramp of opaque colours at full opacity is drawn in the opaque pass: what lies
        // under it is dropped by the depth test, not shaded and blended over. Under an
        // item's opacity the blending material is used.
        material.setFlag(QSGMaterial::Blending, true);
        opaqueMaterial.setFlag(QSGMaterial::Blending, next->hasAlphaChannel());
        markDirty(QSGNode::DirtyMaterial);
    }

    QSGGeometry geometry;
    QSGTextureMaterial material;
    QSGOpaqueTextureMaterial opaqueMaterial;
    std::unique_ptr<QSGTexture> texture;
};

// The software scene graph draws no geometry of our own: there the ramp is an image,
// turned along the diagonal, a diagonal's length either way across it, and cut to the
// item's rectangle.
class TurnedRampNode : public QSGClipNode {
public:
    TurnedRampNode() : geometry(QSGGeometry::defaultAttributes_Point2D(), 4) {
        setIsRectangular(true);
        setGeometry(&geometry);
        appendChildNode(&turn);
    }
    ~TurnedRampNode() override { removeChildNode(&turn); }

    QSGGeometry geometry;
    QSGTransformNode turn;
    std::unique_ptr<QSGTexture> texture;
    QSGImageNode *image = nullptr;
};

} // namespace

DiagonalGradient::DiagonalGradient(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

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
    bool opaque = true;
    for (const QVariant &color : colors)
        opaque = opaque && color.value<QColor>().alpha() == 255;
    // Opaque colours make a ramp without an alpha channel.
    QImage image(kRampLength, 1, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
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
    const double w = width(), h = height();
    if (m_colors.isEmpty() || w <= 0 || h <= 0 || !window()) {
        delete old;
        m_rampChanged = true;
        return nullptr;
    }
    if (window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
        return updateTurnedRamp(old);
    auto *node = static_cast<RampNode *>(old);
    if (!node) {
        node = new RampNode;
        m_rampChanged = true;
    }
    if (m_rampChanged) {
        node->setTexture(window()->createTextureFromImage(ramp(m_colors)));
        m_rampChanged = false;
    }
    // A point's place on the ramp is its projection on the diagonal from the top-left
    // corner (0, the first colour) to the bottom-right one (1, the last): linear in x
    // and y, so the corners' values, interpolated across the rectangle, give every
    // pixel's. Along the texture, 0 and 1 are the first and last pixels' centres.
    const double diagonal = w * w + h * h;
    const auto u = [](double t) { return float((0.5 + t * (kRampLength - 1)) / kRampLength); };
    QSGGeometry::TexturedPoint2D *v = node->geometry.vertexDataAsTexturedPoint2D();
    v[0].set(0, 0, u(0), 0.5f);
    v[1].set(float(w), 0, u(w * w / diagonal), 0.5f);
    v[2].set(0, float(h), u(h * h / diagonal), 0.5f);
    v[3].set(float(w), float(h), u(1), 0.5f);
    node->markDirty(QSGNode::DirtyGeometry);
    return node;
}

QSGNode *DiagonalGradient::updateTurnedRamp(QSGNode *old) {
    auto *node = static_cast<TurnedRampNode *>(old);
    const double w = width(), h = height();
    if (!node) {
        node = new TurnedRampNode;
        node->image = window()->createImageNode();
        node->image->setFiltering(QSGTexture::Linear);
        node->image->setOwnsTexture(false);
        node->turn.appendChildNode(node->image);
        m_rampChanged = true;
    }
    if (m_rampChanged) {
        node->texture.reset(window()->createTextureFromImage(ramp(m_colors)));
        node->image->setTexture(node->texture.get());
        m_rampChanged = false;
    }
    const double length = std::hypot(w, h);
    QMatrix4x4 turn;
    turn.rotate(float(std::atan2(h, w) * 180.0 / M_PI), 0, 0, 1);
    node->turn.setMatrix(turn);
    node->setClipRect(QRectF(0, 0, w, h));
    QSGGeometry::updateRectGeometry(&node->geometry, QRectF(0, 0, w, h));
    node->markDirty(QSGNode::DirtyGeometry);
    node->image->setRect(QRectF(0, -length, length, 2 * length));
    node->image->setSourceRect(QRectF(0.5, 0, kRampLength - 1, 1));
    node->image->markDirty(QSGNode::DirtyMaterial | QSGNode::DirtyGeometry);
    return node;
}

} // namespace qm
