#include "features/recordings/view/widgets/hr_sparkline.h"

#include "features/recordings/model/recording_views.h"

#include <QPainter>
#include <QPainterPath>

namespace qm {

HrSparkline::HrSparkline(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void HrSparkline::setTimeline(const QVariantList &timeline) {
    if (timeline == m_timeline)
        return;
    m_timeline = timeline;
    m_points.clear();
    for (const QVariant &point : timeline) {
        const QVariantList pair = point.toList();
        if (pair.size() == 2)
            m_points << BiometricSummary::Pair(pair.at(0).toLongLong(), pair.at(1).toLongLong());
    }
    Q_EMIT timelineChanged();
    update();
}

void HrSparkline::setLineColor(const QColor &color) {
    if (color == m_line)
        return;
    m_line = color;
    Q_EMIT colorsChanged();
    update();
}

void HrSparkline::setGridColor(const QColor &color) {
    if (color == m_grid)
        return;
    m_grid = color;
    Q_EMIT colorsChanged();
    update();
}

QVariantList HrSparkline::toVariant(const QList<BiometricSummary::Pair> &timeline) {
    QVariantList out;
    out.reserve(timeline.size());
    for (const auto &[t, h] : timeline)
        out << QVariant(QVariantList{t, h});
    return out;
}

void HrSparkline::paint(QPainter *painter) {
    const double w = width(), h = height();
    const QList<QPointF> points = recordingviews::sparkPoints(m_points, w, h);
    if (points.size() < 2)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(m_grid, 1));
    painter->drawLine(QPointF(0, h), QPointF(w, h));

    QPainterPath line(points.first());
    for (qsizetype i = 1; i < points.size(); ++i)
        line.lineTo(points.at(i));
    painter->setPen(QPen(m_line, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(line);

    QPainterPath area = line;
    area.lineTo(points.last().x(), h);
    area.lineTo(points.first().x(), h);
    area.closeSubpath();
    QColor fill = m_line;
    fill.setAlphaF(0.10);
    painter->fillPath(area, fill);
}

} // namespace qm
