#include "widgets/backgrounds/gated_loop.h"

#include "foundation/clock.h"

#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace qm {

GatedLoop::GatedLoop(QQuickItem *parent) : QQuickItem(parent) {
    m_gate = new AnimationGate(this);
    connect(m_gate, &AnimationGate::reconsider, this, &GatedLoop::reconsider);
}

GatedLoop::~GatedLoop() {
    QObject::disconnect(m_scrollX);
    QObject::disconnect(m_scrollY);
}

void GatedLoop::componentComplete() {
    QQuickItem::componentComplete();
    m_complete = true;
    m_value = m_restValue;
    attachScrollable();
    reconsider();
}

int GatedLoop::tickLength() const { return int(std::lround(1000.0 / std::clamp(m_frameRate, 1, 60))); }

void GatedLoop::setPeriod(int ms) {
    if (m_period == ms)
        return;
    m_period = ms;
    Q_EMIT settingsChanged();
    reconsider();
}

void GatedLoop::setReverse(bool reverse) {
    if (m_reverse == reverse)
        return;
    m_reverse = reverse;
    Q_EMIT settingsChanged();
    reconsider();
}

void GatedLoop::setFrameRate(int fps) {
    if (m_frameRate == fps)
        return;
    m_frameRate = fps;
    Q_EMIT settingsChanged();
    reconsider();
}

void GatedLoop::setBudget(int ms) {
    if (m_budget == ms)
        return;
    m_budget = ms;
    Q_EMIT settingsChanged();
    reconsider();
}

void GatedLoop::setRestValue(double value) {
    if (m_restValue == value)
        return;
    m_restValue = value;
    Q_EMIT settingsChanged();
    if (!running())
        setValue(value);
    reconsider();
}

void GatedLoop::setAnimate(bool animate) {
    if (animate == m_gate->animate())
        return;
    m_gate->setAnimate(animate);
    Q_EMIT settingsChanged();
}

void GatedLoop::setPageOnTop(bool onTop) {
    if (onTop == m_gate->pageOnTop())
        return;
    m_gate->setPageOnTop(onTop);
    Q_EMIT settingsChanged();
}

void GatedLoop::setValue(double value) {
    if (m_value == value)
        return;
    m_value = value;
    Q_EMIT valueChanged();
}

bool GatedLoop::shouldRun() const { return m_complete && !m_expired && m_onScreen && m_gate->allows(); }

void GatedLoop::reconsider() {
    if (!shouldRun()) {
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
            m_timer = nullptr;
            Q_EMIT runningChanged();
        }
        setValue(m_restValue);
        return;
    }
    if (m_timer)
        return;
    m_tickUs = qint64(tickLength()) * 1000;
    m_timer = new Timer(this);
    connect(m_timer, &Timer::timeout, this, &GatedLoop::onTick);
    m_timer->startPeriodic(tickLength());
    Q_EMIT runningChanged();
}

void GatedLoop::onTick() {
    ++m_ticks;
    // The first tick looks before it moves anything (a loop made out of view, once laid
    // out, draws no frame at all); then every tenth, for moves no scroll signal tells.
    if ((m_ticks == 1 || m_ticks % 10 == 0) && !measureOnScreen()) {
        m_onScreen = false;
        Q_EMIT onScreenChanged();
        reconsider();
        return;
    }
    m_elapsedUs += m_tickUs;
    if (m_elapsedUs >= qint64(m_budget) * 1000) {
        m_expired = true;
        Q_EMIT expiredChanged();
        reconsider();
        return;
    }
    if (m_period <= 0)
        return;
    const double p = double(m_elapsedUs) / (double(m_period) * 1000.0);
    const double whole = std::floor(p);
    double v = p - whole;
    if (m_reverse && (qint64(whole) % 2) == 1)
        v = 1 - v;
    setValue(v);
}

bool GatedLoop::measureOnScreen() const {
    if (!window() || width() <= 0 || height() <= 0)
        return true;
    const QRectF mine = mapRectToScene(QRectF(0, 0, width(), height()));
    QRectF area(0, 0, window()->width(), window()->height());
    if (m_scrollable && m_scrollable->width() > 0 && m_scrollable->height() > 0)
        area = m_scrollable->mapRectToScene(QRectF(0, 0, m_scrollable->width(), m_scrollable->height()));
    // Every clipping box above it cuts what can be seen (a folded sidebar, a clipped
    // panel).
    for (const QQuickItem *p = parentItem(); p; p = p->parentItem()) {
        if (p->clip())
            area &= p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
    }
    if (area.isEmpty())
        return false;
    const double overlapW = std::min(mine.right(), area.right()) - std::max(mine.left(), area.left());
    const double overlapH = std::min(mine.bottom(), area.bottom()) - std::max(mine.top(), area.top());
    return overlapW > 0 && overlapH > 0;
}

void GatedLoop::onScrolled() {
    const bool now = measureOnScreen();
    if (now == m_onScreen)
        return;
    m_onScreen = now;
    Q_EMIT onScreenChanged();
    reconsider();
}

void GatedLoop::attachScrollable() {
    QQuickItem *found = nullptr;
    for (QQuickItem *p = parentItem(); p; p = p->parentItem()) {
        if (p->inherits("QQuickFlickable")) {
            found = p;
            break;
        }
    }
    if (found == m_scrollable)
        return;
    QObject::disconnect(m_scrollX);
    QObject::disconnect(m_scrollY);
    m_scrollable = found;
    if (found) {
        const QMetaObject *meta = found->metaObject();
        const int xSignal = meta->indexOfSignal("contentXChanged()");
        const int ySignal = meta->indexOfSignal("contentYChanged()");
        const int slot = metaObject()->indexOfMethod("handleScroll()");
        if (xSignal >= 0 && slot >= 0)
            m_scrollX = QMetaObject::connect(found, xSignal, this, slot);
        if (ySignal >= 0 && slot >= 0)
            m_scrollY = QMetaObject::connect(found, ySignal, this, slot);
    }
}

void GatedLoop::itemChange(ItemChange change, const ItemChangeData &value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemParentHasChanged && m_complete)
        attachScrollable();
}

} // namespace qm
