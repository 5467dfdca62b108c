#include "services/device/user_ping.h"

#include "core/api_client.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/agent/profiles/agent_registry.h"

namespace qm {

QString UserPing::cut(const QString &text, int max) {
    if (text.size() <= max)
        return text;
    return text.left(max - 1) + QChar(0x2026);
}

QCoro::Task<QVariantMap> UserPing::send(QString body, QString route, QString title, Options options) {
    QVariantMap failure;
    failure.insert(QString::fromUtf8("ok"), false);
    if (title.trimmed().isEmpty() || body.trimmed().isEmpty()) {
        failure.insert(QString::fromUtf8("error"), QString::fromUtf8("A notification needs both a title and a body."));
        co_return failure;
    }
    if (!platform::Platform::instance().auth().currentUser()) {
        failure.insert(QString::fromUtf8("error"), QString::fromUtf8("Not signed in, so there is no phone to reach."));
        co_return failure;
    }

    QVariantMap payload;
    payload.insert(QString::fromUtf8("title"), cut(title, kTitleMax));
    payload.insert(QString::fromUtf8("body"), cut(body, kBodyMax));
    if (!route.isEmpty())
        payload.insert(QString::fromUtf8("route"), route);
    QString agentId = options.agentId.value_or(QString());
    if (agentId.isEmpty()) {
        if (const auto &active = AgentRegistry::instance().activeProfile())
            agentId = active->id;
    }
    if (!agentId.isEmpty())
        payload.insert(QString::fromUtf8("agentId"), agentId);
    if (!options.options.isEmpty())
        payload.insert(QString::fromUtf8("options"), QVariant(options.options.mid(0, 3)));
    if (options.loopId)
        payload.insert(QString::fromUtf8("loop_id"), *options.loopId);
    if (options.ask)
        payload.insert(QString::fromUtf8("ask"), *options.ask);
    if (options.replyLabel)
        payload.insert(QString::fromUtf8("reply_label"), *options.replyLabel);
    if (options.deviceApprovalId)
        payload.insert(QString::fromUtf8("device_approval_id"), *options.deviceApprovalId);

    try {
        auto headersTask = ApiClient::getAuthHeaders();
        const HeaderMap headers = co_await std::move(headersTask);
        auto posting = ApiClient::post(QString::fromUtf8(kPath), payload, headers, kTimeoutMs);
        const ApiResponse response = co_await std::move(posting);
        if (response.statusCode != 200) {
            failure.insert(QString::fromUtf8("error"), QString::fromUtf8("The server refused the notification (") +
                                                           QString::number(response.statusCode) +
                                                           QString::fromUtf8(")."));
            co_return failure;
        }
        const bool delivered = response.jsonMap().value(QString::fromUtf8("delivered")).toBool() &&
                               response.jsonMap().value(QString::fromUtf8("delivered")).typeId() == QMetaType::Bool;
        QVariantMap ok;
        ok.insert(QString::fromUtf8("ok"), true);
        ok.insert(QString::fromUtf8("delivered"), delivered);
        if (!delivered)
            ok.insert(
                QString::fromUtf8("note"),
                QString::fromUtf8("Sent, but no device was reachable \u2014 their phone may be off or signed out. "
                                  "Tell them here instead; do not send it again."));
        co_return ok;
    } catch (const std::exception &error) {
        failure.insert(QString::fromUtf8("error"),
                       QString::fromUtf8("Could not send it: ") + QString::fromUtf8(error.what()));
        co_return failure;
    }
}

} // namespace qm
