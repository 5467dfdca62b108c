#pragma once
// The person's last location and log-in time, and their location consent. Once per
// process and only with a signed-in user a refresh is scheduled; there is no location
// source on this desktop, so the refresh records nothing.
//
// The consent (precise, approximate or off) is kept in the preference
// "location_consent_mode" and mirrored to "data_consent.location_mode" of users/{uid};
// off also removes the stored "last_location". wipeTrail deletes the stored location
// trail (users/{uid}/location_trail, one document per day) and the last location.

#include "platform/auth/auth_service.h"
#include "platform/platform.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace qm {

enum class LocationConsent { Precise, Approximate, Off };

struct LocationConsents {
    // Trimmed, any case: "precise", "off"; anything else (none included) approximate.
    static LocationConsent parse(const std::optional<QString> &text);
    static QString name(LocationConsent consent);
};

class LocationService {
public:
    // True while a sign-in bookkeeping run is under way: a second call then does nothing.
    static inline bool updateInFlight = false;

    // Sign-in bookkeeping: "last_login" of users/{uid} is set to the store's server time
    // (without waiting for the write), then the location refresh, of which this computer
    // has none. Nothing happens without a signed-in account or while a run is in flight.
    static QCoro::Task<void> updateUserLocation();

    // The location text kept in the settings box ("user_current_location") when it was
    // taken ("user_current_location_at", ISO-8601 text) at most 15 minutes ago (a time
    // ahead of now counts as fresh); otherwise none, also before the box is open. Never fails.
    static QCoro::Task<std::optional<QString>> freshLocation();
    static constexpr qint64 kFreshLocationMs = 15 * 60 * 1000;

    static constexpr const char *kConsentKey = "location_consent_mode";

    // Never fails to the caller: the local and the cloud halves fail on their own.
    static QCoro::Task<void> setConsent(LocationConsent consent);
    // Approximate when nothing (or nothing readable) is stored.
    static QCoro::Task<LocationConsent> getConsent();
    // The number of trail days deleted; never fails to the caller (the number deleted
    // before a failure).
    static QCoro::Task<int> wipeTrail();
};

} // namespace qm
