#include "features/main/view/search_agent/thread/stream_follow.h"

#include "foundation/clock.h"

#include <algorithm>

namespace qm {

StreamFollow::StreamFollow(QObject *parent)
    : QObject(parent), m_lastUserInput(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)) {}

bool StreamFollow::following() const {
    if (m_running)
        return true;
    return m_followUntil && Clock::instance().now() < *m_followUntil;
}

bool StreamFollow::byUser() const {
    return m_pointersDown > 0 || m_lastUserInput.msecsTo(Clock::instance().now()) < kUserInputMs;
}

void StreamFollow::setLatched(bool value) {
    if (m_latched == value)
        return;
    m_latched = value;
    Q_EMIT changed();
}

void StreamFollow::setRunning(bool value, double distance) {
    if (value == m_running)
        return;
    m_running = value;
    if (value) {
        m_followUntil.reset();
        m_latched = distance < 0 || distance < 120;
        Q_EMIT changed();
        maybeJump();
    } else {
        m_followUntil = Clock::instance().now().addMSecs(kGraceMs);
        Q_EMIT changed();
    }
}

void StreamFollow::latch() {
    setLatched(true);
    maybeJump();
}

void StreamFollow::markUserInput() { m_lastUserInput = Clock::instance().now(); }

void StreamFollow::pointerDown() {
    ++m_pointersDown;
    markUserInput();
}

void StreamFollow::pointerUp() {
    m_pointersDown = std::max(0, m_pointersDown - 1);
    markUserInput();
}

void StreamFollow::scrollUpdate(double delta, double distance, bool fromDrag) {
    const bool user = fromDrag || byUser();
    if (delta < 0 && user && distance > 1)
        setLatched(false);
    else if (delta > 0 && distance < 40)
        setLatched(true);
}

void StreamFollow::keyPressed(int key) {
    switch (key) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Space:
        markUserInput();
        break;
    default:
        break;
    }
}

bool StreamFollow::maybeJump() {
    if (m_disposed || !following() || !m_latched || m_jumpScheduled)
        return false;
    m_jumpScheduled = true;
    Q_EMIT jumpWanted();
    return true;
}

bool StreamFollow::jumpDue(double distance) {
    m_jumpScheduled = false;
    return !m_disposed && following() && m_latched && m_pointersDown == 0 && distance > 1;
}

void StreamFollow::viewChanged() { m_jumpScheduled = false; }

void StreamFollow::dispose() { m_disposed = true; }

} // namespace qm
