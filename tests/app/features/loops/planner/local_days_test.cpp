// Local days of a span across a change to summer time: each instant falls on its own
// day at its own local hour, as the system's time zone says.

#include "features/loops/planner/local_days.h"
#include "features/loops/planner/planner_rail_model.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <ctime>

using namespace qm;

namespace {

// The process in a time zone for a scope.
struct InZone {
    explicit InZone(const char *zone) : before(qgetenv("TZ")), had(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~InZone() {
        if (had)
            qputenv("TZ", before);
        else
            qunsetenv("TZ");
        tzset();
    }
    QByteArray before;
    bool had;
};

TEST(PlannerLocalDays, AcrossTheChangeToSummerTimeEveryInstantKeepsItsDayAndHour) {
    const InZone berlin("Europe/Berlin"); // summer time from 29 March 2026, 02:00
    const LocalDays days(QDate(2026, 3, 27), QDate(2026, 3, 31));
    struct Case {
        QDate day;
        QTime time;
    };
    const Case cases[] = {
        {QDate(2026, 3, 28), QTime(23, 30)}, {QDate(2026, 3, 29), QTime(0, 15)},  {QDate(2026, 3, 29), QTime(1, 59)},
        {QDate(2026, 3, 29), QTime(3, 0)},   {QDate(2026, 3, 29), QTime(23, 59)}, {QDate(2026, 3, 30), QTime(0, 0)},
        {QDate(2026, 3, 31), QTime(12, 0)},
    };
    for (const Case &c : cases) {
        const QDateTime local(c.day, c.time);
        const LoopTime at = *LoopTime::fromDateTime(local);
        EXPECT_EQ(days.dayOf(at), c.day) << local.toString(Qt::ISODate).toStdString();
        const QDateTime shown = days.localOf(at);
        EXPECT_EQ(shown.date(), c.day) << local.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(shown.time(), c.time) << local.toString(Qt::ISODate).toStdString();
    }
    EXPECT_FALSE(days.dayOf(*LoopTime::fromDateTime(QDateTime(QDate(2026, 4, 1), QTime(0, 0)))).isValid());
    EXPECT_FALSE(days.dayOf(*LoopTime::fromDateTime(QDateTime(QDate(2026, 3, 26), QTime(23, 59)))).isValid());

    // The week holding the change runs Monday 23 to Sunday 29, one date each.
    EXPECT_EQ(PlannerRailModel::weekStart(QDate(2026, 3, 29)), QDate(2026, 3, 23));
    EXPECT_EQ(PlannerRailModel::headerLabelFor("week", QDate(2026, 3, 29), QDate(2026, 3, 1)), "23–29 Mar");
}

} // namespace
