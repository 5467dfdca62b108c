#pragma once
// Touch over the remote video turned into touchpad-like actions: one finger moves the
// remote pointer, a tap clicks (after 220 ms, so a second tap can join it), a long
// press (480 ms) or a second tap that moves drags, two fingers scroll (34 px a notch,
// content following the fingers), tap for a right click or pinch to zoom the view.
// Only touch points come here; mouse, pen and touchpad go to the page's pointer input.

#include "foundation/clock.h"

#include <QList>
#include <QPointF>

#include <functional>
#include <optional>

namespace qm {

class RemoteTouchLayer {
public:
    static constexpr qint64 kTapMs = 220;
    static constexpr qint64 kLongPressMs = 480;
    static constexpr double kSlop = 14;
    static constexpr double kPinchRatio = 0.1;
    static constexpr double kPanStart = 12;
    static constexpr double kPxPerNotch = 34;
    static constexpr double kRightTapTravel = 28;
    static constexpr double kPinchStep = 0.004;

    struct Actions {
        std::function<void(QPointF offset)> cursorMoved;
        std::function<void(int button)> click;
        std::function<void()> dragStart;
        std::function<void()> dragEnd;
        std::function<void(double verticalNotches, double horizontalNotches)> scroll;
        std::function<void(double factor, QPointF focal)> zoom;
    };

    explicit RemoteTouchLayer(Actions actions);
    ~RemoteTouchLayer();
    RemoteTouchLayer(const RemoteTouchLayer &) = delete;
    RemoteTouchLayer &operator=(const RemoteTouchLayer &) = delete;

    void onDown(int id, QPointF pos);
    void onMove(int id, QPointF pos);
    void onUp(int id);
    void onCancel(int id);

    bool dragging() const { return m_dragging; }
    int pendingClicks() const { return m_pendingClicks; }

private:
    enum class TwoFingers { None, Scroll, Pinch };
    struct Finger {
        int id;
        QPointF pos;
    };
    qsizetype indexOf(int id) const;
    void twoFingerMove(QPointF delta);
    // Reports one finger's movement as a move of the cursor.
    void point(QPointF delta);
    void emitScroll();
    void flushClicks();
    QPointF focal() const;
    double currentSpread() const;
    void reset();
    void onLongPress();

    Actions m_actions;
    QList<Finger> m_fingers;
    double m_travel = 0;
    int m_mostFingers = 0;
    qint64 m_downAt = 0;
    QPointF m_downPoint;
    Timer m_longPress;
    bool m_dragging = false;
    QPointF m_slop;
    bool m_moved = false;
    TwoFingers m_mode = TwoFingers::None;
    double m_startSpread = 0;
    std::optional<double> m_lastSpread;
    QPointF m_pan;
    bool m_horizontal = false;
    int m_pendingClicks = 0;
    Timer m_clickTimer;
    bool m_secondTap = false;
    QPointF m_scrollPending;
};

} // namespace qm
