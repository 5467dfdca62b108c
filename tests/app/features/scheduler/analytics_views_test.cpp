// What the analytics dashboard shows for the backend's figures: compact numbers, the
// zone label, the last sync, the hero card, the platform sections, the top posts, the
// content mix and the smart insights; and the analytics records' readers.
#include "features/scheduler/analytics/analytics_views.h"
#include "foundation/clock.h"

#include "models/publishing/calendar_rows.h"
#include "support/scoped_time_zone.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::analytics;

namespace {

class AnalyticsViewsTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(AnalyticsViewsTest, CompactNumbers) {
    const std::pair<qint64, const char *> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1.0K"}, {1500, "1.5K"}, {999999, "1000.0K"}, {1000000, "1.0M"}, {-5, "-5"}};
    for (const auto &[n, text] : cases)
        EXPECT_EQ(fmtNum(n), text) << n;
}

TEST_F(AnalyticsViewsTest, ZoneLabels) {
    const QDateTime at(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(tzLabel(QTimeZone("UTC"), at), "UTC");
    EXPECT_EQ(tzLabel(QTimeZone("Europe/Berlin"), at), "CET");
    EXPECT_EQ(tzLabel(QTimeZone("Asia/Kolkata"), at), "IST");
    // A long or "GMT" name falls back to the offset.
    EXPECT_EQ(tzLabel(QTimeZone(-4 * 3600), at), "UTC-04:00");
    EXPECT_EQ(tzLabel(QTimeZone(19800), at), "UTC+05:30");
    EXPECT_EQ(tzLabel(QTimeZone("Etc/GMT"), at), "UTC+00:00");
}

TEST_F(AnalyticsViewsTest, LastSyncAndMessages) {
    const QDateTime now(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);
    auto ago = [&](qint64 seconds) { return now.addSecs(-seconds).toString(Qt::ISODate); };
    EXPECT_EQ(lastSyncText(std::nullopt, now), "Never synced");
    EXPECT_EQ(lastSyncText(QString("soon"), now), "Recently");
    EXPECT_EQ(lastSyncText(ago(30), now), "0m ago");
    EXPECT_EQ(lastSyncText(ago(59 * 60), now), "59m ago");
    EXPECT_EQ(lastSyncText(ago(60 * 60), now), "1h ago");
    EXPECT_EQ(lastSyncText(ago(23 * 3600 + 59 * 60), now), "23h ago");
    EXPECT_EQ(lastSyncText(ago(24 * 3600), now), "1d ago");
    EXPECT_EQ(syncErrorMessage(QString(81, 'e')), "Sync failed: " + QString(80, 'e'));
    EXPECT_EQ(syncErrorMessage(QString(80, 'e')), "Sync failed: " + QString(80, 'e'));
    EXPECT_EQ(syncedMessage({}), "Synced no platforms");
    EXPECT_EQ(syncedMessage(
                  {{"platforms_scraped", QStringList{"tiktok"}}, {"platforms_skipped", QStringList{"instagram", "x"}}}),
              QString::fromUtf8("Synced tiktok \u00b7 skipped: instagram, x"));
}

TEST_F(AnalyticsViewsTest, TheHeroCardsFigures) {
    SchedulerAnalytics figures;
    figures.postedCount = 12;
    figures.periodDays = 30;
    figures.successRatePct = 79.9;
    const QVariantMap summary{
        {"engagement",
         QVariantMap{
             {"totalViews", 1000}, {"totalLikes", 40}, {"totalComments", 5}, {"totalShares", 5}, {"totalSaves", 10}}}};
    QVariantMap card = hero(figures, summary);
    EXPECT_EQ(card.value("scoreText").toString(), "1.2K");
    EXPECT_EQ(card.value("rateText").toString(), "5.0% rate");
    EXPECT_EQ(card.value("rateTone").toString(), "green");
    EXPECT_EQ(card.value("successText").toString(), "80%");
    EXPECT_EQ(card.value("ringTone").toString(), "amber");
    EXPECT_EQ(card.value("perWeek").toString(), "2.8");
    figures.successRatePct = 120;
    figures.periodDays = 0;
    card = hero(figures, {});
    EXPECT_EQ(card.value("successText").toString(), "100%");
    EXPECT_EQ(card.value("ringTone").toString(), "green");
    EXPECT_EQ(card.value("perWeek").toString(), "0.0");
    EXPECT_FALSE(card.value("hasRate").toBool());
    figures.successRatePct = 49;
    EXPECT_EQ(hero(figures, {}).value("ringTone").toString(), "red");
}

TEST_F(AnalyticsViewsTest, PlatformSections) {
    const QDateTime now = qm::Clock::instance().now();
    EXPECT_TRUE(summarySections({{"platforms", QVariantMap{}}}, now).isEmpty());
    const QVariantMap leader = summarySections(
        {{"platforms", QVariantMap{}},
         {"platformEngagement",
          QVariantMap{{"x", QVariantMap{{"views", 10}, {"posts", 1}}},
                      {"instagram",
                       QVariantMap{{"views", 100}, {"likes", 10}, {"comments", 2}, {"shares", 1}, {"posts", 2}}}}}},
        now);
    EXPECT_EQ(leader.value("platformsTitle").toString(), "Platform Performance");
    const QVariantList rows = leader.value("leaderboard").toList();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap().value("name").toString(), "Instagram");
    EXPECT_EQ(rows[0].toMap().value("score").toString(), "144");
    EXPECT_EQ(rows[0].toMap().value("rate").toString(), "13.0%");
    EXPECT_DOUBLE_EQ(rows[1].toMap().value("fill").toDouble(), 10.0 / 144.0);
    EXPECT_EQ(engScore({{"views", 100}, {"likes", 10}, {"comments", 2}, {"shares", 1}}), 144);
    // Rates by the thresholds; no posts gives 0.0%.
    auto rateOf = [&](const QVariantMap &counts) {
        return summarySections({{"platformEngagement", QVariantMap{{"x", counts}}}}, now)
            .value("leaderboard")
            .toList()[0]
            .toMap();
    };
    EXPECT_EQ(rateOf({{"views", 200}, {"likes", 6}, {"comments", 3}, {"shares", 1}, {"posts", 1}})
                  .value("rateTone")
                  .toString(),
              "green");
    EXPECT_EQ(rateOf({{"views", 200}, {"likes", 4}, {"posts", 1}}).value("rate").toString(), "2.0%");
    EXPECT_EQ(rateOf({{"views", 200}, {"likes", 3}, {"posts", 1}}).value("rateTone").toString(), "hint");
    EXPECT_EQ(rateOf({{"views", 200}, {"likes", 30}, {"posts", 0}}).value("rate").toString(), "0.0%");

    const QVariantMap rolling = summarySections(
        {{"windowDays", 7},
         {"platforms",
          QVariantMap{
              {"tiktok", QVariantMap{{"syncStatus", "failed"},
                                     {"syncError", "Rate limited"},
                                     {"totalLikes", 1},
                                     {"topPosts", QVariantList{QVariantMap{{"title", ""}, {"likes", 12}}}}}},
              {"instagram", QVariantMap{{"syncStatus", "ok"},
                                        {"handle", "mira"},
                                        {"postCount", 1},
                                        {"totalLikes", 50},
                                        {"totalSaves", 3},
                                        {"topPosts", QVariantList{QVariantMap{{"title", "Hi"}, {"views", 1500}}}}}}}}},
        now);
    EXPECT_EQ(rolling.value("platformsTitle").toString(), QString::fromUtf8("Platform Performance \u00b7 last 7 days"));
    const QVariantList cards = rolling.value("rolling").toList();
    ASSERT_EQ(cards.size(), 2);
    const QVariantMap insta = cards[0].toMap();
    EXPECT_EQ(insta.value("handleLine").toString(), QString::fromUtf8("@mira  \u00b7  1 post"));
    EXPECT_EQ(insta.value("cells").toList().size(), 5);
    EXPECT_EQ(insta.value("topPosts").toList()[0].toMap().value("figure").toString(), "1.5K v");
    const QVariantMap tiktok = cards[1].toMap();
    EXPECT_EQ(tiktok.value("label").toString(), "TikTok");
    EXPECT_EQ(tiktok.value("pill").toMap().value("text").toString(), "failed");
    EXPECT_EQ(tiktok.value("error").toString(), "Rate limited");
    EXPECT_FALSE(tiktok.contains("cells"));
    EXPECT_EQ(tiktok.value("topPosts").toList()[0].toMap(),
              QVariantMap({{"title", "(no caption)"}, {"figure", QString::fromUtf8("12 \u2665")}}));
    EXPECT_EQ(platformLabel("x"), "X / Twitter");
    EXPECT_EQ(platformLabel("LinkedIn"), "Linkedin");
}

TEST_F(AnalyticsViewsTest, TopPostsAndContentMix) {
    QVariantList posts;
    for (int i = 0; i < 7; ++i)
        posts << QVariantMap{{"title", QString("Post %1").arg(i)},
                             {"platforms", QVariantList{"x", "instagram", "tiktok", "youtube", "reddit"}}};
    posts[1] = QVariantMap{{"title", "Dated"}, {"publishedAt", "2026-03-04T10:00:00Z"}};
    const QVariantMap sections =
        summarySections({{"topPosts", posts},
                         {"contentTypeEngagement", QVariantMap{{"Music_Video", QVariantMap{{"views", 0}}},
                                                               {"image", QVariantMap{{"views", 0}, {"posts", 2}}}}}},
                        qm::Clock::instance().now());
    const QVariantList top = sections.value("topPosts").toList();
    ASSERT_EQ(top.size(), 5);
    EXPECT_TRUE(top[0].toMap().value("gold").toBool());
    EXPECT_EQ(top[0].toMap().value("marks").toList().size(), 3);
    EXPECT_FALSE(top[0].toMap().contains("date"));
    EXPECT_EQ(top[1].toMap().value("date").toString(), "Mar 4");
    const QVariantList mix = sections.value("contentMix").toList();
    ASSERT_EQ(mix.size(), 2);
    EXPECT_EQ(mix[0].toMap().value("label").toString(), "Music_video");
    EXPECT_EQ(mix[0].toMap().value("color").toString(), "#FF6B6B");
    EXPECT_EQ(mix[0].toMap().value("views").toString(), "0 views");
    EXPECT_DOUBLE_EQ(mix[0].toMap().value("fill").toDouble(), 0.0);
}

TEST_F(AnalyticsViewsTest, SmartInsights) {
    test::ScopedTimeZone zone{"Etc/GMT-2"};
    const QDateTime nowLocal = qm::Clock::instance().now().toLocalTime();
    SchedulerAnalytics figures;
    EXPECT_TRUE(insights(figures, {}, "UTC+02:00", nowLocal).isEmpty());
    EXPECT_TRUE(insights(std::nullopt, {}, "UTC+02:00", nowLocal).isEmpty());
    figures.postingByWeekday = {{2, 5}, {4, 5}};
    figures.bestHoursByEngagement = {QVariantMap{{"hour_utc", 0}, {"avg_engagement", 11.6}}};
    QList<OptimalSlot> offered;
    for (int i = 0; i < 4; ++i)
        offered << OptimalSlot{QDateTime(QDate(2026, 3, 3 + i), QTime(16, 30), Qt::UTC), "Evening peak"};
    const QVariantMap shown = insights(figures, offered, "UTC+02:00", nowLocal);
    EXPECT_EQ(shown.value("bestDay").toString(), "Wednesday (5 posts)");
    EXPECT_EQ(shown.value("peakHour").toString(), "02:00 UTC+02:00 (12 avg)");
    // The peak hour is read on today's date in UTC; an hour past 23 runs on into the next day.
    const QList<std::pair<int, QString>> hours{
        {0, "02:00"}, {21, "23:00"}, {22, "00:00"}, {23, "01:00"}, {25, "03:00"}};
    for (const auto &[utc, local] : hours)
        EXPECT_EQ(utcToLocal(utc, nowLocal), local) << utc;
    EXPECT_EQ(shown.value("slots").toList().size(), 3);
    EXPECT_EQ(shown.value("slots").toList()[0].toMap().value("when").toString(), "Tue, Mar 3 at 18:30");
    const QVariantList heat = shown.value("heatmap").toList();
    ASSERT_EQ(heat.size(), 7);
    EXPECT_EQ(heat[0].toMap().value("text").toString(), QString::fromUtf8("\u2013"));
    EXPECT_EQ(heat[2].toMap().value("text").toString(), "5");
    // All zero: no best day, yet the heatmap shows.
    figures.postingByWeekday = {{0, 0}};
    figures.bestHoursByEngagement.clear();
    const QVariantMap zeros = insights(figures, {}, "UTC", nowLocal);
    EXPECT_FALSE(zeros.contains("bestDay"));
    EXPECT_EQ(zeros.value("heatmap").toList().size(), 7);
}

TEST_F(AnalyticsViewsTest, TheRecordsReaders) {
    const SchedulerAnalytics empty = SchedulerAnalytics::fromJson({});
    EXPECT_EQ(empty.periodDays, 30);
    EXPECT_EQ(empty.postedCount, 0);
    EXPECT_TRUE(empty.postingByWeekday.isEmpty());
    const SchedulerAnalytics read =
        SchedulerAnalytics::fromJson({{"posting_by_weekday", QVariantMap{{"x", 3.7}, {"2", 4}}}});
    EXPECT_EQ(read.postingByWeekday, (QList<std::pair<int, int>>{{2, 4}, {0, 3}}));
    EXPECT_THROW(SchedulerAnalytics::fromJson({{"posted_count", "many"}}), CalendarRowError);
    EXPECT_THROW(SchedulerAnalytics::fromJson({{"status_breakdown", QVariantMap{{"ok", "x"}}}}), CalendarRowError);
    EXPECT_THROW(OptimalSlot::fromJson({{"reason", "r"}}), CalendarRowError);
    EXPECT_EQ(OptimalSlot::fromJson({{"publish_at_utc", "2026-03-03T16:30:00Z"}}).publishAtUtc,
              QDateTime(QDate(2026, 3, 3), QTime(16, 30), Qt::UTC));
}

} // namespace
