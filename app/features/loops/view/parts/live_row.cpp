#include "features/loops/view/parts/live_row.h"

#include "features/loops/controller/live_stop.h"
#include "features/loops/model/activity_contract.h"
#include "foundation/async.h"
#include "foundation/values.h"
#include "services/agent/contract/contract_tables.h"
#include "services/agent/loop/turn_stopped.h"
#include "services/agent/turn/step_words.h"
#include "services/notification/notification_service.h"

namespace qm {

namespace {

QString joinedParts(const QStringList &parts) {
    QStringList kept;
    for (const QString &part : parts) {
        if (!part.isEmpty())
            kept << part;
    }
    return kept.join(QStringLiteral(" \u00b7 "));
}

QVariant timeValue(const std::optional<QDateTime> &time) { return time ? QVariant(*time) : QVariant(); }

} // namespace

QString ActivityLiveRow::statusLine(const AgentRunInfo &run) {
    const QString where = run.onOurServer() ? QString()
                                            : Contract::word(QStringLiteral("onComputer"),
                                                             {{QStringLiteral("computer"), run.whereLabel()}});
    const bool stopping = run.stopping();
    const QString steps = stepWords(run.title);
    if (!stopping && run.phase == QLatin1String("waiting_for_user"))
        return joinedParts({steps.isEmpty() ? Contract::inTurn() : steps, where});
    const QString head = stopping ? TurnStopped::stoppingWord() : ActivityContract::status(QStringLiteral("working"));
    return joinedParts({head, stopping ? QString() : steps, where});
}

QString ActivityLiveRow::shownTitle(const QString &title) {
    const QString shown = title.trimmed();
    return shown.isEmpty() ? QString::fromUtf8(kUntitled) : shown;
}

QVariantMap ActivityLiveRow::rowOf(const AgentRunInfo &run) {
    return {{QStringLiteral("runId"), run.runId},
            {QStringLiteral("conversationId"), run.conversationId},
            {QStringLiteral("surface"), run.surface},
            {QStringLiteral("device"), run.device},
            {QStringLiteral("title"), run.title},
            {QStringLiteral("phase"), run.phase},
            {QStringLiteral("stopRequestedAt"), timeValue(run.stopRequestedAt)},
            {QStringLiteral("startedAt"), timeValue(run.startedAt)},
            {QStringLiteral("taskId"), run.taskId},
            {QStringLiteral("parentRunId"), run.parentRunId},
            {QStringLiteral("agentId"), run.agentId},
            {QStringLiteral("writer"), run.writer},
            {QStringLiteral("steps"), run.steps}};
}

AgentRunInfo ActivityLiveRow::runOf(const QVariantMap &row) {
    AgentRunInfo run;
    run.runId = readString(row, "runId");
    run.conversationId = readString(row, "conversationId");
    run.surface = readString(row, "surface");
    run.device = readString(row, "device");
    run.title = readString(row, "title");
    const QString phase = readString(row, "phase");
    if (!phase.isEmpty())
        run.phase = phase;
    run.stopRequestedAt = readDateTime(row, "stopRequestedAt");
    run.startedAt = readDateTime(row, "startedAt");
    run.taskId = readString(row, "taskId");
    run.parentRunId = readString(row, "parentRunId");
    run.agentId = readString(row, "agentId");
    run.writer = readString(row, "writer");
    run.steps = readInt(row, "steps", 0);
    return run;
}

ActivityLiveRowModel::ActivityLiveRowModel(QObject *parent) : QObject(parent) {}

void ActivityLiveRowModel::setRun(const QVariantMap &row) {
    if (row == m_row)
        return;
    m_row = row;
    m_run = ActivityLiveRow::runOf(row);
    Q_EMIT changed();
}

void ActivityLiveRowModel::setTitle(const QString &title) {
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT changed();
}

QString ActivityLiveRowModel::openChatTip() const { return ActivityContract::word(QStringLiteral("openChat")); }

QString ActivityLiveRowModel::stopLabel() const {
    const QString word = ActivityContract::word(QStringLiteral("stop"));
    return word.isEmpty() ? QStringLiteral("Stop") : word;
}

void ActivityLiveRowModel::openChat() const {
    const QString conversationId = m_run.conversationId.trimmed();
    if (conversationId.isEmpty())
        return;
    spawn(NotificationService::openAgentConversation(LiveRunStopper::storedChatId(conversationId), m_title.trimmed()));
}

} // namespace qm
