#pragma once
// The avatar gate: makes sure the signed-in person owns an avatar before the
// workspace opens, and sends a person without one back into the avatar flow.
//
// ensureAvatar() answers at once for a person already confirmed in this process
// (forgotten when the signed-in account changes). Otherwise it reads users/{uid}:
// a current avatar with an id and a picture, or an owned avatar found by the
// pointer healing, confirms the person (and sets the preference
// "onboardingComplete"). Else every page is replaced with the avatar confirmation
// screen when a generation is pending, or with the first-time flow, and the answer
// is false. A check that fails lets the person through.
//
// invalidate() forgets the confirmation and drops the "onboardingComplete"
// preference (synchronous, never fails).

#include <QString>

#include <qcoro/qcorotask.h>

namespace qm {

class AvatarGate {
public:
    static inline QString verifiedAvatarId;

    static QCoro::Task<bool> ensureAvatar();
    static void invalidate();
    // The account confirmed in this process, empty when none.
    static QString confirmedUid();
};

} // namespace qm
