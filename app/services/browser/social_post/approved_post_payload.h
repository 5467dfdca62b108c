#pragma once
// The approved post of an approved post card's run, as the card runner puts it into the
// run context beside the approved-post mark: the agent task's "post" value as stored.
// The posting tool keeps the run to its platforms and caption, and refuses a run whose
// payload does not read as a map.

#include <QVariant>

namespace qm {

struct ApprovedPostPayload {
    QVariant post;
};

} // namespace qm
