// The storage usage records: their reading of the usage reply, the byte format, the
// category labels, the bar and the colours of the chart.
#include "services/storage/storage_usage.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(StorageUsageTest, BytesAreFormattedByTheirRange) {
    const QList<QPair<qint64, QString>> cases = {
        {0, "0 B"},
        {-5, "-5 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {2097152, "2.0 MB"},
        {1073741823, "1024.0 MB"},
        {1073741824, "1.00 GB"},
        {5368709120LL, "5.00 GB"},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(StorageUsage::formatBytes(bytes), text) << bytes;
}

TEST(StorageUsageTest, CategoryKeysReadAsWords) {
    const QList<QPair<QString, QString>> cases = {
        {"video_renders", "Video Renders"}, {"ai__images", "Ai Images"},    {"music", "Music"},
        {"_voice_clips_", "Voice Clips"},   {"post videos", "Post Videos"}, {"mp3_iOS", "Mp3 IOS"},
    };
    for (const auto &[key, label] : cases)
        EXPECT_EQ((StorageCategory{key, 1}.label()), label) << key.toStdString();
}

TEST(StorageUsageTest, TheReplyIsReadWithCategoriesLargestFirstAndEmptyOnesDropped) {
    const auto usage = StorageUsage::fromJson({
        {"billed_bytes", 9000.7},
        {"quota_bytes", 20000},
        {"available_bytes", 11000},
        {"trashed_bytes", 10},
        {"over_quota", false},
        {"soft_limit_reached", true},
        {"usage_ratio", 0.45},
        {"message", 42},
        {"by_category",
         QVariantMap{
             {"music", 2000}, {"post_videos", 6999.9}, {"empty", 0}, {"negative", -4}, {"text", "12"}, {"images", 1}}},
    });
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->billedBytes, 9000);
    EXPECT_EQ(usage->quotaBytes, 20000);
    EXPECT_EQ(usage->availableBytes, 11000);
    EXPECT_EQ(usage->trashedBytes, 10);
    EXPECT_TRUE(usage->softLimitReached);
    EXPECT_FALSE(usage->overQuota);
    EXPECT_EQ(usage->message, "42");
    ASSERT_EQ(usage->categories.size(), 3);
    EXPECT_EQ(usage->categories[0].key, "post_videos");
    EXPECT_EQ(usage->categories[0].bytes, 6999);
    EXPECT_EQ(usage->categories[1].key, "music");
    EXPECT_EQ(usage->categories[2].key, "images");
    EXPECT_DOUBLE_EQ(usage->barFraction(), 0.45);
}

TEST(StorageUsageTest, AValueOfTheWrongKindMakesTheReplyUnreadable) {
    const QList<QVariantMap> unreadable = {
        {{"billed_bytes", "100"}}, {{"quota_bytes", true}},         {{"usage_ratio", "half"}},
        {{"over_quota", 1}},       {{"soft_limit_reached", "yes"}}, {{"trashed_bytes", QVariantList()}},
    };
    for (const QVariantMap &reply : unreadable)
        EXPECT_FALSE(StorageUsage::fromJson(reply)) << reply.keys().join(',').toStdString();
    const auto bare = StorageUsage::fromJson({{"by_category", "none"}});
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->categories.isEmpty());
    EXPECT_EQ(bare->message, "");
}

TEST(StorageUsageTest, TheBarIsTheShareOfTheLimitClamped) {
    const QList<std::tuple<qint64, qint64, double>> cases = {
        {500, 0, 0.0}, {500, -1, 0.0}, {500, 1000, 0.5}, {3000, 1000, 1.0}, {0, 1000, 0.0},
    };
    for (const auto &[billed, quota, fraction] : cases) {
        StorageUsage usage;
        usage.billedBytes = billed;
        usage.quotaBytes = quota;
        EXPECT_DOUBLE_EQ(usage.barFraction(), fraction) << billed << " of " << quota;
    }
}

StorageUsage withSizes(const QList<qint64> &sizes) {
    StorageUsage usage;
    for (int i = 0; i < sizes.size(); ++i) {
        usage.categories.append({QStringLiteral("c%1").arg(i), sizes[i]});
        usage.billedBytes += sizes[i];
    }
    return usage;
}

TEST(StorageUsageTest, NeighboursTakeFarApartColoursInTheSpreadOrder) {
    const StorageUsage usage = withSizes({8000, 1000, 500, 100});
    const auto colors = usage.categoryColors();
    EXPECT_EQ(colors.value("c0"), QColor(0x1D4ED8));
    EXPECT_EQ(colors.value("c1"), QColor(0xBE123C));
    EXPECT_EQ(colors.value("c2"), QColor(0x0F766E));
    EXPECT_EQ(colors.value("c3"), QColor(0xCA8A04));
}

TEST(StorageUsageTest, NearlyEqualNeighboursAreAtLeastNinetyDegreesOfHueApart) {
    const QList<QList<qint64>> lists = {
        {1000, 999, 998, 997, 996, 995, 994, 993, 992, 991, 990, 989, 988, 987},
        {5000, 5000, 20, 19, 18},
        {300, 299, 298},
    };
    for (const QList<qint64> &sizes : lists) {
        const StorageUsage usage = withSizes(sizes);
        const auto colors = usage.categoryColors();
        for (int i = 1; i < sizes.size(); ++i) {
            const double close = std::abs(double(sizes[i - 1] - sizes[i])) / usage.billedBytes;
            if (close >= 0.02)
                continue;
            EXPECT_GE(StorageUsage::hueDistance(colors.value(QStringLiteral("c%1").arg(i - 1)),
                                                colors.value(QStringLiteral("c%1").arg(i))),
                      90.0)
                << "categories " << i - 1 << " and " << i << " of " << sizes.size();
        }
    }
}

TEST(StorageUsageTest, HueDistanceGoesTheShortWayRoundTheCircle) {
    EXPECT_NEAR(StorageUsage::hueDistance(QColor::fromHsl(350, 200, 100), QColor::fromHsl(10, 200, 100)), 20, 1);
    EXPECT_NEAR(StorageUsage::hueDistance(QColor::fromHsl(0, 200, 100), QColor::fromHsl(180, 200, 100)), 180, 1);
}

} // namespace
