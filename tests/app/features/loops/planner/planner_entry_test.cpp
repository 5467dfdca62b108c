// The planner's entries made from each source: ids, titles, times and flags of cards,
// scheduled posts, content plans and visits, and the visit record's reading and title.

#include "features/loops/planner/planner_entry.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

Loop cardOf(const QVariantMap &data) {
    return Loop::fromFirestore(QStringLiteral("lp_%1").arg(7, 32, 10, QChar('0')), data);
}

TEST(PlannerEntries, APlanSitsAtItsPreferredHourOrAllDay) {
    struct Case {
        const char *name;
        QVariantMap row;
        bool made;
        bool hasTime;
        QDateTime at;
    };
    const QDate day(2025, 3, 7);
    const Case cases[] = {
        {"9:30",
         {{"scheduled_date", "2025-03-07"}, {"preferred_publish_time", "9:30"}},
         true,
         true,
         QDateTime(day, QTime(9, 30))},
        {"hour only",
         {{"scheduled_date", "2025-03-07"}, {"preferred_publish_time", "14"}},
         true,
         true,
         QDateTime(day, QTime(14, 0))},
        {"minute not a number",
         {{"scheduled_date", "2025-03-07"}, {"preferred_publish_time", "8:xx"}},
         true,
         true,
         QDateTime(day, QTime(8, 0))},
        {"minute past 59 carries",
         {{"scheduled_date", "2025-03-07"}, {"preferred_publish_time", "9:75"}},
         true,
         true,
         QDateTime(day, QTime(10, 15))},
        {"25:00",
         {{"scheduled_date", "2025-03-07"}, {"preferred_publish_time", "25:00"}},
         true,
         false,
         day.startOfDay()},
        {"no time", {{"scheduled_date", "2025-03-07"}}, true, false, day.startOfDay()},
        {"blank time",
         {{"scheduled_date", "2025-03-07"}, {"preferred_publish_time", "  "}},
         true,
         false,
         day.startOfDay()},
        {"a date-time date", {{"scheduled_date", "2025-03-07T18:00:00"}}, true, false, day.startOfDay()},
        {"no date", {{"preferred_publish_time", "9:30"}}, false, false, {}},
        {"not a date", {{"scheduled_date", "next week"}}, false, false, {}},
    };
    for (const Case &c : cases) {
        const auto entry = PlannerEntry::fromPlan(ContentPlan::fromJson(c.row));
        ASSERT_EQ(entry.has_value(), c.made) << c.name;
        if (!entry)
            continue;
        EXPECT_EQ(entry->hasTime, c.hasTime) << c.name;
        EXPECT_EQ(entry->at, c.at) << c.name;
        EXPECT_EQ(entry->kind, PlannerEntryKind::plannedContent) << c.name;
    }
    const auto plan = PlannerEntry::fromPlan(
        ContentPlan::fromJson({{"plan_id", "p1"}, {"scheduled_date", "2025-03-07"}, {"status", "posted"}}));
    EXPECT_EQ(plan->id, "plan:p1");
    EXPECT_EQ(plan->title, "Planned content");
    EXPECT_TRUE(plan->done);
    EXPECT_EQ(
        PlannerEntry::fromPlan(ContentPlan::fromJson({{"scheduled_date", "2025-03-07"}, {"brief", " Teaser "}}))->title,
        " Teaser ");
}

TEST(PlannerEntries, APostNeedsAPublishTimeAndTakesItsFirstNonBlankText) {
    EXPECT_EQ(PlannerEntry::fromPost(ScheduledPost::fromJson({{"draft_id", "d1"}})), std::nullopt);
    struct Case {
        QVariantMap row;
        const char *title;
        bool done;
    };
    const Case cases[] = {
        {{{"content", "Hello"}, {"description", "Desc"}}, "Hello", false},
        {{{"content", "  "}, {"description", "Desc"}, {"status", "posted"}}, "Desc", true},
        {{{"description", " "}, {"status", "published"}}, "Scheduled post", true},
        {{{"content", " spaced "}, {"status", "error"}}, " spaced ", false},
    };
    for (const Case &c : cases) {
        QVariantMap row = c.row;
        row.insert("draft_id", "d1");
        row.insert("publish_at_utc", "2025-03-07T09:30:00Z");
        const auto entry = PlannerEntry::fromPost(ScheduledPost::fromJson(row));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->id, "post:d1");
        EXPECT_EQ(entry->title, c.title);
        EXPECT_EQ(entry->done, c.done) << c.title;
        EXPECT_TRUE(entry->hasTime);
        EXPECT_EQ(entry->at, QDateTime(QDate(2025, 3, 7), QTime(9, 30), Qt::UTC).toLocalTime());
        EXPECT_EQ(entry->at.timeSpec(), Qt::LocalTime);
    }
}

TEST(PlannerEntries, VisitsAreReadTitledAndTellTwoStaysApart) {
    EXPECT_EQ(PlannerVisit::fromJson({{"start", "2025-03-07T09:00:00Z"}}), std::nullopt);
    EXPECT_EQ(PlannerVisit::fromJson({{"start", "soon"}, {"end", "2025-03-07T09:00:00Z"}}), std::nullopt);
    struct Case {
        const char *label;
        const char *source;
        const char *title;
    };
    const Case cases[] = {
        {"", "osm", "A place you have not named"},
        {"  ", "", "A place you have not named"},
        {" Café Blue ", "osm", "Near Café Blue"},
        {"Park", "overture", "Near Park"},
        {" Home ", "person", "Home"},
    };
    for (const Case &c : cases) {
        const auto visit = PlannerVisit::fromJson({{"place_id", "pl1"},
                                                   {"label", c.label},
                                                   {"source", c.source},
                                                   {"start", "2025-03-07T09:00:00Z"},
                                                   {"end", "2025-03-07T10:15:00Z"}});
        ASSERT_TRUE(visit);
        EXPECT_EQ(visit->title(), QString::fromUtf8(c.title));
    }
    const auto morning = *PlannerVisit::fromJson(
        {{"place_id", "pl1"}, {"start", "2025-03-07T09:00:00Z"}, {"end", "2025-03-07T10:00:00Z"}});
    const auto evening = *PlannerVisit::fromJson(
        {{"place_id", "pl1"}, {"start", "2025-03-07T18:00:00Z"}, {"end", "2025-03-07T19:00:00Z"}});
    const PlannerEntry a = PlannerEntry::fromVisit(morning);
    const PlannerEntry b = PlannerEntry::fromVisit(evening);
    EXPECT_EQ(a.id, "visit:pl1:2025-03-07T09:00:00.000Z");
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.kind, PlannerEntryKind::visit);
    EXPECT_TRUE(a.hasTime);
    EXPECT_EQ(a.endsAt, morning.end);
    EXPECT_EQ(a.at.timeSpec(), Qt::LocalTime);
}

TEST(PlannerEntries, ACardOnItsDueDayAndWhereItWasFinished) {
    const LoopTime now = *LoopTime::parse(u"2025-03-07T12:00:00Z");
    const Loop due = cardOf({{"text", "Call the bank"},
                             {"state", "scheduled"},
                             {"due_at", "2025-03-07T09:30:00.000Z"},
                             {"has_time", true}});
    const PlannerEntry onDay = PlannerEntry::fromLoop(due, now);
    EXPECT_EQ(onDay.id, "loop:" + due.id);
    EXPECT_EQ(onDay.title, "Call the bank");
    EXPECT_TRUE(onDay.hasTime);
    EXPECT_TRUE(onDay.overdue);
    EXPECT_FALSE(onDay.done);
    EXPECT_FALSE(onDay.isRepeatDone());
    const QDateTime finished(QDate(2025, 3, 7), QTime(8, 0));
    const PlannerEntry repeat = PlannerEntry::doneOn(due, finished, true);
    EXPECT_EQ(repeat.id, "loop-done:" + due.id);
    EXPECT_TRUE(repeat.isRepeatDone());
    EXPECT_TRUE(repeat.done && repeat.hasTime && !repeat.overdue);
    EXPECT_EQ(repeat.at, finished);
    EXPECT_EQ(PlannerEntry::doneOn(due, finished).id, "loop:" + due.id);
}

} // namespace
