#pragma once
// A stored night (services/companion/night_records.h) as the report views draw it,
// and the optimistic change of one finding's feedback.

#include "services/companion/night_records.h"

#include <QString>
#include <QVariantMap>

namespace qm {

class NightReportView {
public:
    // "date", "dayLabel", "failed", "skippedLine", "footer", "count" and "items" (each
    // "index", "title", "line", "feedback", "links" with "url" and "label", "hasDraft",
    // "draftTo", "draftText").
    static QVariantMap toView(const NightRecord &night);
    // A copy with the finding at index carrying feedback (unchanged when out of range).
    static NightRecord withFeedback(const NightRecord &night, int index, const QString &feedback);
};

} // namespace qm
