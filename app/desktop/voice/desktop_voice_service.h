#pragma once
// The desktop's voice hot keys and text to speech. start() runs once; the hot keys
// arrive with the desktop shell.

#include "foundation/services.h"

#include <qcoro/qcorotask.h>

namespace qm {

class DesktopVoiceService {
public:
    static DesktopVoiceService &instance() { return StaticService<DesktopVoiceService>::instance(); }
    QCoro::Task<void> start() {
        m_started = true;
        co_return;
    }
    bool isStarted() const { return m_started; }

private:
    bool m_started = false;
};

} // namespace qm
