#pragma once
// The lines and buttons of a card caught for the person (origin "ask"): a promise the
// person made or a request somebody sent, found in a WhatsApp chat, an e-mail, the
// agent chat or the journal. The card's "source", "trigger" and "ask" maps say where
// it came from, when to remind and what the person can do at once. All functions are
// pure readings of the card; the from-line, the when-line and the actions are empty
// for a card of another origin. Times are shown in local time, in US English.
//
// An action's link is offered only when it is the kind of link its type names (a
// Google Maps search, a telephone number, a WhatsApp chat, Gmail, or a secure payment
// page); a link that names a user before its host ("https://bank.example@evil.example")
// is never offered, since it hides where it really goes.

#include "features/loops/model/loop.h"
#include "features/loops/model/time/activity_clock.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace qm {

// One button of an ask card.
struct AskAction {
    QString label;
    QUrl uri;
    QString icon; // "place", "call", "reply", "mail" or "open_in_new"

    bool operator==(const AskAction &) const = default;
};

class LoopAsk {
public:
    // "Dana asked on WhatsApp · yesterday", "You promised on WhatsApp in Family · today",
    // "From an email: Billing", "You said this in chat", "From your journal", "Caught
    // for you".
    static QString fromLine(const Loop &card, const LoopTime &now = ActivityClock::now());
    // "I'll remind you before you visit Dana", "When you leave home", "This evening",
    // "Today at 5:30 PM", "Tue 4 Mar at 5:30 PM", "By Tue 4 Mar"; empty when the
    // trigger needs a due time the card does not have.
    static QString whenLine(const Loop &card, const LoopTime &now = ActivityClock::now());
    // The offered actions, in order; entries of an unknown type or with a link that
    // does not fit their type are left out.
    static QList<AskAction> actions(const Loop &card);
    // "Marked not useful. I'll catch fewer like this." once the person said so; else
    // empty.
    static QString verdictLine(const Loop &card);
};

} // namespace qm
