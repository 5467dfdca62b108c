#pragma once
// Desktop notifications. initialize() marks the service ready, once.

#include "foundation/services.h"

#include <qcoro/qcorotask.h>

namespace qm {

class DesktopNotificationService {
public:
    static DesktopNotificationService &instance() { return StaticService<DesktopNotificationService>::instance(); }
    QCoro::Task<void> initialize() {
        m_ready = true;
        co_return;
    }
    bool isReady() const { return m_ready; }

private:
    bool m_ready = false;
};

} // namespace qm
