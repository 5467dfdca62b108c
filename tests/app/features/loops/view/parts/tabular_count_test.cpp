// The counts of the board's column and group heads: digits in cells of one width.

#include "parts_view_test.h"

namespace qm {
namespace {

class TabularCountViewTest : public test::PartsViewTest {};

TEST_F(TabularCountViewTest, EveryCountOfAsManyDigitsTakesTheSameWidth) {
    show(R"(
    Column {
        x: 16; y: 16; spacing: 8
        ActivityTabularCount { objectName: "ones"; text: "111"; pixelSize: 13 }
        ActivityTabularCount { objectName: "eights"; text: "888"; pixelSize: 13 }
        ActivityTabularCount { objectName: "mixed"; text: "407"; pixelSize: 13 }
        ActivityTabularCount { objectName: "two"; text: "10"; pixelSize: 13 }
        Text { objectName: "plainOnes"; text: "111"; font.family: AppTheme.fontFamily; font.pixelSize: 13 }
        Text { objectName: "plainEights"; text: "888"; font.family: AppTheme.fontFamily; font.pixelSize: 13 }
        ActivityGroupHead { objectName: "head"; width: 300; title: "Waiting on you"; count: 11 }
        ActivityGroupHead { objectName: "head88"; width: 300; title: "Waiting on you"; count: 88 }
    }
)",
         QSize(420, 260));
    expectNoWarnings();
    // The bundled face draws proportional digits: a plain text of ones is narrower.
    ASSERT_LT(harness.find("plainOnes")->implicitWidth(), harness.find("plainEights")->implicitWidth());
    const qreal width = harness.find("eights")->width();
    EXPECT_GT(width, 0);
    EXPECT_DOUBLE_EQ(harness.find("ones")->width(), width);
    EXPECT_DOUBLE_EQ(harness.find("mixed")->width(), width);
    EXPECT_NEAR(harness.find("two")->width(), width * 2 / 3, 0.01);
    // The group head's count is drawn the same way: 11 and 88 take one width.
    const QList<QQuickItem *> counts = harness.findAll("group_count");
    ASSERT_EQ(counts.size(), 2);
    EXPECT_EQ(counts.at(0)->property("text").toString(), QStringLiteral("11"));
    EXPECT_EQ(counts.at(1)->property("text").toString(), QStringLiteral("88"));
    EXPECT_TRUE(counts.at(0)->isVisible());
    EXPECT_GT(counts.at(0)->width(), 0);
    EXPECT_DOUBLE_EQ(counts.at(0)->width(), counts.at(1)->width());
    test::shootLightAndDark(harness, "activity-tabular-count");
}

} // namespace
} // namespace qm
