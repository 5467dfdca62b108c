#pragma once
// Notification handling. What start-up needs today: the flag that start-up
// navigation is complete (a tapped notification waits while it is false), the
// set-up call and the retry of a navigation kept pending during start-up. No
// notification source exists yet, so nothing is ever pending.

#include <qcoro/qcorotask.h>

namespace qm {

class NotificationService {
public:
    static inline bool startupNavigationComplete = false;
    static inline bool initialized = false;

    // Sets up local notifications; never throws.
    static QCoro::Task<void> initialize() {
        initialized = true;
        co_return;
    }

    // Carries out a pending navigation (none can be pending yet).
    static void checkPendingNavigationWithRetry() {}
};

} // namespace qm
