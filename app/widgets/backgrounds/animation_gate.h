#pragma once
// When shared animations may tick. An animation runs only while its subtree's
// switch is on, its page is on top (the item is effectively visible in a window and
// its `pageOnTop` is not cleared) and motion is allowed: animations are not disabled,
// the application is in the foreground and the main window is shown, not minimised,
// and exposed. QML animations read the same rule as `AnimationPolicy.motionAllowed`.
// Decorative motion (a gate made decorative: the page background's particles; in QML
// `AnimationPolicy.decorationAllowed`) also rests while the person gives no input
// (IdleRest). An entrance (a part growing in when it first shows,
// `AnimationPolicy.entranceAllowed`) runs only once the person has acted in the main
// window: the page the program comes up on stands as it is at once, since the start is
// not the person's doing and its first frames are the dearest of the program's life.

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QEvent;
class QJSEngine;
class QWindow;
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
    // Decorative and waiting motion may run: see the rule above.
    Q_PROPERTY(bool motionAllowed READ motionAllowed NOTIFY changed)
    // Motion only for the eye may run: motion is allowed and the person is not away.
    Q_PROPERTY(bool decorationAllowed READ decorationAllowed NOTIFY changed)
    // An entrance may run: animations are not disabled and the person has pressed a key,
    // a button, the screen or the wheel in the watched main window (or none is watched).
    Q_PROPERTY(bool entranceAllowed READ entranceAllowed NOTIFY changed)

public:
    static AnimationPolicy &instance();
    static AnimationPolicy *create(QQmlEngine *, QJSEngine *);

    bool animationsDisabled() const { return m_disabled; }
    void setAnimationsDisabled(bool disabled);
    // Active counts as resumed; inactive, hidden and suspended do not.
    bool applicationResumed() const;
    // Replaces the application's reported state (tests); nullopt follows it again.
    void overrideApplicationState(std::optional<Qt::ApplicationState> state);
    // The main window whose state motion follows (none: only the application's state).
    void watchWindow(QWindow *window);
    bool windowShown() const;
    bool motionAllowed() const;
    // Set while the person has given no input for a while (IdleRest).
    void setResting(bool resting);
    bool resting() const { return m_resting; }
    bool decorationAllowed() const { return motionAllowed() && !m_resting; }
    bool entranceAllowed() const { return !m_disabled && (!m_window || m_personActed); }

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AnimationPolicy();
    bool m_disabled = false;
    std::optional<Qt::ApplicationState> m_override;
    QPointer<QWindow> m_window;
    bool m_windowShown = true;
    bool m_resting = false;
    // The person has acted in the watched window since it was given.
    bool m_personActed = false;
    void rereadWindow();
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
    // A decorative animation also rests while the person is away.
    void setDecorative(bool decorative) { m_decorative = decorative; }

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
    bool m_decorative = false;
};

} // namespace qm
