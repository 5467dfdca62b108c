#pragma once
// Resets everything that belongs to the signed-in person before they sign out,
// delete their account or sign in again as someone else: sends the pending feed
// impressions, deletes the person-bound controllers and services, and resets the
// start-up state, the avatar check and the kept journal draft. The stores
// themselves are cleared by the sign-out.

#include <qcoro/qcorotask.h>

namespace qm {

class SessionCleanupService {
public:
    static constexpr qint64 kSettleMs = 150;

    static QCoro::Task<void> resetAllUserState();
};

} // namespace qm
