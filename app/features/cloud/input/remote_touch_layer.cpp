#include "features/cloud/input/remote_touch_layer.h"

#include <QLineF>

#include <cmath>

namespace qm {

namespace {
double travelOf(QPointF p) { return std::hypot(p.x(), p.y()); }
} // namespace

RemoteTouchLayer::RemoteTouchLayer(Actions actions) : m_actions(std::move(actions)) {
    QObject::connect(&m_longPress, &Timer::timeout, &m_longPress, [this] { onLongPress(); });
    QObject::connect(&m_clickTimer, &Timer::timeout, &m_clickTimer, [this] { flushClicks(); });
}

RemoteTouchLayer::~RemoteTouchLayer() {
    m_longPress.stop();
    m_clickTimer.stop();
}

qsizetype RemoteTouchLayer::indexOf(int id) const {
    for (qsizetype i = 0; i < m_fingers.size(); ++i) {
        if (m_fingers.at(i).id == id)
            return i;
    }
    return -1;
}

void RemoteTouchLayer::onDown(int id, QPointF pos) {
    if (m_fingers.isEmpty()) {
        reset();
        m_downAt = Clock::instance().elapsedMs();
        m_downPoint = pos;
        m_dragging = false;
        m_secondTap = m_clickTimer.isActive();
        m_clickTimer.stop();
    }
    const qsizetype at = indexOf(id);
    if (at >= 0)
        m_fingers[at].pos = pos;
    else
        m_fingers.append({id, pos});
    m_mostFingers = std::max<int>(m_mostFingers, int(m_fingers.size()));
    if (m_fingers.size() == 1) {
        m_longPress.start(kLongPressMs);
    } else {
        flushClicks();
        m_longPress.stop();
        m_startSpread = currentSpread();
        m_lastSpread = m_startSpread;
    }
}

void RemoteTouchLayer::onLongPress() {
    m_longPress.stop();
    if (m_fingers.size() == 1 && !m_moved && m_travel <= kSlop && m_mostFingers < 2) {
        m_pendingClicks = 0;
        m_dragging = true;
        if (m_actions.dragStart)
            m_actions.dragStart();
    }
}

void RemoteTouchLayer::onMove(int id, QPointF pos) {
    const qsizetype at = indexOf(id);
    if (at < 0)
        return;
    QPointF delta = pos - m_fingers.at(at).pos;
    m_fingers[at].pos = pos;
    m_travel += travelOf(delta);
    if (m_fingers.size() > 1) {
        twoFingerMove(delta);
        return;
    }
    if (m_mostFingers >= 2)
        return; // a finger left over from a two-finger gesture
    if (!m_dragging && !m_moved) {
        if (m_travel <= kSlop) {
            m_slop += delta;
            return;
        }
        if (m_secondTap) {
            m_pendingClicks = 0;
            m_longPress.stop();
            m_dragging = true;
            if (m_actions.dragStart)
                m_actions.dragStart();
        } else {
            m_moved = true;
            m_longPress.stop();
        }
        delta += m_slop;
        m_slop = {};
    }
    point(delta);
}

void RemoteTouchLayer::point(QPointF delta) {
    if (m_actions.cursorMoved)
        m_actions.cursorMoved(delta);
}

void RemoteTouchLayer::twoFingerMove(QPointF delta) {
    const double n = double(m_fingers.size());
    m_pan += delta / n;
    const double spread = currentSpread();
    switch (m_mode) {
    case TwoFingers::None: {
        const double ratio = m_startSpread > 1 ? spread / m_startSpread : 1;
        if (std::abs(ratio - 1) > kPinchRatio) {
            m_mode = TwoFingers::Pinch;
            if (m_startSpread > 1 && spread > 1 && m_actions.zoom)
                m_actions.zoom(ratio, focal());
        } else if (travelOf(m_pan) > kPanStart) {
            m_mode = TwoFingers::Scroll;
            m_horizontal = std::abs(m_pan.x()) > std::abs(m_pan.y());
            m_scrollPending = m_pan;
            emitScroll();
        }
        break;
    }
    case TwoFingers::Scroll:
        m_scrollPending += delta / n;
        emitScroll();
        break;
    case TwoFingers::Pinch:
        if (m_lastSpread && *m_lastSpread > 1 && spread > 1) {
            const double r = spread / *m_lastSpread - 1;
            if (std::abs(r) > kPinchStep && m_actions.zoom)
                m_actions.zoom(spread / *m_lastSpread, focal());
        }
        break;
    }
    m_lastSpread = spread;
}

void RemoteTouchLayer::emitScroll() {
    const double v = m_horizontal ? m_scrollPending.x() : m_scrollPending.y();
    m_scrollPending = {};
    if (v == 0)
        return;
    const double notches = -v / kPxPerNotch;
    if (!m_actions.scroll)
        return;
    if (m_horizontal)
        m_actions.scroll(0, notches);
    else
        m_actions.scroll(notches, 0);
}

void RemoteTouchLayer::flushClicks() {
    m_clickTimer.stop();
    const int k = std::exchange(m_pendingClicks, 0);
    for (int i = 0; i < k; ++i) {
        if (m_actions.click)
            m_actions.click(1);
    }
}

void RemoteTouchLayer::onUp(int id) {
    const qsizetype at = indexOf(id);
    if (at < 0)
        return;
    m_fingers.removeAt(at);
    if (!m_fingers.isEmpty()) {
        m_lastSpread.reset();
        return;
    }
    const bool quick = Clock::instance().elapsedMs() - m_downAt < kLongPressMs;
    if (m_dragging) {
        m_dragging = false;
        if (m_actions.dragEnd)
            m_actions.dragEnd();
    } else if (m_mostFingers == 1 && !m_moved && quick) {
        m_pendingClicks += 1;
        if (m_secondTap)
            flushClicks();
        else
            m_clickTimer.start(kTapMs);
    } else if (m_mostFingers == 2 && m_mode == TwoFingers::None && m_travel < kRightTapTravel && quick) {
        if (m_actions.click)
            m_actions.click(3);
    }
    if (!m_clickTimer.isActive())
        flushClicks();
    reset();
}

void RemoteTouchLayer::onCancel(int id) {
    const qsizetype at = indexOf(id);
    if (at < 0)
        return;
    m_fingers.removeAt(at);
    if (!m_fingers.isEmpty())
        return;
    if (m_dragging) {
        m_dragging = false;
        if (m_actions.dragEnd)
            m_actions.dragEnd();
    } else {
        flushClicks();
    }
    reset();
}

void RemoteTouchLayer::reset() {
    m_longPress.stop();
    m_fingers.clear();
    m_travel = 0;
    m_mostFingers = 0;
    m_startSpread = 0;
    m_slop = m_pan = m_scrollPending = {};
    m_moved = false;
    m_horizontal = false;
    m_mode = TwoFingers::None;
    m_lastSpread.reset();
}

double RemoteTouchLayer::currentSpread() const {
    if (m_fingers.size() < 2)
        return 0;
    return QLineF(m_fingers.at(0).pos, m_fingers.at(1).pos).length();
}

QPointF RemoteTouchLayer::focal() const {
    if (m_fingers.size() < 2)
        return m_downPoint;
    return (m_fingers.at(0).pos + m_fingers.at(1).pos) / 2;
}

} // namespace qm
