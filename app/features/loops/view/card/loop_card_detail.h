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
    // Whether an opening is under way.
    static bool opening();

    // Where the pending item of an event is looked up: the controller's approvals, then
    // the backend's pending events. Tests replace the second.
    static std::function<QCoro::Task<std::optional<ActionRequiredItem>>(QString eventId)> &pendingLookup();
    // How a conversation is opened in the agent chat (NotificationService's); tests
    // replace it.
    static std::function<QCoro::Task<void>(QString conversationId, QString title)> &openChat();
    // How an approval's sheet opens, completing when it closes; installed by the
    // approval sheets. None: the sheet is unavailable.
    static std::function<QCoro::Task<void>(ActionRequiredItem item)> &approvalSheet();
};

} // namespace qm
