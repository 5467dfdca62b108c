#include "core/qml_module.h"
#include "services/theme/app_theme_service.h"

#include "fake_system_theme.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "support/qml_harness.h"
#include "support/test_theme.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using qm::AppBrightnessMode;
using qm::AppColorTheme;
using qm::AppThemeService;

namespace {

const char *kView = R"(
import QtQuick
import Quillmere

Rectangle {
    objectName: "page"
    width: 200; height: 120
    function setupScale(a, b, c, d) { QmScale.setup(a, b, c, d) }
    function designSize(w, h) { return QmScale.designSizeFor(w, h) }
    color: AppTheme.scaffoldBackground
    Text {
        objectName: "label"
        text: AppTheme.colorThemeName + " " + AppTheme.effectiveBrightness
        color: AppTheme.textPrimary
        font.family: AppTheme.fontFamily
    }
    Rectangle {
        objectName: "wash"
        y: 40; width: 40; height: 20
        color: AppTheme.isLightMode, AppTheme.semanticWash(AppTheme.dangerColor)
    }
    Item {
        objectName: "scaled"
        width: QmScale.w(100); height: QmScale.h(50)
        property real fontSize: QmScale.sp(13)
        property real radius: QmScale.r(14)
    }
}
)";

class ThemeQmlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qm::test::await(qm::test::startTheme(system, dir.path()));
        harness.addImportPath(qm::kQmlImportPath);
    }
    void TearDown() override { qm::test::stopTheme(); }

    QTemporaryDir dir;
    qm::test::FakeSystemTheme system{false};
    qm::test::QmlHarness harness;
};

TEST_F(ThemeQmlTest, BindingsFollowAChangeOfThemeAndBrightness) {
    harness.loadInline(kView);
    auto &theme = AppThemeService::instance();
    EXPECT_EQ(harness.text("label"), "oceanBlue dark");
    EXPECT_EQ(harness.property("label", "color").value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(harness.property("page", "color").value<QColor>(), QColor("#08111D"));

    theme.setBrightnessMode(int(AppBrightnessMode::light));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.text("label") == "oceanBlue light"; }));
    EXPECT_EQ(harness.property("label", "color").value<QColor>(), QColor("#1A1A2E"));
    EXPECT_EQ(harness.property("page", "color").value<QColor>(), QColor("#F5F8FC"));
    EXPECT_NEAR(harness.property("wash", "color").value<QColor>().alphaF(), 0.10, 0.01);

    theme.setColorTheme(int(AppColorTheme::rosePink));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.text("label") == "rosePink light"; }));
    EXPECT_EQ(harness.property("page", "color").value<QColor>(), QColor("#FCF5F7"));

    // What the person sees: the page's pixels repaint in the new colour.
    theme.setBrightnessMode(int(AppBrightnessMode::dark));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.text("label") == "rosePink dark"; }));
    EXPECT_TRUE(harness.waitUntil([&] { return harness.grab().pixelColor(190, 110) == QColor("#170C12"); }));
    EXPECT_NEAR(harness.property("wash", "color").value<QColor>().alphaF(), 0.16, 0.01);
}

TEST_F(ThemeQmlTest, SystemSwitchRepaintsOnlyWhileFollowingTheSystem) {
    harness.loadInline(kView);
    system.setLight(true);
    EXPECT_EQ(harness.property("label", "color").value<QColor>(), QColor("#1A1A2E"));
    EXPECT_TRUE(harness.waitUntil([&] { return harness.grab().pixelColor(190, 110) == QColor("#F5F8FC"); }));

    qm::test::await(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
    system.setLight(false);
    EXPECT_EQ(harness.property("label", "color").value<QColor>(), QColor("#1A1A2E"));
}

TEST_F(ThemeQmlTest, ScaleConvertsDesignSizesAndFollowsTheSizes) {
    harness.loadInline(kView);
    QObject *scale = harness.rootObject();
    // The design size is the layout size: factors of 1.
    QMetaObject::invokeMethod(scale, "setupScale", Q_ARG(QVariant, 1280), Q_ARG(QVariant, 720), Q_ARG(QVariant, 1280),
                              Q_ARG(QVariant, 720));
    EXPECT_EQ(harness.property("scaled", "width").toDouble(), 100);
    EXPECT_EQ(harness.property("scaled", "height").toDouble(), 50);
    EXPECT_EQ(harness.property("scaled", "fontSize").toDouble(), 13);

    QMetaObject::invokeMethod(scale, "setupScale", Q_ARG(QVariant, 375), Q_ARG(QVariant, 825), Q_ARG(QVariant, 750),
                              Q_ARG(QVariant, 1237.5));
    EXPECT_EQ(harness.property("scaled", "width").toDouble(), 200);
    EXPECT_EQ(harness.property("scaled", "height").toDouble(), 75);
    EXPECT_EQ(harness.property("scaled", "fontSize").toDouble(), 26); // the width factor
    EXPECT_EQ(harness.property("scaled", "radius").toDouble(), 21);   // the smaller factor

    QVariant size;
    QMetaObject::invokeMethod(scale, "designSize", Q_RETURN_ARG(QVariant, size), Q_ARG(QVariant, 0),
                              Q_ARG(QVariant, 600));
    EXPECT_EQ(size.toSizeF(), QSizeF(375, 825));
    QMetaObject::invokeMethod(scale, "designSize", Q_RETURN_ARG(QVariant, size), Q_ARG(QVariant, 1440),
                              Q_ARG(QVariant, 920));
    EXPECT_EQ(size.toSizeF(), QSizeF(1440, 920));
}

} // namespace
