#pragma once
// The one clock of the card model: what "now" is for overdue tests, card words and the
// activity controllers. It reads the process clock (foundation/clock.h), so a test's
// virtual clock moves it too. A component that wants a clock of its own takes an
// `ActivityClock::Function` whose default is `ActivityClock::now`.

#include "features/loops/model/time/loop_time.h"

#include <functional>

namespace qm {

class ActivityClock {
public:
    using Function = std::function<LoopTime()>;

    // The current time, to the microsecond.
    static LoopTime now();
};

} // namespace qm
