#pragma once
// The activity of an assistant turn as rows of its activity log: one item per tool
// call or thinking step, merged by identity (a call reported running and then
// completed is one row, at its first place with its last content), with readable
// labels and plain details; and the words of the log's header ("Thinking…", the
// present line of the current step, "Thought for 12s", the "Worked for " summary).

#include "features/main/view/search_agent/text/agent_activity_summary.h"
#include "models/agent/search_agent_stream_models.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

enum class ActivityStatus { running, completed, failed, orphaned };

// One row of a turn's activity log.
struct ActivityItem {
    QString id;
    QString label;
    QString detail;
    ActivityStatus status = ActivityStatus::running;
    bool reasoning = false;
    std::optional<QDateTime> time;
    QString image;
    QString toolName;
    bool isTool = false;
    bool delegate = false;
    QString stepTool;
    bool failed = false;
    std::optional<QVariantMap> arguments;
    std::optional<qint64> durationMs;
    QString rawDetail;
    QString errorText;
    QString statusText;
    std::optional<qint64> startedAtMs;
    std::optional<qint64> completedAtMs;

    // A usage row (the turn's cost), shown apart from the steps.
    bool isCost() const;
    // The step as the wording sees it: "pending" while it runs (or its media is still
    // being made), "done" once finished, "error", "skipped" or "stopped".
    ActivityTool asTool(bool finished, bool making = false) const;
    // The map form the views read.
    QVariantMap toMap() const;
};

class AgentActivityLog {
public:
    // The items of the turn's tool calls and thinking steps, in order of first
    // appearance; internal steps ("llm", "context", "summary") never show.
    static QList<ActivityItem> buildItems(const QList<AnswerEventPtr> &activity);
    static QList<ActivityItem> dropStepsNarratingTools(const QList<ActivityItem> &items);
    // A printed result map made one plain sentence: empty for a success, the first
    // error or message of several words, else "This step didn't work.".
    static QString plainDetail(const QString &text);
    static QString callWords(const QString &toolName, const std::optional<QVariantMap> &arguments);
    static ActivityStatus parseStatus(const QString &word);
    static QString readableStepLabel(const QString &summary, const QString &tool);

    // Running items of a stopped turn (reasoning aside) become stopped rows.
    static QList<ActivityItem> stoppedWithTurn(const QList<ActivityItem> &items);
    // The ids of the rows whose media is still being made.
    static QSet<QString> makingKeys(const QList<std::shared_ptr<const ToolCallEvent>> &making);
    // The header of a live block: the present line of the last step, or "Thinking…"
    // while the agent reasons.
    static QString liveText(const QList<ActivityItem> &items);
    // The header of a closed block: a step still making media, else the summary
    // (with the wall time once the turn finished), else the thought label.
    static QString closedText(const QList<ActivityItem> &items, std::optional<qint64> turnStartMs, bool finished,
                              const QSet<QString> &making);
    static QString thoughtLabel(const QList<ActivityItem> &items);
    static QString presentLine(const ActivityItem &item);
    // "This did not work: <the error>." or "This step didn't work.".
    static QString failureLine(const QString &error);
    static QString stoppedStepWord();
    // The status word of a row as its line reads it.
    static QString statusWord(ActivityStatus status);
};

} // namespace qm
