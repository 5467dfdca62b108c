#pragma once
// What a video job was handed, read from the card's stored facts alone and never from
// an agent's text: three lines ("Scripts", "Videos", "Posting") shown on the job's card
// and on each of its episodes, and the rows of its plan with their days and whether
// each script is approved. The words come from the activity contract's job facts.

#include "features/loops/model/loop.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qm {

// One row of a job's plan.
struct JobPlanRow {
    QString date;   // the day in words ("Thu 5 Mar"), or the stored text when it is no date
    QString status; // "Approved" or "Asks you first"
    QString title;  // trimmed, never empty
    bool operator==(const JobPlanRow &) const = default;
};

class JobFacts {
public:
    // A series that makes videos (any kind but "posts"), and each of its episodes.
    static bool isVideoJob(const Loop &card);
    // "Scripts: …", "Videos: …" and "Posting: …"; empty for a card that is no video job.
    static QStringList linesOf(const Loop &card);
    // The rows of the job's plan in stored order; rows without a title are left out.
    static QList<JobPlanRow> planRowsOf(const Loop &card);
    // A text beginning with a yyyy-mm-dd date as "Thu 5 Mar" (the calendar date, whatever
    // the time zone; anything after the date ignored); any other text unchanged.
    static QString dayWords(const QString &dateText);
};

} // namespace qm
