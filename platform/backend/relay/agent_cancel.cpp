#include "platform/backend/relay/agent_cancel.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/backend/device/device_channel_hub.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QDateTime>

namespace qm::platform {

namespace {

bool agentCancelLive(const QVariantMap &data) {
    if (scalarText(data.value(QStringLiteral("state"))) == QLatin1String("done"))
        return false;
    const QVariant beat = data.value(QStringLiteral("heartbeatAt"));
    if (beat.typeId() != QMetaType::QDateTime)
        return true;
    return Clock::instance().nowMs() - beat.toDateTime().toMSecsSinceEpoch() <= AgentCancel::kLiveWindowMs;
}

QString agentCancelNormal(const QString &name) {
    QString out = name.trimmed().toLower();
    if (out.endsWith(QLatin1String(".local")))
        out.chop(6);
    return out;
}

} // namespace

QString AgentCancel::chatKey(const QString &conversationId) {
    QString key = conversationId.trimmed();
    if (key.startsWith(QLatin1String("c_legacy_")))
        key = key.mid(9);
    return key;
}

bool AgentCancel::runsOn(const QVariantMap &rosterEntry, const QString &recordDevice) {
    const QString device = agentCancelNormal(recordDevice);
    if (device.isEmpty())
        return false;
    for (const char *key : {"id", "name", "machineId"})
        if (agentCancelNormal(scalarText(rosterEntry.value(QString::fromLatin1(key)))) == device)
            return true;
    return false;
}

QCoro::Task<void> AgentCancel::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                                     DeviceChannelHub *hub) {
    if (!onlyMethod(request, *exchange, "POST"))
        co_return;
    const QVariantMap body = json::decodeMap(request.body).value_or(QVariantMap());
    const QString runId = scalarText(body.value(QStringLiteral("run_id"))).trimmed();
    const QString chat = chatKey(scalarText(body.value(QStringLiteral("conversation_id"))));
    QString scope = scalarText(body.value(QStringLiteral("scope"))).trimmed();
    if (scope.isEmpty())
        scope = QStringLiteral("turn");
    if (runId.isEmpty() && chat.isEmpty()) {
        exchange->respondError(400, QStringLiteral("Give conversation_id or run_id."));
        co_return;
    }
    DocumentStore &documents = Platform::instance().documents();
    const CollectionReference runs =
        DocumentStore::collection(QStringLiteral("users/") + uid + QStringLiteral("/agent_runs"));
    auto reading = documents.query(runs);
    const QuerySnapshot snapshot = co_await std::move(reading);
    QStringList reached;
    bool matched = false;
    for (const DocumentSnapshot &record : snapshot.documents) {
        const QString recordRun = scalarText(record.data.value(QStringLiteral("runId"))).trimmed();
        const bool same = runId.isEmpty()
                              ? chatKey(scalarText(record.data.value(QStringLiteral("conversationId")))) == chat
                              : (record.id == runId || recordRun == runId);
        if (!same || !agentCancelLive(record.data))
            continue;
        matched = true;
        auto marking =
            documents.update(runs.doc(record.id), {{QStringLiteral("phase"), QStringLiteral("stopping")},
                                                   {QStringLiteral("stopRequestedAt"), FieldValue::serverTimestamp()}});
        co_await std::move(marking);
        const QString device = scalarText(record.data.value(QStringLiteral("device")));
        for (const QVariant &entry : hub ? hub->roster(uid) : QVariantList()) {
            const QVariantMap roster = entry.toMap();
            if (!runsOn(roster, device))
                continue;
            const QString deviceId = scalarText(roster.value(QStringLiteral("id")));
            const bool sent = hub->sendAgentControl(
                uid, deviceId,
                {{QStringLiteral("action"), QStringLiteral("stop")},
                 {QStringLiteral("conversation_id"), scalarText(record.data.value(QStringLiteral("conversationId")))},
                 {QStringLiteral("run_id"), recordRun.isEmpty() ? record.id : recordRun},
                 {QStringLiteral("scope"), scope}});
            if (sent && !reached.contains(deviceId))
                reached.append(deviceId);
        }
    }
    if (!matched) {
        exchange->respondJson(200, {{QStringLiteral("state"), QStringLiteral("not_running")}});
        co_return;
    }
    QVariantMap answer{{QStringLiteral("state"), QStringLiteral("stopping")}};
    if (!reached.isEmpty())
        answer.insert(QStringLiteral("device"), reached.first());
    exchange->respondJson(200, answer);
}

} // namespace qm::platform
