// The day views' small rules as tables: said done, the order of a day's entries and
// the same calendar day.

#include "features/loops/controller/day_rules.h"
#include "features/loops/planner/planner_controller.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(DayRules, ACompletionTheComputerOnlySensedIsNotSaidDone) {
    const QList<std::pair<QString, bool>> cases{
        {"", true},        {"   ", true}, {"person", true}, {"sensed", false}, {"  sensed_location", false},
        {"unsensed", true}};
    for (const auto &[source, said] : cases) {
        Loop card;
        card.lastDoneSource = source;
        EXPECT_EQ(DayRules::saidDone(card), said) << source.toStdString();
        EXPECT_EQ(PlannerController::saidDone(card), said) << source.toStdString();
    }
}

TEST(DayRules, AllDayEntriesLeadAndTimedOnesFollowInTimeOrder) {
    const QDateTime nine(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);
    const QDateTime ten = nine.addSecs(3600);
    struct Case {
        bool aTimed;
        QDateTime a;
        bool bTimed;
        QDateTime b;
        int sign;
    };
    const QList<Case> cases{
        {true, nine, true, ten, -1},  {true, ten, true, nine, 1},  {true, nine, true, nine, 0},
        {false, ten, true, nine, -1}, {true, nine, false, ten, 1}, {false, ten, false, nine, 1},
    };
    for (const Case &k : cases) {
        const int order = DayRules::plannerOrder(k.aTimed, k.a, k.bTimed, k.b);
        EXPECT_EQ((order > 0) - (order < 0), k.sign) << k.aTimed << " " << k.bTimed;
    }
}

TEST(DayRules, TwoMomentsAreOnTheSameDayByTheFieldsEachHolds) {
    const QDateTime late(QDate(2026, 5, 1), QTime(23, 59), Qt::UTC);
    const QDateTime early(QDate(2026, 5, 2), QTime(0, 1), Qt::UTC);
    EXPECT_FALSE(DayRules::sameDay(late, early));
    EXPECT_TRUE(DayRules::sameDay(late, QDateTime(QDate(2026, 5, 1), QTime(0, 0), Qt::UTC)));
    // Both on 2 May as written, though the Berlin one is still 1 May in UTC.
    const QDateTime berlin(QDate(2026, 5, 2), QTime(0, 30), QTimeZone("Europe/Berlin"));
    const QDateTime utc(QDate(2026, 5, 2), QTime(23, 0), Qt::UTC);
    EXPECT_TRUE(DayRules::sameDay(berlin, utc));
    EXPECT_NE(berlin.toUTC().date(), utc.date());
}

} // namespace
