#pragma once
// The posting browser as the posting flow's step runner: which browser posts, the
// avatar's profile, a routine's steps and each step's run (BrowserOS "run" or the Node
// runtime script), the tabs, the saved sign-ins and the video covers. One post lists
// and runs its steps from one routines text, even when a newer signed copy arrives
// while it posts.

#include "services/browser/social_post/posting_flow.h"

namespace qm {

PostingSteps postingBrowserSteps();

// Puts the posting browser's steps into the posting flow (once, at start-up).
void installPostingBrowserSteps();

} // namespace qm
