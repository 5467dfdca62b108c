#include "widgets/backgrounds/diagonal_gradient.h"

#include "widgets/backgrounds/diagonal_bands.h"

#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>
#include <QSGClipNode>
#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGTexture>
#include <QSGTransformNode>
#include <QSGVertexColorMaterial>

#include <algorithm>
#include <cmath>
#include <memory>

namespace qm {
namespace {

// The colours as premultiplied components, the way a gradient blends them.
struct Stop {
    float r, g, b, a;
};

Stop mix(const Stop &from, const Stop &to, double f) {
    const auto at = [f](float x, float y) { return float(x + (y - x) * f); };
    return {at(from.r, to.r), at(from.g, to.g), at(from.b, to.b), at(from.a, to.a)};
}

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
    auto *node = static_cast<ColouredBandsNode *>(old);
    if (!node)
        node = new ColouredBandsNode;
    QList<Stop> stops;
    bool opaque = true;
    for (const QVariant &value : std::as_const(m_colors)) {
        const QColor c = value.value<QColor>();
        const float a = float(c.alphaF());
        stops.append({float(c.redF()) * a, float(c.greenF()) * a, float(c.blueF()) * a, a});
        opaque = opaque && c.alpha() == 255;
    }
    if (stops.size() == 1)
        stops.append(stops.first());
    // A point's place along the gradient, from the top-left corner (0, the first colour)
    // to the bottom-right one (1, the last), is its projection on the diagonal.
    const double a = w / (w * w + h * h), b = h / (w * w + h * h);
    const qsizetype bands = stops.size() - 1;
    QList<QSGGeometry::ColoredPoint2D> vertices;
    const QList<QPointF> box{{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (qsizetype i = 0; i < bands; ++i) {
        const double from = double(i) / double(bands), to = double(i + 1) / double(bands);
        const QList<QPointF> band = cutConvexPolygon(cutConvexPolygon(box, a, b, from, false), a, b, to, true);
        for (qsizetype k = 1; k + 1 < band.size(); ++k) {
            for (const QPointF &p : {band.at(0), band.at(k), band.at(k + 1)}) {
                const double t = std::clamp((a * p.x() + b * p.y() - from) / (to - from), 0.0, 1.0);
                const Stop c = mix(stops.at(i), stops.at(i + 1), t);
                QSGGeometry::ColoredPoint2D v;
                v.set(float(p.x()), float(p.y()), uchar(std::lround(c.r * 255)), uchar(std::lround(c.g * 255)),
                      uchar(std::lround(c.b * 255)), uchar(std::lround(c.a * 255)));
                vertices.append(v);
            }
        }
    }
    node->geometry.allocate(int(vertices.size()));
    std::copy(vertices.cbegin(), vertices.cend(), node->geometry.vertexDataAsColoredPoint2D());
    node->setOpaque(opaque);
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
