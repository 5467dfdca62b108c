#pragma once
// The desktop scheduler of activity cards. start() runs once per process; the
// cards and the 30 s tick arrive with the activity cards.

#include "foundation/services.h"

namespace qm {

class LoopScheduler {
public:
    static LoopScheduler &instance() { return StaticService<LoopScheduler>::instance(); }
    void start() { m_started = true; }
    bool isStarted() const { return m_started; }

private:
    bool m_started = false;
};

} // namespace qm
