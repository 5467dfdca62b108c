#include "features/recordings/view/widgets/recording_rings.h"

#include <QPainter>

#include <cmath>

namespace qm {

QList<RecordingRings::Ring> RecordingRings::ringsAt(double phase) {
    QList<Ring> rings;
    for (int i = 1; i <= 6; ++i)
        rings << Ring{i / 6.0, 1.0, int(std::lround((1 - i / 7.0) * 0.13 * 255))};
    for (int k = 0; k < 3; ++k) {
        const double m = std::fmod(k / 3.0 + phase, 1.0);
        rings << Ring{0.18 + 0.82 * m, 1.6, int(std::lround((1 - m) * 0.45 * 255))};
    }
    return rings;
}

RecordingRings::RecordingRings(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void RecordingRings::setPhase(double phase) {
    if (phase == m_phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
    update();
}

void RecordingRings::setColor(const QColor &color) {
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void RecordingRings::paint(QPainter *painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    const QPointF centre(width() / 2, height() / 2);
    const double reach = std::min(width(), height()) / 2;
    for (const Ring &ring : ringsAt(m_phase)) {
        QColor c = m_color;
        c.setAlpha(ring.alpha);
        painter->setPen(QPen(c, ring.width));
        painter->drawEllipse(centre, ring.radius * reach, ring.radius * reach);
    }
}

} // namespace qm
