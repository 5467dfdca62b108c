#include "core/api_client.h"
#include "core/screen_requests.h"
#include "desktop/core/desktop_entry.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "features/main/controller/home_controller.h"
#include "features/main/controller/search_agent_controller.h"
#include "features/main/view/settings/account/account_extra_cards.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/auth/embedded_auth.h"
#include "platform/auth/firebase_auth_service.h"
#include "platform/backend/relay/model_provider.h"
#include "platform/backend/server/main_backend.h"
#include "platform/cloud/cloud_config.h"
#include "platform/documents/document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/settings_box.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/report/data_report.h"
#include "repositories/reels_repository.h"
#include "routes/app_navigator.h"
#include "services/app_links/main_tab_shell.h"
#include "services/health/health_service.h"
#include "services/life_track/life_track_service.h"
#include "services/local/media/ffmpeg_wrapper.h"
#include "services/local/quillmere_paths.h"
#include "services/meditation/meditation_service.h"
#include "services/notification/notification_service.h"
#include "services/session/app_state_service.h"
#include "services/update/update_service.h"
#include "shell/app_startup.h"
#include "shell/damage_notices.h"
#include "shell/error_hooks.h"
#include "shell/root_app.h"
#include "shell/startup_log.h"
#include "support/await.h"
#include "support/scoped_home.h"
#include "widgets/toast/qm_toast.h"

#include "support/store_test.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QQuickItem>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

using qm::platform::Platform;

void signInAs(const QString &email = QStringLiteral("ann@example.com")) {
    qm::test::await(Platform::instance().auth().createUserWithEmailAndPassword(email, QStringLiteral("secret-pass-1")));
}

QString startupLogText() {
    QFile f(qm::StartupLog::path());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// An environment variable set for a scope, and put back after.
class ScopedVariable {
public:
    ScopedVariable(const char *name, const QByteArray &value)
        : m_name(name), m_was(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedVariable() {
        if (m_was)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_was;
    QByteArray m_value;
};

// cloud.json with text for a scope; removed after, so the next start is on the stand-ins.
class ScopedCloudConfig {
public:
    explicit ScopedCloudConfig(const QByteArray &text) {
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile file(path());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text);
    }
    ~ScopedCloudConfig() { QFile::remove(path()); }
    static QString path() { return qm::platform::CloudConfig::defaultFile(); }
};

std::unique_ptr<qm::RootApp> runStartup() {
    qm::StartupContext context;
    return std::unique_ptr<qm::RootApp>(qm::test::await(qm::AppStartup::run(context)));
}

// Each case starts as a first start of the program: a home of its own (no account,
// store or log of an earlier case), an empty trace; and what a start sets up for the
// whole process (the desktop frame's bindings and shell, the agent chat, the home
// controller, the updater, the account page's cards) goes with the case, so that no later case, of this suite or
// another, finds the frame of this one.
class AppStartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The local service's private folder is the one under the home, as at a first
        // start (a case of another suite may have named a folder of its own).
        m_privateDirWasSet = qEnvironmentVariableIsSet(kPrivateDir);
        m_privateDir = qgetenv(kPrivateDir);
        qunsetenv(kPrivateDir);
        forgetTheStart();
    }
    void TearDown() override {
        // The start's work on workers (the link scheme's registration among it, with its
        // child) ends before the case's home goes.
        EXPECT_TRUE(qm::test::settle(30000));
        qm::DesktopEntry::resetForTests();
        qm::DesktopShellController::resetForTests();
        qm::Services::instance().remove<qm::SearchAgentController>({}, true);
        qm::Services::instance().remove<qm::HomeController>({}, true);
        // The settings' update card and the account page's cards of this computer.
        qm::Services::instance().remove<qm::UpdateService>({}, true);
        qm::AccountExtraCards::instance().clearForTests();
        // What was let go later (the shell controller) goes now, inside the case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        forgetTheStart();
        if (m_privateDirWasSet)
            qputenv(kPrivateDir, m_privateDir);
    }
    // The platform's services (the stores a case opened under its home go with it, and
    // a start finds none bound), the trace, the cached folders and what a start decided
    // (the splash skipped, a warm start, the notification's start-up navigation done).
    static void forgetTheStart() {
        Platform::instance().reset();
        qm::AppStartup::resetForTests();
        qm::QuillmerePaths::forgetRoot();
        qm::AppStateService::resetForTests();
        qm::NotificationService::resetForTests();
    }
    static constexpr const char *kPrivateDir = "QUILLMERE_PRIVATE_DIR";
    qm::test::ScopedHome home;
    bool m_privateDirWasSet = false;
    QByteArray m_privateDir;
};

} // namespace

TEST_F(AppStartupTest, RunsTheStepsInOrderAndShowsTheSplashToANewPerson) {
    qm::test::PlatformTeardown teardown;
    auto root = runStartup();
    const QStringList expected = {"logging",
                                  "error hooks",
                                  "main backend",
                                  "trusted files moved",
                                  "settings box",
                                  "cached music list",
                                  "theme",
                                  "desktop window",
                                  "data check",
                                  "document store bound",
                                  "document store",
                                  "document cache",
                                  "journal privacy",
                                  "node nicknames",
                                  "ffmpeg runner",
                                  "device runtime",
                                  "device name",
                                  "editor presence",
                                  "attribution",
                                  "node auto-join",
                                  "translations",
                                  "device-entry sync",
                                  "session state",
                                  "app links",
                                  "agent chat",
                                  "meditation",
                                  "root"};
    EXPECT_EQ(qm::AppStartup::trace(), expected);
    EXPECT_FALSE(qm::log::debugEnabled());
    EXPECT_TRUE(qm::ErrorHooks::isInstalled());
    EXPECT_TRUE(startupLogText().contains("  firestore cache ceiling = 104857600 bytes (persistence true)\n"));
    EXPECT_FALSE(qm::AppStateService::skipSplash);
    EXPECT_TRUE(qm::AppStateService::isColdStart);
    EXPECT_FALSE(qm::NotificationService::startupNavigationComplete);
    EXPECT_EQ(qm::AppNavigator::instance().currentPage().value("name").toString(), "/splash");
    EXPECT_EQ(qm::AppNavigator::instance().currentPage().value("screen").toString(), "SplashView");
    auto &services = qm::Services::instance();
    EXPECT_TRUE(services.isRegistered<qm::SearchAgentController>());
    EXPECT_TRUE(services.get<qm::SearchAgentController>()->isStarted());
    EXPECT_TRUE(services.isRegistered<qm::MeditationService>());
    EXPECT_TRUE(services.isRegistered<qm::ReelsRepository>());
    EXPECT_EQ(Platform::instance().documents().cacheSizeBytes(), 104857600);
    // The program mounts no phone-layout tab shell (its workspace takes the place):
    // every caller of the shell's operations takes its own route.
    auto &journalRequests = qm::MainTabShell::journalTabRequest();
    const int requestsBefore = journalRequests.value();
    EXPECT_FALSE(qm::MainTabShell::isActive());
    EXPECT_FALSE(qm::MainTabShell::switchTo("journal", 1));
    EXPECT_FALSE(qm::MainTabShell::focusTab("dashboard"));
    EXPECT_FALSE(qm::MainTabShell::focusTab("journal", true, 1));
    EXPECT_EQ(journalRequests.value(), requestsBefore);
    EXPECT_FALSE(qm::MainTabShell::currentTab().has_value());
    EXPECT_FALSE(qm::MainTabShell::visibleTabForLastScreen().has_value());
    // Journal videos are compressed: the system's ffmpeg is the program's runner.
    EXPECT_TRUE(qm::FFmpegWrapper::ensureInitialized());
    qm::FFmpegWrapper::setRunner(nullptr);
}

TEST_F(AppStartupTest, ACloudConfigurationPutsTheProgramOnTheEnginesSignInAndStore) {
    qm::test::PlatformTeardown teardown;
    // Nothing answers there: a signed-out start asks neither emulator anything.
    ScopedVariable firestore("FIRESTORE_EMULATOR_HOST", "127.0.0.1:9");
    ScopedVariable auth("FIREBASE_AUTH_EMULATOR_HOST", "127.0.0.1:9");
    ScopedCloudConfig config(R"({"projectId": "demo-startup", "apiKey": "web-api-key"})");
    auto root = runStartup();
    ASSERT_TRUE(root);
    const QStringList &trace = qm::AppStartup::trace();
    EXPECT_EQ(trace.indexOf("cloud engine"), 2) << trace.join(", ").toStdString();
    // The engine's store is in no folder here to measure.
    EXPECT_FALSE(trace.contains("document store bound"));
    auto &platform = Platform::instance();
    ASSERT_NE(platform.cloud(), nullptr);
    EXPECT_EQ(platform.cloud()->projectId, "demo-startup");
    EXPECT_NE(dynamic_cast<qm::platform::FirebaseAuthService *>(&platform.auth()), nullptr);
    EXPECT_EQ(dynamic_cast<qm::platform::SqliteDocumentStore *>(&platform.documents()), nullptr);
    EXPECT_FALSE(platform.auth().currentUser());
    EXPECT_EQ(qm::AppNavigator::instance().currentPage().value("screen").toString(), "SplashView");
    EXPECT_TRUE(startupLogText().contains("  cloud engine: project demo-startup, Firestore emulator at 127.0.0.1:9, "
                                          "Authentication emulator at 127.0.0.1:9\n"))
        << startupLogText().toStdString();
}

TEST_F(AppStartupTest, ACloudConfigurationThatCannotBeUsedLeavesTheEmbeddedStandIns) {
    struct Case {
        const char *what;
        QByteArray file;
        QByteArray authHost;
        const char *note;
    };
    const QList<Case> cases = {
        {"no API key", R"({"projectId": "demo-startup"})", "127.0.0.1:9",
         "cloud configuration not used: %1 names no \"apiKey\""},
        {"an emulator off this computer", R"({"projectId": "demo-startup", "apiKey": "k"})", "192.0.2.7:9099",
         "cloud engine not started, the embedded stand-ins serve: internal-error: The Authentication emulator must be "
         "on this "
         "computer, not '192.0.2.7:9099'"},
    };
    for (const Case &c : cases) {
        qm::test::PlatformTeardown teardown;
        qm::AppStartup::resetForTests();
        ScopedVariable auth("FIREBASE_AUTH_EMULATOR_HOST", c.authHost);
        ScopedCloudConfig config(c.file);
        QStringList told;
        qm::screens::NoticeHandlers notices;
        notices.keptError = [&](const QString &message) { told << message; };
        qm::screens::installNotices(std::move(notices));
        auto root = runStartup();
        qm::screens::installNotices({});
        ASSERT_TRUE(root) << c.what;
        auto &platform = Platform::instance();
        EXPECT_EQ(platform.cloud(), nullptr) << c.what;
        EXPECT_NE(dynamic_cast<qm::platform::EmbeddedAuth *>(&platform.auth()), nullptr) << c.what;
        EXPECT_NE(dynamic_cast<qm::platform::SqliteDocumentStore *>(&platform.documents()), nullptr) << c.what;
        EXPECT_FALSE(qm::AppStartup::trace().contains("cloud engine")) << c.what;
        const QString note = QString::fromUtf8(c.note).replace("%1", qm::platform::CloudConfig::defaultFile());
        EXPECT_TRUE(startupLogText().contains(note)) << c.what << "\n" << startupLogText().toStdString();
        // The person is told on screen too, with the same reason.
        const QString reason = note.mid(note.indexOf(QStringLiteral(": ")) + 2);
        ASSERT_EQ(told.size(), 1) << c.what;
        EXPECT_TRUE(told.front().startsWith(QStringLiteral("Your cloud settings cannot be used, so your account and "
                                                           "documents stay on this computer for now: ")))
            << told.front().toStdString();
        EXPECT_TRUE(told.front().endsWith(reason)) << told.front().toStdString();
    }
}

TEST_F(AppStartupTest, WhatAnOlderVersionKeptInTheWorkspaceIsMovedOutBeforeAnythingReadsIt) {
    qm::test::PlatformTeardown teardown;
    qm::QuillmerePaths::forgetRoot();
    const QString workspace = qm::QuillmerePaths::root();
    const QString token = workspace + "/.local-service/token";
    const QString port = workspace + "/.browser/agent-chrome/DevToolsActivePort";
    // What an older version kept there: the service's token (a one-line secret, as the
    // program writes it) and the browser's port file.
    const QList<std::pair<QString, QByteArray>> planted{{token, QByteArray(64, 'c')}, {port, "9222\n"}};
    for (const auto &[path, bytes] : planted) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    auto root = runStartup();
    const QString hidden = qm::platform::productLocalDir();
    EXPECT_FALSE(QFileInfo::exists(token));
    EXPECT_FALSE(QFileInfo::exists(port));
    EXPECT_TRUE(QFileInfo::exists(hidden + "/local-service/token"));
    EXPECT_TRUE(QFileInfo::exists(hidden + "/browser/agent-chrome/DevToolsActivePort"));
    // The start-up log names each move.
    const QString log = startupLogText();
    EXPECT_TRUE(log.contains("moved " + workspace + "/.browser to " + hidden + "/browser")) << log.toStdString();
    EXPECT_TRUE(log.contains("moved " + workspace + "/.local-service/token to ")) << log.toStdString();
}

TEST_F(AppStartupTest, AnOversizedStoreIsKeptAndMeasuredBeforeTheStoreOpens) {
    qm::test::PlatformTeardown teardown;
    const QString folder = qm::platform::DocumentStore::defaultFolder();
    QDir().mkpath(folder);
    QFile big(folder + "/old.sqlite");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(700LL * 1048576));
    big.close();
    auto root = runStartup();
    ASSERT_TRUE(root);
    // The embedded store is the person's only copy: never deleted for its size.
    EXPECT_TRUE(QFileInfo::exists(folder + "/old.sqlite"));
    EXPECT_EQ(QFileInfo(folder + "/old.sqlite").size(), 700LL * 1048576);
    EXPECT_TRUE(qm::platform::DataReport::instance().storeOverLimit());
    const QString log = startupLogText();
    const qsizetype kept = log.indexOf(
        "document store 700 MB — over the 600 MB mark; kept (it holds the only copy), the storage card tells it");
    const qsizetype cache = log.indexOf("firestore cache ceiling = ");
    ASSERT_GE(kept, 0) << log.toStdString();
    EXPECT_GT(cache, kept);
    EXPECT_FALSE(log.contains("CLEARED"));
}

TEST_F(AppStartupTest, ASignedInReturningPersonSkipsTheSplash) {
    qm::test::PlatformTeardown teardown;
    signInAs();
    auto &prefs = Platform::instance().preferences();
    prefs.setBool("onboardingComplete", true);
    prefs.setBool("app_initialized", true);
    prefs.setString("last_active_screen", "music");
    auto root = runStartup();
    EXPECT_TRUE(qm::AppStartup::trace().contains("splash skipped"));
    EXPECT_TRUE(qm::AppStateService::skipSplash);
    EXPECT_FALSE(qm::AppStateService::isColdStart);
    EXPECT_EQ(qm::AppStateService::lastScreen, "music");
    EXPECT_EQ(prefs.getBool("session_active"), std::optional<bool>(true));
    EXPECT_TRUE(qm::NotificationService::startupNavigationComplete);
    EXPECT_EQ(qm::AppNavigator::instance().currentPage().value("screen").toString(), "DesktopWorkspace");
}

TEST_F(AppStartupTest, TheSkipSplashDecision) {
    qm::test::PlatformTeardown teardown;
    struct Case {
        bool signedIn;
        std::optional<bool> onboardingComplete;
        bool appInitialized;
        bool skip;
    };
    const Case cases[] = {
        {true, true, true, true},          {true, true, false, false}, {true, false, true, false},
        {true, std::nullopt, true, false}, {false, true, true, false},
    };
    signInAs();
    for (const Case &c : cases) {
        auto &auth = Platform::instance().auth();
        if (auth.currentUser())
            qm::test::await(auth.signOut());
        if (c.signedIn)
            qm::test::await(auth.signInWithEmailAndPassword("ann@example.com", "secret-pass-1"));
        auto &prefs = Platform::instance().preferences();
        prefs.clear();
        if (c.onboardingComplete)
            prefs.setBool("onboardingComplete", *c.onboardingComplete);
        if (c.appInitialized)
            prefs.setBool("app_initialized", true);
        EXPECT_EQ(qm::AppStartup::shouldSkipSplash(), c.skip)
            << c.signedIn << " " << c.onboardingComplete.value_or(false) << " " << c.appInitialized;
    }
}

TEST_F(AppStartupTest, ErrorHooksPrintUncaughtAsyncAndInterfaceErrors) {
    QStringList printed;
    qm::log::setPrintSink([&printed](const QString &line) { printed.append(line); });
    qm::LoggingService::initialize();
    qm::ErrorHooks::install();
    qm::log::debug(QStringLiteral("quiet"));
    auto failing = []() -> QCoro::Task<void> {
        throw std::runtime_error("boom");
        co_return;
    };
    qm::spawn(failing());
    QMessageLogger("qrc:/qt/qml/Quillmere/shell/Broken.qml", 7, nullptr, "qml")
        .warning("ReferenceError: x is not defined");
    QMessageLogger(nullptr, 0, nullptr, "quillmere.other").warning("not from the interface");
    qm::ErrorHooks::uninstall();
    qm::log::setPrintSink({});
    EXPECT_EQ(printed, (QStringList{"[UNCAUGHT ASYNC] boom", "[UI ERROR] ReferenceError: x is not defined "
                                                             "(qrc:/qt/qml/Quillmere/shell/Broken.qml:7)"}));
}

TEST_F(AppStartupTest, WithoutARemoteBackendTheEmbeddedOneAnswersOnLoopback) {
    qm::test::PlatformTeardown teardown;
    qunsetenv(qm::ApiClient::kBaseUrlEnvVar);
    signInAs();
    auto root = runStartup();
    EXPECT_TRUE(qm::AppStartup::trace().contains("main backend"));
    ASSERT_TRUE(Platform::instance().hasMainBackend());
    const QString base = qm::ApiClient::baseUrl();
    EXPECT_EQ(base, Platform::instance().mainBackend().baseUrl());
    EXPECT_TRUE(base.startsWith("http://127.0.0.1:"));
    // The API client's calls reach it with the signed-in person's token.
    const qm::ApiResponse context = qm::test::await(qm::ApiClient::get(QStringLiteral("/api/agent/context")));
    EXPECT_EQ(context.statusCode, 200);
    EXPECT_TRUE(context.jsonMap().contains("text"));
    qm::ApiClient::setEmbeddedBaseUrl(QString());
}

TEST_F(AppStartupTest, WithARemoteBackendNamedNothingStartsHere) {
    qm::test::PlatformTeardown teardown;
    qputenv(qm::ApiClient::kBaseUrlEnvVar, "http://127.0.0.1:9");
    auto root = runStartup();
    EXPECT_FALSE(qm::AppStartup::trace().contains("main backend"));
    EXPECT_FALSE(Platform::instance().hasMainBackend());
    EXPECT_EQ(qm::ApiClient::baseUrl(), "http://127.0.0.1:9");
    qunsetenv(qm::ApiClient::kBaseUrlEnvVar);
}

namespace {

// A health store holding one walk in the last hour.
class OneWalkStore : public qm::HealthStore {
public:
    QCoro::Task<QList<qm::HealthSample>> samples(qm::HealthDataType type, QDateTime from, QDateTime to) override {
        // Ten minutes ago, or halfway into the asked span where that began later (just after
        // midnight, today's span is shorter than ten minutes).
        const QDateTime now = qm::Clock::instance().now();
        QDateTime end = now.addSecs(-600);
        if (end < from && from <= now)
            end = from.addMSecs(from.msecsTo(now) / 2);
        if (type != qm::HealthDataType::Steps || end < from || end > to)
            co_return QList<qm::HealthSample>();
        co_return QList<qm::HealthSample>{qm::HealthSample{end.addSecs(-1800), end, 1500.0, std::nullopt}};
    }
    QCoro::Task<bool> requestAccess(QList<qm::HealthDataType>) override { co_return true; }
};

} // namespace

TEST_F(AppStartupTest, HealthIsNamedByTheCurrentAvatarAndTheLifeTrackToldWithAnActionToast) {
    qm::test::PlatformTeardown teardown;
    signInAs(QStringLiteral("hale@example.com"));
    auto root = runStartup();
    const QString uid = Platform::instance().auth().currentUser()->uid;

    // A health profile carries the avatar the home controller knows.
    qm::test::await(Platform::instance().documents().set(qm::platform::DocumentStore::doc("users/" + uid),
                                                         QVariantMap{{"currentAvatar", QVariantMap{{"id", "av7"}}}},
                                                         qm::platform::SetOptions::mergeAll()));
    if (!qm::Services::instance().isRegistered<qm::HomeController>())
        qm::Services::instance().put(std::make_shared<qm::HomeController>());
    ASSERT_TRUE(
        qm::test::waitUntil([&] { return qm::HomeController::registeredCombinedUserId() == uid + "_av7"; }, 10000));
    qm::HealthService::setStore(std::make_shared<OneWalkStore>());
    const auto profile = qm::test::await(qm::HealthService::refresh(true));
    qm::HealthService::setStore(nullptr);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->recent.steps, 1500);
    EXPECT_EQ(profile->avatarId, "av7");

    // A location problem is told on the page's messenger, and its button acts.
    ASSERT_TRUE(bool(qm::LocationHealth::toaster()));
    QQuickItem messenger;
    qm::QmToast &toasts = qm::QmToast::instance();
    toasts.attachMessenger(&messenger);
    toasts.setNavigatorPlace(&messenger);
    QList<QVariantMap> shown;
    QObject::connect(&toasts, &qm::QmToast::shown, &messenger,
                     [&](QQuickItem *, const QVariantMap &entry) { shown << entry; });
    bool acted = false;
    qm::LocationHealth::toaster()("Open Settings", "Location is off", [&] { acted = true; });
    EXPECT_TRUE(qm::test::waitUntil([&] { return !shown.isEmpty(); }, 5000));
    if (!shown.isEmpty()) {
        EXPECT_EQ(shown.first().value("message"), "Location is off");
        EXPECT_EQ(shown.first().value("actionLabel"), "Open Settings");
        EXPECT_EQ(shown.first().value("durationMs"), int(qm::LocationHealth::kToastMs));
        toasts.triggerAction(shown.first().value("id").toInt());
    }
    EXPECT_TRUE(acted);
    toasts.setNavigatorPlace(nullptr);
    toasts.detachMessenger(&messenger);
    qm::QmToast::resetInstanceForTests();
}

TEST_F(AppStartupTest, AStartWithADamagedFileStopsAtTheScreenOrTellsItInTheWindow) {
    struct Case {
        const char *name;
        std::function<QString()> path;
        bool stops;
    };
    const std::vector<Case> cases = {
        {"documents.sqlite", [] { return qm::platform::DocumentStore::defaultFolder() + "/documents.sqlite"; }, true},
        {"accounts.json", [] { return qm::platform::productLocalDir() + "/auth/accounts.json"; }, true},
        {"settings.json", [] { return qm::platform::productLocalDir() + "/settings/settings.json"; }, false},
        {"preferences.json", [] { return qm::platform::productLocalDir() + "/prefs/preferences.json"; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qm::test::PlatformTeardown teardown;
        QDir(qm::platform::productLocalDir()).removeRecursively();
        qm::DamageNotices::instance().resetForTests();
        const QString path = c.path();
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QByteArray garbled("\x93garbled\x00 bytes {\"", 20);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(garbled);
        }
        qm::AppStartup::resetForTests();
        auto root = runStartup();
        QFile f(path + (c.stops ? "" : ".corrupt"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), garbled);
        if (c.stops) {
            EXPECT_FALSE(root);
            EXPECT_EQ(qm::AppStartup::trace().last(), "stopped at damaged data");
            EXPECT_FALSE(qm::AppStartup::trace().contains("document store"));
            ASSERT_EQ(qm::platform::DataReport::instance().essential().size(), 1);
            EXPECT_EQ(qm::platform::DataReport::instance().essential()[0].file, path);
        } else {
            ASSERT_TRUE(root);
            EXPECT_EQ(qm::AppStartup::trace().last(), "root");
            EXPECT_TRUE(qm::DamageNotices::instance().shown());
            EXPECT_TRUE(qm::DamageNotices::instance().text().startsWith(QFileInfo(path).fileName() + " "))
                << qm::DamageNotices::instance().text().toStdString();
            EXPECT_TRUE(qm::DamageNotices::instance().text().contains(path + ".corrupt"));
        }
    }
    qm::DamageNotices::instance().resetForTests();
}
