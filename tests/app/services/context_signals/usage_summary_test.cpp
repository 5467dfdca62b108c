// The daily usage summary, its day window, the sleep report's gate and the time forms.
#include "services/context_signals/usage_summary.h"

#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

QDateTime local(int h, int m, int day = 2) { return QDateTime(QDate(2026, 3, day), QTime(h, m), Qt::LocalTime); }

} // namespace

TEST(UsageSummaryTest, LessThanAMinuteGivesNothingAndAppUsesStandInForScreenTime) {
    test::ScopedTimeZone zone("UTC");
    const QDate day(2026, 3, 2);
    EXPECT_FALSE(UsageSummary::build({{"Notes", 30'000}}, day, local(9, 0, 3),
                                     {{local(10, 0), true}, {local(10, 0).addSecs(45), false}}));
    const auto summary = UsageSummary::build(
        {{"Editor", 600'000}, {" Mail ", 180'000}, {"Clock", 40'000}, {"", 900'000}}, day, local(9, 0, 3), {});
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->value("screen_min").toLongLong(), 14);
    EXPECT_EQ(summary->value("date"), "2026-03-02");
    const QVariantList top = summary->value("top").toList();
    ASSERT_EQ(top.size(), 2);
    EXPECT_EQ(top[0].toMap(), (QVariantMap{{"app", "Editor"}, {"min", 10}}));
    EXPECT_EQ(top[1].toMap(), (QVariantMap{{"app", "Mail"}, {"min", 3}}));
    EXPECT_FALSE(summary->contains("first_use"));
    EXPECT_EQ(summary->value("occurred_at"), "2026-03-03T09:00:00+00:00");
}

TEST(UsageSummaryTest, ScreenIntervalsAreClampedToTheWindowAndOpenOnesAreNotCounted) {
    test::ScopedTimeZone zone("UTC");
    const QDate day(2026, 3, 2);
    const QList<ScreenEvent> screen{{local(3, 30), true},    {local(4, 30), false}, // 30 min inside
                                    {local(5, 0), false},    {local(12, 0), true},     {local(12, 20), false},
                                    {local(3, 50, 3), true}, {local(4, 10, 3), false}, {local(6, 0, 3), true}};
    const auto summary = UsageSummary::build({}, day, local(9, 0, 3), screen);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->value("screen_min").toLongLong(), 60);
    EXPECT_EQ(summary->value("first_use"), "04:00");
    EXPECT_EQ(summary->value("last_use"), "04:00");
}

TEST(UsageSummaryTest, DaysGatesAndTimeForms) {
    test::ScopedTimeZone zone("UTC");
    EXPECT_EQ(UsageSummary::lastCompleteDay(local(3, 59)), QDate(2026, 2, 28));
    EXPECT_EQ(UsageSummary::lastCompleteDay(local(4, 0)), QDate(2026, 3, 1));
    EXPECT_FALSE(SleepDetector::canReport(local(4, 59)));
    EXPECT_TRUE(SleepDetector::canReport(local(5, 0)));
    EXPECT_EQ(UsageSummary::hhmm(local(7, 5)), "07:05");
    {
        test::ScopedTimeZone west("UTC+05:30"); // POSIX: 5 h 30 min west of UTC
        const QDateTime at = QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);
        EXPECT_TRUE(UsageSummary::isoWithOffset(at).endsWith("-05:30"))
            << UsageSummary::isoWithOffset(at).toStdString();
    }
}
