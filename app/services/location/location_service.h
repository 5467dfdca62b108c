#pragma once
// The person's last location and log-in time. Once per process and only with a
// signed-in user a refresh is scheduled; there is no location source on this
// desktop yet, so the refresh records nothing.

#include "platform/auth/auth_service.h"
#include "platform/platform.h"

#include <qcoro/qcorotask.h>

namespace qm {

class LocationService {
public:
    static inline bool updateScheduled = false;

    static QCoro::Task<void> updateUserLocation() {
        if (updateScheduled || !platform::Platform::instance().auth().currentUser())
            co_return;
        updateScheduled = true;
    }
};

} // namespace qm
