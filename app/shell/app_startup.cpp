#include "app_startup.h"

#include "common/storage_prefs/storage_prefs.h"
#include "core/api_client.h"
#include "desktop/core/desktop_entry.h"
#include "features/main/controller/search_agent_controller.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/backend/main_backend.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/agent/conversations/agent_chat_list_service.h"
#include "services/agent/turn/system_prompt.h"
#include "services/app_links/app_link_handler.h"
#include "services/app_links/app_link_service.h"
#include "services/device/channel/device_runtime.h"
#include "services/device/channel/editor_presence.h"
#include "services/device/presence/device_presence.h"
#include "services/device/presence/devices_now.h"
#include "services/device/screen_share/mesh_screen_self_test.h"
#include "services/device/screen_share/screen_share_service.h"
#include "services/local/node_auto_join.h"
#include "services/local/node_nicknames.h"
#include "services/local/watch_services.h"
#include "services/meditation/meditation_service.h"
#include "services/music/music_service.h"
#include "services/notification/notification_service.h"
#include "services/privacy/journal_privacy_service.h"
#include "services/session/app_state_service.h"
#include "services/theme/app_theme_service.h"
#include "services/usage/attribution_service.h"
#include "shell/error_hooks.h"
#include "shell/messages.h"
#include "shell/root_app.h"
#include "shell/startup_log.h"

#include <QQuickWindow>

#include <exception>

namespace qm {

namespace {
QStringList g_trace;

void step(const char *name) { g_trace.append(QString::fromUtf8(name)); }

void dropped(const std::exception &e) { log::debug(QString::fromUtf8("[startup]"), QString::fromUtf8(e.what())); }

QCoro::Task<void> quietly(QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        dropped(e);
    } catch (...) {
    }
}

QCoro::Task<void> keepDataPrivate() {
    auto narrowing = platform::keepProductFolderPrivate();
    co_await std::move(narrowing);
}
} // namespace

const QStringList &AppStartup::trace() { return g_trace; }

void AppStartup::resetForTests() { g_trace.clear(); }

bool AppStartup::shouldSkipSplash() {
    auto &platform = platform::Platform::instance();
    if (!platform.auth().currentUser())
        return false;
    auto &prefs = platform.preferences();
    const bool onboarded = prefs.getBool(QString::fromLatin1(kOnboardingCompleteKey)).value_or(false);
    return onboarded && prefs.containsKey(QString::fromLatin1(kAppInitializedKey));
}

QCoro::Task<RootApp *> AppStartup::run(StartupContext context) {
    auto &platform = platform::Platform::instance();

    // The media engine and its players arrive with the music player; nothing to
    // start yet. Fonts are the bundled ones only (loaded by the entry).
    LoggingService::initialize();
    step("logging");
    ErrorHooks::install();
    step("error hooks");

    // Without a remote main backend named, the embedded one answers on this computer.
    if (qEnvironmentVariableIsEmpty(ApiClient::kBaseUrlEnvVar)) {
        try {
            const QString base = platform.mainBackend().baseUrl();
            ApiClient::setEmbeddedBaseUrl(base);
            log::devLog(QStringLiteral("backend"),
                        log::tagged(QStringLiteral("backend"), QStringLiteral("embedded main backend at ") + base));
        } catch (const std::exception &e) {
            dropped(e);
        }
        step("main backend");
    }
    // The person's data is readable by their account alone: an install made with
    // wider modes is narrowed on a worker while start-up goes on.
    spawn(quietly(keepDataPrivate()));

    co_await platform.settings().open();
    step("settings box");

    spawn(MusicService::loadCachedTracksFromDisk());
    step("cached music list");

    auto &theme = AppThemeService::instance();
    if (context.window)
        theme.useDesktopSystemTheme();
    co_await theme.init();
    AppThemeService::registerForProcess();
    step("theme");

    co_await DesktopEntry::initializeBeforeRunApp(context.window);
    step("desktop window");

    // The document store: bounded on disk before it is opened, then its cache.
    if (!platform.hasDocuments()) {
        co_await StartupLog::boundDocumentStoreOnDesktop(platform::DocumentStore::defaultFolder());
        step("document store bound");
        platform.documents();
        step("document store");
    }
    StartupLog::boundDocumentCache(platform.documents());
    step("document cache");

    JournalPrivacyService::registered();
    step("journal privacy");
    Services::instance().put(std::make_shared<NodeNicknames>())->start();
    step("node nicknames");

    if (MeshScreenSelfTest::requested())
        spawn(MeshScreenSelfTest::run());
    if (qEnvironmentVariable(kSelfTestVariable) == QLatin1String("1")) {
        spawn(ScreenShareService::selfTest());
        step("screen-share self-test");
    }
    if (ScreenShareLoopbackTest::requested())
        spawn(ScreenShareLoopbackTest::run());

    try {
        DeviceRuntime::instance().start();
    } catch (const std::exception &e) {
        log::print(QStringLiteral("[MAIN] DeviceRuntime start error: ") + QString::fromUtf8(e.what()));
    }
    // The agent's context names the person's devices from the roster the channel keeps.
    SystemPrompt::devicesLine() = [](bool typedByPerson) {
        return DevicesNow::contextLine(DevicePresence::instance().devices(), typedByPerson, DevicePresence::id(),
                                       DevicePresence::machineId());
    };
    step("device runtime");
    spawn(quietly(DevicePresence::resolveName()));
    step("device name");
    try {
        EditorPresence::instance().attach();
    } catch (const std::exception &e) {
        dropped(e);
    }
    step("editor presence");

    spawn(quietly(AttributionService::initialize()));
    step("attribution");

    NodeAutoJoin::instance().start();
    step("node auto-join");
    // The watch link and music bridge start without effect on this computer.
    WatchLinkService::instance().start();
    WatchMusicBridge::instance().start();

    Messages::instance().setDataDir(context.dataDir);
    co_await Messages::instance().loadTranslations();
    step("translations");

    co_await StoragePrefs::initializeSync();
    step("device-entry sync");

    AppStateService::initialize();
    // The agent chat list follows saves and sign-outs from the start.
    AgentChatListService::install();
    step("session state");

    if (shouldSkipSplash()) {
        AppStateService::skipSplash = true;
        AppStateService::isColdStart = false;
        AppStateService::markSessionActive();
        NotificationService::startupNavigationComplete = true;
        step("splash skipped");
    }

    AppLinkService::instance().setLaunchArguments(context.arguments);
    try {
        co_await AppLinkHandler::initialize();
        co_await WidgetDeepLinkChannel::start();
    } catch (const std::exception &e) {
        dropped(e);
    }
    step("app links");

    if (!Services::instance().isRegistered<SearchAgentController>())
        Services::instance().put(std::make_shared<SearchAgentController>());
    step("agent chat");

    MeditationService::ensureRegistered();
    step("meditation");

    auto *root = new RootApp(context.engine, context.window, context.messenger, context.window);
    root->buildFrame();
    step("root");
    co_return root;
}

} // namespace qm
