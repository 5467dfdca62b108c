#pragma once
// What the activity page's task card shows for one card at one moment: its title,
// the state of its run with the status line and the control at its end, the due-time
// block, the entries of its menu and its frame inside a grouped list. A pure reading of
// the card, the time, the devices online and the caller's layout flags; the card view
// (ActivityTaskCard.qml through ActivityTaskCardModel) draws it as it is.

#include "features/loops/model/loop.h"
#include "features/loops/model/run_status_view.h"
#include "features/loops/model/time/card_time.h"
#include "features/loops/model/time/loop_time.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

struct RequestModel;

// The layout of the due-time block: both lines (`full`), the day left out for today
// (`timeOnly`), or the day above the time (`dayFirst`).
enum class ActivityTimeBlock { full, timeOnly, dayFirst };

// "full", "timeOnly", "dayFirst"; anything else reads as full.
ActivityTimeBlock activityTimeBlockOf(const QString &name);

// Where a card sits in a grouped list.
struct ActivitySlot {
    bool first = false;    // first card of its group
    bool last = false;     // last card of its group
    bool notFirst = false; // a divider above it
    bool framed = false;   // the container draws the frame
    bool operator==(const ActivitySlot &) const = default;
};

// One entry of the card's menu.
struct TaskCardAction {
    QString id;
    QString label;
    bool operator==(const TaskCardAction &) const = default;
};

// How the card's frame is drawn.
struct TaskCardFrame {
    bool accent = false; // the border in the accent colour (the focused card)
    bool left = false;
    bool right = false;
    bool top = false;
    bool bottom = false;
    int radiusTop = 0;
    int radiusBottom = 0;
    bool divider = false; // a line along the top from 64 points in
    int insetX = 14;
    int insetY = 14;
    int marginBottom = 10;
    bool operator==(const TaskCardFrame &) const = default;
};

// The due time as the card's trailing block shows it; both texts empty for none.
struct TaskCardTime {
    QString top;
    QString bottom;
    bool overdue = false;
    bool operator==(const TaskCardTime &) const = default;
};

// The first that holds: finished, paused, waiting for a computer, working, none of these.
enum class TaskCardRunState { finished, paused, needsComputer, working, plain };

// "finished", "paused", "needs_computer", "working", "plain".
QString taskCardRunStateName(TaskCardRunState state);

struct TaskCardPresentation {
    QString title;
    QString titleTooltip; // the card's own text
    bool archived = false;
    QString blockReason;
    bool computerAsk = false;
    std::optional<RunStatusView> runView;
    TaskCardRunState runState = TaskCardRunState::plain;

    // The status line: its parts in order, the part that goes first when the line is
    // too long, the symbol before it ("", "dot", "dot_retrying", "check", "repeat").
    QStringList statusParts;
    QString stepText;
    QString leadingMark;
    QString sinceTooltip;
    // What stands at the card's end: "chevron", "pause", "computer", "time", "anytime"
    // or "" for nothing.
    QString trailing;
    TaskCardTime time;

    QList<TaskCardAction> actions;
    // The disabled last item of the menu; empty for none.
    QString menuNote;
    QString conversation;

    bool operator==(const TaskCardPresentation &) const = default;
};

class TaskCardPresenter {
public:
    struct Input {
        LoopTime now;
        QList<RunDevice> online;
        ActivityTimeBlock timeBlock = ActivityTimeBlock::full;
        // The parts the card's context adds to a plain status line.
        QStringList contextParts;
    };

    static TaskCardPresentation present(const Loop &card, const Input &input);

    // The entries of the card's menu, in order; none for a computer ask.
    static QList<TaskCardAction> actions(const Loop &card, const LoopTime &now);
    // The disabled note under the entries: the reason archiving is blocked, for a
    // stored card that is not archived; else empty.
    static QString menuNote(const Loop &card);
    // The due-time block; empty texts for none.
    static TaskCardTime timeBlock(const Loop &card, const LoopTime &now, ActivityTimeBlock layout);
    // The frame of a card without a slot (none) or in one.
    static TaskCardFrame frame(const std::optional<ActivitySlot> &slot, bool focused);
    // The frame of a request row: the slot is not used.
    static TaskCardFrame requestFrame(bool focused);

    // The meta line of a request row: how long it has waited, then the card's title
    // when the request's headline does not say it (for an approval card the request's
    // first body text instead).
    static QString requestMeta(const Loop &card, const RequestModel &request, const LoopTime &now);

    // The working and finished status words with the status word in front taken off:
    // "Working · 5m" gives "5m".
    static QString withoutLeadingStatus(const QString &text, const QString &statusWord);
};

} // namespace qm
