#include "features/loops/model/time/activity_clock.h"

#include "foundation/clock.h"

namespace qm {

LoopTime ActivityClock::now() { return LoopTime::fromMicroseconds(Clock::instance().nowUs()); }

} // namespace qm
