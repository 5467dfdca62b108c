#include "features/main/view/search_agent/thread/agent_activity_log.h"

#include "services/agent/contract/contract_tables.h"
#include "services/agent/turn/step_words.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace qm {

namespace {

std::optional<qint64> durationOf(std::optional<qint64> start, std::optional<qint64> end, bool equalCounts) {
    if (!start || !end)
        return std::nullopt;
    if (*end > *start || (equalCounts && *end == *start))
        return *end - *start;
    return std::nullopt;
}

QString spoken(QString text) { return text.replace(QLatin1Char('_'), QLatin1Char(' ')).toLower().trimmed(); }

} // namespace

bool ActivityItem::isCost() const { return toolName == QLatin1String("usage") || stepTool == QLatin1String("usage"); }

ActivityTool ActivityItem::asTool(bool finished, bool making) const {
    ActivityTool step;
    step.name = toolName.isEmpty() ? stepTool : toolName;
    step.args = arguments.value_or(QVariantMap());
    step.result = rawDetail;
    step.label = label;
    switch (status) {
    case ActivityStatus::running:
        step.status = (!finished || making) ? QStringLiteral("pending") : QStringLiteral("done");
        break;
    case ActivityStatus::completed:
        step.status = making ? QStringLiteral("pending") : QStringLiteral("done");
        break;
    case ActivityStatus::failed:
        step.status = QStringLiteral("error");
        break;
    case ActivityStatus::orphaned:
        step.status =
            statusText.toLower() == QLatin1String("skipped") ? QStringLiteral("skipped") : QStringLiteral("stopped");
        break;
    }
    return step;
}

QVariantMap ActivityItem::toMap() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("label"), label},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("status"), AgentActivityLog::statusWord(status)},
            {QStringLiteral("statusText"), statusText},
            {QStringLiteral("reasoning"), reasoning},
            {QStringLiteral("image"), image},
            {QStringLiteral("toolName"), toolName},
            {QStringLiteral("isTool"), isTool},
            {QStringLiteral("delegate"), delegate},
            {QStringLiteral("stepTool"), stepTool},
            {QStringLiteral("failed"), failed},
            {QStringLiteral("errorText"), errorText},
            {QStringLiteral("rawDetail"), rawDetail},
            {QStringLiteral("isCost"), isCost()}};
}

QString AgentActivityLog::statusWord(ActivityStatus status) {
    switch (status) {
    case ActivityStatus::running:
        return QStringLiteral("running");
    case ActivityStatus::completed:
        return QStringLiteral("completed");
    case ActivityStatus::failed:
        return QStringLiteral("failed");
    case ActivityStatus::orphaned:
        return QStringLiteral("orphaned");
    }
    return QStringLiteral("running");
}

ActivityStatus AgentActivityLog::parseStatus(const QString &word) {
    const QString w = word.toLower();
    if (w == QLatin1String("completed"))
        return ActivityStatus::completed;
    if (w == QLatin1String("failed"))
        return ActivityStatus::failed;
    if (w == QLatin1String("orphaned") || w == QLatin1String("stopped") || w == QLatin1String("skipped"))
        return ActivityStatus::orphaned;
    return ActivityStatus::running;
}

QString AgentActivityLog::readableStepLabel(const QString &summary, const QString &tool) {
    const QString t = tool.trimmed();
    if (t.isEmpty() || t == QLatin1String("reasoning"))
        return summary;
    const QString s = summary.trimmed();
    if (!s.isEmpty() && s != QStringLiteral("Using ") + t && s != t)
        return summary;
    return toolWords(t);
}

QString AgentActivityLog::callWords(const QString &toolName, const std::optional<QVariantMap> &arguments) {
    const QVariantMap args = arguments.value_or(QVariantMap());
    if (toolName == QLatin1String("local_files")) {
        static const QHash<QString, QString> actions = {
            {QStringLiteral("read"), QStringLiteral("Reading")},
            {QStringLiteral("list"), QStringLiteral("Listing")},
            {QStringLiteral("search"), QStringLiteral("Searching")},
            {QStringLiteral("info"), QStringLiteral("Checking")},
            {QStringLiteral("write"), QStringLiteral("Writing")},
            {QStringLiteral("edit"), QStringLiteral("Editing")},
            {QStringLiteral("append"), QStringLiteral("Writing")},
            {QStringLiteral("delete"), QStringLiteral("Deleting")},
            {QStringLiteral("move"), QStringLiteral("Moving")},
            {QStringLiteral("copy"), QStringLiteral("Copying")},
            {QStringLiteral("mkdir"), QStringLiteral("Creating a folder")},
        };
        const auto it = actions.constFind(args.value(QStringLiteral("action")).toString().trimmed().toLower());
        if (it != actions.constEnd())
            return *it;
    } else if (toolName == QLatin1String("mcp_call")) {
        const QString app =
            args.value(QStringLiteral("app")).toString().trimmed().replace(QLatin1Char('_'), QLatin1Char(' '));
        return app.isEmpty() ? QStringLiteral("Using an app") : QStringLiteral("Using ") + app;
    }
    return toolWords(toolName);
}

QString AgentActivityLog::plainDetail(const QString &text) {
    const QString t = text.trimmed();
    if (!t.startsWith(QLatin1Char('{')) ||
        !(t.contains(QLatin1String("'success'")) || t.contains(QLatin1String("\"success\"")) ||
          t.contains(QLatin1String("_retry_exhausted"))))
        return text;
    static const QRegularExpression successTrue(QStringLiteral(R"re(['"]success['"]\s*:\s*(?:True|true))re"));
    if (successTrue.match(t).hasMatch())
        return {};
    static const QRegularExpression reprError(
        QStringLiteral(R"re(['"](?:error|message)['"]\s*:\s*(?:'((?:\\.|[^'\\])*)'|"((?:\\.|[^"\\])*)"))re"));
    for (auto it = reprError.globalMatch(t); it.hasNext();) {
        const auto m = it.next();
        const QString value = m.captured(1).isNull() ? m.captured(2) : m.captured(1);
        if (value.trimmed().contains(QLatin1Char(' ')))
            return value.trimmed();
    }
    return QStringLiteral("This step didn't work.");
}

QList<ActivityItem> AgentActivityLog::buildItems(const QList<AnswerEventPtr> &activity) {
    QHash<QString, ActivityItem> byId;
    QStringList order;
    auto keep = [&](ActivityItem item) {
        if (!byId.contains(item.id))
            order.append(item.id);
        byId.insert(item.id, std::move(item));
    };
    for (const AnswerEventPtr &event : activity) {
        if (const auto *stepEvent = eventAs<ThinkingStepEvent>(event)) {
            const ThinkingStep &s = stepEvent->step;
            if (s.tool == QLatin1String("llm") || s.tool == QLatin1String("context") ||
                s.tool == QLatin1String("summary"))
                continue;
            ActivityItem item;
            item.id = s.stepId && !s.stepId->isEmpty() ? *s.stepId : QStringLiteral("step_%1").arg(s.step);
            item.label = readableStepLabel(s.summary, s.tool);
            item.detail = s.details;
            item.status = parseStatus(s.status);
            item.reasoning = s.tool == QLatin1String("reasoning");
            if (s.timestamp) {
                const QDateTime t = QDateTime::fromString(*s.timestamp, Qt::ISODateWithMs);
                if (t.isValid())
                    item.time = t;
            }
            item.image = s.image.value_or(QString());
            item.stepTool = item.reasoning ? QString() : s.tool;
            item.durationMs = durationOf(s.startedAt, s.completedAt, false);
            item.delegate = s.tool == QLatin1String("delegate");
            item.rawDetail = item.reasoning ? QString() : s.details;
            item.statusText = s.status;
            item.startedAtMs = s.startedAt;
            item.completedAtMs = s.completedAt;
            keep(std::move(item));
        } else if (const auto *call = eventAs<ToolCallEvent>(event)) {
            ActivityItem item;
            const QString exec = call->executionId.value_or(QString());
            item.id = QStringLiteral("tool_") + (exec.isEmpty() ? call->toolName : exec);
            item.label = callWords(call->toolName, call->arguments);
            const QString error = call->error.value_or(QString());
            item.detail = plainDetail(!error.isEmpty() ? error : call->resultPreview.value_or(QString()));
            item.status = parseStatus(call->status);
            item.image = call->image.value_or(QString());
            item.toolName = call->toolName;
            item.isTool = true;
            item.failed = !error.isEmpty();
            item.arguments = call->arguments;
            item.durationMs = durationOf(call->startedAt, call->completedAt, true);
            item.rawDetail = call->resultPreview.value_or(QString());
            item.errorText = error;
            item.statusText = call->status;
            item.startedAtMs = call->startedAt;
            item.completedAtMs = call->completedAt;
            keep(std::move(item));
        }
    }
    QList<ActivityItem> items;
    items.reserve(order.size());
    for (const QString &id : order)
        items.append(byId.value(id));
    return dropStepsNarratingTools(items);
}

QList<ActivityItem> AgentActivityLog::dropStepsNarratingTools(const QList<ActivityItem> &items) {
    QSet<QString> toolNames;
    QStringList spokenNames;
    for (const ActivityItem &item : items) {
        if (item.isTool && !item.toolName.isEmpty()) {
            toolNames.insert(item.toolName);
            const QString s = spoken(item.toolName);
            if (!s.isEmpty())
                spokenNames.append(s);
        }
    }
    if (toolNames.isEmpty())
        return items;
    QList<ActivityItem> kept;
    for (const ActivityItem &item : items) {
        if (item.isTool) {
            kept.append(item);
            continue;
        }
        if (!item.reasoning) {
            const QString label = spoken(item.label);
            bool narrates = false;
            for (const QString &name : spokenNames)
                narrates = narrates || label.contains(name);
            if (narrates)
                continue;
        }
        if (!item.stepTool.isEmpty() && toolNames.contains(item.stepTool))
            continue;
        kept.append(item);
    }
    return kept;
}

QList<ActivityItem> AgentActivityLog::stoppedWithTurn(const QList<ActivityItem> &items) {
    QList<ActivityItem> out = items;
    for (ActivityItem &item : out) {
        if (item.status == ActivityStatus::running && !item.reasoning) {
            item.status = ActivityStatus::orphaned;
            item.statusText = QStringLiteral("stopped");
        }
    }
    return out;
}

QSet<QString> AgentActivityLog::makingKeys(const QList<std::shared_ptr<const ToolCallEvent>> &making) {
    QSet<QString> keys;
    for (const auto &call : making) {
        const QString exec = call->executionId.value_or(QString());
        keys.insert(QStringLiteral("tool_") + (exec.isEmpty() ? call->toolName : exec));
    }
    return keys;
}

QString AgentActivityLog::presentLine(const ActivityItem &item) {
    ActivityTool step = item.asTool(false, false);
    step.status = QStringLiteral("pending");
    return stepLine(step, item.label);
}

QString AgentActivityLog::liveText(const QList<ActivityItem> &items) {
    const ActivityItem *last = nullptr;
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        if (!it->isCost()) {
            last = &*it;
            break;
        }
    }
    if (last && !last->reasoning)
        return presentLine(*last);
    return QStringLiteral("Thinking…");
}

QString AgentActivityLog::closedText(const QList<ActivityItem> &items, std::optional<qint64> turnStartMs, bool finished,
                                     const QSet<QString> &making) {
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        if (it->isTool && making.contains(it->id))
            return presentLine(*it);
    }
    std::optional<double> wall;
    if (finished) {
        QList<StampedBlock> blocks;
        const auto stamp = [](std::optional<qint64> ms) { return ms ? std::optional<double>(*ms) : std::nullopt; };
        for (qsizetype i = 0; i < items.size(); ++i)
            blocks.append({stamp(items.at(i).startedAtMs), stamp(items.at(i).completedAtMs),
                           i == 0 ? stamp(turnStartMs) : std::nullopt});
        wall = workedWallMs(blocks, int(blocks.size()));
    }
    QList<ActivityTool> counted;
    bool anyReasoning = false;
    for (const ActivityItem &item : items) {
        anyReasoning = anyReasoning || item.reasoning;
        if (!item.reasoning && (!item.toolName.isEmpty() || !item.stepTool.isEmpty()))
            counted.append(item.asTool(true));
    }
    if (!counted.isEmpty())
        return workSummaryText(counted, wall);
    return anyReasoning ? thoughtLabel(items) : QString();
}

QString AgentActivityLog::thoughtLabel(const QList<ActivityItem> &items) {
    std::optional<qint64> longest;
    for (const ActivityItem &item : items) {
        if (item.durationMs && (!longest || *item.durationMs > *longest))
            longest = item.durationMs;
    }
    if (!longest || *longest < 0 || *longest > 3'600'000)
        return QStringLiteral("Thought process");
    const qint64 seconds = std::clamp<qint64>(*longest / 1000, 1, 3599);
    if (seconds < 60)
        return QStringLiteral("Thought for %1s").arg(seconds);
    return QStringLiteral("Thought for %1m %2s").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString AgentActivityLog::failureLine(const QString &error) {
    const QString text = plainDetail(error.trimmed()).trimmed();
    if (text.isEmpty() || text == QLatin1String("This step didn't work."))
        return QStringLiteral("This step didn't work.");
    return QStringLiteral("This did not work: ") + text +
           (text.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
}

QString AgentActivityLog::stoppedStepWord() {
    const QString label = Contract::status(QStringLiteral("stopped")).label.trimmed().toLower();
    return label.isEmpty() ? QStringLiteral("stopped") : label;
}

} // namespace qm
