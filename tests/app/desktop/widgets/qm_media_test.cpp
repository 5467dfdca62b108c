#include "desktop/player/qm_media.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(QmMediaTest, DurationsReadAsMinutesUnderAnHourAndHoursAfter) {
    const std::pair<qint64, const char *> cases[] = {
        {0, "0:00"},          {59'900, "0:59"},       {65'000, "1:05"},       {600'000, "10:00"},
        {3'599'000, "59:59"}, {3'600'000, "1:00:00"}, {3'725'000, "1:02:05"}, {-5'000, "0:00"},
    };
    for (const auto &[ms, text] : cases)
        EXPECT_EQ(qmFormatDuration(ms), text) << ms;
}

TEST(QmMediaTest, TheGridFitsAsManyColumnsAsTheWidthHoldsAndFillsTheRow) {
    struct Case {
        double width, maxTile, spacing, aspect;
        int columns;
        double tileWidth, tileHeight;
    };
    const Case cases[] = {
        {1000, 240, 12, 1, 4, 241, 241},
        {1000, 200, 2, 1, 5, 198.4, 198.4},
        {100, 240, 12, 16.0 / 9, 1, 100, 56.25}, // one column wider than the tile limit
        {0, 240, 12, 1, 1, 0, 0},
    };
    for (const Case &c : cases) {
        const QmMediaGridLayout grid = qmMediaGridLayout(c.width, c.maxTile, c.spacing, c.aspect);
        EXPECT_EQ(grid.columns, c.columns) << c.width << " " << c.maxTile;
        EXPECT_NEAR(grid.tileWidth, c.tileWidth, 1e-9);
        EXPECT_NEAR(grid.tileHeight, c.tileHeight, 1e-9);
    }
}
