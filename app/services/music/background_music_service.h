#pragma once
// The single app-wide audio player. onInit() runs once per player; the player
// itself (on the media engine) arrives with the music services.

#include "foundation/diagnostics.h"
#include "foundation/services.h"

#include <qcoro/qcorotask.h>

namespace qm {

class BackgroundMusicService {
public:
    static BackgroundMusicService &instance() { return StaticService<BackgroundMusicService>::instance(); }

    QCoro::Task<void> onInit() {
        if (m_initialised) {
            log::debug(QString::fromUtf8("[music]"), QString::fromUtf8("player already initialised"));
            co_return;
        }
        m_initialised = true;
    }
    bool isInitialised() const { return m_initialised; }

private:
    bool m_initialised = false;
};

} // namespace qm
