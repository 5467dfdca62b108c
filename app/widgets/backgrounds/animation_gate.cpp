#include "widgets/backgrounds/animation_gate.h"

#include "foundation/services.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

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
    return m_animate && pageIsTop() && !policy.animationsDisabled() && policy.applicationResumed();
}

} // namespace qm
