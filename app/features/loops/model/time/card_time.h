#pragma once
// The time phrases of a card: since when it is in its present state ("Waiting since
// Tue 4 Mar, 5:30 PM"), how long ago something happened ("3h ago"), how long the
// person has kept it waiting ("2 h"), and when it is due ("Tomorrow, 9:00 AM",
// "Overdue · Mon 3 Mar"). Fixed English words, US English month and weekday names,
// shown in local time. `now` defaults to the activity clock.

#include "features/loops/model/loop.h"
#include "features/loops/model/time/activity_clock.h"
#include "features/loops/model/time/loop_time.h"

#include <QString>

#include <optional>

namespace qm {

// Since when a card is in its present state, and which state that is: "Waiting
// since", "Stopped", "Finished", "Queued" or "Suggested".
struct CardSince {
    LoopTime at;
    QString label;
    bool operator==(const CardSince &) const = default;
};

// The due words of a card, and whether the due time counts as overdue.
struct CardDue {
    bool overdue = false;
    QString text;
    bool operator==(const CardDue &) const = default;
};

class CardTime {
public:
    // None for a card in none of the states above, or without the time that goes
    // with its state.
    static std::optional<CardSince> since(const Loop &card, const LoopTime &now = ActivityClock::now());
    // "Waiting since Tue 4 Mar, 5:30 PM".
    static QString sinceTitle(const CardSince &since);

    // "just now", "5m ago", "3h ago", "6d ago", "4w ago", then the day and month.
    static QString ago(const LoopTime &then, const LoopTime &now);
    // "under a minute", "5 min", "3 h", "1 day", "13 days", "2 weeks".
    static QString waitedFor(const LoopTime &then, const LoopTime &now = ActivityClock::now());
    // "Waiting 2 h · since Tue 4 Mar, 5:30 PM" for a card whose question waits on the
    // person; empty otherwise.
    static QString waitingLine(const Loop &card, const LoopTime &now = ActivityClock::now());
    static QString waitingLineFrom(const LoopTime &since, const LoopTime &now = ActivityClock::now());

    // The due words; none for a card without a due time, a done card, and a card whose
    // work has started once its due time has passed.
    static std::optional<CardDue> due(const Loop &card, const LoopTime &now = ActivityClock::now());

    // "4 Mar", with the year ("4 Mar 2025") when it is not the year of now.
    static QString dayMonth(const LoopTime &date, const LoopTime &now = ActivityClock::now());
    // "Tue 4 Mar".
    static QString shortDate(const LoopTime &date, const LoopTime &now = ActivityClock::now());
    // "5:30 PM", "12:05 AM".
    static QString clock(const LoopTime &date);
    // The same local calendar day.
    static bool sameDay(const LoopTime &a, const LoopTime &b);
};

} // namespace qm
