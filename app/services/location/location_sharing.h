#pragma once
// Switching on the sharing of the person's location with the main backend (the life
// log): POST /api/v1/life-track/enable {"granularity": "balanced"}, 20 s. Never
// throws: without a signed-in person, on another status, when the signed-in person
// changed meanwhile, or on any failure the answer is Failed.

#include <qcoro/qcorotask.h>

namespace qm {

enum class LocationSharingResult { On, Failed };

class LocationSharing {
public:
    static constexpr const char *kEnablePath = "/api/v1/life-track/enable";
    static constexpr qint64 kTimeoutMs = 20'000;

    static QCoro::Task<LocationSharingResult> turnOn();
    // "on" or "failed".
    static const char *name(LocationSharingResult result);
};

} // namespace qm
