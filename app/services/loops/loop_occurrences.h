#pragma once
// The rules by which the desktop scheduler fires a card: when a repeating card comes
// due next, how an occurrence is named, which words a reminder's toast carries, and
// which cards a test run of the program may touch. Plain functions over a card.

#include "features/loops/model/loop.h"

#include <QString>

#include <optional>

namespace qm {

class LoopOccurrences {
public:
    // A reminder is never shown more than this late.
    static constexpr qint64 kLatestFireSeconds = 600;
    // Steps rollPast takes at most to pass the present.
    static constexpr int kMaxRollSteps = 800;

    // The occurrence after `time` of a repeating card, in local time: "daily" the next
    // day, "weekdays" the next Monday to Friday, "weekly" the next of the card's weekdays
    // (0 = Monday; without any, a week later), "monthly" the card's day of the next month
    // (capped at its length). At the card's time of day, else 09:00. None for a card that
    // does not repeat or repeats in another way.
    static std::optional<LoopTime> nextOccurrence(const Loop &card, const LoopTime &time);
    // The first occurrence after `now` that follows `occurrence` (or the last one
    // reached within kMaxRollSteps); none for a card that does not repeat.
    static std::optional<LoopTime> rollPast(const Loop &card, const LoopTime &occurrence, const LoopTime &now);
    // The name of one occurrence: the card id and the fire time's text, joined by "@".
    static QString key(const QString &cardId, const LoopTime &occurrence);
    // The second line of a reminder: the card's note, else when it was asked for ("You
    // asked me to remind you at 10:36 PM.", or "... today." for a card without a time of
    // day). The kind's phrase ("seeing it clearly") describes a kind of card, not this
    // reminder, so it is not used.
    static QString toastBody(const Loop &card, const LoopTime &occurrence);
    // Whether the scheduler of this run may touch the card: every card, unless the
    // website is on this computer and a test prefix is set; then only cards whose text
    // begins with it.
    static bool testScopeAllows(const Loop &card, bool usesLocalWebsite, const QString &prefix);
};

} // namespace qm
