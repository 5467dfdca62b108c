#pragma once
// A looping value from 0 to 1 for small repeating animations (pulsing dots, rings,
// shimmering placeholders). It ticks on a timer at the frame rate (33 ms at 30
// frames per second) only while its gate allows and it is on screen, and stops for
// good once it has run for its budget. Children read `value`:
//
//   GatedLoop { id: pulse; period: 900; reverse: true
//       Rectangle { opacity: 0.4 + 0.6 * pulse.value } }

#include "widgets/backgrounds/animation_gate.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace qm {

class Timer;

class GatedLoop : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double value READ value NOTIFY valueChanged)
    Q_PROPERTY(int period READ period WRITE setPeriod NOTIFY settingsChanged) // ms
    Q_PROPERTY(bool reverse READ reverse WRITE setReverse NOTIFY settingsChanged)
    Q_PROPERTY(int frameRate READ frameRate WRITE setFrameRate NOTIFY settingsChanged)
    Q_PROPERTY(int budget READ budget WRITE setBudget NOTIFY settingsChanged) // ms of running time
    Q_PROPERTY(double restValue READ restValue WRITE setRestValue NOTIFY settingsChanged)
    Q_PROPERTY(bool animate READ animate WRITE setAnimate NOTIFY settingsChanged)
    Q_PROPERTY(bool pageOnTop READ pageOnTop WRITE setPageOnTop NOTIFY settingsChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(bool expired READ expired NOTIFY expiredChanged)
    Q_PROPERTY(bool onScreen READ onScreen NOTIFY onScreenChanged)
    Q_PROPERTY(int tickLength READ tickLength NOTIFY settingsChanged) // ms

public:
    explicit GatedLoop(QQuickItem *parent = nullptr);
    ~GatedLoop() override;

    double value() const { return m_value; }
    int period() const { return m_period; }
    void setPeriod(int ms);
    bool reverse() const { return m_reverse; }
    void setReverse(bool reverse);
    int frameRate() const { return m_frameRate; }
    void setFrameRate(int fps);
    int budget() const { return m_budget; }
    void setBudget(int ms);
    double restValue() const { return m_restValue; }
    void setRestValue(double value);
    bool animate() const { return m_gate->animate(); }
    void setAnimate(bool animate);
    bool pageOnTop() const { return m_gate->pageOnTop(); }
    void setPageOnTop(bool onTop);
    bool running() const { return m_timer != nullptr; }
    bool expired() const { return m_expired; }
    bool onScreen() const { return m_onScreen; }
    int tickLength() const;
    // Running time so far, in microseconds.
    qint64 elapsedUs() const { return m_elapsedUs; }

    // Whether the loop's box overlaps the visible area (its scrollable's viewport,
    // else the window, cut by every clipping item above it) on both axes. A box not
    // laid out yet counts as on screen.
    Q_INVOKABLE bool measureOnScreen() const;

Q_SIGNALS:
    void valueChanged();
    void settingsChanged();
    void runningChanged();
    void expiredChanged();
    void onScreenChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void componentComplete() override;

private Q_SLOTS:
    void handleScroll() { onScrolled(); }

private:
    bool shouldRun() const;
    void reconsider();
    void onTick();
    void onScrolled();
    void attachScrollable();
    void setValue(double value);

    AnimationGate *m_gate = nullptr;
    Timer *m_timer = nullptr;
    QPointer<QQuickItem> m_scrollable;
    QMetaObject::Connection m_scrollX, m_scrollY;
    double m_value = 0;
    int m_period = 1000;
    bool m_reverse = false;
    int m_frameRate = 30;
    int m_budget = 120000;
    double m_restValue = 0;
    qint64 m_elapsedUs = 0;
    qint64 m_tickUs = 33000;
    quint64 m_ticks = 0;
    bool m_onScreen = true;
    bool m_expired = false;
    bool m_complete = false;
};

} // namespace qm
