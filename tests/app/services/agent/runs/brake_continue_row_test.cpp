#include "core/qml_module.h"
#include "services/agent/runs/brake_continue_controller.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"

#include "app/services/theme/fake_system_theme.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "support/test_theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// The chat's rows as the settings cards and the conversation view place them.
const char *kView = R"(
import QtQuick
import Quillmere

Rectangle {
    width: 420; height: 300
    color: AppTheme.scaffoldBackground
    Column {
        x: 12; y: 12
        spacing: 12
        BrakeContinueRow { objectName: "wide"; width: 396; controller: brake }
        BrakeContinueRow { objectName: "narrow"; width: 230; controller: narrowBrake }
        AgentCardLoading { objectName: "loading"; width: 396 }
        AgentCardEmpty { objectName: "empty"; width: 396; text: "No skills installed yet." }
    }
}
)";

class BrakeContinueRowTest : public test::PlatformResetTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The icon font and the text fonts, as the program loads them at start (the
        // build copies them next to the program).
        test::await(test::startTheme(system, dir.path()));
        harness.addImportPath(kQmlImportPath);
        harness.setContextProperty("brake", &brake);
        harness.setContextProperty("narrowBrake", &narrowBrake);
        brake.setContinueAction([this] { ++continues; });
    }
    void TearDown() override {
        test::stopTheme();
        PlatformResetTest::TearDown();
    }

    // The row's parts inside the row called row.
    QQuickItem *part(const QString &row, const QString &name) {
        for (QQuickItem *item : harness.findAll(name)) {
            for (QQuickItem *p = item; p; p = p->parentItem()) {
                if (p->objectName() == row)
                    return item;
            }
        }
        return nullptr;
    }

    QTemporaryDir dir;
    test::FakeSystemTheme system{false};
    BrakeContinueController brake;
    BrakeContinueController narrowBrake;
    int continues = 0;
    test::QmlHarness harness;
};

} // namespace

TEST(BrakeContinueLine, WordsByCount) {
    EXPECT_EQ(BrakeContinueController::brakeLine(std::nullopt), "Stopped here so it would not run on.");
    EXPECT_EQ(BrakeContinueController::brakeLine(0), "Stopped here so it would not run on.");
    EXPECT_EQ(BrakeContinueController::brakeLine(1), "Stopped after 1 rounds so it would not run on.");
    EXPECT_EQ(BrakeContinueController::brakeLine(12), "Stopped after 12 rounds so it would not run on.");
}

TEST_F(BrakeContinueRowTest, ShownOnlyForARoundsBrakeAndContinueRunsTheAction) {
    harness.loadInline(kView);
    EXPECT_FALSE(harness.isVisible("wide"));
    EXPECT_FALSE(harness.isVisible("narrow"));

    brake.setBrake("rounds", 12);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("wide"); }));
    QQuickItem *line = part("wide", "brake_continue_line");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->property("text").toString(), "Stopped after 12 rounds so it would not run on.");
    QQuickItem *icon = part("wide", "brake_continue_icon");
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(icon));
    EXPECT_EQ(icon->property("text").toString(), QString(QChar(0xf28b)));
    EXPECT_EQ(icon->property("font").value<QFont>().family(), AppThemeService::instance().iconFontFamily());

    QQuickItem *button = part("wide", "brake_continue_button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->property("text").toString(), "Continue");
    harness.click(button);
    EXPECT_EQ(continues, 1);

    brake.setBrake("rounds", std::nullopt);
    EXPECT_EQ(line->property("text").toString(), "Stopped here so it would not run on.");

    // Another brake offers no continue; without a brake nothing is shown.
    brake.setBrake("failures", 3);
    EXPECT_FALSE(harness.isVisible("wide"));
    brake.clear();
    EXPECT_FALSE(harness.isVisible("wide"));
}

TEST_F(BrakeContinueRowTest, ALongLineWrapsToTwoLinesWithAnEllipsisAndTheButtonStays) {
    harness.loadInline(kView);
    narrowBrake.setBrake("rounds", 123456789);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("narrow"); }));
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *line = part("narrow", "brake_continue_line");
    QQuickItem *button = part("narrow", "brake_continue_button");
    ASSERT_TRUE(line && button);
    EXPECT_EQ(line->property("lineCount").toInt(), 2);
    EXPECT_TRUE(line->property("truncated").toBool());
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(button));
    const QRectF buttonBox = button->mapRectToItem(harness.find("narrow"), button->boundingRect());
    EXPECT_LE(buttonBox.right(), 230.5);
    EXPECT_GT(buttonBox.width(), 40);
}

TEST_F(BrakeContinueRowTest, StatusRowsFollowTheThemeBrightness) {
    harness.loadInline(kView);
    brake.setBrake("rounds", 4);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("wide"); }));
    QQuickItem *line = part("wide", "brake_continue_line");
    QQuickItem *empty = harness.find("agent_card_empty_text");
    EXPECT_EQ(empty->property("text").toString(), "No skills installed yet.");
    EXPECT_TRUE(harness.isVisible("agent_card_loading_indicator"));
    const QColor darkMuted = AppThemeService::instance().textHint();
    EXPECT_EQ(line->property("color").value<QColor>(), darkMuted);
    EXPECT_EQ(empty->property("color").value<QColor>(), darkMuted);

    QDir().mkpath("/tmp/quillmere-shots");
    harness.screenshot("/tmp/quillmere-shots/agent_status_rows_dark.png");

    AppThemeService::instance().setBrightnessMode(int(AppBrightnessMode::light));
    ASSERT_TRUE(harness.waitUntil([&] { return line->property("color").value<QColor>() != darkMuted; }));
    EXPECT_EQ(line->property("color").value<QColor>(), AppThemeService::instance().textHint());
    EXPECT_EQ(empty->property("color").value<QColor>(), AppThemeService::instance().textHint());
    harness.screenshot("/tmp/quillmere-shots/agent_status_rows_light.png");
}
