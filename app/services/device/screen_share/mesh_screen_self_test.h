#pragma once
// A diagnostic run end to end over the device mesh: this computer joins the device
// channel, is listed in its own roster with its desktop screen, lists its capture
// sources, answers an open request with a video offer, and shows as in use while a
// session is live and as free after it is closed. Asked for with
// QUILLMERE_SCREENSHARE_SELFTEST=2; it prints "[mesh-selftest] " lines and changes
// nothing.

#include <qcoro/qcorotask.h>

namespace qm {

class MeshScreenSelfTest {
public:
    static constexpr int kPresencePolls = 60;
    static constexpr qint64 kPresencePollMs = 500;
    static constexpr qint64 kSettleMs = 4'000;

    static bool requested();
    // Runs once; never fails.
    static QCoro::Task<void> run();
    // Waits for the device channel; whether it connected.
    static QCoro::Task<bool> awaitPresence();
};

} // namespace qm
