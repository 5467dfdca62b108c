#pragma once
// The runner of activity cards on this computer. The device channel reads how many
// card runs it holds that have not finished (the "turns" host fact). Card runs arrive
// with the activity cards; until then it holds none.

#include "foundation/services.h"

namespace qm {

class LoopRunner {
public:
    static LoopRunner &instance() { return StaticService<LoopRunner>::instance(); }

    // Card runs held here that have not finished.
    int unfinishedRuns() const { return m_unfinished; }
    // The card runner counts its runs as they start and finish.
    void setUnfinishedRuns(int count) { m_unfinished = count < 0 ? 0 : count; }

private:
    int m_unfinished = 0;
};

} // namespace qm
