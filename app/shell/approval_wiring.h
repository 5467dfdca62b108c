#pragma once
// Joins the pieces of what waits on the person that cannot include each other: the
// activity board's card openings reach the approval sheets, and the sheets answer
// through the agent chat.

namespace qm {

void installApprovalWiring();

} // namespace qm
