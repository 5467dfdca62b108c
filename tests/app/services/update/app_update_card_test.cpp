#include "core/qml_module.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "services/update/app_update_card_controller.h"
#include "services/update/update_service.h"

#include "app/services/theme/fake_system_theme.h"
#include "app/services/update/update_test_support.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "platform/desktop/installer.h"
#include "platform/kv/settings_box.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "support/fake_http_server.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "support/test_theme.h"
#include "support/virtual_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace qm;

namespace {

const char *kUpdateCardView = R"(
import QtQuick
import Quillmere

Rectangle {
    width: 460; height: 260
    color: AppTheme.scaffoldBackground
    AppUpdateCard { objectName: "card"; x: 20; y: 20; width: 420; controller: updateCard }
}
)";

// The card loaded offscreen against its controller, with the program's own fonts
// and theme, and the updater (when the test registers one) reading its feed from a
// local server.
class AppUpdateCardTest : public test::PlatformResetTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        test::await(test::startTheme(system, dir.path()));
        qputenv("QUILLMERE_WEBSITE_URL", server.baseUrl().toUtf8());
        QDir(QDir(platform::productLocalDir()).filePath("updates")).removeRecursively();
        fields.sha256 = test::sha256Hex(test::kInstaller);
    }
    void TearDown() override {
        controller.reset();
        qunsetenv("QUILLMERE_WEBSITE_URL");
        Services::instance().remove<UpdateService>({}, true);
        test::stopTheme();
        PlatformResetTest::TearDown();
    }

    // Registers an updater made with the platform's answer in force, then loads the card.
    std::shared_ptr<UpdateService> registerUpdater(UpdateService::Options options = {}) {
        options.publicKeyBase64 = signer.publicKeyBase64();
        const QString base = server.baseUrl();
        options.downloadAddress = [base](const QUrl &url) { return QUrl(base + url.path()); };
        options.exitApplication = [] {};
        return Services::instance().put<UpdateService>(UpdateService::create(std::move(options)));
    }
    void loadCard() {
        controller = std::make_unique<AppUpdateCardController>();
        harness.addImportPath(kQmlImportPath);
        harness.setContextProperty("updateCard", controller.get());
        harness.loadInline(kUpdateCardView);
        ASSERT_TRUE(harness.waitForRendering());
    }
    void serveFeed() { server.route("GET", "/downloads/windows/appcast.json").json(200, signedFeed(signer, fields)); }
    std::optional<UpdateInfo> check(UpdateService &service) {
        return test::await(service.check(), &clock, test::AwaitOptions{10000, 3600000, 300});
    }

    QString text(const char *name) const { return harness.text(QString::fromUtf8(name)); }
    bool shows(const char *name) const { return harness.isVisible(QString::fromUtf8(name)); }

    QTemporaryDir dir;
    test::FakeSystemTheme system{false};
    test::VirtualClock clock;
    ScopedClock useClock{&clock};
    test::FakeHttpServer server;
    test::TestSigner signer;
    test::FeedFields fields;
    std::unique_ptr<AppUpdateCardController> controller;
    test::QmlHarness harness;
};

} // namespace

TEST_F(AppUpdateCardTest, WithoutAnUpdaterTheCardTakesNoSpace) {
    loadCard();
    EXPECT_FALSE(controller->shown());
    EXPECT_FALSE(shows("card"));
    EXPECT_EQ(harness.find("card")->height(), 0);
}

// This Linux build: the card says where updates come from and offers nothing to do.
TEST_F(AppUpdateCardTest, OnLinuxTheCardSaysUpdatesComeFromThePackageManager) {
    serveFeed();
    registerUpdater();
    loadCard();
    EXPECT_FALSE(controller->installsHere());
    ASSERT_TRUE(shows("card"));
    EXPECT_EQ(text("app_update_title"), "Quillmere app");
    EXPECT_EQ(text("app_update_description"),
              "Updates come from your system's package manager, together with those of your other programs.");
    EXPECT_TRUE(shows("app_update_description"));
    EXPECT_EQ(text("app_update_row_title"), "version 6.4.141");
    EXPECT_EQ(text("app_update_row_text"), "Quillmere does not download updates itself on this computer.");
    EXPECT_FALSE(shows("app_update_check"));
    EXPECT_FALSE(shows("app_update_restart"));
    EXPECT_EQ(harness.find("app_update_description")->property("font").value<QFont>().family(),
              AppThemeService::instance().fontFamily());

    // Asking anyway (a stale binding, a script) fetches nothing.
    controller->check();
    clock.advance(UpdateService::kFirstCheckDelayMs + UpdateService::kCheckPeriodMs);
    ASSERT_TRUE(test::settle());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(controller->checking());

    QDir().mkpath("/tmp/quillmere-shots");
    harness.screenshot("/tmp/quillmere-shots/app_update_card_linux.png");
}

// Where the platform installs updates (the Windows program), the card follows the
// updater through its four situations.
TEST_F(AppUpdateCardTest, WhereThePlatformInstallsTheRowFollowsTheUpdater) {
    platform::ScopedUpdateInstalls installs(true);
    server.route("GET", "/downloads/windows/appcast.json").respond(404, "{}");
    server.route("GET", "/QuillmereSetup.sh").silent();
    auto service = registerUpdater();
    loadCard();
    EXPECT_EQ(text("app_update_description"), "Updates download quietly in the background and install only when "
                                              "you restart \u2014 never in the middle of something.");
    EXPECT_EQ(text("app_update_row_title"), "version 6.4.141");
    EXPECT_EQ(text("app_update_row_text"), "Quillmere checks for updates on its own.");
    EXPECT_EQ(harness.find("app_update_dot")->property("tone").toString(), "good");
    ASSERT_TRUE(shows("app_update_check"));
    EXPECT_FALSE(shows("app_update_restart"));

    // A check in the card that finds nothing.
    harness.click("app_update_check");
    ASSERT_TRUE(harness.waitUntil([&] { return controller->checked(); }));
    EXPECT_EQ(text("app_update_row_text"), "You are on the latest version.");
    EXPECT_EQ(server.requestsTo("/downloads/windows/appcast.json").size(), 1);

    // A newer version: available, then downloading (the installer does not answer).
    serveFeed();
    ASSERT_TRUE(check(*service).has_value());
    ASSERT_TRUE(harness.waitUntil([&] { return text("app_update_row_title") == "downloading 6.4.142"; }));
    EXPECT_EQ(text("app_update_row_text"), "You can keep working \u2014 nothing changes until you say so.");
    EXPECT_EQ(harness.find("app_update_dot")->property("tone").toString(), "idle");
    EXPECT_FALSE(shows("app_update_check"));
    clock.advance(UpdateService::kDownloadTimeoutMs);
    ASSERT_TRUE(harness.waitUntil([&] { return text("app_update_row_title") == "6.4.142 available"; }));
    EXPECT_EQ(text("app_update_row_text"), "Preparing the download.");

    // The installer arrives and is verified: ready, with the notes and "Restart".
    server.route("GET", "/QuillmereSetup.sh").respond(200, test::kInstaller);
    ASSERT_TRUE(check(*service).has_value());
    ASSERT_TRUE(harness.waitUntil([&] { return text("app_update_row_title") == "6.4.142 ready"; }));
    EXPECT_EQ(text("app_update_row_text"), "Faster start-up.");
    EXPECT_EQ(harness.find("app_update_dot")->property("tone").toString(), "good");
    ASSERT_TRUE(harness.waitUntil([&] { return shows("app_update_restart"); }));
    QDir().mkpath("/tmp/quillmere-shots");
    harness.screenshot("/tmp/quillmere-shots/app_update_card_ready.png");
}

TEST_F(AppUpdateCardTest, RestartAsksFirstAndAFailedInstallSaysSo) {
    platform::ScopedUpdateInstalls installs(true);
    serveFeed();
    server.route("GET", "/QuillmereSetup.sh").respond(200, test::kInstaller);
    int starts = 0;
    UpdateService::Options options;
    options.startInstaller = [&](const QString &, const QStringList &) {
        ++starts;
        return false; // the installer cannot be started
    };
    auto service = registerUpdater(options);
    loadCard();
    ASSERT_TRUE(check(*service).has_value());
    ASSERT_TRUE(harness.waitUntil([&] { return shows("app_update_restart"); }));

    harness.click("app_update_restart");
    ASSERT_TRUE(harness.waitUntil([&] { return shows("app_update_restart_title"); }));
    EXPECT_EQ(text("app_update_restart_title"), "Update to 6.4.142");
    harness.click("app_update_not_now");
    ASSERT_TRUE(harness.waitUntil([&] { return !shows("app_update_restart_title"); }));
    EXPECT_EQ(starts, 0);

    std::optional<QString> failure;
    QObject::connect(controller.get(), &AppUpdateCardController::installFailed,
                     [&](const QString &message) { failure = message; });
    harness.click("app_update_restart");
    ASSERT_TRUE(harness.waitUntil([&] { return shows("app_update_restart_now"); }));
    harness.click("app_update_restart_now");
    ASSERT_TRUE(harness.waitUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(*failure, "That update could not be verified and was discarded. Quillmere will fetch it again.");
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(controller->installing());
}
