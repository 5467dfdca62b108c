#pragma once
// The system media transport controls (MPRIS on this desktop). initialize() runs
// once; the connection to the app-wide player arrives with the desktop shell.

#include <qcoro/qcorotask.h>

namespace qm {

class DesktopMediaSession {
public:
    static DesktopMediaSession &instance() {
        static DesktopMediaSession session;
        return session;
    }
    QCoro::Task<void> initialize() {
        m_initialized = true;
        co_return;
    }
    bool isInitialized() const { return m_initialized; }

private:
    bool m_initialized = false;
};

} // namespace qm
