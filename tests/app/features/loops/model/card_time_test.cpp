// The time phrases of a card, at their boundaries: since when (each state and its
// fallbacks), how long ago, how long waited, the waiting line, the due words, and the
// day, date and clock forms in US English. The local zone is pinned to New York.
#include "features/loops/model/time/card_time.h"

#include <QByteArray>

#include "support/scoped_time_zone.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace qm;

namespace card_time_test {

// Tuesday 2026-03-03, 12:00 in New York.
const LoopTime kNow = *LoopTime::parse(u"2026-03-03T12:00:00-05:00");

LoopTime at(const char *local) { return *LoopTime::parse(QString::fromLatin1(local)); }
LoopTime minutesBefore(qint64 minutes) { return kNow.addSeconds(-minutes * 60); }

Loop card(const QVariantMap &data) {
    return Loop::fromFirestore(QStringLiteral("lp_0123456789abcdef0123456789abcdef"), data);
}

class CardTimeTest : public ::testing::Test {
protected:
    test::ScopedTimeZone zone{"America/New_York"};
    // What reads the activity's clock itself (the "since" title's year) reads kNow.
    test::VirtualClock clock{QDateTime(QDate(2026, 3, 3), QTime(17, 0), Qt::UTC)};
    ScopedClock useClock{&clock};
};

TEST_F(CardTimeTest, AgoAtItsBoundaries) {
    struct Case {
        qint64 minutes;
        const char *text;
    };
    const Case cases[] = {
        {-90, "just now"},        {0, "just now"},          {1, "1m ago"},
        {59, "59m ago"},          {60, "1h ago"},           {24 * 60 - 1, "23h ago"},
        {24 * 60, "1d ago"},      {6 * 24 * 60, "6d ago"},  {7 * 24 * 60, "1w ago"},
        {34 * 24 * 60, "4w ago"}, {35 * 24 * 60, "27 Jan"}, {70 * 24 * 60, "23 Dec 2025"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CardTime::ago(minutesBefore(c.minutes), kNow), QString::fromLatin1(c.text)) << c.minutes;
    // 59 minutes and 59.999 seconds are still 59 minutes.
    EXPECT_EQ(CardTime::ago(kNow.addMicroseconds(-3'600'000'000 + 1), kNow), QStringLiteral("59m ago"));
}

TEST_F(CardTimeTest, WaitedForAtItsBoundaries) {
    struct Case {
        qint64 minutes;
        const char *text;
    };
    const Case cases[] = {
        {-5, "under a minute"},
        {0, "under a minute"},
        {1, "1 min"},
        {59, "59 min"},
        {60, "1 h"},
        {24 * 60 - 1, "23 h"},
        {24 * 60, "1 day"},
        {2 * 24 * 60, "2 days"},
        {13 * 24 * 60, "13 days"},
        {14 * 24 * 60, "2 weeks"},
        {20 * 24 * 60, "2 weeks"},
        {21 * 24 * 60, "3 weeks"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CardTime::waitedFor(minutesBefore(c.minutes), kNow), QString::fromLatin1(c.text)) << c.minutes;
}

TEST_F(CardTimeTest, DayDateAndClockForms) {
    EXPECT_EQ(CardTime::dayMonth(at("2026-03-04T17:30:00-05:00"), kNow), QStringLiteral("4 Mar"));
    EXPECT_EQ(CardTime::dayMonth(at("2027-01-09T10:00:00-05:00"), kNow), QStringLiteral("9 Jan 2027"));
    EXPECT_EQ(CardTime::shortDate(at("2026-03-04T17:30:00-05:00"), kNow), QStringLiteral("Wed 4 Mar"));
    EXPECT_EQ(CardTime::shortDate(at("2025-11-30T10:00:00-05:00"), kNow), QStringLiteral("Sun 30 Nov 2025"));
    // The local day, not the UTC one: 23:30 in New York is already the next day in UTC.
    EXPECT_EQ(CardTime::shortDate(at("2026-03-03T23:30:00-05:00"), kNow), QStringLiteral("Tue 3 Mar"));

    struct Case {
        const char *time;
        const char *clock;
    };
    const Case clocks[] = {
        {"2026-03-03T00:05:00-05:00", "12:05 AM"}, {"2026-03-03T09:07:00-05:00", "9:07 AM"},
        {"2026-03-03T11:59:00-05:00", "11:59 AM"}, {"2026-03-03T12:00:00-05:00", "12:00 PM"},
        {"2026-03-03T17:30:00-05:00", "5:30 PM"},  {"2026-03-03T23:59:00-05:00", "11:59 PM"},
    };
    for (const Case &c : clocks)
        EXPECT_EQ(CardTime::clock(at(c.time)), QString::fromLatin1(c.clock)) << c.time;
}

TEST_F(CardTimeTest, SinceEachStateAndItsFallbacks) {
    const QString t1 = at("2026-03-02T17:30:00-05:00").text(); // Mon 2 Mar, 5:30 PM
    const QString t2 = at("2026-03-01T08:00:00-05:00").text(); // Sun 1 Mar, 8:00 AM
    const QString t3 = at("2026-02-28T09:15:00-05:00").text(); // Sat 28 Feb, 9:15 AM
    struct Case {
        const char *name;
        QVariantMap data;
        const char *title; // empty: none
    };
    const Case cases[] = {
        {"question waits",
         {{"run", QVariantMap{{"status", "needs_input"}, {"needs", "Pick one"}, {"updated_at", t1}}}},
         "Waiting since Mon 2 Mar, 5:30 PM"},
        {"failed: finished time",
         {{"created_at", t3}, {"run", QVariantMap{{"status", "failed"}, {"finished_at", t2}, {"updated_at", t1}}}},
         "Stopped Sun 1 Mar, 8:00 AM"},
        {"stopped: updated time",
         {{"created_at", t3}, {"run", QVariantMap{{"status", "stopped"}, {"updated_at", t1}}}},
         "Stopped Mon 2 Mar, 5:30 PM"},
        {"stopped: created time",
         {{"created_at", t3}, {"run", QVariantMap{{"status", "cancelled"}}}},
         "Stopped Sat 28 Feb, 9:15 AM"},
        {"done: closed time",
         {{"state", "done"}, {"closed_at", t2}, {"run", QVariantMap{{"status", "completed"}, {"finished_at", t1}}}},
         "Finished Sun 1 Mar, 8:00 AM"},
        {"done: run's finished time",
         {{"state", "done"}, {"run", QVariantMap{{"status", "completed"}, {"finished_at", t1}}}},
         "Finished Mon 2 Mar, 5:30 PM"},
        {"done without times", {{"state", "done"}, {"created_at", t3}}, ""},
        {"queued",
         {{"created_at", t3}, {"run", QVariantMap{{"status", "queued"}, {"queued_at", t2}, {"updated_at", t1}}}},
         "Queued Sun 1 Mar, 8:00 AM"},
        {"waiting for a desktop: created time",
         {{"created_at", t3}, {"run", QVariantMap{{"status", "waiting_for_desktop"}}}},
         "Queued Sat 28 Feb, 9:15 AM"},
        {"proposed: restored time",
         {{"state", "proposed"}, {"created_at", t3}, {"restored_at", t1}},
         "Suggested Mon 2 Mar, 5:30 PM"},
        {"proposed: created time", {{"state", "proposed"}, {"created_at", t3}}, "Suggested Sat 28 Feb, 9:15 AM"},
        {"running", {{"created_at", t3}, {"run", QVariantMap{{"status", "running"}, {"updated_at", kNow.text()}}}}, ""},
        {"plain open card", {{"created_at", t3}}, ""},
    };
    for (const Case &c : cases) {
        const std::optional<CardSince> since = CardTime::since(card(c.data), kNow);
        const QString title = since ? CardTime::sinceTitle(*since) : QString();
        EXPECT_EQ(title, QString::fromLatin1(c.title)) << c.name;
    }
}

TEST_F(CardTimeTest, WaitingLine) {
    const QString since = minutesBefore(125).text(); // Tue 3 Mar, 9:55 AM
    EXPECT_EQ(CardTime::waitingLine(
                  card({{"run", QVariantMap{{"status", "needs_input"}, {"needs", "Pick one"}, {"updated_at", since}}}}),
                  kNow),
              QStringLiteral("Waiting 2 h · since Tue 3 Mar, 9:55 AM"));
    // Interrupted work asks nothing: no waiting line.
    EXPECT_EQ(CardTime::waitingLine(card({{"run", QVariantMap{{"status", "needs_input"},
                                                              {"needs_kind", "interrupted"},
                                                              {"updated_at", since}}}}),
                                    kNow),
              QString());
    EXPECT_EQ(CardTime::waitingLine(card({{"text", "x"}}), kNow), QString());
}

TEST_F(CardTimeTest, DueWords) {
    struct Case {
        const char *name;
        QVariantMap data;
        std::optional<CardDue> due;
    };
    const QString yesterday = QStringLiteral("2026-03-02");
    const Case cases[] = {
        {"day card due yesterday", {{"due_at", yesterday}}, CardDue{true, "Overdue · Mon 2 Mar"}},
        {"timed card due yesterday",
         {{"due_at", at("2026-03-02T08:00:00-05:00").text()}, {"has_time", true}},
         CardDue{true, "Overdue · Mon 2 Mar, 8:00 AM"}},
        {"day card due today", {{"due_at", QStringLiteral("2026-03-03")}}, CardDue{false, "Today"}},
        {"timed card due an hour ago",
         {{"due_at", minutesBefore(60).text()}, {"has_time", true}},
         CardDue{true, "Today, 11:00 AM"}},
        {"timed card due later today",
         {{"due_at", minutesBefore(-60).text()}, {"has_time", true}},
         CardDue{false, "Today, 1:00 PM"}},
        {"tomorrow",
         {{"due_at", at("2026-03-04T09:00:00-05:00").text()}, {"has_time", true}},
         CardDue{false, "Tomorrow, 9:00 AM"}},
        {"next week", {{"due_at", QStringLiteral("2026-03-10")}}, CardDue{false, "Tue 10 Mar"}},
        {"next year", {{"due_at", QStringLiteral("2027-03-10")}}, CardDue{false, "Wed 10 Mar 2027"}},
        {"proposed card due yesterday is not overdue",
         {{"due_at", yesterday}, {"state", "proposed"}},
         CardDue{false, "Yesterday"}},
        {"done", {{"due_at", yesterday}, {"state", "done"}}, std::nullopt},
        {"no due time", {{"text", "x"}}, std::nullopt},
        {"run started, due time passed",
         {{"due_at", minutesBefore(1).text()}, {"has_time", true}, {"run", QVariantMap{{"status", "running"}}}},
         std::nullopt},
        {"run started, due later",
         {{"due_at", minutesBefore(-60).text()}, {"has_time", true}, {"run", QVariantMap{{"status", "queued"}}}},
         CardDue{false, "Today, 1:00 PM"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CardTime::due(card(c.data), kNow), c.due) << c.name;
}

} // namespace card_time_test
