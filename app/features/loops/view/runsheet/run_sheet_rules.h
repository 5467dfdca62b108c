#pragma once
// The rules of a card's run sheet, as plain functions of the card, the other cards of
// the board and the time: which sections show, what they say, which answers and
// actions are offered, and where the work carries on. Nothing here performs input or
// output; the sheet's model (agent_run_sheet.h) reads the card afresh and asks these
// at every drawing.

#include "features/loops/model/loop.h"
#include "features/loops/model/run_status_view.h"
#include "features/loops/model/time/loop_time.h"
#include "services/local/computers/cloud_computers.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace qm {

// The steps of one stage of the plan: the stage text ("" for steps of no stage) and
// its step cards in order.
struct RunBranch {
    QString step;
    QList<Loop> lines;
};

// What the device row says.
struct RunDeviceRow {
    QString name; // "A browser tab", "Mac mini (Quillmere app)", "Your computer"…
    bool browserTab = false;
    bool offersWatch = false;   // a watchable screen was found
    bool offersRefresh = false; // no screen, and no browser tab
    QString notice;
    std::optional<CloudComputer> computer; // the watchable screen
};

// Which continue button the action area offers.
enum class RunResume { none, resume, tryAgain };

// The controls of the action area, as flags and labels.
struct RunSheetActions {
    QStringList approvalWords; // the run's own approval, in the options' order
    RunResume resume = RunResume::none;
    bool anyDesktop = false;
    QString editorCardId; // the card whose editor the editor button opens; "" for none
    QString editorLabel;
    bool openChat = false;
    bool stop = false;
    QString parentId; // "" for none
    bool archive = false;
    bool restore = false;
};

class RunSheetRules {
public:
    static constexpr qint64 kRedrawMs = 30'000;
    static constexpr int kWidth = 560;
    static constexpr double kMaxHeightShare = 0.82;

    // ---- cut links -----------------------------------------------------------------
    // The path of the first rendered cut ("/api/studio/local-asset?…") in the text; ""
    // when there is none.
    static QString cutLink(const QString &text);
    // The text without its cut links, white space runs made one blank, trimmed.
    static QString shownDetail(const QString &text);

    // ---- the plan and the cards working on it --------------------------------------
    // The cards whose run names this card as parent, by the time their run started
    // (else the card's creation); cards without either keep their order.
    static QList<Loop> stepsOf(const Loop &card, const QList<Loop> &cards);
    static bool hasDetails(const Loop &card, const QList<Loop> &steps);
    // "2 of 5 steps", the contract's "Who is working" or "Task instructions".
    static QString detailsTitle(const Loop &card, const QList<Loop> &steps);
    static QList<RunBranch> branchesOf(const Loop &card, const QList<Loop> &steps, const LoopTime &now);
    // The stage a step works on: its plan step title matched to a stage (written as the
    // stage is), the title itself, or the current stage while it works or waits.
    static QString stageOf(const Loop &card, const Loop &step, const LoopTime &now);
    // The name shown for a step's agent; `nameFor` names an assignee id.
    static QString whoOf(const Loop &step, const std::function<QString(const QString &)> &nameFor);
    static QString lowerFirst(const QString &text);
    // A step row's first line: the agent's name, " · " and the row word; the word alone
    // when the step's agent has no name, so the line never opens on a bare " · ".
    static QString stepLine(const QString &who, const QString &word);
    // The status box's progress: the view's, else the share of done steps, else none.
    static std::optional<double> progressOf(const RunStatusView &view, const QList<Loop> &steps);

    // ---- answering the run ---------------------------------------------------------
    // The gates of the run that the sheet lists (the run's current question left out
    // unless the head is dead), in the order of `Loop::runGateQuestions`.
    static QVariantList shownGates(const Loop &card);
    static int openRequests(const Loop &card);
    // The answer box is shown.
    static bool asksBelow(const Loop &card);
    static bool mcpStopped(const Loop &card);
    // The answer box's options: at most four, only "stop…" ones when an outside agent stopped.
    static QStringList options(const Loop &card);
    // The answer box's question.
    static QString question(const Loop &card);
    // The first option index whose gate value is `value`; -1 for none.
    static int gateIndexOf(const QVariantMap &gate, const QString &value);
    // "no"/"skip"/"don…" at the start, or "reject"/"deny" anywhere (any case).
    static bool isDecline(const QString &word);
    // The run's own approval offered as buttons (answerable and not lapsed, card not archived).
    static bool approvalOffered(const Loop &card, const LoopTime &now);
    static bool approvalLapsedShown(const Loop &card, const LoopTime &now);

    // ---- actions -------------------------------------------------------------------
    // The sentence that tells where a continued or answered run carries on.
    static QString continuesWhere(const Loop &card);
    static QString conversationOf(const Loop &card);
    static std::optional<Loop> parentOf(const Loop &card, const QList<Loop> &cards);
    // The card itself when it has an editor address, else the only editor address its
    // steps share (the first of them).
    static std::optional<Loop> editorCardOf(const Loop &card, const QList<Loop> &cards);
    static RunSheetActions actionsOf(const Loop &card, const QList<Loop> &cards, const LoopTime &now);

    // ---- where the run works -------------------------------------------------------
    static RunDeviceRow deviceRow(const Loop &card, const QString &client, const QList<CloudComputer> &roster,
                                  const std::optional<QVariantMap> &nicknames, bool refreshing,
                                  const QSet<QString> &selfIds);
    // The queue notice; "" when none applies. pickedUpHere: this computer is the one that
    // takes the run (the status box says so); a notice asking to open the desktop app,
    // or to wait for another desktop, would then be untrue.
    static QString queueNotice(const Loop &card, bool pickedUpHere = false);

    // ---- the rest of the body ------------------------------------------------------
    // The card's note as the note box shows it; "" when the box is not shown.
    static QString noteShown(const Loop &card);
    // "Screenplay for review", "Music for review" or "Generation for review".
    static QString reviewLabel(const QString &flow);
    // What the sheet shows above all, for its tests and its automation: "archived",
    // "approval", "lapsed", "gates", "question", "failed", "working", "queued", "done",
    // "stopped" or "idle".
    static QString sheetState(const Loop &card, const LoopTime &now);
};

} // namespace qm
