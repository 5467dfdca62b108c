#pragma once
// The context signal collectors. No collector exists on this desktop yet: init()
// starts once and reports the application resumed; lifecycle reports are counted
// so the root's lifecycle handling can be followed.

#include <qcoro/qcorotask.h>

namespace qm {

class ContextSignalsService {
public:
    static inline bool started = false;
    static inline int resumedReports = 0;
    static inline int backgroundReports = 0;

    static QCoro::Task<void> init() {
        if (started)
            co_return;
        started = true;
        ++resumedReports;
    }
    static QCoro::Task<void> onAppResumed() {
        ++resumedReports;
        co_return;
    }
    static QCoro::Task<void> onAppBackgrounded() {
        ++backgroundReports;
        co_return;
    }
};

} // namespace qm
