// The explore home's meditation card in the QML harness: without its cover picture it
// still shows its words over the blue gradient, and a tap anywhere on it, the "Begin"
// pill included, opens the meditation screen.

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "core/qml_module.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "routes/app_navigator.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class StartMeditationWidgetTest : public test::StoreTest {
protected:
    void SetUp() override {
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        AppNavigator::instance().setRoot("/home", "ExploreHome");
        harness.addImportPath(kQmlImportPath);
        harness.setWindowSize(QSize(520, 220));
        harness.loadInline("import QtQuick\nimport Quillmere\nItem { width: 520; height: 220; "
                           "StartMeditationWidget { y: 20; width: 520 } }\n");
        ASSERT_TRUE(harness.waitForRendering());
    }
    test::QmlHarness harness;
};

TEST_F(StartMeditationWidgetTest, ATapAnywhereOpensTheMeditationScreen) {
    EXPECT_FALSE(harness.isVisible("startMeditationCover")) << "the cover is not shipped; the gradient shows";
    QQuickItem *gradient = harness.find("startMeditationGradient");
    ASSERT_NE(gradient, nullptr) << "the blue runs corner to corner";
    EXPECT_EQ(gradient->property("radius").toDouble(), 16);
    EXPECT_EQ(harness.find("startMeditationWidget")->height(), 180);
    QQuickItem *title = harness.find("startMeditationTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("style").toInt(), 0) << "no hard raised outline";
    // The soft shadow: faint dark copies just below the white title.
    int copies = 0;
    for (QQuickItem *item : title->parentItem()->childItems()) {
        if (item->objectName() != "startMeditationTitleShadow")
            continue;
        ++copies;
        EXPECT_GT(item->y(), 0);
        const QColor colour = item->property("color").value<QColor>();
        EXPECT_EQ(colour.rgb() & 0xFFFFFF, 0u);
        EXPECT_LT(colour.alphaF(), 0.2);
        EXPECT_EQ(item->property("text").toString(), "Explore Inner Space");
    }
    EXPECT_GE(copies, 3);
    test::shootLightAndDark(harness, "meditation-start-card", &clock);
    QQuickItem *card = harness.find("startMeditationWidget");
    for (const QPointF at : {QPointF(60, 60), QPointF(card->width() - 60, 150)}) {
        AppNavigator::instance().setRoot("/home", "ExploreHome");
        QTest::mouseClick(harness.window(), Qt::LeftButton, Qt::NoModifier, card->mapToScene(at).toPoint());
        ASSERT_TRUE(harness.waitUntil([&] { return AppNavigator::instance().depth() == 2; }));
        EXPECT_EQ(AppNavigator::instance().currentPage().value("screen").toString(), "MeditationScreen");
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}

} // namespace
