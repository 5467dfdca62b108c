#include "desktop_entry.h"

#include "core/screen_requests.h"
#include "desktop/core/desktop_now_playing_host.h"
#include "desktop/core/desktop_tray_host.h"
#include "desktop/core/device_presence_bar.h"
#include "desktop/dock/agent_dock_controller.h"
#include "desktop/notifications/desktop_notification_service.h"
#include "desktop/player/now_playing_controller.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/shell/desktop_slots.h"
#include "desktop/voice/desktop_voice_service.h"
#include "desktop/window/desktop_window_service.h"
#include "desktop/window/qm_window_chrome.h"
#include "features/cloud/screen/cloud_screen_page.h"
#include "features/loops/activity_light.h"
#include "features/loops/view/parts/watch_live.h"
#include "features/main/controller/search_agent_controller.h"
#include "features/main/view/settings/account/account_extra_cards.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/desktop/quit_signals.h"
#include "routes/app_navigator.h"
#include "services/desktop/desktop_tray_service.h"
#include "services/device/approvals/account_approval_mode.h"
#include "services/device/approvals/server_intent_check.h"
#include "services/theme/app_theme_service.h"
#include "services/update/update_service.h"

#include <QGuiApplication>
#include <QObject>
#include <QQuickWindow>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace qm {

namespace {
bool g_wrapped = false;
QMetaObject::Connection g_darkModeBinding;
QMetaObject::Connection g_depthBinding;
QMetaObject::Connection g_activityBinding;
bool g_activityHeld = false;
int g_lastDark = -1; // -1: nothing sent yet
std::function<void()> g_beforeGo;

void sendDarkMode() {
    const bool dark = !AppThemeService::instance().isLightMode();
    if (g_lastDark == int(dark))
        return;
    g_lastDark = int(dark);
    QmWindowChrome::setDarkMode(dark);
}

// The sign-in roads and the splash go home through the screen requests.
const bool kHomeScreenInstalled = [] {
    screens::installHomeScreen([] { return DesktopEntry::homeScreenOrNull(); });
    return true;
}();

// A conversation opened from elsewhere (the activity page's live rows): the agent chat
// shows it as opening, its page comes forward and the chat loads it.
QCoro::Task<void> openInAgentChat(QString conversationId, QString title) {
    std::shared_ptr<SearchAgentController> chat;
    try {
        auto &services = Services::instance();
        chat = services.tryFind<SearchAgentController>();
        if (!chat) // the chat outlives the pages: registered for the process
            chat = services.put(std::make_shared<SearchAgentController>());
        chat->markOpening(conversationId, title);
    } catch (...) {
        // The chat still opens; it only cannot show this conversation as opening.
        log::print(QStringLiteral("📬 [NAVIGATION] openAgentConversation could not mark ") + conversationId +
                   QStringLiteral(": ") + log::describe(std::current_exception()));
        chat.reset();
    }
    DesktopShellController::ensureRegistered().go(QmDest::agent);
    if (!chat)
        co_return;
    auto loading = chat->loadConversation(conversationId, title);
    const bool opened = co_await std::move(loading);
    if (!opened)
        throw std::runtime_error("the agent chat could not load the conversation");
}

} // namespace

QCoro::Task<void> DesktopEntry::initializeBeforeRunApp(QQuickWindow *window) {
    if (window) {
        auto &service = DesktopWindowService::instance();
        if (!service.hasWindow())
            service.attachWindow(window);
        auto initializing = service.initialize();
        co_await std::move(initializing);
        // The tray, which starts after this, drives the window through its modes, and
        // a toast brings the full window forward from any mode.
        DesktopTrayService::instance().setHost(std::make_shared<DesktopFrameTrayHost>());
        // A log-out, `systemctl --user stop`, `kill` or Ctrl+C quits as the tray's Quit
        // does: the run reports settle in their outbox, the video jobs stop, the icon goes.
        platform::QuitSignals::instance().setQuitHandler([] { spawn(DesktopTrayService::instance().quit()); });
        DesktopNotificationService::setSurfaceHandler([]() -> QCoro::Task<void> {
            auto showing = DesktopWindowService::instance().morphTo(QmWindowMode::normal);
            co_await std::move(showing);
        });
    }
    // The approval gate asks the device policy for the mode in force, and the policy
    // asks the account's mode from here on.
    AccountApprovalMode::instance().install();
    // Whether the person's own words cover an action is asked of the main backend.
    IntentCheck::setInstance(std::make_shared<ServerIntentCheck>());
}

void DesktopEntry::setBeforeGo(std::function<void()> hook) {
    g_beforeGo = std::move(hook);
    if (DesktopShellController::isRegistered())
        DesktopShellController::ensureRegistered().beforeGo = g_beforeGo;
}

// The rail's activity badge follows the activity light, held for as long as the frame
// is wrapped around the application.
void DesktopEntry::holdActivityLight() {
    auto &light = ActivityLight::instance();
    auto &shell = DesktopShellController::ensureRegistered();
    g_activityBinding = QObject::connect(&light, &ActivityLight::changed, &shell, [] {
        DesktopShellController::ensureRegistered().setActivityCount(ActivityLight::instance().waitingCount());
    });
    light.retain();
    g_activityHeld = true;
    shell.setActivityCount(light.waitingCount());
}

void DesktopEntry::ensureShellController() {
    auto &controller = DesktopShellController::ensureRegistered();
    // Every change of destination first closes the expanded or full-screen player.
    if (!controller.beforeGo) {
        controller.beforeGo = g_beforeGo ? g_beforeGo : [] {
            if (NowPlayingController::isRegistered())
                NowPlayingController::to().collapseFullPlayer();
        };
    }
    if (!controller.popToFirstRoute) {
        controller.popToFirstRoute = [] {
            auto &navigator = AppNavigator::instance();
            while (navigator.depth() > 1 && navigator.back()) {
            }
        };
    }
    // The page depth of the root navigator (at least 1), the screen pushed on top, and
    // whether the workspace is on it (not while the sign-in or the first run is shown).
    if (!g_depthBinding) {
        auto &navigator = AppNavigator::instance();
        auto follow = [] {
            auto &shell = DesktopShellController::ensureRegistered();
            const QVariantList pages = AppNavigator::instance().pages();
            shell.setRouteDepth(int(pages.size()));
            shell.setTopScreen(pages.size() > 1 ? pages.constLast().toMap().value(QStringLiteral("screen")).toString()
                                                : QString());
            shell.setWorkspaceShown(pages.isEmpty() || std::any_of(pages.cbegin(), pages.cend(), [](const QVariant &p) {
                                        return p.toMap().value(QStringLiteral("screen")).toString() ==
                                               QLatin1String(DesktopEntry::kWorkspaceScreen);
                                    }));
        };
        follow();
        g_depthBinding = QObject::connect(&navigator, &AppNavigator::pagesChanged, &controller, follow);
    }
}

// The player's surfaces in the frame's places, and the frame's hooks that the player
// answers: Escape closes the full player first, F11 switches its full screen, and the
// frame hides its chrome while the player holds the window full screen.
void DesktopEntry::placeNowPlaying() {
    auto &places = DesktopSlots::instance();
    places.setModuleView(QStringLiteral("nowPlayingBar"), QStringLiteral("desktop/player/DesktopNowPlayingBar.qml"));
    places.setModuleView(QStringLiteral("fullPlayer"), QStringLiteral("desktop/player/FullPlayerLayer.qml"));
    places.setModuleView(QStringLiteral("nowPlayingStrip"), QStringLiteral("desktop/player/NowPlayingPill.qml"));
    places.setModuleView(QStringLiteral("dockNowPlaying"), QStringLiteral("desktop/player/QmDockNowPlaying.qml"));
    places.setModuleView(QStringLiteral("presenceBar"), QStringLiteral("desktop/core/QmDevicePresenceBar.qml"));
    places.dismissPlayerLayer = [] {
        auto &player = NowPlayingController::to();
        if (!player.isFullPlayerOpen())
            return false;
        player.collapseFullPlayer();
        return true;
    };
    places.toggleFullScreenHook = [] { NowPlayingController::to().run(QStringLiteral("toggleFullScreen")); };
    // The agent's bubble and dock header, and where the window rests when collapsed.
    AgentDockController::ensureRegistered();
    places.setModuleView(QStringLiteral("agentBubble"), QStringLiteral("desktop/dock/QmAgentBubble.qml"));
    places.setModuleView(QStringLiteral("dockHeader"), QStringLiteral("desktop/dock/QmDockHeader.qml"));
    // The agent page's conversation view.
    places.setModuleView(QStringLiteral("agentChat"),
                         QStringLiteral("features/main/view/search_agent/SearchAgentDrawer.qml"));
    places.restingModeHook = [] { return int(AgentDockController::restingMode()); };
    places.toggleAgentDockHook = [] { AgentDockController::to().run(QStringLiteral("toggle")); };
    places.pushToTalkHook = [] { DesktopVoiceService::instance().pushToTalk(); };
    auto &player = NowPlayingController::to();
    QObject::connect(&player, &NowPlayingController::stateChanged, &places, [&player, &places] {
        places.setPlayerFullScreen(player.isPlayerFullScreen());
        places.setHasPlayerLayer(player.isFullPlayerOpen());
    });
}

namespace {

QCoro::Task<void> switchWindowFullScreen(bool on) {
    DesktopWindowService &window = DesktopWindowService::instance();
    auto switching = window.setWindowFullScreen(on);
    co_await std::move(switching);
    window.setFullScreenFlag(on);
}

QCoro::Task<void> watchScreen(QObject *, CloudComputer computer) {
    auto opening = DevicePresenceBar::openScreen(std::move(computer));
    co_await std::move(opening);
}

} // namespace

void DesktopEntry::placeRemoteScreen() {
    DesktopSlots::instance().setModuleView(QStringLiteral("remoteBanner"),
                                           QStringLiteral("features/cloud/sharing/RemoteSessionBannerSlot.qml"));
    CloudScreenHooks::Window window;
    window.pageFullScreen = [](bool on) { DesktopShellController::ensureRegistered().setPageFullScreen(on); };
    window.windowFullScreen = &switchWindowFullScreen;
    window.watchFullScreen = [](QObject *context, std::function<void(bool)> changed) {
        DesktopWindowService &service = DesktopWindowService::instance();
        QObject::connect(&service, &DesktopWindowService::fullScreenChanged, context,
                         [&service, changed] { changed(service.isFullScreen()); });
    };
    CloudScreenHooks::setWindow(std::move(window));
    WatchLive::setOpener(&watchScreen);
    // This computer's cards on the account page: its media library folder and sharing it.
    AccountExtraCards::instance().add(QStringLiteral("desktop/views/media_library/LibraryLocationCard.qml"));
    AccountExtraCards::instance().add(QStringLiteral("features/cloud/sharing/MachineSharingCard.qml"));
}

void DesktopEntry::wrapApp(Messenger *messenger) {
    ensureShellController();
    if (g_wrapped)
        return;
    g_wrapped = true;
    QmWindowChrome::setMessenger(messenger);
    try {
        UpdateService::registerPermanent(UpdateService::create());
    } catch (const std::exception &e) {
        log::print(log::tagged(QStringLiteral("update"), QString::fromUtf8(e.what())));
    }
    // The now-playing controller for the whole process; a remote request to show the
    // player opens it.
    NowPlayingController::ensureRegistered();
    NowPlayingController::setHost(std::make_shared<DesktopNowPlayingHost>());
    screens::installNowPlaying([] {
        NowPlayingController::ensureRegistered();
        NowPlayingController::to().openNowPlaying();
    });
    screens::installAgentConversationOpener([](QString conversationId, QString title) {
        ensureShellController();
        return openInAgentChat(std::move(conversationId), std::move(title));
    });
    // Releasing a window's resources also drops the pictures Qt Quick keeps decoded.
    screens::installDecodedImageClear([] {
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (auto *quick = qobject_cast<QQuickWindow *>(window))
                quick->releaseResources();
        }
    });
    placeNowPlaying();
    placeRemoteScreen();
    holdActivityLight();
    sendDarkMode();
    g_darkModeBinding = QObject::connect(&AppThemeService::instance(), &AppThemeService::themeChanged,
                                         &AppThemeService::instance(), [] { sendDarkMode(); });
}

QString DesktopEntry::homeScreenOrNull() {
    ensureShellController();
    return QString::fromLatin1(kWorkspaceScreen);
}

bool DesktopEntry::isWrapped() { return g_wrapped; }

void DesktopEntry::resetForTests() {
    g_wrapped = false;
    g_lastDark = -1;
    g_beforeGo = nullptr;
    QObject::disconnect(g_darkModeBinding);
    QObject::disconnect(g_depthBinding);
    g_depthBinding = {};
    QObject::disconnect(g_activityBinding);
    if (g_activityHeld) {
        g_activityHeld = false;
        ActivityLight::instance().release();
        ActivityLight::instance().stop();
    }
    QmWindowChrome::resetForTests();
    NowPlayingController::setHost(nullptr);
}

} // namespace qm
