#pragma once
// The heart-rate card's sparkline: a baseline, the line through the timeline's points in
// list order, and the area below it filled at 10% of the line's colour.

#include "models/journal/recording.h"

#include <QColor>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qm {

class HrSparkline : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // [[time mark, beats per minute], …] in the order delivered.
    Q_PROPERTY(QVariantList timeline READ timeline WRITE setTimeline NOTIFY timelineChanged)
    Q_PROPERTY(QColor lineColor READ lineColor WRITE setLineColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor gridColor READ gridColor WRITE setGridColor NOTIFY colorsChanged)
public:
    explicit HrSparkline(QQuickItem *parent = nullptr);

    QVariantList timeline() const { return m_timeline; }
    void setTimeline(const QVariantList &timeline);
    QColor lineColor() const { return m_line; }
    void setLineColor(const QColor &color);
    QColor gridColor() const { return m_grid; }
    void setGridColor(const QColor &color);

    void paint(QPainter *painter) override;

    static QVariantList toVariant(const QList<BiometricSummary::Pair> &timeline);

Q_SIGNALS:
    void timelineChanged();
    void colorsChanged();

private:
    QVariantList m_timeline;
    QList<BiometricSummary::Pair> m_points;
    QColor m_line{0xEF, 0x44, 0x76};
    QColor m_grid{Qt::gray};
};

} // namespace qm
