#include "app_entry.h"
#include "support/qml_harness.h"

#include <gtest/gtest.h>

#include <QDir>

TEST(PlaceholderRootTest, ShowsTheProductNameOnTheDarkFrame) {
    qm::test::QmlHarness harness;
    harness.addImportPath(qm::kQmlImportPath);
    harness.load(qm::qmlFileUrl("shell/PlaceholderRoot.qml"));
    EXPECT_EQ(harness.text("placeholderTitle"), "Quillmere");
    EXPECT_TRUE(harness.isVisible("placeholderTitle"));
    const QString dir = qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath());
    const QImage shot = harness.screenshot(dir + "/placeholder_root.png");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.pixelColor(2, 2), QColor("#08111D")); // oceanBlue, dark: the system counts as dark here
}
