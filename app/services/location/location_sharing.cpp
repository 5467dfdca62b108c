#include "services/location/location_sharing.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

namespace qm {

namespace {
void sharingLog(const QString &message) { log::print(QStringLiteral("[location-sharing] ") + message); }
} // namespace

const char *LocationSharing::name(LocationSharingResult result) {
    switch (result) {
    case LocationSharingResult::On:
        return "on";
    case LocationSharingResult::PermissionDenied:
        return "permissionDenied";
    case LocationSharingResult::PermissionBlocked:
        return "permissionBlocked";
    case LocationSharingResult::Failed:
        break;
    }
    return "failed";
}

QCoro::Task<bool> LocationSharing::turnOff() {
    QString failure;
    try {
        const QVariantMap body{{QStringLiteral("granularity"), QStringLiteral("off")}};
        auto sending = ApiClient::put(QString::fromLatin1(kPrefsPath), body, kTimeoutMs);
        const ApiResponse response = co_await std::move(sending);
        if (response.statusCode == 200) {
            sharingLog(QStringLiteral("off"));
            co_return true;
        }
        sharingLog(QStringLiteral("off refused: HTTP ") + QString::number(response.statusCode));
        co_return false;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    sharingLog(QStringLiteral("could not turn off: ") + failure);
    co_return false;
}

QCoro::Task<bool> LocationSharing::openPhoneSettings() {
    sharingLog(QStringLiteral("could not open settings: this computer has no location service"));
    co_return false;
}

QCoro::Task<LocationSharingResult> LocationSharing::turnOn() {
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user)
        co_return LocationSharingResult::Failed;
    const QString uid = user->uid;
    const auto stillSignedIn = [&uid] {
        const auto now = platform::Platform::instance().auth().currentUser();
        return now && now->uid == uid;
    };
    QString failure;
    try {
        if (!stillSignedIn())
            co_return LocationSharingResult::Failed;
        const QVariantMap body{{QStringLiteral("granularity"), QStringLiteral("balanced")}};
        auto sending = ApiClient::post(QString::fromLatin1(kEnablePath), body, {}, kTimeoutMs);
        const ApiResponse response = co_await std::move(sending);
        if (response.statusCode != 200) {
            sharingLog(QStringLiteral("enable refused: HTTP ") + QString::number(response.statusCode));
            co_return LocationSharingResult::Failed;
        }
        // An answer for an account that has since signed out is not this person's.
        if (!stillSignedIn())
            co_return LocationSharingResult::Failed;
        sharingLog(QStringLiteral("on"));
        co_return LocationSharingResult::On;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    sharingLog(QStringLiteral("could not turn on: ") + failure);
    co_return LocationSharingResult::Failed;
}

} // namespace qm
