#include "desktop_entry.h"

#include "core/screen_requests.h"
#include "desktop/player/now_playing_controller.h"
#include "foundation/diagnostics.h"
#include "foundation/method_channel.h"
#include "services/device/approvals/account_approval_mode.h"
#include "services/device/approvals/server_intent_check.h"
#include "services/theme/app_theme_service.h"
#include "services/update/update_service.h"

#include <QObject>
#include <QQuickWindow>

#include <exception>

namespace qm {

namespace {
bool g_wrapped = false;
QMetaObject::Connection g_darkModeBinding;
int g_lastDark = -1; // -1: nothing sent yet

void sendDarkMode(Messenger *messenger) {
    if (!messenger)
        return;
    MethodChannel channel(messenger, QStringLiteral("quillmere/window_chrome"));
    const bool dark = !AppThemeService::instance().isLightMode();
    if (g_lastDark == int(dark))
        return;
    g_lastDark = int(dark);
    const MethodResult result = channel.invokeMethod(QStringLiteral("setDarkMode"), dark);
    if (!result.isSuccess() && result.kind() != MethodResult::Kind::MissingHandler)
        log::debug(QStringLiteral("[desktop]"), QStringLiteral("setDarkMode failed: ") + result.errorMessage());
}

// The sign-in roads and the splash go home through the screen requests.
const bool kHomeScreenInstalled = [] {
    screens::installHomeScreen([] { return DesktopEntry::homeScreenOrNull(); });
    return true;
}();

} // namespace

QCoro::Task<void> DesktopEntry::initializeBeforeRunApp(QQuickWindow *window) {
    if (!window)
        co_return;
    window->setMinimumSize(QSize(kMinimumWidth, kMinimumHeight));
    window->setFlag(Qt::MSWindowsFixedSizeDialogHint, false);
    // The approval gate asks the device policy for the mode in force, and the policy
    // asks the account's mode from here on.
    AccountApprovalMode::instance().install();
    // Whether the person's own words cover an action is asked of the main backend.
    IntentCheck::setInstance(std::make_shared<ServerIntentCheck>());
}

void DesktopEntry::wrapApp(Messenger *messenger) {
    if (g_wrapped)
        return;
    g_wrapped = true;
    try {
        UpdateService::registerPermanent(UpdateService::create());
    } catch (const std::exception &e) {
        log::print(log::tagged(QStringLiteral("update"), QString::fromUtf8(e.what())));
    }
    // The now-playing controller for the whole process; a remote request to show the
    // player opens it.
    NowPlayingController::ensureRegistered();
    screens::installNowPlaying([] {
        NowPlayingController::ensureRegistered();
        NowPlayingController::to().openNowPlaying();
    });
    sendDarkMode(messenger);
    g_darkModeBinding = QObject::connect(&AppThemeService::instance(), &AppThemeService::themeChanged,
                                         &AppThemeService::instance(), [messenger] { sendDarkMode(messenger); });
}

QString DesktopEntry::homeScreenOrNull() { return QString::fromLatin1(kWorkspaceScreen); }

bool DesktopEntry::isWrapped() { return g_wrapped; }

void DesktopEntry::resetForTests() {
    g_wrapped = false;
    g_lastDark = -1;
    QObject::disconnect(g_darkModeBinding);
}

} // namespace qm
