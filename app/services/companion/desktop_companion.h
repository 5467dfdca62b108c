#pragma once
// The desktop companion. start() runs once per process; the lease and the timers
// arrive with the companion.

#include "foundation/services.h"

#include <qcoro/qcorotask.h>

namespace qm {

class DesktopCompanion {
public:
    static DesktopCompanion &instance() { return StaticService<DesktopCompanion>::instance(); }
    QCoro::Task<void> start() {
        m_started = true;
        co_return;
    }
    bool isStarted() const { return m_started; }

private:
    bool m_started = false;
};

} // namespace qm
