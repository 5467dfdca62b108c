#pragma once
// The processor time the calling thread has used so far, in microseconds (user and
// system). Unlike a wall clock it leaves out the time the thread waited for a core, so
// a test that weighs the work done on one thread holds on a busy machine.

#include <QtGlobal>

#include <time.h>

namespace qm::test {

inline qint64 threadCpuUs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

} // namespace qm::test
