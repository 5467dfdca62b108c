#include "widgets/marks/round_picture.h"

#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGTexture>
#include <QSGTextureMaterial>
#include <QSGTextureProvider>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qm {

int discSegments(qreal side) {
    const double rim = std::numbers::pi * std::max<qreal>(side, 0);
    return std::clamp(int(std::ceil(rim / 2)), 16, 512);
}

QVector<DiscPoint> discPoints(qreal side, QSizeF textureSize, QRectF subRect, int segments) {
    QVector<DiscPoint> points;
    if (side <= 0 || segments < 3 || textureSize.width() <= 0 || textureSize.height() <= 0)
        return points;
    // The middle square of the picture, in the picture's own 0..1 coordinates.
    const double aspect = textureSize.width() / textureSize.height();
    const double spanU = aspect > 1 ? 1 / aspect : 1;
    const double spanV = aspect > 1 ? 1 : aspect;
    const auto at = [&](double x, double y) {
        const double u = 0.5 + (x / side - 0.5) * spanU;
        const double v = 0.5 + (y / side - 0.5) * spanV;
        return DiscPoint{float(x), float(y), float(subRect.x() + u * subRect.width()),
                         float(subRect.y() + v * subRect.height())};
    };
    const double r = side / 2;
    points.reserve(segments + 2);
    points.append(at(r, r));
    for (int i = 0; i <= segments; ++i) {
        const double angle = 2 * std::numbers::pi * (i % segments) / segments;
        points.append(at(r + r * std::cos(angle), r + r * std::sin(angle)));
    }
    return points;
}

namespace {

// The disc, following its provider's texture: a change of picture is taken in the
// same synchronisation that makes it, so the disc never draws a texture let go of.
class DiscNode : public QObject, public QSGGeometryNode {
public:
    DiscNode() : m_geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 0, 0, QSGGeometry::UnsignedShortType) {
        m_geometry.setDrawingMode(QSGGeometry::DrawTriangles);
        setGeometry(&m_geometry);
        m_material.setFiltering(QSGTexture::Linear);
        m_material.setMipmapFiltering(QSGTexture::None);
        m_material.setHorizontalWrapMode(QSGTexture::ClampToEdge);
        m_material.setVerticalWrapMode(QSGTexture::ClampToEdge);
        setMaterial(&m_material);
    }

    void follow(QSGTextureProvider *provider) {
        if (provider == m_provider)
            return;
        if (m_provider)
            QObject::disconnect(m_provider, nullptr, this, nullptr);
        m_provider = provider;
        if (provider)
            QObject::connect(
                provider, &QSGTextureProvider::textureChanged, this, [this] { rebuild(); }, Qt::DirectConnection);
    }

    void setSide(qreal side) {
        m_side = side;
        rebuild();
    }

private:
    void rebuild() {
        QSGTexture *texture = m_provider ? m_provider->texture() : nullptr;
        m_material.setTexture(texture);
        const QVector<DiscPoint> points =
            texture
                ? discPoints(m_side, texture->textureSize(), texture->normalizedTextureSubRect(), discSegments(m_side))
                : QVector<DiscPoint>();
        const int rim = std::max(0, int(points.size()) - 2);
        m_geometry.allocate(int(points.size()), rim * 3);
        QSGGeometry::TexturedPoint2D *vertices = m_geometry.vertexDataAsTexturedPoint2D();
        for (int i = 0; i < points.size(); ++i)
            vertices[i].set(points[i].x, points[i].y, points[i].u, points[i].v);
        quint16 *indices = m_geometry.indexDataAsUShort();
        for (int i = 0; i < rim; ++i) {
            indices[3 * i] = 0;
            indices[3 * i + 1] = quint16(i + 1);
            indices[3 * i + 2] = quint16(i + 2);
        }
        markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
    }

    QSGGeometry m_geometry;
    QSGTextureMaterial m_material;
    QPointer<QSGTextureProvider> m_provider;
    qreal m_side = 0;
};

} // namespace

RoundPicture::RoundPicture(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void RoundPicture::setPicture(QQuickItem *picture) {
    if (m_picture == picture)
        return;
    m_picture = picture;
    update();
    Q_EMIT pictureChanged();
}

void RoundPicture::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

QSGNode *RoundPicture::updatePaintNode(QSGNode *old, UpdatePaintNodeData *) {
    QSGTextureProvider *provider = m_picture && m_picture->isTextureProvider() ? m_picture->textureProvider() : nullptr;
    // A picture that arrives later is drawn then (the disc itself also follows it
    // within the synchronisation that brings it, so that it never draws a texture let go of).
    if (provider != m_watched) {
        if (m_watched)
            disconnect(m_watched, nullptr, this, nullptr);
        m_watched = provider;
        if (provider)
            connect(provider, &QSGTextureProvider::textureChanged, this, &QQuickItem::update, Qt::QueuedConnection);
    }
    const qreal side = std::min(width(), height());
    if (!provider || side <= 0) {
        delete old;
        return nullptr;
    }
    // The software scene graph draws no geometry of our own: the picture goes square.
    if (window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        auto *node = static_cast<QSGImageNode *>(old);
        if (!node)
            node = window()->createImageNode();
        QSGTexture *texture = provider->texture();
        if (!texture) {
            delete node;
            return nullptr;
        }
        node->setTexture(texture);
        node->setRect(QRectF((width() - side) / 2, (height() - side) / 2, side, side));
        node->setFiltering(QSGTexture::Linear);
        return node;
    }
    auto *node = static_cast<DiscNode *>(old);
    if (!node)
        node = new DiscNode;
    node->follow(provider);
    node->setSide(side);
    return node;
}

} // namespace qm
