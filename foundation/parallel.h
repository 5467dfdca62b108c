#pragma once
// Blocking work over many items, split over a few short-lived threads when there is
// enough of it to pay for them: for a caller that must have every result before it goes
// on (a batch decode, a parse of a whole collection).

#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace qm {

// The threads for count items when worth it: 1 below the threshold, else up to half the
// cores, at most maxThreads and never more than the items.
inline int parallelThreadsFor(qsizetype count, bool worthIt, int maxThreads = 4) {
    if (!worthIt || count < 2)
        return 1;
    return std::clamp(QThread::idealThreadCount() / 2, 1, static_cast<int>(std::min<qsizetype>(maxThreads, count)));
}

// The same for a caller that does nothing but wait for the result: every core may take a
// share (at most maxThreads and never more than the items).
inline int waitedThreadsFor(qsizetype count, bool worthIt, int maxThreads = 4) {
    if (!worthIt || count < 2)
        return 1;
    return std::clamp(QThread::idealThreadCount(), 1, static_cast<int>(std::min<qsizetype>(maxThreads, count)));
}

// Calls work(i) for every i in [0, count) on threads threads (this one among them), each
// taking every threads-th index, and returns once all are done. The first failure (by
// thread) is thrown then. work must touch only what belongs to its own index.
template <class Work>
void forEachIndexInParallel(qsizetype count, int threads, Work work) {
    threads = std::max(1, threads);
    std::vector<std::exception_ptr> failures(static_cast<size_t>(threads));
    const auto share = [&](int part) {
        try {
            for (qsizetype i = part; i < count; i += threads)
                work(i);
        } catch (...) {
            failures[static_cast<size_t>(part)] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    for (int part = 1; part < threads; ++part)
        helpers.emplace_back(share, part);
    share(0);
    for (std::thread &helper : helpers)
        helper.join();
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

} // namespace qm
