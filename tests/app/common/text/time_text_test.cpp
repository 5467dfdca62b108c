#include "common/text/display_text.h"
#include "common/text/english_names.h"
#include "common/text/time_text.h"
#include "support/virtual_clock.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// "Now" is a local noon in mid-June so that local dates are the same in any time zone.
const QDateTime kNow(QDate(2025, 6, 15), QTime(12, 0), Qt::LocalTime);

struct AgoCase {
    const char *name;
    qint64 secondsAgo;
    QString expected;
};

class TimeAgo : public testing::TestWithParam<AgoCase> {};

TEST_P(TimeAgo, CountsWholeUnits) {
    qm::test::VirtualClock clock(kNow);
    qm::ScopedClock use(&clock);
    EXPECT_EQ(qm::timeAgo(kNow.addSecs(-GetParam().secondsAgo)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeAgo,
    testing::Values(AgoCase{"now", 0, "Just now"}, AgoCase{"seconds_59", 59, "Just now"},
                    AgoCase{"future", -3600, "Just now"}, AgoCase{"one_minute", 60, "1 minute ago"},
                    AgoCase{"minutes_59", 59 * 60 + 59, "59 minutes ago"}, AgoCase{"minutes_61", 61 * 60, "1 hour ago"},
                    AgoCase{"hours_5", 5 * 3600 + 1800, "5 hours ago"},
                    AgoCase{"hours_23", 23 * 3600 + 3599, "23 hours ago"},
                    AgoCase{"hours_25", 25 * 3600, "Jun 14, 2025"}, AgoCase{"long_ago", 120LL * 86400, "Feb 15, 2025"}),
    [](const testing::TestParamInfo<AgoCase> &info) { return info.param.name; });

TEST(TimeAgo, FollowsTheClock) {
    qm::test::VirtualClock clock(kNow);
    qm::ScopedClock use(&clock);
    const QDateTime sent = kNow;
    EXPECT_EQ(qm::timeAgo(sent), "Just now");
    clock.advance(2 * 60'000);
    EXPECT_EQ(qm::timeAgo(sent), "2 minutes ago");
    clock.advance(3'600'000);
    EXPECT_EQ(qm::timeAgo(sent), "1 hour ago");
}

struct ClockCase {
    const char *name;
    QDateTime time;
    QString expected;
};

class ChatClockTime : public testing::TestWithParam<ClockCase> {};

TEST_P(ChatClockTime, WritesTheClockWithTheDateWhenNotToday) {
    qm::test::VirtualClock clock(kNow);
    qm::ScopedClock use(&clock);
    EXPECT_EQ(qm::chatClockTime(GetParam().time), GetParam().expected);
}

QDateTime local(int y, int m, int d, int h, int min) { return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime); }

INSTANTIATE_TEST_SUITE_P(Cases, ChatClockTime,
                         testing::Values(ClockCase{"today_midnight", local(2025, 6, 15, 0, 7), "12:07 AM"},
                                         ClockCase{"today_morning", local(2025, 6, 15, 9, 5), "9:05 AM"},
                                         ClockCase{"today_noon", local(2025, 6, 15, 12, 30), "12:30 PM"},
                                         ClockCase{"today_evening", local(2025, 6, 15, 23, 59), "11:59 PM"},
                                         ClockCase{"later_today", local(2025, 6, 15, 18, 0), "6:00 PM"},
                                         ClockCase{"yesterday", local(2025, 6, 14, 13, 0), "Jun 14, 1:00 PM"},
                                         ClockCase{"this_year", local(2025, 3, 5, 9, 5), "Mar 5, 9:05 AM"},
                                         ClockCase{"last_year", local(2024, 12, 31, 23, 59), "Dec 31, 2024, 11:59 PM"},
                                         ClockCase{"next_year", local(2026, 1, 2, 0, 0), "Jan 2, 2026, 12:00 AM"}),
                         [](const testing::TestParamInfo<ClockCase> &info) { return info.param.name; });

TEST(ChatClockTime, ReadsUtcTimesInLocalTime) {
    qm::test::VirtualClock clock(kNow);
    qm::ScopedClock use(&clock);
    const QDateTime sent = local(2025, 6, 15, 8, 45);
    EXPECT_EQ(qm::chatClockTime(sent.toUTC()), "8:45 AM");
}

TEST(DisplayTextForQml, AcceptsDatesMillisecondsAndIsoText) {
    qm::test::VirtualClock clock(kNow);
    qm::ScopedClock use(&clock);
    const QDateTime sent = local(2025, 6, 15, 9, 5);
    EXPECT_EQ(qm::DisplayText::chatClockTime(sent), "9:05 AM");
    EXPECT_EQ(qm::DisplayText::chatClockTime(sent.toMSecsSinceEpoch()), "9:05 AM");
    EXPECT_EQ(qm::DisplayText::chatClockTime(sent.toUTC().toString(Qt::ISODateWithMs)), "9:05 AM");
    EXPECT_EQ(qm::DisplayText::timeAgo(kNow.addSecs(-300).toUTC().toString(Qt::ISODate)), "5 minutes ago");
    EXPECT_EQ(qm::DisplayText::chatClockTime(QString("not a time")), "");
    EXPECT_EQ(qm::DisplayText::timeAgo(QVariant()), "");
}

} // namespace

TEST(ShortAgoTest, EachPlaceItsOwnWordsTheSameUnits) {
    const qm::AgoWords plain{};
    const qm::AgoWords cards{.justNow = "just now", .weeks = true, .weeksBelow = 35};
    const qm::AgoWords endless{.daysBelow = std::nullopt};
    const qm::AgoWords requests{.justNow = "just now", .weeks = true};
    const qm::AgoWords hourly{.justNow = "just now", .justNowBelow = 3600, .daysBelow = std::nullopt};
    const qm::AgoWords spelled{.minuteUnit = " min", .hourUnit = " hours", .dayUnit = " days"};
    const qm::AgoWords minutesOnly{.justNow = "a moment ago", .hours = false, .minuteUnit = " min"};
    const qm::AgoWords bare{.secondUnit = "s", .after = ""};
    struct Case {
        const char *name;
        qint64 seconds;
        const qm::AgoWords &words;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"under a minute without words for it", 59, plain, "0m ago"},
        {"ahead of now without words for it", -90, plain, "-1m ago"},
        {"under a minute", 59, cards, "just now"},
        {"ahead of now", -3600, cards, "just now"},
        {"minutes", 59 * 60 + 59, plain, "59m ago"},
        {"hours", 23 * 3600 + 3599, plain, "23h ago"},
        {"days", 6 * 86400 + 86399, plain, "6d ago"},
        {"past the days", 7 * 86400, plain, std::nullopt},
        {"weeks", 34 * 86400, cards, "4w ago"},
        {"past the weeks", 35 * 86400, cards, std::nullopt},
        {"weeks without end", 400 * 86400, requests, "57w ago"},
        {"days without end", 400 * 86400, endless, "400d ago"},
        {"just now under an hour", 3599, hourly, "just now"},
        {"whole hours", 3600, hourly, "1h ago"},
        {"days after the hours", 400 * 86400, hourly, "400d ago"},
        {"units spelled out", 59 * 60, spelled, "59 min ago"},
        {"hours spelled out", 3600, spelled, "1 hours ago"},
        {"days spelled out", 6 * 86400, spelled, "6 days ago"},
        {"past the spelled days", 7 * 86400, spelled, std::nullopt},
        {"a moment", 59, minutesOnly, "a moment ago"},
        {"minutes without end", 3 * 86400, minutesOnly, "4320 min ago"},
        {"seconds counted", 12, bare, "12s"},
        {"no words after", 5 * 3600, bare, "5h"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qm::shortAgo(c.seconds, c.words), c.expected);
    }
}

TEST(ShortAgoTest, EnglishMonthNamesWhateverTheLocale) {
    EXPECT_EQ(qm::englishMonthName(1), "January");
    EXPECT_EQ(qm::englishMonthName(9, true), "Sep");
    EXPECT_EQ(qm::englishMonthName(12, true), "Dec");
    EXPECT_EQ(qm::englishMonthName(0), "");
    EXPECT_EQ(qm::englishMonthName(13, true), "");
}

TEST(ShortAgoTest, EnglishNamesStayEnglishUnderAnotherDefaultLocale) {
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const QStringList months = {"January", "February", "March",     "April",   "May",      "June",
                                "July",    "August",   "September", "October", "November", "December"};
    for (int m = 1; m <= 12; ++m) {
        EXPECT_EQ(qm::englishMonthName(m), months[m - 1]);
        EXPECT_EQ(qm::englishMonthName(m, true), months[m - 1].left(3));
    }
    const QStringList days = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    for (int d = 1; d <= 7; ++d) {
        EXPECT_EQ(qm::englishDayName(d), days[d - 1]);
        EXPECT_EQ(qm::englishDayName(d, QLocale::ShortFormat), days[d - 1].left(3));
        EXPECT_EQ(qm::englishDayName(d, QLocale::NarrowFormat), days[d - 1].left(1));
    }
    EXPECT_EQ(qm::englishDayName(0), "");
    EXPECT_EQ(qm::englishDayName(8, QLocale::ShortFormat), "");
    QLocale::setDefault(before);
}

TEST(DisplayTextInitial, TheFirstCharacterAPersonSeesInUpperCase) {
    struct Case {
        const char *name;
        QString text;
        QString expected;
    };
    const QString family =
        QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    const QString thumbs = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"); // thumbs up, medium skin tone
    const Case cases[] = {
        {"a plain name", QStringLiteral("nova"), QStringLiteral("N")},
        {"no name", QString(), QStringLiteral("?")},
        {"a family emoji of five code points", family + QStringLiteral(" Crew"), family},
        {"an emoji with its skin tone", thumbs + QStringLiteral("ok"), thumbs},
        {"a letter with a combining accent", QString::fromUtf8("e\xCC\x81lan"), QString::fromUtf8("E\xCC\x81")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qm::DisplayText::initialOf(c.text), c.expected);
    }
}
