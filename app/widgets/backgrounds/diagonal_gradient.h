#pragma once
// A rectangle filled with a gradient from its top-left to its bottom-right corner
// (the colours evenly spaced), as QLinearGradient(topLeft, bottomRight) paints it.
// It holds no picture of its own size: a one-row colour ramp, read along the diagonal
// by the item's own rectangle, is all the scene graph keeps. Opaque colours draw it
// as an opaque surface, so what it covers is not drawn under it.

#include <QImage>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qm {

class DiagonalGradient : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList colors READ colors WRITE setColors NOTIFY colorsChanged)

public:
    // The ramp's length in pixels: its first pixel is the first colour, its last the last.
    static constexpr int kRampLength = 256;

    explicit DiagonalGradient(QQuickItem *parent = nullptr);

    QVariantList colors() const { return m_colors; }
    void setColors(const QVariantList &colors);

    // The colour ramp for colors (kRampLength x 1, premultiplied; without an alpha channel
    // when every colour is opaque); null without colours.
    static QImage ramp(const QVariantList &colors);

Q_SIGNALS:
    void colorsChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    // The software scene graph's node: the ramp as a turned image, cut to the item.
    QSGNode *updateTurnedRamp(QSGNode *old);
    QVariantList m_colors;
    bool m_rampChanged = true;
};

} // namespace qm
