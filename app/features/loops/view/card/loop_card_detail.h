#pragma once
// Opening a card in the place that belongs to it: for a live card with an approval
// event, the event's storyboard editor, its chat in the agent chat while it generates,
// or its approval sheet; for a card with a run (never an "ar_" card), its run sheet.
// One opening at a time in the process: a second call while one is under way answers
// "opened" at once.
//
// The run sheet opens through the shown page's host (AgentRunSheets); without one, and
// for the approval sheet, which is not part of this version yet, the answer is
// `unavailable` with the words that tell the person so, never "opened".

#include "features/loops/model/loop.h"
#include "services/publishing/reviews/action_required_service.h"

#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class LoopsController;
struct ActionRequiredItem;

enum class CardOpening { opened, unavailable, nothing };

struct CardOpenResult {
    CardOpening kind = CardOpening::nothing;
    QString message; // for `unavailable`
    bool operator==(const CardOpenResult &) const = default;
};

class LoopCardDetail {
public:
    static constexpr const char *kRunSheetUnavailable = "The run sheet is not available in this version yet.";
    static constexpr const char *kApprovalSheetUnavailable = "The approval sheet is not available in this version yet.";

    static QCoro::Task<CardOpenResult> open(LoopsController *controller, Loop card);
    // Opens the approval sheet of a waiting event (found among the controller's
    // approvals, then the backend's pending events): `nothing` when it waits no more.
    static QCoro::Task<CardOpenResult> openEvent(LoopsController *controller, QString eventId);
    // The approval sheet of a pending item, completing when it closes; `unavailable`
    // while no sheet is installed.
    static QCoro::Task<CardOpenResult> openSheetFor(ActionRequiredItem item);
    // Whether an opening is under way.
    static bool opening();

    // Where the pending item of an event is looked up: the controller's approvals, then
    // the stored event, then the backend's pending events. Tests replace the last two.
    static std::function<QCoro::Task<std::optional<ActionRequiredItem>>(QString eventId)> &pendingLookup();
    // How a conversation is opened in the agent chat (NotificationService's); tests
    // replace it.
    static std::function<QCoro::Task<void>(QString conversationId, QString title)> &openChat();
    // How an approval's sheet opens, completing when it closes; installed by the
    // approval sheets. None: the sheet is unavailable.
    static std::function<QCoro::Task<void>(ActionRequiredItem item)> &approvalSheet();

    // What the person reads after asking the agent to make an idea.
    static constexpr const char *kStoryboardOpen = "Storyboard open \u2014 block out the shots and the video follows.";
    static constexpr const char *kStoryboardReady =
        "Storyboard ready \u2014 open Quillmere in your browser to lay it out.";
    static constexpr const char *kMakingIt = "Making it \u2014 the card will show you when it's ready.";
    static constexpr const char *kStartFailed = "Couldn't start that one. Tap it and try again.";
    static constexpr int kStartToldMs = 2000;
    static constexpr int kStartFailedMs = 4000;

    // Makes an idea from its sheet: asks the backend to start it, opens the storyboard
    // editor when the idea starts as a storyboard, and tells the person in a snack bar
    // on the card colour (4 s for a failure). Gives the words shown.
    static QCoro::Task<QString> startGeneration(ActionRequiredItem item);
    // The steps startGeneration takes through other parts of the program; tests
    // replace them. Defaults: ActionRequiredService::generateFromIdea,
    // EditorLauncher::open with the item's avatar, and QmToast's bottom snack bar.
    static std::function<QCoro::Task<IdeaStartResult>(ActionRequiredItem item)> &ideaStarter();
    static std::function<QCoro::Task<bool>(QString editorUrl, QString avatarId)> &editorOpener();
    static std::function<void(QString words, int durationMs)> &startTeller();
};

} // namespace qm
