#include "features/loops/controller/live_stop.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/runs/live_run_stop.h"

#include <QVariantMap>

namespace qm {

namespace {

bool liveStopHasToken(const HeaderMap &headers) {
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        if (it.key().compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0 &&
            !it.value().trimmed().isEmpty() && it.value().trimmed() != QLatin1String("Bearer"))
            return true;
    return false;
}

} // namespace

QString liveStopOutcomeName(LiveStopOutcome outcome) {
    switch (outcome) {
    case LiveStopOutcome::stopped:
        return QStringLiteral("stopped");
    case LiveStopOutcome::stopping:
        return QStringLiteral("stopping");
    case LiveStopOutcome::notRunning:
        return QStringLiteral("not_running");
    case LiveStopOutcome::failed:
        break;
    }
    return QStringLiteral("failed");
}

QString LiveRunStopper::storedChatId(const QString &conversationId) {
    return ConversationBlocksAdapter::conversationIdFor(conversationId.trimmed());
}

LiveStopOutcome LiveRunStopper::readAnswer(int status, const QByteArray &body) {
    if (status != 200)
        return LiveStopOutcome::failed;
    const std::optional<QVariant> decoded = json::decode(body);
    if (!decoded || decoded->typeId() != QMetaType::QVariantMap)
        return LiveStopOutcome::failed;
    const QVariantMap answer = decoded->toMap();
    const QVariant stateValue = answer.value(QStringLiteral("state"));
    const QString state = stateValue.typeId() == QMetaType::QString ? stateValue.toString().trimmed() : QString();
    if (state == QLatin1String("stopped"))
        return LiveStopOutcome::stopped;
    if (state == QLatin1String("stopping"))
        return LiveStopOutcome::stopping;
    if (state == QLatin1String("not_running"))
        return LiveStopOutcome::notRunning;
    const QVariant cancelled = answer.value(QStringLiteral("cancelled"));
    if (cancelled.typeId() == QMetaType::Bool && cancelled.toBool())
        return LiveStopOutcome::stopped;
    return LiveStopOutcome::notRunning;
}

QVariantMap LiveRunStopper::cancelBody(const QString &conversationId, const QString &runId) {
    QVariantMap body;
    if (!conversationId.trimmed().isEmpty())
        body.insert(QStringLiteral("conversation_id"), conversationId.trimmed());
    if (!runId.trimmed().isEmpty())
        body.insert(QStringLiteral("run_id"), runId.trimmed());
    body.insert(QStringLiteral("scope"), QStringLiteral("turn"));
    body.insert(QStringLiteral("stop_delegated"), true);
    return body;
}

QCoro::Task<LiveStopOutcome> LiveRunStopper::stop(AgentRunInfo run) {
    AgentRunInfo stored = run;
    stored.conversationId = storedChatId(run.conversationId);
    auto stoppingHere = LiveRunStop::stopHere(stored);
    const bool stoppedHere = co_await std::move(stoppingHere);
    if (stoppedHere)
        co_return LiveStopOutcome::stopped;
    const QString conversation =
        run.conversationId.trimmed().isEmpty() ? stored.conversationId : run.conversationId.trimmed();
    const QString runId = run.mirrorsServer() ? QString() : run.runId;
    auto cancelling = cancelOnServer(conversation, runId);
    co_return co_await std::move(cancelling);
}

QCoro::Task<LiveStopOutcome> LiveRunStopper::cancelOnServer(QString conversationId, QString runId) {
    try {
        auto reading = ApiClient::getAuthHeaders();
        const HeaderMap headers = co_await std::move(reading);
        if (!liveStopHasToken(headers))
            co_return LiveStopOutcome::failed;
        auto posting =
            ApiClient::post(QString::fromLatin1(kCancelPath), cancelBody(conversationId, runId), {}, kCancelTimeoutMs);
        const ApiResponse response = co_await std::move(posting);
        co_return readAnswer(response.statusCode, response.body);
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("LoopsController: live stop failed: ") + QString::fromUtf8(error.what()));
        co_return LiveStopOutcome::failed;
    }
}

} // namespace qm
