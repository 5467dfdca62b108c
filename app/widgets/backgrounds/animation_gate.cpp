#include "widgets/backgrounds/animation_gate.h"

#include "foundation/services.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

namespace qm {

AnimationPolicy &AnimationPolicy::instance() {
    return StaticService<AnimationPolicy>::instance([] { return new AnimationPolicy(); });
}

AnimationPolicy *AnimationPolicy::create(QQmlEngine *, QJSEngine *) {
    AnimationPolicy *policy = &instance();
    QQmlEngine::setObjectOwnership(policy, QQmlEngine::CppOwnership);
    return policy;
}

AnimationPolicy::AnimationPolicy() {
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this] {
            if (!m_override)
                Q_EMIT changed();
        });
    }
}

void AnimationPolicy::setAnimationsDisabled(bool disabled) {
    if (m_disabled == disabled)
        return;
    m_disabled = disabled;
    Q_EMIT changed();
}

bool AnimationPolicy::applicationResumed() const {
    if (m_override)
        return *m_override == Qt::ApplicationActive;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return true;
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void AnimationPolicy::overrideApplicationState(std::optional<Qt::ApplicationState> state) {
    m_override = state;
    Q_EMIT changed();
}

void AnimationPolicy::watchWindow(QWindow *window) {
    if (m_window == window)
        return;
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_window, nullptr, this, nullptr);
    }
    m_window = window;
    m_personActed = false;
    if (window) {
        window->installEventFilter(this);
        connect(window, &QWindow::visibilityChanged, this, &AnimationPolicy::rereadWindow);
        connect(window, &QObject::destroyed, this, &AnimationPolicy::rereadWindow);
    }
    rereadWindow();
}

bool AnimationPolicy::eventFilter(QObject *watched, QEvent *event) {
    // Exposure has no signal of its own: a window covered, minimised or taken off the
    // screen is told by an expose event.
    if (event->type() == QEvent::Expose && watched == m_window)
        QMetaObject::invokeMethod(this, &AnimationPolicy::rereadWindow, Qt::QueuedConnection);
    if (!m_personActed && watched == m_window) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
        case QEvent::Wheel:
            m_personActed = true;
            Q_EMIT changed();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void AnimationPolicy::rereadWindow() {
    const bool shown = !m_window || (m_window->isVisible() && m_window->visibility() != QWindow::Minimized &&
                                     m_window->visibility() != QWindow::Hidden && m_window->isExposed());
    if (shown == m_windowShown)
        return;
    m_windowShown = shown;
    Q_EMIT changed();
}

void AnimationPolicy::setResting(bool resting) {
    if (m_resting == resting)
        return;
    m_resting = resting;
    Q_EMIT changed();
}

bool AnimationPolicy::windowShown() const { return m_windowShown; }

bool AnimationPolicy::motionAllowed() const { return !m_disabled && applicationResumed() && m_windowShown; }

AnimationGate::AnimationGate(QQuickItem *item) : QObject(item), m_item(item) {
    connect(&AnimationPolicy::instance(), &AnimationPolicy::changed, this, &AnimationGate::reconsider);
    connect(item, &QQuickItem::visibleChanged, this, &AnimationGate::reconsider);
    connect(item, &QQuickItem::windowChanged, this, &AnimationGate::reconsider);
}

void AnimationGate::setAnimate(bool animate) {
    if (m_animate == animate)
        return;
    m_animate = animate;
    Q_EMIT reconsider();
}

void AnimationGate::setPageOnTop(bool onTop) {
    if (m_pageOnTop == onTop)
        return;
    m_pageOnTop = onTop;
    Q_EMIT reconsider();
}

bool AnimationGate::pageIsTop() const { return m_pageOnTop && m_item && m_item->window() && m_item->isVisible(); }

bool AnimationGate::allows() const {
    const AnimationPolicy &policy = AnimationPolicy::instance();
    return m_animate && pageIsTop() && (m_decorative ? policy.decorationAllowed() : policy.motionAllowed());
}

} // namespace qm
