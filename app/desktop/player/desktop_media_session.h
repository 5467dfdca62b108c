#pragma once
// The system media transport controls (MPRIS on this desktop). initialize() runs
// once; the connection to the app-wide player arrives with the desktop shell.

#include "foundation/services.h"

#include <qcoro/qcorotask.h>

namespace qm {

class DesktopMediaSession {
public:
    static DesktopMediaSession &instance() { return StaticService<DesktopMediaSession>::instance(); }
    QCoro::Task<void> initialize() {
        m_initialized = true;
        co_return;
    }
    bool isInitialized() const { return m_initialized; }

private:
    bool m_initialized = false;
};

} // namespace qm
