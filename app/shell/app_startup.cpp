#include "app_startup.h"

#include "common/storage_prefs/storage_prefs.h"
#include "core/api_client.h"
#include "core/loadable_module.h"
#include "core/screen_requests.h"
#include "desktop/core/desktop_entry.h"
#include "desktop/shell/desktop_memory.h"
#include "features/main/controller/home_controller.h"
#include "features/main/controller/search_agent_controller.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/backend/server/main_backend.h"
#include "platform/cloud/cloud_engine.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/agent/conversations/agent_chat_list_service.h"
#include "services/agent/delegation/code_tool.h"
#include "services/agent/delegation/sub_agents.h"
#include "services/agent/loop/editor_handoff.h"
#include "services/agent/loop/named_boards.h"
#include "services/agent/loop/this_install.h"
#include "services/agent/loop/website_tools.h"
#include "services/agent/tools/tool_dispatcher.h"
#include "services/agent/turn/system_prompt.h"
#include "services/ai/search_agent_service.h"
#include "services/app_links/app_link_handler.h"
#include "services/app_links/app_link_service.h"
#include "services/avatar/social/verified_lookup.h"
#include "services/browser/browseros/browseros_host.h"
#include "services/browser/editor_avatar.h"
#include "services/browser/posting/posting_flow_steps.h"
#include "services/context_signals/context_events.h"
#include "services/device/approvals/device_policy.h"
#include "services/device/channel/device_runtime.h"
#include "services/device/channel/editor_presence.h"
#include "services/device/presence/device_presence.h"
#include "services/device/presence/devices_now.h"
#include "services/device/screen_share/mesh_screen_self_test.h"
#include "services/device/screen_share/screen_share_service.h"
#include "services/health/health_service.h"
#include "services/life_signals/life_signals_service.h"
#include "services/life_track/life_track_service.h"
#include "services/local/computers/node_auto_join.h"
#include "services/local/computers/node_nicknames.h"
#include "services/local/quillmere_paths.h"
#include "services/local/watch/watch_services.h"
#include "services/local/watch/wearable_ingest_service.h"
#include "services/mcp/agent_plugins.h"
#include "services/mcp/mcp_host.h"
#include "services/mcp/mcp_registry.h"
#include "services/meditation/meditation_service.h"
#include "services/music/music_service.h"
#include "services/notification/notification_service.h"
#include "services/privacy/journal_privacy_service.h"
#include "services/session/app_state_service.h"
#include "services/shell/cua_driver.h"
#include "services/shell/ffmpeg_process_runner.h"
#include "services/shell/node_runtime.h"
#include "services/storage/disk_space_watch.h"
#include "services/storage/settings_write_notice.h"
#include "services/theme/app_theme_service.h"
#include "services/usage/attribution_service.h"
#include "shell/approval_wiring.h"
#include "shell/damage_notices.h"
#include "shell/data_check.h"
#include "shell/error_hooks.h"
#include "shell/messages.h"
#include "shell/root_app.h"
#include "shell/startup_log.h"
#include "widgets/toast/qm_toast.h"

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

// A cloud configuration that cannot be used is told on screen as well as in
// startup.log: the person asked for their account and documents on the cloud, and
// signing in here without knowing it keeps them on this computer instead.
void tellCloudUnused(const QString &logged, const QString &why) {
    StartupLog::note(logged + why);
    screens::showKeptErrorToast(
        QStringLiteral("Your cloud settings cannot be used, so your account and documents stay on this computer "
                       "for now: %1")
            .arg(why));
}

// A cloud configuration (platform/cloud/cloud_config.h) puts the program on the
// engine's sign-in and document store; without one, or when it cannot be used, the
// embedded stand-ins serve, and startup.log and the window say why.
QCoro::Task<bool> chooseEngine() {
    auto &platform = platform::Platform::instance();
    if (platform.hasDocuments())
        co_return false;
    const platform::CloudConfig::Reading reading = platform::CloudConfig::read();
    if (!reading.config) {
        if (!reading.error.isEmpty())
            tellCloudUnused(QStringLiteral("cloud configuration not used: "), reading.error);
        co_return false;
    }
    const auto entry = loadModuleEntry(QString::fromLatin1(platform::kCloudEngineLibrary), platform::kCloudEngineEntry);
    if (const QString *why = std::get_if<QString>(&entry)) {
        tellCloudUnused(QStringLiteral("cloud engine not loaded, the embedded stand-ins serve: "), *why);
        co_return false;
    }
    const auto *module = static_cast<const platform::CloudEngineModule *>(std::get<ModuleEntry>(entry)());
    const platform::CloudConfig config = *reading.config;
    try {
        co_await module->install(config);
    } catch (const std::exception &e) {
        tellCloudUnused(QStringLiteral("cloud engine not started, the embedded stand-ins serve: "),
                        QString::fromUtf8(e.what()));
        co_return false;
    }
    StartupLog::note(
        QStringLiteral("cloud engine: project %1, Firestore %2, Authentication %3")
            .arg(config.projectId,
                 config.firestoreEmulatorHost.isEmpty() ? QStringLiteral("the engine")
                                                        : QStringLiteral("emulator at ") + config.firestoreEmulatorHost,
                 config.authEmulatorHost.isEmpty() ? QStringLiteral("the engine")
                                                   : QStringLiteral("emulator at ") + config.authEmulatorHost));
    co_return true;
}

QCoro::Task<void> keepDataPrivate() {
    auto narrowing = platform::keepProductFolderPrivate();
    co_await std::move(narrowing);
}
} // namespace

void AppStartup::installAgentToolHandlers() {
    using Call = AgentToolDispatcher::HandlerCall;
    AgentToolDispatcher::installHandler(QStringLiteral("code"), [](Call c) -> QCoro::Task<QVariantMap> {
        auto running = CodeTool::runForTurn(c.deviceTools, c.ctx, c.call);
        co_return co_await std::move(running);
    });
    AgentToolDispatcher::installHandler(QStringLiteral("ask_editor"), [](Call c) -> QCoro::Task<QVariantMap> {
        auto running = EditorHandoffRoute::askEditor(c.deviceTools, c.ctx, c.call);
        co_return co_await std::move(running);
    });
    AgentToolDispatcher::installHandler(QStringLiteral("check_editor"), [](Call c) -> QCoro::Task<QVariantMap> {
        auto running = EditorHandoffRoute::checkEditor(c.deviceTools, c.ctx, c.call);
        co_return co_await std::move(running);
    });
    AgentToolDispatcher::installHandler(QStringLiteral("stop_editor"), [](Call c) -> QCoro::Task<QVariantMap> {
        auto running = EditorHandoffRoute::stopEditor(c.deviceTools, c.ctx, c.call);
        co_return co_await std::move(running);
    });
    AgentToolDispatcher::installHandler(QStringLiteral("plugins"), [](Call) -> QCoro::Task<QVariantMap> {
        auto discovering = discoverAgentPlugins();
        co_return co_await std::move(discovering);
    });
    setToolResultOrder(QStringLiteral("plugins"), agentPluginsKeyOrder());

    AgentToolDispatcher::Hooks hooks;
    hooks.namedBoard = [](QVariantMap arguments, QString conversationId,
                          QString request) -> QCoro::Task<AgentToolDispatcher::NamedBoard> {
        auto reopening = NamedBoards::reopenNamedBoard(arguments, conversationId, request);
        const std::optional<QString> note = co_await std::move(reopening);
        AgentToolDispatcher::NamedBoard board{arguments, std::nullopt};
        if (note)
            board.note = QVariantMap{{QStringLiteral("note"), *note}};
        co_return board;
    };
    hooks.cardRunsElsewhere = []() -> QCoro::Task<std::optional<QVariantMap>> {
        const auto &elsewhere = ThisInstall::hooks().cardRunsElsewhere;
        co_return elsewhere ? elsewhere() : std::nullopt;
    };
    AgentToolDispatcher::installHooks(hooks);

    // The chat's agent loop and the sub-agents run their tool calls through one
    // dispatcher; a test that registered its own keeps it.
    auto dispatcher = std::make_shared<AgentToolDispatcher>();
    if (!Services::instance().isRegistered<LocalToolDispatcher>())
        Services::instance().put<LocalToolDispatcher>(dispatcher);
    SubAgentRegistry::instance().setDefaultDispatcher(Services::instance().get<LocalToolDispatcher>());
    // Requests the agent makes of the website say which computer they come from.
    WebClient::thisDevice = [] { return DevicePresence::id(); };

    // The editor hand-off, the board lookup and the video route use the dispatcher's
    // one web client for the website's tools.
    WebsiteTools::setRunner([](WebsiteToolRequest request) -> QCoro::Task<QVariantMap> {
        WebsiteToolCall call;
        call.conversationId = request.conversationId;
        call.agentModel = request.agentModel;
        call.extra = request.extra;
        auto running = AgentToolDispatcher::web().runWebsiteTool(request.tool, request.arguments, call);
        co_return co_await std::move(running);
    });
}

void AppStartup::installToolServerHooks() {
    McpHost::setLaunchResolver([](McpServerConfig config) -> QCoro::Task<McpLaunch> {
        McpLaunch launch = McpHost::plainLaunch(config);
        // Exactly "npx" and "node" run the Node runtime found on this computer.
        if (config.command == QLatin1String("npx") || config.command == QLatin1String("node")) {
            auto finding = config.command == QLatin1String("npx") ? NodeRuntime::npx() : NodeRuntime::node();
            const std::optional<QString> program = co_await std::move(finding);
            if (program)
                launch.program = *program;
        }
        auto building = NodeRuntime::environment(launch.env);
        launch.env = co_await std::move(building);
        co_return launch;
    });
    McpHost::setComputerServer(
        []() -> QCoro::Task<std::optional<McpServerConfig>> {
            auto loading = DevicePolicy::instance().load();
            co_await std::move(loading);
            if (!CuaDriver::isEnrolled())
                co_return std::nullopt;
            auto probing = CuaDriver::instance().probe();
            const CuaProbe probe = co_await std::move(probing);
            if (!probe.ok)
                co_return std::nullopt;
            co_return CuaDriver::serverConfig();
        },
        [](const QString &tool) { return CuaDriverCore::isAgentTool(tool); });
}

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
    // Large blocks go back to the system when freed, from the first page on.
    DesktopMemory::keepLargeBlocksApart();
    // Small pictures share a sheet of a fixed size, whatever the window's.
    DesktopMemory::boundPictureSheet();
    LoggingService::initialize();
    step("logging");
    ErrorHooks::install();
    step("error hooks");

    // The engine first: everything after asks the sign-in and the store it chose.
    const bool onCloud = co_await chooseEngine();
    if (onCloud)
        step("cloud engine");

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
    // Verified marks ask the main backend in batches, whichever backend that is.
    VerifiedLookup::instance().setBatchQuery(&VerifiedLookup::askBackend);
    // What the program trusts is kept out of the agent's workspace: what an older version
    // left there is moved into the private data folder once, before anything reads it.
    auto moving = runOnWorker([] {
        try {
            return QuillmerePaths::moveTrustedFilesOutOfWorkspace();
        } catch (const std::exception &e) {
            dropped(e);
            return QList<QuillmerePaths::Moved>();
        }
    });
    const QList<QuillmerePaths::Moved> moved = co_await std::move(moving);
    for (const QuillmerePaths::Moved &m : moved)
        StartupLog::note(
            m.done ? QStringLiteral("moved %1 to %2").arg(m.from, m.to)
                   : QStringLiteral("%1 was not moved to %2 and stays where it is: %3").arg(m.from, m.to, m.why));
    step("trusted files moved");
    // The person's data is readable by their account alone: an install made with
    // wider modes is narrowed on a worker while start-up goes on.
    spawn(quietly(keepDataPrivate()));
    // The data folder's disk is looked at now and every few minutes: the window says once
    // when it is nearly full and when it is full.
    DiskSpaceWatch::instance().start();

    co_await platform.settings().open();
    // A change of settings the disk refuses is kept, told once, and written again.
    SettingsWriteNotice::instance().watch(platform.settings(), platform.preferences());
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

    // The person's files are looked at before the document store opens: damage to one
    // the program needs stops here at a screen until the person quits or starts over.
    co_await DataCheck::run();
    step("data check");
    const bool goOn = co_await DataCheck::settle(context.engine, context.window);
    if (!goOn) {
        step("stopped at damaged data");
        co_return nullptr;
    }

    // The document store: measured on disk before it is opened (the embedded store is
    // never deleted for its size), then its cache.
    if (!platform.hasDocuments()) {
        co_await StartupLog::boundDocumentStoreOnDesktop(platform::DocumentStore::defaultFolder());
        step("document store bound");
        platform.documents();
        step("document store");
    }
    StartupLog::boundDocumentCache(platform.documents());
    step("document cache");

    installToolServerHooks();
    installAgentToolHandlers();

    JournalPrivacyService::registered();
    step("journal privacy");
    Services::instance().put(std::make_shared<NodeNicknames>())->start();
    step("node nicknames");
    // Journal videos are compressed before upload by the system's ffmpeg, run as a
    // child process; the program is found on first use.
    FFmpegProcessRunner::install();
    step("ffmpeg runner");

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

    // Joining this computer to the person's network starts the local helper, about 20 ms
    // of the UI thread: it waits until the first page has been drawn (below).
    if (!context.window) {
        NodeAutoJoin::instance().start();
        step("node auto-join");
    }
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
    // Context events name this installation as the life track does, and a resume also
    // refreshes health and life signals (quiet on this desktop).
    ContextEvents::setDeviceIdSource([] { return LifeTrackService::instance().deviceId(); });
    ContextEvents::setResumeFollowUp([] {
        spawn([]() -> QCoro::Task<void> {
            auto refreshing = HealthService::refresh();
            co_await std::move(refreshing);
        }());
        spawn(LifeSignalsService::instance().onResume());
    });
    // A health profile is named by the current avatar; a location problem of the life
    // track is told with an action toast (neither has a source on this desktop yet).
    HealthService::setCombinedUserIdSource(
        [] { return HomeController::registeredCombinedUserId().value_or(QString()); });
    LocationHealth::toaster() = [](QString label, QString text, std::function<void()> action) {
        QmToast::instance().showActionToast(label, text, std::move(action), int(LocationHealth::kToastMs));
    };
    step("session state");

    if (shouldSkipSplash()) {
        AppStateService::skipSplash = true;
        AppStateService::isColdStart = false;
        AppStateService::markSessionActive();
        NotificationService::startupNavigationComplete = true;
        step("splash skipped");
    }

    AppLinkService::instance().setLaunchArguments(context.arguments);
    // Links of later starts of the program, handed over by the running copy.
    if (context.messenger)
        AppLinkService::instance().listenForForwardedLinks(*context.messenger);
    // The watch ingest is started by the recordings screen, on the process's channels.
    WearableIngestService::instance().setKnownMessenger(context.messenger);
    try {
        co_await AppLinkHandler::initialize();
        co_await WidgetDeepLinkChannel::start();
    } catch (const std::exception &e) {
        dropped(e);
    }
    step("app links");

    if (!Services::instance().isRegistered<SearchAgentController>()) {
        auto chat = std::make_shared<SearchAgentController>();
        chat->setSearchAgentService(std::make_shared<SearchAgentService>());
        Services::instance().put(chat);
    }
    // The chat's answers to the questions of an activity's work go through the web client.
    SearchAgentController::setAgentWorkAnswerer(SearchAgentController::webClientWorkAnswerer());
    // The chat's openers are kept per avatar: their scope is the home controller's
    // combined id of the current avatar.
    SearchAgentController::setOpenersScopeReader(&HomeController::registeredCombinedUserId);
    installApprovalWiring();
    // BrowserOS tells an avatar's own profile from those of the person's other avatars.
    BrowserOsHost::instance().setOwnAvatarNames([] { return ownAvatarNames(); });
    // Social posts go out through the posting browser's steps.
    installPostingBrowserSteps();
    step("agent chat");

    MeditationService::ensureRegistered();
    step("meditation");

    auto *root = new RootApp(context.engine, context.window, context.messenger, context.window);
    const bool built = root->buildFrame();
    if (context.window) {
        // Once the first page has been drawn (or at once when there is no frame to draw).
        if (built)
            QObject::connect(
                context.window, &QQuickWindow::frameSwapped, root, [] { NodeAutoJoin::instance().start(); },
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
        else
            NodeAutoJoin::instance().start();
    }
    // Damage the program went on without is told in the window, once.
    DamageNotices::instance().follow();
    // Every page of the document file is read on a worker now; damage is told above.
    spawn(DataCheck::checkInBackground());
    step("root");
    co_return root;
}

} // namespace qm
