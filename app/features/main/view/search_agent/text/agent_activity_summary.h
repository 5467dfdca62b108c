#pragma once
// The agent's work put into words for the chat's activity rows: one step's line
// (present tense while it runs, past tense once done), the subject it acted on, what
// an opened step shows (lines and links), and the summary of a stretch of work
// ("Worked for 1m 05s · read 2 pages, ran 1 search"). Pure functions: no state, no
// input or output; patterns and tables are built once.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>

namespace qm {

// One step as the wording sees it.
struct ActivityTool {
    QString name;    // the tool call's name, or the tool a thinking step names
    QString status;  // "pending", "done", "error", "skipped" or "stopped"
    QVariant args;   // only a map counts
    QVariant result; // the result preview text, or a thinking step's details
    QString label;   // the turn's wording: a verb phrase, optionally " · " and a subject

    // From a map with the keys "name", "status", "args", "result" and "label".
    static ActivityTool fromMap(const QVariantMap &map);
};

struct ActivitySummary {
    QString text;
    int failed = 0;
    int total = 0;
    bool operator==(const ActivitySummary &) const = default;
    QString toString() const;
};

struct StepLink {
    QString label;
    QString url;
    bool operator==(const StepLink &) const = default;
    QString toString() const;
};

struct StepDetail {
    QStringList lines;
    QList<StepLink> links; // at most 8
};

struct StampedBlock {
    std::optional<double> startedAtMs;
    std::optional<double> completedAtMs;
    std::optional<double> turnStartMs; // on the first block of a turn only
};

enum class StepKind { webSearch, webPage, file, other };

// The order is also the order of the clauses in a summary.
enum class ActivityVerb { page, read, searched, generated, music, edited, published, skill, used };

ActivitySummary summariseActivity(const QList<ActivityTool> &steps);
QString workSummaryText(const QList<ActivityTool> &steps, std::optional<double> wallMs);
QString workClock(double ms);
std::optional<double> workedWallMs(const QList<StampedBlock> &blocks, int count);
ActivityVerb classifyTool(const QString &name);
StepKind stepKind(const QString &name);
// The display subject (clipped to 80) and the subject key (unclipped).
std::pair<QString, QString> stepSubject(const ActivityTool &step, const QString &wording = {});
QString stepLine(const ActivityTool &step, const QString &wording);
StepDetail stepDetail(const ActivityTool &step);
QString pastTense(const QString &phrase);
bool didNotRun(const ActivityTool &step);
QString attachmentFileName(const QString &reference);
QString withoutUploadPrefix(const QString &name);

// QML's door: steps as maps ({name, status, args, result, label}).
class AgentStepWording : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString stepLine(const QVariantMap &step, const QString &wording);
    // {"lines": [text], "links": [{"label", "url"}]}
    Q_INVOKABLE static QVariantMap stepDetail(const QVariantMap &step);
    Q_INVOKABLE static QString pastTense(const QString &phrase) { return qm::pastTense(phrase); }
    // The worked-for line; a wall time of 0 or less means none.
    Q_INVOKABLE static QString workSummaryText(const QVariantList &steps, double wallMs);
    Q_INVOKABLE static QString workClock(double ms) { return qm::workClock(ms); }
};

} // namespace qm
