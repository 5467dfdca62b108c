#pragma once
// The timer of the board's edge-scroll strips: while a dragged card rests on a strip it
// ticks every 16 ms on the process clock, and each tick moves the list by the strip's
// step, kept within the list's extents. QML: `ActivityEdgeTicker { running: ...;
// onTick: ... }`; the offsets come from `ActivityPageModel.edgeScrollOffset`.

#include "foundation/clock.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qm {

class EdgeTicker : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ActivityEdgeTicker)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)

public:
    static constexpr qint64 kTickMs = 16;

    explicit EdgeTicker(QObject *parent = nullptr);

    bool running() const { return m_timer.isActive(); }
    // Starts the ticks unless they run; stops them.
    void setRunning(bool running);

Q_SIGNALS:
    void runningChanged();
    void tick();

private:
    Timer m_timer;
};

} // namespace qm
