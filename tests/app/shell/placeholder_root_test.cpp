#include "app_entry.h"
#include "support/qml_harness.h"

#include <gtest/gtest.h>

TEST(PlaceholderRootTest, ShowsTheProductNameOnTheDarkFrame) {
    qm::test::QmlHarness harness;
    harness.addImportPath(qm::kQmlImportPath);
    harness.load(qm::qmlFileUrl("shell/PlaceholderRoot.qml"));
    EXPECT_EQ(harness.text("placeholderTitle"), "Quillmere");
    EXPECT_TRUE(harness.isVisible("placeholderTitle"));
    const QImage shot = harness.grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.pixelColor(2, 2), QColor("#08111D"));
}
