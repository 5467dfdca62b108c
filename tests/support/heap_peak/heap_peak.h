#pragma once
// The most heap a stretch of code held at once, measured by the allocator itself: a
// program that compiles heap_peak.cpp in has malloc, free and their kin counted (they
// hand on to glibc's own), so that a test can tell how much a call held beyond what
// was there when it began. Only a program of its own takes it (tests/heap): every
// allocation of the program passes through it.

#include <cstddef>

namespace qm::test {

// Counts from here: the peak starts at what is held now.
void startHeapPeak();
// The most bytes held at once since startHeapPeak(), beyond what was held then.
std::size_t heapPeakSinceStart();
// The bytes held now (blocks as glibc sized them).
std::size_t heapHeldNow();

} // namespace qm::test
