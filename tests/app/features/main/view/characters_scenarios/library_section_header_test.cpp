// The character and scene library's section header: the badge in the section's colour
// (orange for Featured, the theme's accent for the rest) the same in light and dark,
// the title's colour by brightness, and a long title wrapped rather than cut.
#include "core/qml_module.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/await.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class LibrarySectionHeaderTest : public test::StoreTest {
protected:
    void SetUp() override {
        test::StoreTest::SetUp();
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
    }
};

} // namespace

TEST_F(LibrarySectionHeaderTest, TheBadgeKeepsItsColourAndTheTitleFollowsTheTheme) {
    auto &theme = AppThemeService::instance();
    test::await(theme.setBrightnessMode(AppBrightnessMode::light));
    test::QmlHarness harness;
    harness.addImportPath(kQmlImportPath);
    harness.loadInline("import QtQuick\nimport Quillmere\nRectangle { width: 260; height: 400; color: "
                       "AppTheme.scaffoldBackground\n"
                       "  Column { width: 240; x: 10; spacing: 12\n"
                       "    LibrarySection { objectName: \"featured\"; width: 240; section: ({ key: \"featured\", "
                       "title: \"Featured\", items: [] }) }\n"
                       "    LibrarySectionHeader { objectName: \"long\"; width: 160; tone: AppTheme.accentColor; icon: "
                       "\"\\uf023\"; title: \"Scenes you wrote on long winter evenings\" } } }");
    ASSERT_TRUE(harness.waitForRendering());
    auto within = [&](const QString &owner, const QString &name) {
        const QList<QQuickItem *> found = harness.find(owner)->findChildren<QQuickItem *>(name);
        return found.isEmpty() ? nullptr : found.first();
    };
    const QList<QQuickItem *> badges{within("featured", "librarySectionBadge"), within("long", "librarySectionBadge")};
    ASSERT_TRUE(badges[0] && badges[1]);
    const QColor featuredBorder = badges[0]->property("border").value<QObject *>()->property("color").value<QColor>();
    EXPECT_EQ(featuredBorder.rgb(), QColor(0xFF, 0x98, 0x00).rgb());
    EXPECT_NEAR(featuredBorder.alphaF(), 0.25, 0.01);
    EXPECT_NEAR(badges[0]->property("color").value<QColor>().alphaF(), 0.12, 0.01);
    const QColor accentFill = badges[1]->property("color").value<QColor>();
    EXPECT_EQ(accentFill.rgb(), theme.accentColor().rgb());

    const QList<QQuickItem *> titles{within("featured", "librarySectionTitle"), within("long", "librarySectionTitle")};
    ASSERT_TRUE(titles[0] && titles[1]);
    EXPECT_EQ(titles[0]->property("color").value<QColor>(), QColor(0x1A, 0x1A, 0x2E));
    EXPECT_GT(titles[1]->property("lineCount").toInt(), 1) << "a long title wraps";
    harness.screenshot(
        QDir(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath())).filePath("library-section-header-light.png"));

    test::await(theme.setBrightnessMode(AppBrightnessMode::dark));
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_EQ(titles[0]->property("color").value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(badges[0]->property("color").value<QColor>().rgb(), QColor(0xFF, 0x98, 0x00).rgb())
        << "the badge looks the same in the dark";
    harness.screenshot(
        QDir(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath())).filePath("library-section-header-dark.png"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
    test::await(theme.setBrightnessMode(AppBrightnessMode::light));
}
