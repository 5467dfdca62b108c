#pragma once
// A picture cut to a circle (QML RoundPicture): draws the texture of another item
// (`picture`, an Image, kept in the tree with opacity 0 so that it follows its source)
// as a disc filling this (square) item, cropped to the middle of the picture like
// Image.PreserveAspectCrop.
//
// It is drawn with the scene graph's plain texture material, which every page already
// uses, instead of a mask effect: a shader effect makes the render thread compile a
// pipeline of its own and draw the picture and its mask into two layers, which on the
// software rasteriser costs megabytes of memory for a face of 24 pixels. The disc's
// edge is not smoothed; the callers draw their ring over it. On the software scene
// graph (no custom geometry) the picture is drawn square.

#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QSGTextureProvider>
#include <QSizeF>
#include <QVector>
#include <QtQml/qqmlregistration.h>

namespace qm {

// One corner of the disc's triangles: where it is in the item and where it reads the
// texture (in the texture's normalized coordinates).
struct DiscPoint {
    float x = 0;
    float y = 0;
    float u = 0;
    float v = 0;
};

// The disc filling the square of side `side` (its centre first, then `segments` + 1
// points around the rim, the last equal to the first), reading the middle square of a
// texture of textureSize pixels whose picture lies at subRect of the texture (an atlas
// gives a part of its sheet).
QVector<DiscPoint> discPoints(qreal side, QSizeF textureSize, QRectF subRect, int segments);
// The number of rim segments for a disc of that side: about one every 2 pixels of
// rim, at least 16.
int discSegments(qreal side);

class RoundPicture : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *picture READ picture WRITE setPicture NOTIFY pictureChanged)

public:
    explicit RoundPicture(QQuickItem *parent = nullptr);

    QQuickItem *picture() const { return m_picture; }
    void setPicture(QQuickItem *picture);

Q_SIGNALS:
    void pictureChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QPointer<QQuickItem> m_picture;
    // Render thread: the provider whose changes of texture ask for an update.
    QPointer<QSGTextureProvider> m_watched;
};

} // namespace qm
