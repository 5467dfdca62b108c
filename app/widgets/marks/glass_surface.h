#pragma once
// The frosted card's surface: a rounded box (one radius per corner) filled with a
// diagonal gradient from the top-left to the bottom-right corner and edged with a
// 1-pixel border.

#include <QColor>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qm {

class GlassSurface : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // Top-left, top-right, bottom-right, bottom-left.
    Q_PROPERTY(QVariantList radii READ radii WRITE setRadii NOTIFY changed)
    Q_PROPERTY(QVariantList gradientColors READ gradientColors WRITE setGradientColors NOTIFY changed)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY changed)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth NOTIFY changed)

public:
    explicit GlassSurface(QQuickItem *parent = nullptr);

    QVariantList radii() const { return m_radii; }
    void setRadii(const QVariantList &radii);
    QVariantList gradientColors() const { return m_colors; }
    void setGradientColors(const QVariantList &colors);
    QColor borderColor() const { return m_border; }
    void setBorderColor(const QColor &color);
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    QVariantList m_radii{0, 0, 0, 0};
    QVariantList m_colors;
    QColor m_border = Qt::transparent;
    qreal m_borderWidth = 1;
};

} // namespace qm
