#pragma once
// Which round of a --gtest_repeat run is going on (0 for the first), so that what a test
// names after itself (accounts, ids, files in a shared store) is its own in every round.

namespace qm::test {

inline int &testIteration() {
    static int iteration = 0;
    return iteration;
}

} // namespace qm::test
