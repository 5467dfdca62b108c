// The libraries' day keys, labels and runs, across a clock change.

#include "features/recordings/model/recording_days.h"

#include "support/scoped_time_zone.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace qm;

namespace {

QDateTime local(int y, int m, int d, int h, int min) { return QDateTime(QDate(y, m, d), QTime(h, min)); }

TEST(RecordingDaysTest, LabelsCountCalendarDaysAcrossAClockChange) {
    const test::ScopedTimeZone zone("Europe/Berlin");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        QDateTime time;
        QDateTime now;
        QString label;
    };
    const QList<Case> cases = {
        // Clocks go forward on 29 March 2026: that night is 23 hours long.
        {local(2026, 3, 29, 12, 0), local(2026, 3, 30, 0, 30), "Yesterday"},
        {local(2026, 3, 28, 23, 0), local(2026, 3, 30, 0, 30), "Saturday, Mar 28"},
        // Clocks go back on 25 October 2026: that night is 25 hours long.
        {local(2026, 10, 25, 0, 10), local(2026, 10, 26, 23, 50), "Yesterday"},
        {local(2026, 10, 26, 0, 0), local(2026, 10, 26, 23, 59), "Today"},
        {local(2026, 12, 27, 23, 59), local(2026, 12, 28, 0, 1), "Yesterday"},
        {local(2023, 3, 7, 9, 0), local(2026, 12, 28, 9, 0), "Mar 7, 2023"},
        {local(2026, 12, 30, 9, 0), local(2026, 12, 28, 9, 0), "Wednesday, Dec 30"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(recordingdays::dayLabel(c.time, c.now), c.label) << c.time.toString().toStdString();
    QLocale::setDefault(QLocale::system());
}

TEST(RecordingDaysTest, KeysAndRunsOfOneDay) {
    EXPECT_EQ(recordingdays::dayKey(local(2024, 3, 7, 23, 59)), "2024-03-07");
    EXPECT_EQ(recordingdays::dayKey(local(987, 1, 2, 0, 0)), "987-01-02");
    const QDateTime now = local(2026, 12, 28, 12, 0);
    const QList<QDateTime> items = {local(2026, 12, 28, 0, 1), local(2026, 12, 27, 23, 59), local(2026, 12, 27, 8, 0),
                                    local(2026, 12, 28, 7, 0)};
    const auto groups = recordingdays::groupByDay<QDateTime>(
        items, [](const QDateTime &t) { return t; }, now);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].label, "Today");
    EXPECT_EQ(groups[1].label, "Yesterday");
    EXPECT_EQ(groups[1].items.size(), 2);
    EXPECT_EQ(groups[2].key, groups[0].key) << "a day not adjacent makes a second run";
}

} // namespace
