#pragma once
// The one status of a card's run at a moment: what the board's rows, the activity
// snapshot and the run sheet all show for it, so a card never says two things at once.
// It reads the card's run map through the card's run getters and takes every word from
// the activity contract: a status key, a short label, a colour family, an icon or a
// spinner with its progress, a detail line in plain words, the step the work is on and,
// when the person must act, the kind of request and the action that resolves it.
//
// A view is a plain value; `withDetail` gives a copy with another detail line.

#include "features/loops/model/loop.h"
#include "features/loops/model/time/activity_clock.h"
#include "features/loops/model/time/loop_time.h"

#include <QList>
#include <QString>

#include <optional>

namespace qm {

// The colour family a status is drawn in: work in motion, the person's move, nothing
// going on, or a failure.
enum class RunTone { working, user, idle, failed };

// The kind of a request a card's run makes to the person, in this order.
enum class CardRequestKind { approval, question, review, problem };

// "approval", "question", "review" or "problem".
QString cardRequestKindName(CardRequestKind kind);
// The contract's label of the kind ("Needs your OK", "Has a question", "Ready to
// review", "Could not finish").
QString cardRequestKindLabel(CardRequestKind kind);
// The request kind of a card's run: a problem when it was interrupted, failed, waits
// for an editor window or needs the person after a failure; a review for a post or a
// flow to review and for draft, story and idea cards; a question for question cards;
// an approval for gate and permission cards and runs that ask for one; else a question.
CardRequestKind cardRequestKindOf(const Loop &card);

// One online device that can take activity work.
struct RunDevice {
    QString id;
    QString name;
    // This computer: the program showing the view runs the cards it picks up, so the
    // words say "this computer" rather than its name.
    bool here = false;
    bool operator==(const RunDevice &) const = default;
};

struct RunStatusView {
    // "yours", "retrying", "ended_mcp", "working", "starting", "needs_computer", "done",
    // "stopped", "idle" or "paused".
    QString key;
    QString label;
    RunTone tone = RunTone::idle;
    // The symbol drawn when the view is not busy: "alert", "dot", "sync", "tick",
    // "tick_circle", "tree", "renew", "desktop", "stop_circle", "pause_circle", "clock".
    QString icon;
    bool busy = false;
    // 0 ... 1; none draws an indeterminate spinner.
    std::optional<double> progress;
    QString detail;
    int step = 0;      // the stage the work is on
    int stepCount = 0; // the number of stages, 0 while an editor is at work
    // For "yours": the kind of request and what resolves it ("open_editor" when the
    // person must open an editor window; empty otherwise).
    std::optional<CardRequestKind> kind;
    QString action;

    bool operator==(const RunStatusView &) const = default;

    static RunStatusView of(const Loop &card, const LoopTime &now = ActivityClock::now(),
                            const QList<RunDevice> &online = {});
    RunStatusView withDetail(const QString &newDetail) const;

    // A run's detail in plain words: empty for "Completed", editor lines with the
    // editor agent's name.
    static QString plainDetail(const QString &text);
    // Whether an editor works on the card's run now.
    static bool editorAtWork(const Loop &card);
    // The name of the editor agent the run waits on or works with; empty for none.
    static QString waitingEditor(const Loop &card);
    // "Board agent", "Image agent", "Music agent" or "Video agent" (video and studio);
    // empty for any other word.
    static QString editorAgentName(const QString &editorWord);
    // What a queued run waits for.
    static QString waitingFor(const Loop &card);
    // The online device that will take the queued run: its executor device, or the
    // last online device when the run names none; none for work of a browser, an
    // outside tool or an editor, and for work of a browser tab.
    static std::optional<RunDevice> pickupDevice(const Loop &card, const QList<RunDevice> &online);
};

} // namespace qm
