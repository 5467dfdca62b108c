#include "features/requests/sign_in_again.h"

#include "core/screen_requests.h"
#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/auth/device_auth_loopback.h"
#include "services/session/session_cleanup_service.h"

#include <exception>

namespace qm {

namespace {
SignInAgain::Action &action() {
    static SignInAgain::Action slot;
    return slot;
}

void note(const QString &message) { log::devLog(QString::fromUtf8("sign_in_again"), message); }
} // namespace

RequestModel SignInAgain::model() {
    RequestModel request;
    request.id = QString::fromLatin1(kId);
    request.kind = RequestKind::problem;
    request.state = RequestState::waiting;
    request.title = QString::fromUtf8(kTitle);
    request.buttons = {RequestButton{QString::fromLatin1(kButtonValue), QString::fromLatin1(kButtonLabel),
                                     RequestButtonRole::primary}};
    request.source = RequestSource::other;
    return request;
}

void SignInAgain::setRun(Action replacement) { action() = std::move(replacement); }

QCoro::Task<bool> SignInAgain::run() {
    const Action chosen = action();
    if (chosen) {
        auto running = chosen();
        co_return co_await std::move(running);
    }
    auto running = defaultRun();
    co_return co_await std::move(running);
}

QCoro::Task<bool> SignInAgain::press(QString buttonValue) {
    if (buttonValue != QLatin1String(kButtonValue))
        co_return false;
    auto running = run();
    co_return co_await std::move(running);
}

QCoro::Task<bool> SignInAgain::defaultRun() {
    try {
        auto revoking = DesktopSessionStore::revokeAndClear();
        co_await std::move(revoking);
    } catch (const std::exception &e) {
        note(QString::fromUtf8("revoke failed: ") + QString::fromUtf8(e.what()));
    }
    try {
        auto resetting = SessionCleanupService::resetAllUserState();
        co_await std::move(resetting);
        auto signingOut = platform::Platform::instance().auth().signOut();
        co_await std::move(signingOut);
    } catch (const std::exception &e) {
        note(QString::fromUtf8("sign-out failed: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    // The desktop's Google sign-in is the browser round trip of the desktop sign-in;
    // it keeps no session of its own here, so revoking that sign-in above ends it.
    try {
        screens::startOverAt(QString::fromLatin1(kWelcomeScreen));
    } catch (const std::exception &e) {
        note(QString::fromUtf8("navigation failed: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    co_return true;
}

} // namespace qm
