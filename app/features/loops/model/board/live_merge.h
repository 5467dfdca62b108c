#pragma once
// Laying several lists of cards over each other: a card that arrives by several live
// queries, or from the store and from a newer local copy, comes out once, in its
// newest form, in the place where its id first appeared.

#include "features/loops/model/loop.h"

#include <QList>
#include <QVariant>

namespace qm {

// The cards of the lists merged by id. A later copy replaces the one kept when its
// version is greater or equal, so at equal versions the later list wins.
QList<Loop> mergeActivitySnapshots(const QList<QList<Loop>> &lists);

// A card's version: the latest, in milliseconds since the epoch, of its "updated_at",
// its run's "updated_at" and its "closed_at" (0 for each that is missing or unreadable).
qint64 activityVersion(const Loop &card);

// Milliseconds since the epoch of a stored stamp: a date-time, a number (its whole
// part) or an ISO-8601 text; 0 for anything else.
qint64 activityStamp(const QVariant &value);

} // namespace qm
