#include "services/agent/memory/todo_tree.h"

#include "foundation/async.h"
#include "foundation/values.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>

namespace qm {

namespace {

// Plan fields read decimals in their shortest form ("0.1", "3").
constexpr DecimalForm kPlanDecimals = DecimalForm::Shortest;

QString titleKey(const QString &title) {
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
    QString key = title.toLower();
    key.replace(other, QStringLiteral(" "));
    return key.trimmed();
}

void walk(const std::vector<TaskItem> &list, const std::function<void(const TaskItem &)> &fn) {
    for (const TaskItem &item : list) {
        fn(item);
        walk(item.children, fn);
    }
}

void walkMutable(std::vector<TaskItem> &list, const std::function<void(TaskItem &)> &fn) {
    for (TaskItem &item : list) {
        fn(item);
        walkMutable(item.children, fn);
    }
}

bool isOwnOpen(const TaskItem &item) {
    return !item.isGroup() && !item.isJobLinked() && !item.id.startsWith(QLatin1String("auto-")) &&
           !item.id.startsWith(QLatin1String("job-")) &&
           (item.status == TaskStatus::Todo || item.status == TaskStatus::InProgress);
}

// The file and folder artefacts named anywhere in a sent plan (not yet read).
void sentRefs(const QVariant &value, int depth, QList<TaskRef> &out) {
    if (value.typeId() != QMetaType::QVariantList || depth >= TodoTree::kMaxDepth)
        return;
    for (const QVariant &entry : value.toList()) {
        if (out.size() >= TodoTree::kMaxItems)
            return;
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap map = entry.toMap();
        if (auto ref = TaskRef::parse(map.value(QStringLiteral("ref"))); ref && ref->kind != QLatin1String("job"))
            out.append(*ref);
        sentRefs(map.value(QStringLiteral("children")), depth + 1, out);
    }
}

} // namespace

// ---- statuses and refs --------------------------------------------------------------------------

QString taskStatusWord(TaskStatus status) {
    switch (status) {
    case TaskStatus::Todo:
        return QStringLiteral("todo");
    case TaskStatus::InProgress:
        return QStringLiteral("in_progress");
    case TaskStatus::Blocked:
        return QStringLiteral("blocked");
    case TaskStatus::Waiting:
        return QStringLiteral("waiting");
    case TaskStatus::Done:
        return QStringLiteral("done");
    case TaskStatus::Dropped:
        return QStringLiteral("dropped");
    }
    return QStringLiteral("todo");
}

QString taskStatusMark(TaskStatus status) {
    switch (status) {
    case TaskStatus::Todo:
        return QStringLiteral("[ ]");
    case TaskStatus::InProgress:
        return QStringLiteral("[»]");
    case TaskStatus::Blocked:
        return QStringLiteral("[!]");
    case TaskStatus::Waiting:
        return QStringLiteral("[…]");
    case TaskStatus::Done:
        return QStringLiteral("[x]");
    case TaskStatus::Dropped:
        return QStringLiteral("[-]");
    }
    return QStringLiteral("[ ]");
}

TaskStatus parseTaskStatus(const QVariant &value) {
    const QString word = textForm(value, kPlanDecimals).trimmed().toLower();
    if (word == QLatin1String("in_progress") || word == QLatin1String("inprogress") || word == QLatin1String("active"))
        return TaskStatus::InProgress;
    if (word == QLatin1String("blocked"))
        return TaskStatus::Blocked;
    if (word == QLatin1String("waiting") || word == QLatin1String("needs_review"))
        return TaskStatus::Waiting;
    if (word == QLatin1String("done") || word == QLatin1String("completed") || word == QLatin1String("complete"))
        return TaskStatus::Done;
    if (word == QLatin1String("dropped") || word == QLatin1String("cancelled") || word == QLatin1String("canceled"))
        return TaskStatus::Dropped;
    return TaskStatus::Todo;
}

std::optional<TaskRef> TaskRef::parse(const QVariant &value) {
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const QString kind = textForm(map.value(QStringLiteral("kind")), kPlanDecimals).trimmed().toLower();
    QString refValue;
    for (const char *key : {"value", "path", "jobId"}) {
        const QVariant v = map.value(QString::fromLatin1(key));
        if (v.isValid() && !v.isNull()) {
            refValue = textForm(v, kPlanDecimals).trimmed();
            break;
        }
    }
    if (refValue.isEmpty() ||
        (kind != QLatin1String("file") && kind != QLatin1String("dir") && kind != QLatin1String("job")))
        return std::nullopt;
    return TaskRef{kind, refValue};
}

QVariantMap TaskRef::toJson() const {
    if (kind == QLatin1String("job"))
        return {{QStringLiteral("kind"), kind}, {QStringLiteral("jobId"), value}};
    return {{QStringLiteral("kind"), kind}, {QStringLiteral("value"), value}};
}

bool TaskRef::checkNow(const TaskRef &ref) {
    if (ref.kind == QLatin1String("job"))
        return true;
    try {
        const QFileInfo info(ref.value);
        if (ref.kind == QLatin1String("file"))
            return info.exists() && info.isFile();
        if (ref.kind == QLatin1String("dir")) {
            if (!info.exists() || !info.isDir())
                return false;
            const QDir dir(ref.value);
            return !dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty();
        }
    } catch (...) {
    }
    return false;
}

QVariantMap taskItemToJson(const TaskItem &item) {
    QVariantMap out{{QStringLiteral("id"), item.id},
                    {QStringLiteral("title"), item.title},
                    {QStringLiteral("status"), taskStatusWord(item.status)}};
    if (!item.note.isEmpty())
        out.insert(QStringLiteral("note"), item.note);
    if (item.status == TaskStatus::Waiting && !item.waitingOn.isEmpty())
        out.insert(QStringLiteral("waiting_on"), item.waitingOn);
    if (!item.summary.isEmpty())
        out.insert(QStringLiteral("summary"), item.summary);
    if (item.ref)
        out.insert(QStringLiteral("ref"), item.ref->toJson());
    if (!item.children.empty()) {
        QVariantList children;
        for (const TaskItem &child : item.children)
            children.append(taskItemToJson(child));
        out.insert(QStringLiteral("children"), children);
    }
    return out;
}

// ---- derived properties -------------------------------------------------------------------------

bool TodoTree::refSatisfied(const TaskRef &ref) const {
    if (ref.kind == QLatin1String("job"))
        return true;
    return m_refChecks.value(ref.key(), false);
}

bool TodoTree::isDropped(const TaskItem &item) const {
    if (!item.isGroup())
        return item.status == TaskStatus::Dropped;
    for (const TaskItem &child : item.children) {
        if (!isDropped(child))
            return false;
    }
    return true;
}

bool TodoTree::isComplete(const TaskItem &item) const {
    if (!item.isGroup())
        return item.status == TaskStatus::Done && (!item.ref || refSatisfied(*item.ref));
    bool any = false;
    for (const TaskItem &child : item.children) {
        if (isDropped(child))
            continue;
        any = true;
        if (!isComplete(child))
            return false;
    }
    return any;
}

int TodoTree::doneCount(const TaskItem &item) const {
    if (!item.isGroup())
        return !isDropped(item) && isComplete(item) ? 1 : 0;
    int sum = 0;
    for (const TaskItem &child : item.children)
        sum += doneCount(child);
    return sum;
}

int TodoTree::leafCount(const TaskItem &item) const {
    if (!item.isGroup())
        return isDropped(item) ? 0 : 1;
    int sum = 0;
    for (const TaskItem &child : item.children)
        sum += leafCount(child);
    return sum;
}

std::optional<QString> TodoTree::unverified(const TaskItem &item) const {
    if (item.isGroup() || item.status != TaskStatus::Done || !item.ref || refSatisfied(*item.ref))
        return std::nullopt;
    return QStringLiteral("claimed done, ") + item.ref->kind + QStringLiteral(" not found");
}

QString TodoTree::progress() const {
    int done = 0;
    int leaves = 0;
    for (const TaskItem &item : m_items) {
        done += doneCount(item);
        leaves += leafCount(item);
    }
    return QStringLiteral("%1/%2").arg(done).arg(leaves);
}

const TaskItem *TodoTree::find(const QString &id) const {
    const TaskItem *found = nullptr;
    std::function<void(const std::vector<TaskItem> &)> look = [&](const std::vector<TaskItem> &list) {
        for (const TaskItem &item : list) {
            if (found)
                return;
            if (item.id == id) {
                found = &item;
                return;
            }
            look(item.children);
        }
    };
    look(m_items);
    return found;
}

// ---- artefact checks ----------------------------------------------------------------------------

QCoro::Task<void> TodoTree::checkRefs(QList<TaskRef> extra) {
    QList<TaskRef> refs = std::move(extra);
    walk(m_items, [&refs](const TaskItem &item) {
        if (item.ref && item.ref->kind != QLatin1String("job"))
            refs.append(*item.ref);
    });
    if (refs.isEmpty()) {
        m_refChecks.clear();
        co_return;
    }
    auto job = [refs]() {
        QHash<QString, bool> answers;
        for (const TaskRef &ref : refs) {
            if (!answers.contains(ref.key()))
                answers.insert(ref.key(), TaskRef::checkNow(ref));
        }
        return answers;
    };
    QHash<QString, bool> answers = co_await runOnWorker(std::move(job));
    m_refChecks = answers;
}

QCoro::Task<QVariantMap> TodoTree::replaceChecked(QVariant tasks, std::optional<QString> focusId,
                                                  std::optional<QString> summary) {
    QList<TaskRef> extra;
    sentRefs(tasks, 0, extra);
    co_await checkRefs(extra);
    co_return replace(tasks, focusId, summary);
}

// ---- reading and merging ------------------------------------------------------------------------

QString TodoTree::mint(const QSet<QString> &existing) {
    QString id;
    do {
        ++m_mintCounter;
        id = QStringLiteral("t%1").arg(m_mintCounter);
    } while (existing.contains(id));
    return id;
}

std::vector<TaskItem> TodoTree::readList(const QVariant &value, int depth, int &count, const QSet<QString> &existing) {
    std::vector<TaskItem> out;
    if (value.typeId() != QMetaType::QVariantList || depth >= kMaxDepth)
        return out;
    for (const QVariant &entry : value.toList()) {
        if (count >= kMaxItems)
            break;
        TaskItem item;
        if (entry.typeId() == QMetaType::QString) {
            item.title = entry.toString().trimmed();
            if (item.title.isEmpty())
                continue;
            ++count;
            item.id = mint(existing);
            item.title = item.title.left(kTitleLimit);
            out.push_back(std::move(item));
            continue;
        }
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap map = entry.toMap();
        const QVariant title = map.contains(QStringLiteral("title")) ? map.value(QStringLiteral("title"))
                                                                     : map.value(QStringLiteral("task"));
        item.title = textForm(title, kPlanDecimals).trimmed();
        if (item.title.isEmpty())
            continue;
        ++count;
        item.id = textForm(map.value(QStringLiteral("id")), kPlanDecimals).trimmed();
        if (item.id.isEmpty())
            item.id = mint(existing);
        item.title = item.title.left(kTitleLimit);
        item.status = parseTaskStatus(map.value(QStringLiteral("status")));
        item.note = textForm(map.value(QStringLiteral("note")), kPlanDecimals).trimmed();
        item.summary = textForm(map.value(QStringLiteral("summary")), kPlanDecimals).trimmed();
        const QVariant waiting = map.contains(QStringLiteral("waiting_on")) ? map.value(QStringLiteral("waiting_on"))
                                                                            : map.value(QStringLiteral("waitingOn"));
        item.waitingOn = textForm(waiting, kPlanDecimals).trimmed();
        item.ref = TaskRef::parse(map.value(QStringLiteral("ref")));
        item.children = readList(map.value(QStringLiteral("children")), depth + 1, count, existing);
        out.push_back(std::move(item));
    }
    return out;
}

struct TodoTree::MergeState {
    std::vector<const TaskItem *> oldItems; // pre-order
    QSet<QString> claimed;

    const TaskItem *match(const TaskItem &sent) const {
        for (const TaskItem *old : oldItems) {
            if (!claimed.contains(old->id) && old->id == sent.id)
                return old;
        }
        const QString key = titleKey(sent.title);
        if (key.isEmpty())
            return nullptr;
        for (const TaskItem *old : oldItems) {
            if (!claimed.contains(old->id) && titleKey(old->title) == key)
                return old;
        }
        return nullptr;
    }
};

std::vector<TaskItem> TodoTree::merged(const std::vector<TaskItem> &sent, const std::vector<TaskItem> *oldSiblings,
                                       MergeState &state) const {
    std::vector<TaskItem> out;
    for (const TaskItem &s : sent) {
        const TaskItem *old = state.match(s);
        if (!old) {
            TaskItem item = s;
            if (item.status != TaskStatus::Waiting)
                item.waitingOn.clear();
            item.children = merged(s.children, nullptr, state);
            out.push_back(std::move(item));
            continue;
        }
        state.claimed.insert(old->id);
        TaskItem item;
        item.id = old->id;
        item.status = old->status == TaskStatus::Done && s.status != TaskStatus::Dropped ? TaskStatus::Done : s.status;
        item.title = s.title;
        item.note = !s.note.isEmpty() ? s.note : (item.status == old->status ? old->note : QString());
        item.summary = !s.summary.isEmpty() ? s.summary : old->summary;
        if (item.status == TaskStatus::Waiting)
            item.waitingOn = !s.waitingOn.isEmpty() ? s.waitingOn : old->waitingOn;
        item.ref = s.ref ? s.ref : old->ref;
        item.children = s.children.empty() ? old->children : merged(s.children, &old->children, state);
        out.push_back(std::move(item));
    }
    if (!oldSiblings)
        return out;
    // The sent items of this list are done: settle the old siblings nobody claimed.
    for (size_t i = 0; i < oldSiblings->size(); ++i) {
        const TaskItem &old = oldSiblings->at(i);
        if (state.claimed.contains(old.id))
            continue;
        state.claimed.insert(old.id);
        const bool finished =
            old.status == TaskStatus::Done || old.status == TaskStatus::Dropped || (old.isGroup() && isComplete(old));
        const bool silentDrop = old.status == TaskStatus::Dropped &&
                                (old.note.isEmpty() || old.note == QLatin1String("Left out of the updated plan"));
        if (!finished || silentDrop)
            continue;
        size_t at = 0;
        for (size_t j = i; j-- > 0;) {
            const QString &earlier = oldSiblings->at(j).id;
            bool placed = false;
            for (size_t k = 0; k < out.size(); ++k) {
                if (out[k].id == earlier) {
                    at = k + 1;
                    placed = true;
                    break;
                }
            }
            if (placed)
                break;
        }
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), old);
    }
    return out;
}

QVariantMap TodoTree::replace(const QVariant &tasks, const std::optional<QString> &focusId,
                              const std::optional<QString> &summary) {
    QSet<QString> existing;
    walk(m_items, [&existing](const TaskItem &item) { existing.insert(item.id); });
    int count = 0;
    const std::vector<TaskItem> sent = readList(tasks, 0, count, existing);
    if (sent.empty()) {
        return {{QStringLiteral("error"),
                 QStringLiteral("That list was empty or unreadable. Send [{title, status}, …] with at least one "
                                "item; nest with `children`.")},
                {QStringLiteral("success"), false}};
    }
    MergeState state;
    walk(m_items, [&state](const TaskItem &item) { state.oldItems.push_back(&item); });
    std::vector<TaskItem> next = merged(sent, &m_items, state);
    state.oldItems.clear();
    m_items = std::move(next);

    if (focusId && !focusId->trimmed().isEmpty())
        m_focusId = focusId->trimmed();
    if (summary && !summary->trimmed().isEmpty()) {
        m_summary = summary->trimmed();
        if (m_summary.size() > kSummaryLimit)
            m_summary = m_summary.left(kSummaryLimit) + QStringLiteral("…");
    }

    bool seenInProgress = false;
    bool demoted = false;
    walkMutable(m_items, [&](TaskItem &item) {
        if (item.status != TaskStatus::InProgress)
            return;
        if (!seenInProgress) {
            seenInProgress = true;
            return;
        }
        item.status = TaskStatus::Todo;
        demoted = true;
    });

    QVariantList unverifiedList;
    walk(m_items, [&](const TaskItem &item) {
        if (auto text = unverified(item))
            unverifiedList.append(QLatin1Char('"') + item.title + QStringLiteral("\" — ") + *text);
    });

    QVariantMap result;
    result.insert(QStringLiteral("progress"), progress());
    const TaskItem *focus = resolveFocus();
    result.insert(QStringLiteral("focus"), focus ? QVariant(focus->title) : QVariant::fromValue(nullptr));
    if (demoted)
        result.insert(QStringLiteral("warning"),
                      QStringLiteral("More than one item was in_progress; only the first was kept. Work one at a "
                                     "time."));
    if (!unverifiedList.isEmpty()) {
        result.insert(QStringLiteral("unverified"), unverifiedList);
        result.insert(QStringLiteral("note"),
                      QStringLiteral("Those are marked done but their artefact is missing. Either the work did not "
                                     "land or the ref is wrong — check before moving on."));
    }
    result.insert(QStringLiteral("reminder"),
                  QStringLiteral("This is your intent, not the state of the world. Check the real thing before you "
                                 "mark anything completed."));
    result.insert(QStringLiteral("success"), true);
    return result;
}

// ---- focus and the prompt block -----------------------------------------------------------------

const TaskItem *TodoTree::resolveFocus() const {
    if (m_focusId) {
        if (const TaskItem *item = find(*m_focusId))
            return item;
    }
    const TaskItem *found = nullptr;
    std::function<void(const std::vector<TaskItem> &)> look = [&](const std::vector<TaskItem> &list) {
        for (const TaskItem &item : list) {
            if (found)
                return;
            if (item.isGroup()) {
                look(item.children);
            } else if (!isComplete(item) && !isDropped(item)) {
                found = &item;
                return;
            }
        }
    };
    look(m_items);
    return found;
}

QSet<QString> TodoTree::spine(const QString &focusId) const {
    QSet<QString> ids;
    QStringList path;
    std::function<bool(const std::vector<TaskItem> &)> look = [&](const std::vector<TaskItem> &list) {
        for (const TaskItem &item : list) {
            path.append(item.id);
            if (item.id == focusId || look(item.children))
                return true;
            path.removeLast();
        }
        return false;
    };
    if (look(m_items))
        ids = QSet<QString>(path.begin(), path.end());
    return ids;
}

void TodoTree::planLines(const std::vector<TaskItem> &list, int depth, const QSet<QString> &spineIds,
                         const QString &focusId, QStringList &out) const {
    const int n = static_cast<int>(list.size());
    int start = 0;
    int end = n;
    if (n >= 14) {
        int anchor = -1;
        for (int i = 0; i < n && anchor < 0; ++i) {
            if (spineIds.contains(list[i].id))
                anchor = i;
        }
        for (int i = 0; i < n && anchor < 0; ++i) {
            if (!isComplete(list[i]) && !isDropped(list[i]))
                anchor = i;
        }
        if (anchor < 0)
            anchor = n - 1;
        start = std::max(0, anchor - 6);
        end = std::min(n, anchor + 7);
    }
    const QString indent(2 * depth, QLatin1Char(' '));
    auto collapsed = [&](int from, int to, const char *where) {
        int done = 0;
        int leaves = 0;
        for (int i = from; i < to; ++i) {
            done += doneCount(list[i]);
            leaves += leafCount(list[i]);
        }
        const int count = to - from;
        return indent +
               QStringLiteral("… %1 %2 %3 (%4/%5 done) — collapsed, still on the list")
                   .arg(count)
                   .arg(QString::fromLatin1(where), count == 1 ? QStringLiteral("item") : QStringLiteral("items"))
                   .arg(done)
                   .arg(leaves);
    };
    if (start > 0)
        out.append(collapsed(0, start, "earlier"));
    for (int i = start; i < end; ++i) {
        const TaskItem &item = list[i];
        const QString mark = !focusId.isEmpty() && item.id == focusId ? QStringLiteral("» ") : QString();
        if (!item.isGroup()) {
            QString line = indent + mark + taskStatusMark(item.status) + QLatin1Char(' ') + item.title;
            if (auto text = unverified(item))
                line += QStringLiteral(" — ") + *text;
            else if (!item.note.isEmpty())
                line += QStringLiteral(" — ") + item.note;
            out.append(line);
        } else if (spineIds.contains(item.id)) {
            out.append(indent + mark + item.title);
            planLines(item.children, depth + 1, spineIds, focusId, out);
        } else {
            const int done = doneCount(item);
            const int leaves = leafCount(item);
            QString line = indent + mark + taskStatusMark(item.status) + QLatin1Char(' ') + item.title +
                           QStringLiteral(" — ") +
                           (done == leaves ? QStringLiteral("%1 done").arg(leaves)
                                           : QStringLiteral("%1/%2 done").arg(done).arg(leaves));
            if (!item.summary.isEmpty())
                line += QStringLiteral(": ") + item.summary;
            out.append(line);
        }
    }
    if (end < n)
        out.append(collapsed(end, n, "more"));
}

std::optional<QString> TodoTree::promptBlock() const {
    if (m_items.empty())
        return std::nullopt;
    const TaskItem *focus = resolveFocus();
    const QString focusId = focus ? focus->id : QString();
    const QSet<QString> spineIds = focus ? spine(focusId) : QSet<QString>();
    QString block;
    if (!m_summary.isEmpty())
        block += QStringLiteral("WHERE THIS JOB HAS GOT TO:\n") + m_summary + QStringLiteral("\n\n");
    block += QStringLiteral("YOUR PLAN (» is where you are; collapsed groups are still on the list):\n");
    QStringList lines;
    planLines(m_items, 0, spineIds, focusId, lines);
    block += lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    block += QStringLiteral(
        "Keep it current with manage_tasks — send the whole tree (merged by id: done stays done, an open item you "
        "leave out is dropped), set focus_id as you move, and write a group's summary when you finish it so it can "
        "collapse. It is what you INTENDED: verify against the real thing before marking anything done.");
    return block;
}

// ---- editor jobs --------------------------------------------------------------------------------

QStringList TodoTree::linkedJobIds() const {
    QStringList ids;
    walk(m_items, [&ids](const TaskItem &item) {
        if (item.isJobLinked())
            ids.append(item.ref->value);
    });
    return ids;
}

void TodoTree::applyJobStates(const QVariantMap &records) {
    walkMutable(m_items, [&records](TaskItem &item) {
        if (!item.isJobLinked() || item.status == TaskStatus::Dropped || !records.contains(item.ref->value))
            return;
        const QVariantMap record = records.value(item.ref->value).toMap();
        const QVariant needsInput = record.value(QStringLiteral("needsInput"));
        const bool asksPerson =
            needsInput.typeId() == QMetaType::QVariantMap &&
            !textForm(needsInput.toMap().value(QStringLiteral("question")), kPlanDecimals).trimmed().isEmpty() &&
            textForm(record.value(QStringLiteral("decisionRoute")), kPlanDecimals) != QLatin1String("coordinator");
        const QString state = textForm(record.value(QStringLiteral("state")), kPlanDecimals);
        if (state == QLatin1String("running")) {
            if (record.value(QStringLiteral("awaitingWindow")) == QVariant(true)) {
                item.status = TaskStatus::Waiting;
                item.waitingOn = QStringLiteral("person");
                item.note = QStringLiteral("Open the editor to continue");
            } else {
                item.status = TaskStatus::InProgress;
                item.waitingOn.clear();
                item.note = QStringLiteral("The editor is working on it");
            }
        } else if (state == QLatin1String("done")) {
            if (asksPerson) {
                item.status = TaskStatus::Waiting;
                item.waitingOn = QStringLiteral("person");
                item.note = QStringLiteral("The editor asked the person something");
            } else if (record.value(QStringLiteral("continuationNeeded")) == QVariant(true)) {
                item.status = TaskStatus::InProgress;
                item.note = QStringLiteral("Progress saved; more to do");
            } else {
                item.status = TaskStatus::Done;
                item.note.clear();
            }
        } else if (state == QLatin1String("failed") || state == QLatin1String("stopped") ||
                   state == QLatin1String("abandoned")) {
            item.status = TaskStatus::Blocked;
            item.note = state == QLatin1String("stopped")
                            ? QStringLiteral("Stopped")
                            : QStringLiteral("The editor didn't finish; what's done is saved");
        }
    });
}

std::optional<PlanStep> TodoTree::stepForHandoff() const {
    std::optional<PlanStep> inProgress;
    std::optional<PlanStep> todo;
    walk(m_items, [&](const TaskItem &item) {
        if (item.isGroup() || item.isJobLinked())
            return;
        if (!inProgress && item.status == TaskStatus::InProgress)
            inProgress = PlanStep{item.id, item.title};
        if (!todo && item.status == TaskStatus::Todo)
            todo = PlanStep{item.id, item.title};
    });
    return inProgress ? inProgress : todo;
}

void TodoTree::linkJob(const QString &itemId, const QString &jobId) {
    bool done = false;
    walkMutable(m_items, [&](TaskItem &item) {
        if (done || item.id != itemId)
            return;
        done = true;
        item.ref = TaskRef{QStringLiteral("job"), jobId};
        if (item.status != TaskStatus::Done)
            item.status = TaskStatus::InProgress;
        m_focusId = item.id;
    });
}

// ---- the agent's own open items -----------------------------------------------------------------

QStringList TodoTree::ownOpenItems() const {
    QStringList titles;
    walk(m_items, [&titles](const TaskItem &item) {
        if (titles.size() < kOwnOpenLimit && isOwnOpen(item))
            titles.append(item.title.left(80));
    });
    return titles;
}

QStringList TodoTree::setAsideOwnOpen() {
    QStringList titles;
    walkMutable(m_items, [&titles](TaskItem &item) {
        if (!isOwnOpen(item))
            return;
        item.status = TaskStatus::Dropped;
        titles.append(item.title.left(80));
    });
    return titles;
}

QString TodoTree::ownListReminder(const QStringList &titles) {
    QStringList quoted;
    for (const QString &t : titles)
        quoted.append(QLatin1Char('"') + t + QLatin1Char('"'));
    return QStringLiteral("Your to-do list still shows open items: ") + quoted.join(QStringLiteral(", ")) +
           QStringLiteral(". Update each to its real status (done, or say why not) before you finish.");
}

// ---- lifecycle and storage ----------------------------------------------------------------------

void TodoTree::reset() {
    m_items.clear();
    m_focusId.reset();
    m_summary.clear();
    m_mintCounter = 0;
    m_refChecks.clear();
}

QVariantList TodoTree::toJson() const {
    QVariantList out;
    for (const TaskItem &item : m_items)
        out.append(taskItemToJson(item));
    return out;
}

std::optional<QVariantMap> TodoTree::snapshot() const {
    const QString summary = m_summary.trimmed();
    if (m_items.empty() && summary.isEmpty())
        return std::nullopt;
    QVariantMap out{{QStringLiteral("tasks"), toJson()}};
    if (m_focusId)
        out.insert(QStringLiteral("focus_id"), *m_focusId);
    if (!summary.isEmpty())
        out.insert(QStringLiteral("summary"), summary);
    return out;
}

void TodoTree::restore(const QVariantMap &snapshot) {
    reset();
    try {
        const QVariant focus = snapshot.value(QStringLiteral("focus_id"));
        const QVariant summary = snapshot.value(QStringLiteral("summary"));
        const std::optional<QString> focusText =
            focus.typeId() == QMetaType::QString ? std::optional<QString>(focus.toString()) : std::nullopt;
        const std::optional<QString> summaryText =
            summary.typeId() == QMetaType::QString ? std::optional<QString>(summary.toString()) : std::nullopt;
        replace(snapshot.value(QStringLiteral("tasks")), focusText, summaryText);
    } catch (...) {
    }
}

// ---- replies ------------------------------------------------------------------------------------

namespace {

// The last paragraph of a reply, trimmed (paragraphs part at a blank line: a line break,
// spaces or tabs, and another line break), found from the end: a long reply is neither
// split nor copied for it.
QStringView lastParagraph(QStringView reply) {
    const QStringView text = reply.trimmed();
    const auto blank = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\f') ||
               c == QLatin1Char('\v');
    };
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (text.at(i) != QLatin1Char('\n'))
            continue;
        qsizetype j = i - 1;
        while (j >= 0 && blank(text.at(j)))
            --j;
        if (j >= 0 && text.at(j) == QLatin1Char('\n'))
            return text.mid(i + 1).trimmed();
    }
    return text;
}

} // namespace

bool replyAsksPerson(const QString &reply) {
    const QString last = lastParagraph(reply).toString();
    if (last.isEmpty())
        return false;
    static const QRegularExpression question(QStringLiteral("\\?[\"”')\\]]*\\s*$"));
    static const QRegularExpression phrase(
        QStringLiteral(
            "\\b(say so|say the word|let me know|tell me|your call|shall I|should I|want me to)\\b[^.]*(\\.|!)?"
            "\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return question.match(last).hasMatch() || phrase.match(last).hasMatch();
}

} // namespace qm
