#pragma once
// The wording of one card's row wherever a card is listed on the activity page (the
// board's task card, the Today lists) and of the run sheet's steps: the row's title,
// its status line, its meta parts and the question a waiting card puts to the person.
// Static functions without state over a card and its run status view; every word
// comes from the activity contract.
//
// The board's task card puts them together like this: the online devices from
// `LoopRunChip::onlineDevices`, the status view from `RunStatusView::of` with the card,
// the time now and those devices (only when the card has a run), the title from
// `title`, the status from `status` given that title, and the computer name of `meta`
// from the online device whose id is the run's executor device.

#include "features/loops/model/loop.h"
#include "features/loops/model/run_status_view.h"
#include "features/loops/model/time/activity_clock.h"
#include "features/loops/model/time/loop_time.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

class ActivityRow {
public:
    // The card's title; for a view that waits on the person ("yours"), the question the
    // card puts (of the view's request kind, a question when it has none) as a request
    // title.
    static QString title(const Loop &card, const std::optional<RunStatusView> &view = std::nullopt);

    // The status line under the row's title: the view's label, with the card's title
    // after it when the row's title does not already say it (stored cards only); the
    // working word with the detail line or the editor at work; the run's own words for
    // work that lost its computer.
    static QString status(const Loop &card, const RunStatusView &view, const QString &rowTitle);

    // The meta parts, in order: the step the work is on, how long the current attempt
    // has run and the computer that runs it (the last two only while it works or
    // starts). `computerName` is empty when no computer runs it.
    static QStringList meta(const Loop &card, const RunStatusView &view, const QString &computerName,
                            const LoopTime &now = ActivityClock::now());

    // The question a waiting card puts to the person: for an approval card by its kind,
    // for any other card by the request kind. `title` is the card's title.
    static QString question(const Loop &card, CardRequestKind kind, const QString &title);

    // The short status word of a run sheet step.
    static QString word(const RunStatusView &view);

    // "a", "a and b", "a, b and c"; empty for no items.
    static QString _joinAnd(const QStringList &items);
};

class LoopRunChip {
public:
    // The person's online devices that can coordinate activity, in the order of the
    // device roster, and this computer last (`RunDevice::here`), also before the
    // roster has come: the program asking runs the cards it can take.
    static QList<RunDevice> onlineDevices();
};

} // namespace qm
