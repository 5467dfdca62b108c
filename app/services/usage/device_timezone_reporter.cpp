#include "services/usage/device_timezone_reporter.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

#include <QTimeZone>

#include <memory>
#include <stdexcept>

namespace qm {

namespace {

bool g_started = false;

std::function<QString()> &timeZoneSource() {
    static std::function<QString()> source;
    return source;
}

QString systemTimeZoneName() { return QString::fromUtf8(QTimeZone::systemTimeZoneId()); }

// Completes with true at the first signed-in state, false after timeoutMs.
QCoro::Task<bool> waitForSignIn(qint64 timeoutMs) {
    auto &auth = platform::Platform::instance().auth();
    if (auth.currentUser())
        co_return true;
    Completer<bool> signedIn;
    QObject context;
    QObject::connect(&auth, &platform::AuthService::authStateChanged, &context,
                     [signedIn](const std::optional<platform::AuthUser> &user) mutable {
                         if (user)
                             signedIn.complete(true);
                     });
    Timer::singleShot(timeoutMs, &context, [signedIn]() mutable { signedIn.complete(false); });
    const bool result = co_await signedIn;
    co_return result;
}

} // namespace

void DeviceTimezoneReporter::setTimeZoneSource(std::function<QString()> source) {
    timeZoneSource() = std::move(source);
}

void DeviceTimezoneReporter::resetForTests() {
    g_started = false;
    timeZoneSource() = {};
}

void DeviceTimezoneReporter::start() { spawn(run()); }

QCoro::Task<void> DeviceTimezoneReporter::run() {
    if (g_started)
        co_return;
    g_started = true;
    try {
        const bool signedIn = co_await waitForSignIn(kSignInWaitMs);
        if (!signedIn)
            throw std::runtime_error("no signed-in user within 600 s");
        const auto source = timeZoneSource() ? timeZoneSource() : std::function<QString()>(systemTimeZoneName);
        const QString name = source().trimmed();
        if (name.isEmpty())
            co_return;
        QVariantMap body;
        body.insert(QString::fromUtf8("timezone"), name);
        const std::optional<qint64> timeout = kRequestTimeoutMs;
        const HeaderMap noExtraHeaders;
        const QString path = QString::fromUtf8("/users/me/timezone");
        const ApiResponse response = co_await ApiClient::post(path, body, noExtraHeaders, timeout);
        log::debug(QString::fromUtf8("[tz] reported ") + name + QString::fromUtf8(" -> ") +
                   QString::number(response.statusCode));
    } catch (const std::exception &error) {
        log::debug(QString::fromUtf8("[tz] not reported: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace qm
