#pragma once
// Switching the sharing of the person's location with the main backend (the life log)
// on and off: POST /api/v1/life-track/enable {"granularity": "balanced"} and PUT
// /api/v1/life-track/prefs {"granularity": "off"}, 20 s each. Never throws: without a
// signed-in person, on another status, when the signed-in person changed meanwhile, or
// on any failure turnOn answers Failed and turnOff false. This desktop has no location
// service, so the app's location settings page cannot be opened.

#include <qcoro/qcorotask.h>

namespace qm {

enum class LocationSharingResult { On, PermissionDenied, PermissionBlocked, Failed };

class LocationSharing {
public:
    static constexpr const char *kEnablePath = "/api/v1/life-track/enable";
    static constexpr const char *kPrefsPath = "/api/v1/life-track/prefs";
    static constexpr qint64 kTimeoutMs = 20'000;

    static QCoro::Task<LocationSharingResult> turnOn();
    static QCoro::Task<bool> turnOff();
    // False here: there is no platform location service to open its page.
    static QCoro::Task<bool> openPhoneSettings();
    // "on", "permissionDenied", "permissionBlocked" or "failed".
    static const char *name(LocationSharingResult result);
};

} // namespace qm
