#pragma once
// Joins the pieces of what waits on the person that cannot include each other: the
// activity board's card openings reach the approval sheets, and the sheets answer
// through the agent chat.

#include "features/approvals/sheets/approval_sheet_hooks.h"
#include "models/publishing/action_required_item.h"

#include <qcoro/qcorotask.h>

namespace qm {

void installApprovalWiring();

// The sheets' hooks as the program has them: answers and talks through the agent chat,
// and the post, profile and conversation a sheet opens shown above it.
ApprovalSheetHooks approvalSheetHooks();

// A sheet's answer through the registered agent chat controller; without one it fails
// ("the agent chat is not ready") and sends nothing.
QCoro::Task<SheetAnswerResult> respondThroughAgentChat(ActionRequiredItem item, ActionRequiredAnswer answer);

} // namespace qm
