#include "features/loops/view/page/board/edge_scroll.h"

namespace qm {

EdgeTicker::EdgeTicker(QObject *parent) : QObject(parent) {
    connect(&m_timer, &Timer::timeout, this, &EdgeTicker::tick);
}

void EdgeTicker::setRunning(bool running) {
    if (running == m_timer.isActive())
        return;
    if (running)
        m_timer.startPeriodic(kTickMs);
    else
        m_timer.stop();
    Q_EMIT runningChanged();
}

} // namespace qm
