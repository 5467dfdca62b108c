#pragma once
// The agent's plan for one job: a tree of items that the model writes through
// `manage_tasks`. The model sends the whole tree each time and it is merged into
// the stored one by id (finished work stays finished, open work left out goes
// away). Before each model call the tree is shown as a compact block in which only
// the branch being worked on is expanded. An item can name the artefact its work
// should leave behind (a file, a folder or an editor job); a done leaf whose
// artefact is missing counts as open.
//
// Artefact checks touch the file system at paths the model chose, so they never
// run on the UI thread: checkRefs() answers them on a worker thread and keeps the
// answers until the next check (the loop checks once per round). Everything else
// is synchronous and reads those answers; an artefact not checked yet counts as
// missing.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace qm {

enum class TaskStatus { Todo, InProgress, Blocked, Waiting, Done, Dropped };

QString taskStatusWord(TaskStatus status);
QString taskStatusMark(TaskStatus status);
TaskStatus parseTaskStatus(const QVariant &value);

struct TaskRef {
    QString kind; // "file", "dir" or "job"
    QString value;

    static std::optional<TaskRef> parse(const QVariant &value);
    QVariantMap toJson() const;
    QString key() const { return kind + QLatin1Char(':') + value; }
    // The blocking check: a file at the path, a folder with at least one entry; a
    // job is always satisfied. Any error counts as not satisfied.
    static bool checkNow(const TaskRef &ref);
    bool operator==(const TaskRef &) const = default;
};

struct TaskItem {
    QString waitingOn;
    QString id;
    QString title;
    TaskStatus status = TaskStatus::Todo;
    QString note;
    QString summary;
    std::optional<TaskRef> ref;
    std::vector<TaskItem> children;

    bool isGroup() const { return !children.empty(); }
    bool isJobLinked() const { return ref && ref->kind == QLatin1String("job"); }
};

// The item that an editor hand-off works on.
struct PlanStep {
    QString id;
    QString title;
};

class TodoTree {
public:
    static constexpr int kMaxItems = 300;
    static constexpr int kMaxDepth = 9;
    static constexpr int kTitleLimit = 140;
    static constexpr int kSummaryLimit = 1200;
    static constexpr int kOwnOpenLimit = 12;

    // Merges the sent plan into the tree and gives the tool result of
    // `manage_tasks`. Uses the artefact answers of the last checkRefs().
    QVariantMap replace(const QVariant &tasks, const std::optional<QString> &focusId,
                        const std::optional<QString> &summary);
    // The same after checking, off the UI thread, the artefacts of the tree and of
    // the sent plan. The tree must outlive the call.
    QCoro::Task<QVariantMap> replaceChecked(QVariant tasks, std::optional<QString> focusId,
                                            std::optional<QString> summary);
    // Checks every file and folder artefact of the tree (and extra) on a worker
    // thread and keeps the answers. The tree must outlive the call.
    QCoro::Task<void> checkRefs(QList<TaskRef> extra = {});

    // The plan as the model sees it before a call; none without items.
    std::optional<QString> promptBlock() const;

    QStringList linkedJobIds() const;
    void applyJobStates(const QVariantMap &records);
    std::optional<PlanStep> stepForHandoff() const;
    void linkJob(const QString &itemId, const QString &jobId);

    QStringList ownOpenItems() const;
    QStringList setAsideOwnOpen();
    static QString ownListReminder(const QStringList &titles);

    void reset();
    QVariantList toJson() const;
    // {"tasks", "focus_id", "summary"} for storage; none for an empty plan.
    std::optional<QVariantMap> snapshot() const;
    // Resets the tree and takes a stored snapshot back; a bad snapshot leaves it empty.
    void restore(const QVariantMap &snapshot);

    const std::vector<TaskItem> &items() const { return m_items; }
    std::optional<QString> focusId() const { return m_focusId; }
    QString summary() const { return m_summary; }
    // The item with that id, first in pre-order.
    const TaskItem *find(const QString &id) const;

    // Derived properties (artefacts read from the last check).
    bool isComplete(const TaskItem &item) const;
    bool isDropped(const TaskItem &item) const;
    int doneCount(const TaskItem &item) const;
    int leafCount(const TaskItem &item) const;
    std::optional<QString> unverified(const TaskItem &item) const;
    // "done/leaves" over the whole tree.
    QString progress() const;

private:
    struct MergeState;
    std::vector<TaskItem> readList(const QVariant &value, int depth, int &count, const QSet<QString> &existing);
    QString mint(const QSet<QString> &existing);
    std::vector<TaskItem> merged(const std::vector<TaskItem> &sent, const std::vector<TaskItem> *oldSiblings,
                                 MergeState &state) const;
    const TaskItem *resolveFocus() const;
    QSet<QString> spine(const QString &focusId) const;
    void planLines(const std::vector<TaskItem> &list, int depth, const QSet<QString> &spineIds, const QString &focusId,
                   QStringList &out) const;
    bool refSatisfied(const TaskRef &ref) const;

    std::vector<TaskItem> m_items;
    std::optional<QString> m_focusId;
    QString m_summary;
    int m_mintCounter = 0;
    QHash<QString, bool> m_refChecks;
};

QVariantMap taskItemToJson(const TaskItem &item);

// Whether a reply ends by asking the person something.
bool replyAsksPerson(const QString &reply);

} // namespace qm
