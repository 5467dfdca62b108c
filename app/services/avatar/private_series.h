#pragma once
// Opens the series page of a private item of a series (collection "videos" or
// "music"). Series pages are not part of this build yet: nothing is a private series
// item here, so the answer is always false and callers go on to their own screen.

#include <QString>

#include <qcoro/qcorotask.h>

namespace qm {

QCoro::Task<bool> openSeriesIfPrivate(QString collection, QString id);

} // namespace qm
