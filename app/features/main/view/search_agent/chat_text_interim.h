#pragma once
// What the chat screen takes from the chat's text side: the step wording of the
// activity block (a step's line, the block's summary, the wall time of a stretch of
// work), the cleaning of suggested questions and the stripping of follow-up blocks
// from an answer. These are the small forms the screen uses until the text side's
// full modules take their place: every caller goes through the functions of this
// header, so swapping them is one include and these bodies.

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

// One step as the wording sees it: the tool, its status word ("pending", "done",
// "error", "skipped", "stopped"), its arguments, its raw result and its label.
struct ActivityTool {
    QString name;
    QString status;
    QVariantMap args;
    QString result;
    QString label;
};

// The time stamps of one activity row for the wall time of a stretch of work.
struct StampedBlock {
    std::optional<qint64> startedAtMs;
    std::optional<qint64> completedAtMs;
    std::optional<qint64> turnStartMs;
};

// The one-line wording of a step: its label, else the words of its tool.
QString stepLine(const ActivityTool &step, const QString &wording = {});
// The block's summary: "Worked for " and the wall time when it is known, then what
// was done; empty when no step ran.
QString workSummaryText(const QList<ActivityTool> &steps, std::optional<qint64> wallMs);
// A duration as the summary writes it ("45s", "2m 05s").
QString workClock(qint64 ms);
// From the first start (the turn's start when known) to the last end; none when
// the stretch has no end after its start or lasted more than an hour.
std::optional<qint64> workedWallMs(const QList<StampedBlock> &blocks);

// A suggested question as a chip shows it: blanks collapsed and trimmed.
QString cleanQuestionText(const QString &text);
// The answer text without the follow-up question blocks the agent may append.
QString answerTextWithoutQuestions(const QString &text);

} // namespace qm
