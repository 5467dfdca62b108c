#include "root_app.h"

#include "common/storage_prefs/storage_prefs.h"
#include "core/qml_module.h"
#include "desktop/core/desktop_entry.h"
#include "desktop/notifications/desktop_notification_navigation.h"
#include "desktop/notifications/desktop_notification_service.h"
#include "desktop/player/desktop_media_session.h"
#include "desktop/voice/desktop_voice_service.h"
#include "features/companion/night_report_client.h"
#include "features/story/story_screen_controller.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "models/journal/user_document.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "routes/app_bindings.h"
#include "routes/app_navigator.h"
#include "services/app_links/app_link_service.h"
#include "services/avatar/avatar_pointer_healing.h"
#include "services/background/background_service.h"
#include "services/companion/companion_log.h"
#include "services/companion/desktop_companion.h"
#include "services/desktop/desktop_autostart_service.h"
#include "services/desktop/desktop_tray_service.h"
#include "services/device/channel/device_tool_service.h"
#include "services/device/video/video_driver_runner.h"
#include "services/life_signals/context_signals_service.h"
#include "services/location/location_service.h"
#include "services/loops/loop_scheduler.h"
#include "services/music/player/background_music_service.h"
#include "services/notification/notification_service.h"
#include "services/sandbox/child_tree.h"
#include "services/session/app_state_service.h"
#include "services/shell/user_path.h"
#include "services/usage/attribution_service.h"
#include "services/usage/device_timezone_reporter.h"
#include "services/usage/user_activity_service.h"
#include "shell/root_link_navigator.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <exception>

namespace qm {

namespace {

QCoro::Task<void> dropFailure(QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        log::debug(QString::fromUtf8(e.what()));
    } catch (...) {
    }
}

void startQuietly(QCoro::Task<void> &&task) { spawn(dropFailure(std::move(task))); }

} // namespace

RootApp::RootApp(QQmlEngine *engine, QQuickWindow *window, Messenger *messenger, QObject *parent)
    : QObject(parent), m_engine(engine), m_window(window), m_messenger(messenger) {
    // The lifecycle: changes of the application state, and the end of the event loop.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &RootApp::onApplicationStateChanged);
        connect(app, &QCoreApplication::aboutToQuit, this, &RootApp::onDetached);
    }
    // Context signals, the time-zone report and the app-opened event.
    startQuietly(ContextSignalsService::init());
    DeviceTimezoneReporter::start();
    // The app-opened event: with a window it is written after the first frame (a store
    // commit may wait on the disk), without one at once.
    if (m_window)
        m_appOpened = UserActivityService::holdAppOpened();
    else
        UserActivityService::trackAppOpened();
    // The work that waits for the first frame.
    if (m_window) {
        m_frameWatch =
            connect(m_window, &QQuickWindow::frameSwapped, this, &RootApp::onFirstFrame, Qt::QueuedConnection);
    }
    // The app-wide player.
    startQuietly(initMediaSession());
    // The command search path, worked out ahead of its first use.
    UserPath::value();
    // The desktop services.
    startDesktopServices();
    m_linkNavigator = std::make_unique<RootLinkNavigator>();
    AppLinkService::instance().setNavigator(m_linkNavigator.get());
}

RootApp::~RootApp() {
    if (AppLinkService::instance().navigator() == m_linkNavigator.get())
        AppLinkService::instance().setNavigator(nullptr);
    disconnect(m_frameWatch);
    // A root that never drew a frame still records its opening.
    writeAppOpened();
    // The local stores' device listener ends with the root; the lifecycle's connections
    // end with this object.
    spawn(StoragePrefs::dispose());
}

void RootApp::startDesktopServices() {
    // A night report opened from a notification unfolds the panel above the companion chat.
    DesktopNotificationNavigation::setNightUnfolder([] { NightShiftState::instance().setCollapsed(false); });
    // A story's "make a post" request goes to the agent: its page comes forward and the
    // request is sent there.
    story::StoryScreenController::setAgentAsker([](const QString &request) {
        NotificationService::navigation().showAgentDrawer(QString(), QString(), request);
    });
    startQuietly(DesktopTrayService::instance().init());
    startQuietly(DesktopMediaSession::instance().initialize());
    startQuietly(DesktopNotificationService::instance().initialize());
    startQuietly(DesktopAutostartService::instance().initialize());
    startQuietly(DesktopVoiceService::instance().start());
    LoopScheduler::instance().start();
    // The companion's lines go to companion.log, its status toasts and its lease frames
    // through the desktop's notifications and the device channel.
    DesktopCompanion::Hooks companion;
    companion.writeLog = [](const QString &line) { CompanionLog::write(line); };
    companion.showThinking = [](QString icon, QString text, QString name) {
        return DesktopNotificationService::instance().showThinking(std::move(icon), std::move(text), std::move(name));
    };
    companion.sendFrame = [](const QVariantMap &frame) {
        DeviceToolService *channel = DeviceToolService::connected();
        return channel && channel->sendFrame(frame);
    };
    DesktopCompanion::setHooks(std::move(companion));
    startQuietly(DesktopCompanion::instance().start());
}

QCoro::Task<void> RootApp::initMediaSession() {
    static std::optional<Completer<void>> shared;
    if (!shared) {
        shared.emplace();
        try {
            co_await BackgroundMusicService::instance().onInit();
        } catch (...) {
        }
        shared->complete();
        co_return;
    }
    Completer<void> done = *shared;
    co_await done;
}

bool RootApp::buildFrame() {
    AppBindings::dependencies();
    DesktopEntry::wrapApp(m_messenger);
    auto &navigator = AppNavigator::instance();
    if (AppStateService::skipSplash)
        navigator.setRoot(DesktopEntry::homeScreenOrNull(), DesktopEntry::homeScreenOrNull());
    else
        navigator.setRoot(QString::fromLatin1(kSplashRoute), QStringLiteral("SplashView"));
    if (!m_engine || !m_window)
        return false;
    QQmlComponent component(m_engine, qmlFileUrl(QStringLiteral("shell/AppRoot.qml")));
    QVariantMap initial{{QStringLiteral("navigator"), QVariant::fromValue<QObject *>(&navigator)}};
    auto *root = qobject_cast<QQuickItem *>(component.createWithInitialProperties(initial));
    if (!root) {
        log::print(log::tagged(QStringLiteral("app"), component.errorString()));
        return false;
    }
    QQuickItem *content = m_window->contentItem();
    root->setParent(m_window.data());
    root->setSize(content->size());
    connect(content, &QQuickItem::widthChanged, root, [root, content] { root->setWidth(content->width()); });
    connect(content, &QQuickItem::heightChanged, root, [root, content] { root->setHeight(content->height()); });
    root->setParentItem(content);
    m_rootItem = root;
    return true;
}

void RootApp::writeAppOpened() {
    if (!m_appOpened)
        return;
    UserActivityService::HeldActivity held = std::move(*m_appOpened);
    m_appOpened.reset();
    UserActivityService::write(std::move(held));
}

QQuickItem *RootApp::rootItem() const { return m_rootItem.data(); }

void RootApp::onApplicationStateChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) {
        handle(LifecycleEvent::Resumed);
        return;
    }
    // Inactive, hidden, suspended: the person left; nothing before the first resume.
    if (m_lastEvent == LifecycleEvent::Resumed)
        handle(LifecycleEvent::Paused);
}

void RootApp::onDetached() { handle(LifecycleEvent::Detached); }

void RootApp::handle(LifecycleEvent event) {
    if (m_lastEvent == event || m_lastEvent == LifecycleEvent::Detached)
        return;
    m_lastEvent = event;
    switch (event) {
    case LifecycleEvent::Resumed:
        UserActivityService::trackAppResumed();
        startQuietly(ContextSignalsService::onAppResumed());
        AppStateService::markSessionActive();
        startQuietly(LocationService::updateUserLocation());
        spawn(restartBluetoothConnectionInBackground());
        break;
    case LifecycleEvent::Paused:
        UserActivityService::trackAppBackgrounded();
        startQuietly(ContextSignalsService::onAppBackgrounded());
        AppStateService::markBackgrounded();
        break;
    case LifecycleEvent::Detached:
        // An opening not yet written goes before the closing.
        writeAppOpened();
        UserActivityService::trackAppClosed();
        AppStateService::markSessionEnded();
        stopVideoScripts();
        // The tool servers and the tools' programs this program started (and what they
        // started) end with it.
        ChildTree::endAll();
        break;
    }
}

void RootApp::stopVideoScripts() {
    // The video scripts this program drives end with it: each is asked to stop and then
    // stopped, and the quit waits for that, a few seconds at most.
    struct Wait {
        QEventLoop loop;
        bool done = false;
    };
    auto wait = std::make_shared<Wait>();
    spawn([](std::shared_ptr<Wait> wait) -> QCoro::Task<void> {
        auto stopping = VideoDriverRunner::instance().stopAll();
        co_await std::move(stopping);
        wait->done = true;
        wait->loop.quit();
    }(wait));
    if (wait->done)
        return;
    QTimer::singleShot(kQuitWaitMs, &wait->loop, &QEventLoop::quit);
    wait->loop.exec();
}

QCoro::Task<void> RootApp::restartBluetoothConnectionInBackground() {
    try {
        auto &prefs = platform::Platform::instance().preferences();
        const QString id = prefs.getString(QString::fromLatin1(BackgroundService::kDeviceIdKey)).value_or(QString());
        const auto name = prefs.getString(QString::fromLatin1(BackgroundService::kDeviceNameKey));
        if (id.isEmpty() || !name)
            co_return;
        co_await BackgroundService::stopService();
        co_await delay(1000);
        co_await BackgroundService::setDeviceToConnect(id, *name);
        co_await BackgroundService::startService();
    } catch (...) {
    }
}

void RootApp::onFirstFrame() {
    if (m_firstFrameSeen)
        return;
    m_firstFrameSeen = true;
    disconnect(m_frameWatch);
    writeAppOpened();
    // Asking for notification permission: nothing to ask on the desktop.
    spawn(initializePostFirstFrame());
}

QCoro::Task<void> RootApp::initializePostFirstFrame() {
    // Started together; each drops its own failure.
    auto notifications = dropFailure(NotificationService::initialize());
    // App Check: nothing to check on this machine.
    auto attribution = []() -> QCoro::Task<void> {
        const auto user = platform::Platform::instance().auth().currentUser();
        if (user)
            co_await AttributionService::setUserId(user->uid);
        co_await AttributionService::logAppOpen();
    };
    auto attributionTask = dropFailure(attribution());
    std::optional<QCoro::Task<void>> check;
    if (AppStateService::skipSplash)
        check.emplace(dropFailure(verifyUserStateInBackground()));
    co_await std::move(notifications);
    co_await std::move(attributionTask);
    if (check)
        co_await std::move(*check);
    // The Bluetooth and background-service step does nothing on the desktop.
    m_postFirstFrameDone = true;
}

QCoro::Task<void> RootApp::ensureRecoverableUserDoc(QString uid, QString email, bool emailVerified) {
    UserDocument::Account account;
    account.uid = uid;
    account.email = email;
    account.emailVerified = emailVerified;
    const QVariantMap doc = UserDocument::creationFields(UserDocument::Road::Repair, account);
    co_await platform::Platform::instance().documents().set(platform::DocumentStore::doc(UserDocument::path(uid)), doc,
                                                            platform::SetOptions::mergeAll());
}

QCoro::Task<void> RootApp::verifyUserStateInBackground() {
    auto &navigator = AppNavigator::instance();
    try {
        const auto user = platform::Platform::instance().auth().currentUser();
        if (!user) {
            navigator.offAllToScreen(QString::fromLatin1(kSignInScreen), true);
            co_return;
        }
        const QString uid = user->uid;
        const auto ref = platform::DocumentStore::doc(QString::fromUtf8("users/") + uid);
        const platform::DocumentSnapshot snap = co_await platform::Platform::instance().documents().get(ref);
        if (snap.exists && !snap.data.isEmpty()) {
            const bool onboarded = snap.data.value(QString::fromUtf8("onboardingComplete")).toBool();
            const QVariant pointer = snap.data.value(QString::fromUtf8("currentAvatar"));
            if (pointer.isValid() && !pointer.isNull() && pointer.typeId() != QMetaType::QVariantMap)
                throw std::runtime_error("currentAvatar is not a map");
            const QVariant avatarId = pointer.toMap().value(QString::fromUtf8("id"));
            const bool hasAvatar = avatarId.isValid() && !avatarId.isNull();
            if (onboarded && hasAvatar) {
                startQuietly(LocationService::updateUserLocation());
                NotificationService::checkPendingNavigationWithRetry();
                co_return;
            }
            const bool healed = co_await AvatarPointerHealing::hasAvatarHealingPointer(uid, snap.data);
            if (!healed)
                navigator.offAllToScreen(QString::fromLatin1(kFirstTimeFlowScreen), true);
            co_return;
        }
        co_await ensureRecoverableUserDoc(uid, user->email, user->emailVerified);
        const bool healed = co_await AvatarPointerHealing::hasAvatarHealingPointer(uid, std::nullopt);
        if (!healed)
            navigator.offAllToScreen(QString::fromLatin1(kFirstTimeFlowScreen), true);
    } catch (const std::exception &e) {
        log::debug(QString::fromUtf8("[startup]"),
                   QString::fromUtf8("user check ended: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace qm
