// The scheduler's rules: when a repeating card comes due next, the words of a
// reminder's toast, the test scope, and the throttle kept beside it.

#include "services/loops/loop_occurrences.h"
#include "services/loops/trailing_throttle.h"
#include "support/virtual_clock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace qm;

namespace {

LoopTime localAt(int year, int month, int day, int hour, int minute) {
    return *LoopTime::fromDateTime(
        QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::systemTimeZone()));
}

Loop repeating(const QString &freq, bool hasTime = true, QList<qint64> weekdays = {},
               std::optional<qint64> day = std::nullopt) {
    Loop card;
    card.id = QStringLiteral("lp_0123456789abcdef0123456789abcdef");
    card.repeatFreq = freq;
    card.hasTime = hasTime;
    card.repeatWeekdays = std::move(weekdays);
    card.repeatDay = day;
    return card;
}

// 2 March 2026 is a Monday.
TEST(LoopOccurrencesTest, TheNextOccurrenceOfEachRepeat) {
    struct Case {
        const char *what;
        Loop card;
        LoopTime from;
        std::optional<LoopTime> next;
    };
    const QList<Case> cases{
        {"daily", repeating("daily"), localAt(2026, 3, 2, 8, 0), localAt(2026, 3, 3, 8, 0)},
        {"daily without a time of day", repeating("daily", false), localAt(2026, 3, 2, 8, 0),
         localAt(2026, 3, 3, 9, 0)},
        {"weekdays from a Friday", repeating("weekdays"), localAt(2026, 3, 6, 7, 30), localAt(2026, 3, 9, 7, 30)},
        {"weekdays from a Monday", repeating("weekdays"), localAt(2026, 3, 2, 7, 30), localAt(2026, 3, 3, 7, 30)},
        {"weekly on Monday and Wednesday", repeating("weekly", true, {0, 2}), localAt(2026, 3, 2, 10, 0),
         localAt(2026, 3, 4, 10, 0)},
        {"the same without a time of day", repeating("weekly", false, {0, 2}), localAt(2026, 3, 2, 10, 0),
         localAt(2026, 3, 4, 9, 0)},
        {"weekly on Wednesday, from a Wednesday", repeating("weekly", true, {2}), localAt(2026, 3, 4, 10, 0),
         localAt(2026, 3, 11, 10, 0)},
        {"weekly on -1 (Sunday)", repeating("weekly", true, {-1}), localAt(2026, 3, 2, 10, 0),
         localAt(2026, 3, 8, 10, 0)},
        {"weekly without weekdays", repeating("weekly"), localAt(2026, 3, 2, 10, 0), localAt(2026, 3, 9, 10, 0)},
        {"monthly on the 31st, from January", repeating("monthly", true, {}, 31), localAt(2026, 1, 31, 9, 15),
         localAt(2026, 2, 28, 9, 15)},
        {"monthly on the 31st, from February", repeating("monthly", true, {}, 31), localAt(2026, 2, 28, 9, 15),
         localAt(2026, 3, 31, 9, 15)},
        {"monthly on the 31st in a leap year", repeating("monthly", true, {}, 31), localAt(2028, 1, 31, 9, 15),
         localAt(2028, 2, 29, 9, 15)},
        {"monthly without a day", repeating("monthly"), localAt(2026, 1, 15, 18, 0), localAt(2026, 2, 15, 18, 0)},
        {"monthly from December", repeating("monthly"), localAt(2026, 12, 20, 18, 0), localAt(2027, 1, 20, 18, 0)},
        {"no repeat", repeating("none"), localAt(2026, 3, 2, 10, 0), std::nullopt},
        {"a repeat of another kind", repeating("yearly"), localAt(2026, 3, 2, 10, 0), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LoopOccurrences::nextOccurrence(c.card, c.from), c.next) << c.what;
}

TEST(LoopOccurrencesTest, RollingPastThePresent) {
    // A daily card due at 08:00 and fired at 08:02 rolls to 08:00 the next day.
    const Loop daily = repeating("daily");
    EXPECT_EQ(LoopOccurrences::rollPast(daily, localAt(2026, 3, 2, 8, 0), localAt(2026, 3, 2, 8, 2)),
              localAt(2026, 3, 3, 8, 0));
    // Ten days behind: the first occurrence after now, not the one after the occurrence.
    EXPECT_EQ(LoopOccurrences::rollPast(daily, localAt(2026, 3, 2, 8, 0), localAt(2026, 3, 12, 8, 0)),
              localAt(2026, 3, 13, 8, 0));
    EXPECT_EQ(LoopOccurrences::rollPast(repeating("none"), localAt(2026, 3, 2, 8, 0), localAt(2026, 3, 2, 8, 2)),
              std::nullopt);
    // Years behind: at most 800 steps, then the last one reached.
    const LoopTime rolled = *LoopOccurrences::rollPast(daily, localAt(2020, 1, 1, 8, 0), localAt(2026, 3, 2, 8, 0));
    EXPECT_EQ(rolled, *LoopOccurrences::rollPast(daily, localAt(2020, 1, 1, 8, 0), localAt(2030, 1, 1, 8, 0)));
    EXPECT_LT(rolled, localAt(2026, 3, 2, 8, 0));
}

TEST(LoopOccurrencesTest, WhatAReminderSaysAndWhichCardsATestRunTouches) {
    Loop card = repeating("none");
    // The note, else when it was asked for: a kind's phrase describes the kind, not the
    // reminder.
    const LoopTime at = localAt(2026, 3, 2, 22, 36);
    struct Body {
        QString kind, note;
        bool hasTime;
        QString body;
    };
    for (const Body &b : QList<Body>{{"reflect", "", true, "You asked me to remind you at 10:36 PM."},
                                     {"errand", "", true, "You asked me to remind you at 10:36 PM."},
                                     {"body", "", false, "You asked me to remind you today."},
                                     {"rest", "  Stand up and stretch  ", true, "Stand up and stretch"},
                                     {"rest", "   ", true, "You asked me to remind you at 10:36 PM."}}) {
        card.kind = b.kind;
        card.note = b.note;
        card.hasTime = b.hasTime;
        EXPECT_EQ(LoopOccurrences::toastBody(card, at), b.body) << b.kind.toStdString() << '/' << b.note.toStdString();
    }

    card.text = QStringLiteral("qa-7 stand up");
    struct Scope {
        bool local;
        QString prefix;
        bool allowed;
    };
    for (const Scope &s : QList<Scope>{
             {false, "zz", true}, {true, "", true}, {true, "  ", true}, {true, " qa-7 ", true}, {true, "qa-8", false}})
        EXPECT_EQ(LoopOccurrences::testScopeAllows(card, s.local, s.prefix), s.allowed)
            << s.local << '/' << s.prefix.toStdString();

    EXPECT_EQ(LoopOccurrences::key(card.id, *LoopTime::parse(u"2026-03-02T09:00:00.000Z")),
              card.id + "@2026-03-02T09:00:00.000Z");
}

class TrailingThrottleTest : public ::testing::Test {
protected:
    test::VirtualClock clock;
    ScopedClock useClock{&clock};
    QList<QPair<int, qint64>> calls; // value, when
    TrailingThrottle<int> throttle{[this](const int &v) { calls.append({v, Clock::instance().elapsedMs()}); }};
    qint64 start = Clock::instance().elapsedMs();
    void addAt(qint64 offsetMs, int value) {
        clock.advance(start + offsetMs - Clock::instance().elapsedMs());
        throttle.add(value);
    }
};

TEST_F(TrailingThrottleTest, ABurstPassesItsFirstValueAtOnceAndItsLastAfterTheInterval) {
    for (int i = 0; i < 5; ++i)
        addAt(i, i + 1);
    clock.advance(50);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0], qMakePair(1, start));
    EXPECT_EQ(calls[1], qMakePair(5, start + 16));
}

TEST_F(TrailingThrottleTest, ACancelDropsTheWaitingValueButNotTheInterval) {
    addAt(0, 1);
    addAt(1, 2);
    addAt(2, 3);
    throttle.cancel();
    clock.advance(20);
    ASSERT_EQ(calls.size(), 1);
    // 22 ms after the first firing: a value passes at once again.
    addAt(22, 4);
    addAt(25, 5);
    clock.advance(50);
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[1], qMakePair(4, start + 22));
    EXPECT_EQ(calls[2], qMakePair(5, start + 38));

    // After a cancel inside the interval, a new value waits out the rest of it.
    const qint64 at = Clock::instance().elapsedMs();
    throttle.add(6);
    clock.advance(3);
    throttle.add(7);
    throttle.cancel();
    clock.advance(2);
    throttle.add(8);
    clock.advance(30);
    ASSERT_EQ(calls.size(), 5);
    EXPECT_EQ(calls[3], qMakePair(6, at));
    EXPECT_EQ(calls[4], qMakePair(8, at + 16));
}

} // namespace
