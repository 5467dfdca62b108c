#pragma once
// When shared animations may tick. An animation runs only while its subtree's
// switch is on, its page is on top (the item is effectively visible in a window and
// its `pageOnTop` is not cleared), animations are not disabled and the application
// is in the foreground.

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QJSEngine;
class QQmlEngine;
class QQuickItem;

namespace qm {

// Process-wide animation settings: the accessibility switch that disables
// animations, and the application's foreground state.
class AnimationPolicy : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AnimationPolicy)
    QML_SINGLETON
    Q_PROPERTY(bool animationsDisabled READ animationsDisabled WRITE setAnimationsDisabled NOTIFY changed)
    Q_PROPERTY(bool applicationResumed READ applicationResumed NOTIFY changed)

public:
    static AnimationPolicy &instance();
    static AnimationPolicy *create(QQmlEngine *, QJSEngine *);

    bool animationsDisabled() const { return m_disabled; }
    void setAnimationsDisabled(bool disabled);
    // Active counts as resumed; inactive, hidden and suspended do not.
    bool applicationResumed() const;
    // Replaces the application's reported state (tests); nullopt follows it again.
    void overrideApplicationState(std::optional<Qt::ApplicationState> state);

Q_SIGNALS:
    void changed();

private:
    AnimationPolicy();
    bool m_disabled = false;
    std::optional<Qt::ApplicationState> m_override;
};

// The four run conditions of one item, re-read whenever one of them may change.
class AnimationGate : public QObject {
    Q_OBJECT

public:
    explicit AnimationGate(QQuickItem *item);

    bool animate() const { return m_animate; }
    void setAnimate(bool animate);
    bool pageOnTop() const { return m_pageOnTop; }
    void setPageOnTop(bool onTop);

    // The item is shown in a window and nothing marked its page as covered.
    bool pageIsTop() const;
    bool allows() const;

Q_SIGNALS:
    // One of the conditions changed: apply the run rule again.
    void reconsider();

private:
    QPointer<QQuickItem> m_item;
    bool m_animate = true;
    bool m_pageOnTop = true;
};

} // namespace qm
