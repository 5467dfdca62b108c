// The health screens in the QML harness against their shared controller, on this
// computer's health service (no source): the value texts, connecting that answers
// "Unavailable", and the dashboard over a profile the service cached.

#include "features/health/controller/health_controller.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "core/qml_module.h"
#include "foundation/services.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>

#include <QFont>

#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(HealthValueText, WholeNumbersOneDecimalOrADash) {
    // A value with any fraction keeps one decimal, even when it rounds to a whole.
    struct Case {
        std::optional<double> value;
        const char *unit;
        const char *text;
    };
    for (const Case &c : {Case{std::nullopt, "bpm", "—"}, Case{62.0, "bpm", "62 bpm"}, Case{45.25, "ms", "45.3 ms"},
                          Case{7.04, "h/night", "7.0 h/night"}, Case{61.96, "bpm", "62.0 bpm"}, Case{8412, "", "8412"},
                          Case{81.5, "%", "81.5 %"}, Case{87.5, "%", "87.5 %"}, Case{50.0, "%", "50 %"}})
        EXPECT_EQ(HealthController::valueText(c.value, c.unit), c.text) << c.text;
}

class HealthScreensTest : public test::StoreTest {
protected:
    void SetUp() override {
        run(platform::Platform::instance().settings().open());
        platform::Platform::instance().settings().remove(HealthService::kConnectedKey);
        platform::Platform::instance().settings().remove(HealthService::kProfileKey);
        HealthService::resetForTests();
        Services::instance().remove<HealthController>({}, true);
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
    }
    void TearDown() override {
        harness.reset();
        Services::instance().remove<HealthController>({}, true);
        platform::Platform::instance().settings().remove(HealthService::kConnectedKey);
        platform::Platform::instance().settings().remove(HealthService::kProfileKey);
        HealthService::resetForTests();
        StoreTest::TearDown();
    }
    void show() {
        harness = std::make_unique<test::QmlHarness>();
        harness->addImportPath(kQmlImportPath);
        harness->setWindowSize(QSize(640, 760));
        harness->loadInline("import QtQuick\nimport Quillmere\nHealthDashboardView { width: 640; height: 760 }\n");
        ASSERT_TRUE(harness->waitForRendering());
    }
    std::unique_ptr<test::QmlHarness> harness;
};

TEST_F(HealthScreensTest, ConnectingOnThisComputerSaysUnavailable) {
    show();
    EXPECT_TRUE(harness->isVisible("healthNotConnected"));
    EXPECT_EQ(harness->property("healthNotConnectedIcon", "font").value<QFont>().styleName(), "Regular")
        << "an outlined heart";
    harness->click("healthOpenConnect");
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("healthConnect"); }));
    harness->waitForRendering(300);
    EXPECT_TRUE(harness->isVisible("healthBackground")) << "the app's background gradient";
    EXPECT_FALSE(harness->isVisible("healthConnectSpinner"));
    harness->click("healthConnectButton");
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("healthMessage"); }));
    EXPECT_FALSE(harness->isVisible("healthConnectSpinner"));
    EXPECT_EQ(harness->text("healthMessageTitle"), "Unavailable");
    EXPECT_EQ(harness->text("healthMessageText"), "Apple Health is not available on this device.");
    EXPECT_TRUE(harness->isVisible("healthConnect")) << "the screen stays";
    EXPECT_FALSE(HealthController::isConnected());
    test::shootLightAndDark(*harness, "health-connect-unavailable", &clock);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(HealthScreensTest, TheDashboardShowsTheCachedProfile) {
    HealthProfile profile;
    profile.baseline.restingHr = 58;
    profile.baseline.sleepQuality = 0.75;
    profile.recent.steps = 8412;
    profile.recent.lastWorkoutType = "walking";
    profile.recent.lastWorkoutMin = 32;
    profile.updatedAt = clock.now();
    platform::Platform::instance().settings().put(HealthService::kProfileKey, profile.toFirestore());
    platform::Platform::instance().settings().put(HealthService::kConnectedKey, true);
    show();
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("healthBaseline"); }));
    auto *controller = Services::instance().tryFind<HealthController>().get();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(harness->waitUntil([&] { return !controller->loading(); }));
    // Once loaded the bar offers refresh again in place of the spinner.
    EXPECT_TRUE(harness->isVisible("healthRefresh"));
    EXPECT_FALSE(harness->isVisible("healthRefreshSpinner"));
    const QVariantList baseline = controller->baselineRows();
    EXPECT_EQ(baseline[0].toMap().value("value"), "58 bpm");
    EXPECT_EQ(baseline[1].toMap().value("value"), "—");
    EXPECT_EQ(baseline[4].toMap().value("value"), "75 %");
    const QVariantList recent = controller->recentRows();
    ASSERT_EQ(recent.size(), 8);
    EXPECT_EQ(recent[4].toMap().value("value"), "8412");
    EXPECT_EQ(recent[7].toMap().value("value"), "32 min · walking");
    EXPECT_EQ(controller->baselineTitle(), "Baseline · last 14 days");
    harness->waitForRendering(300);
    test::shootLightAndDark(*harness, "health-dashboard", &clock);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(HealthScreensTest, TheControllerGoesWithTheScreenThatRegisteredIt) {
    show();
    const std::weak_ptr<HealthController> first = Services::instance().tryFind<HealthController>();
    ASSERT_FALSE(first.expired()) << "the dashboard registers the controller";
    harness.reset();
    EXPECT_EQ(Services::instance().tryFind<HealthController>(), nullptr) << "released with the dashboard";
    EXPECT_TRUE(first.expired()) << "and ended";
    // A cached profile that arrived since is read by the next screen's fresh controller.
    HealthProfile profile;
    profile.baseline.restingHr = 61;
    profile.updatedAt = clock.now();
    platform::Platform::instance().settings().put(HealthService::kProfileKey, profile.toFirestore());
    HealthService::resetForTests();
    show();
    const auto second = Services::instance().tryFind<HealthController>();
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->hasProfile()) << "a new controller started with the cache";
    EXPECT_EQ(second->baselineRows()[0].toMap().value("value"), "61 bpm");
}

TEST_F(HealthScreensTest, TheBodyRereadsTheConnectionWhenALoadEnds) {
    show();
    EXPECT_TRUE(harness->isVisible("healthNotConnected"));
    auto *controller = Services::instance().tryFind<HealthController>().get();
    ASSERT_NE(controller, nullptr);
    // Connected meanwhile (the box says so), but no profile comes of the refresh.
    platform::Platform::instance().settings().put(HealthService::kConnectedKey, true);
    harness->click("healthRefresh");
    ASSERT_TRUE(harness->waitUntil([&] { return !controller->loading() && harness->isVisible("healthReading"); }));
    EXPECT_FALSE(harness->isVisible("healthNotConnected"));
    EXPECT_EQ(harness->text("healthReading"), "Reading your wellness data…");
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

} // namespace
