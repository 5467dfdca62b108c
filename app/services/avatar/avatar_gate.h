#pragma once
// Remembers the avatar verified for this process; invalidate() forgets it and drops
// the "onboardingComplete" preference (synchronous, never fails).

#include "platform/kv/preferences_store.h"
#include "platform/platform.h"

#include <QString>

namespace qm {

class AvatarGate {
public:
    static inline QString verifiedAvatarId;

    static void invalidate() {
        verifiedAvatarId.clear();
        try {
            platform::Platform::instance().preferences().remove(QStringLiteral("onboardingComplete"));
        } catch (...) {
        }
    }
};

} // namespace qm
