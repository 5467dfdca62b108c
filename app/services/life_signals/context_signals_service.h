#pragma once
// The context signal collectors. No collector exists on this desktop yet: init()
// starts once and reports the application resumed; lifecycle reports are counted
// so the root's lifecycle handling can be followed.

#include "platform/kv/preferences_store.h"
#include "platform/platform.h"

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

    // The motion and health asks were handled (the first run's permissions step);
    // the one-time automatic asks after onboarding are then skipped. Errors are
    // swallowed.
    static QCoro::Task<void> noteMotionAskHandled() {
        mark("ctx_ar_auto_asked");
        co_return;
    }
    static QCoro::Task<void> noteHealthAskHandled() {
        mark("ctx_health_auto_asked");
        co_return;
    }

private:
    static void mark(const char *key) {
        try {
            platform::Platform::instance().preferences().setBool(QString::fromLatin1(key), true);
        } catch (...) {
        }
    }
};

} // namespace qm
