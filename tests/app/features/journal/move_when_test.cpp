// The "By when?" sheet's rules: the ready-made choices by the hour, the first chip by
// the move's hint, picking a date or a time, the reminder sentence, the passed test
// and the body that goes to the backend.
#include "features/journal/move_when.h"

#include "foundation/clock.h"
#include "support/virtual_clock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace qm;

namespace {

QDateTime at(int day, int hour, int minute) { return QDateTime(QDate(2026, 12, day), QTime(hour, minute)); }

QStringList labels(const QList<MoveWhenChoice> &choices) {
    QStringList out;
    for (const MoveWhenChoice &c : choices)
        out << c.label;
    return out;
}

} // namespace

TEST(MoveWhenTest, TheChoicesFollowTheHour) {
    const QList<MoveWhenChoice> afternoon = move_when::choices(at(16, 16, 59));
    EXPECT_EQ(labels(afternoon), (QStringList{"In an hour", "Later today", "Tonight", "Tomorrow", "Next week"}));
    EXPECT_EQ(afternoon.first().due, at(16, 18, 0));
    EXPECT_EQ(afternoon.at(1).due, at(16, 18, 0));
    EXPECT_EQ(afternoon.at(2).due, at(16, 21, 0));
    EXPECT_EQ(afternoon.at(3).due, at(17, 9, 0));
    EXPECT_EQ(afternoon.at(4).due, at(23, 9, 0));
    EXPECT_EQ(labels(move_when::choices(at(16, 17, 0))),
              (QStringList{"In an hour", "Tonight", "Tomorrow", "Next week"}));
    EXPECT_EQ(labels(move_when::choices(at(16, 20, 30))), (QStringList{"In an hour", "Tomorrow", "Next week"}));
}

TEST(MoveWhenTest, InAnHourRoundsUpToFiveMinutes) {
    const QList<std::pair<QDateTime, QDateTime>> cases = {{at(16, 14, 7), at(16, 15, 10)},
                                                          {at(16, 14, 15), at(16, 15, 15)},
                                                          {at(16, 14, 58), at(16, 16, 0)},
                                                          {at(16, 23, 40), at(17, 0, 40)}};
    for (const auto &[now, due] : cases)
        EXPECT_EQ(move_when::choices(now.addSecs(31)).first().due, due) << now.toString().toStdString();
    const MoveWhenPick late{at(17, 0, 40), true};
    EXPECT_EQ(move_when::describe(late, at(16, 23, 40)), "Tomorrow, 12:40 am");
}

TEST(MoveWhenTest, TheFirstChipFollowsTheHint) {
    const auto morning = move_when::choices(at(16, 9, 0));
    const auto evening = move_when::choices(at(16, 18, 0));
    const auto night = move_when::choices(at(16, 20, 30));
    EXPECT_EQ(move_when::firstChoice("now", morning), "In an hour");
    EXPECT_EQ(move_when::firstChoice("tonight", morning), "Tonight");
    EXPECT_EQ(move_when::firstChoice("tomorrow", morning), "Tomorrow");
    EXPECT_EQ(move_when::firstChoice("", morning), "Later today");
    EXPECT_EQ(move_when::firstChoice("whenever", evening), "Tonight");
    EXPECT_EQ(move_when::firstChoice("tonight", night), "Tomorrow");
}

TEST(MoveWhenTest, PickingADateOrATime) {
    // Today's date: the next full hour.
    EXPECT_EQ(move_when::withDate({at(17, 9, 0), true}, QDate(2026, 12, 16), at(16, 14, 20)).due, at(16, 15, 0));
    // Another date keeps the pick's time; without a time it is 09:00 without one.
    const MoveWhenPick friday = move_when::withDate({at(17, 9, 0), true}, QDate(2026, 12, 18), at(16, 14, 20));
    EXPECT_EQ(friday.due, at(18, 9, 0));
    EXPECT_TRUE(friday.hasTime);
    const MoveWhenPick dateOnly = move_when::withDate({at(17, 9, 0), false}, QDate(2026, 12, 22), at(16, 14, 20));
    EXPECT_EQ(dateOnly.due, at(22, 9, 0));
    EXPECT_FALSE(dateOnly.hasTime);
    EXPECT_EQ(move_when::describe(dateOnly, at(16, 14, 20)),
              QLocale().toString(QDate(2026, 12, 22), "ddd d MMM") + ", reminder at 9:00 am");
    const MoveWhenPick timed = move_when::withTime(dateOnly, 14, 5);
    EXPECT_EQ(timed.due, at(22, 14, 5));
    EXPECT_TRUE(timed.hasTime);
}

TEST(MoveWhenTest, APickThatRingsWithinAMinuteHasPassed) {
    const QDateTime now = at(16, 14, 20);
    EXPECT_TRUE(MoveWhenPick({at(16, 14, 10), true}).isPassed(now));
    EXPECT_TRUE(MoveWhenPick({at(16, 14, 20), true}).isPassed(now));
    EXPECT_TRUE(MoveWhenPick({at(16, 14, 21), true}).isPassed(now));
    EXPECT_FALSE(MoveWhenPick({at(16, 14, 22), true}).isPassed(now));
    // A date without a time rings at 09:00.
    EXPECT_TRUE(MoveWhenPick({at(16, 23, 0), false}).isPassed(now));
}

TEST(MoveWhenTest, TheBodyIsInUtcWithMilliseconds) {
    const QDateTime nine(QDate(2026, 12, 17), QTime(9, 0), QTimeZone(3600));
    const QVariantMap body = MoveWhenPick{nine, true}.toBody();
    EXPECT_EQ(body.value("due_at").toString(), "2026-12-17T08:00:00.000Z");
    EXPECT_EQ(body.value("has_time"), QVariant(true));
}

TEST(MoveWhenTest, TheSheetModelGivesNoBodyForAPassedTime) {
    test::VirtualClock clock(at(16, 14, 20));
    ScopedClock installed(&clock);
    MoveWhenSheetModel sheet;
    sheet.open("tomorrow");
    EXPECT_EQ(sheet.chip(), "Tomorrow");
    EXPECT_EQ(sheet.dateLabel(), "Pick a date");
    EXPECT_EQ(sheet.timeLabel(), "Pick a time");
    EXPECT_EQ(sheet.summary(), "Reminder: Tomorrow, 9:00 am");
    EXPECT_FALSE(sheet.body().isEmpty());
    sheet.chooseDate(QDate(2026, 12, 16));
    EXPECT_EQ(sheet.chip(), QString());
    EXPECT_EQ(sheet.timeLabel(), "3:00 pm");
    EXPECT_EQ(sheet.initialDate(), QDate(2026, 12, 16));
    sheet.chooseDate(QDate(2027, 1, 20));
    EXPECT_EQ(sheet.initialDate(), QDate(2027, 1, 20));
    sheet.chooseDate(QDate(2026, 12, 16));
    sheet.chooseTime(14, 10);
    EXPECT_TRUE(sheet.passed());
    // A pick in the past opens the date picker on today.
    clock.advance(qint64(3) * 24 * 3600 * 1000);
    EXPECT_EQ(sheet.initialDate(), QDate(2026, 12, 19));
    EXPECT_EQ(sheet.summary(), "That time has passed. Pick a later one.");
    EXPECT_TRUE(sheet.body().isEmpty());
}
