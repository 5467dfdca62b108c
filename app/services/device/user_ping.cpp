#include "services/device/user_ping.h"

#include "core/api_client.h"
#include "core/network_reply.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/agent/profiles/agent_registry.h"

#include <QNetworkRequest>
#include <QUrl>

namespace qm {

namespace {

QVariantMap failure(const QString &error) { return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}}; }

} // namespace

QString UserPing::clip(const QString &text, int max) {
    if (text.size() <= max)
        return text;
    QString cut = text.left(max - 1);
    while (!cut.isEmpty() && cut.back().isSpace())
        cut.chop(1);
    return cut + QChar(0x2026);
}

QCoro::Task<QVariantMap> UserPing::send(QString body, std::optional<QString> route, QString title, Options options) {
    title = title.trimmed();
    body = body.trimmed();
    if (title.isEmpty() || body.isEmpty())
        co_return failure(QStringLiteral("A notification needs both a title and a body."));
    platform::AuthService &auth = platform::Platform::instance().auth();
    if (!auth.currentUser())
        co_return failure(QStringLiteral("Not signed in, so there is no phone to reach."));

    // Keys in the order the backend documents them.
    QVariantMap payload;
    payload.insert(QStringLiteral("title"), clip(title, kTitleMax));
    payload.insert(QStringLiteral("body"), clip(body, kBodyMax));
    const QString trimmedRoute = route.value_or(QString()).trimmed();
    if (!trimmedRoute.isEmpty())
        payload.insert(QStringLiteral("route"), trimmedRoute);
    std::optional<QString> agentId = options.agentId;
    if (!agentId) {
        if (const std::optional<AgentProfile> &primary = AgentRegistry::instance().primaryAgent())
            agentId = primary->id;
    }
    payload.insert(QStringLiteral("agentId"), agentId ? QVariant(*agentId) : QVariant());
    if (!options.options.isEmpty())
        payload.insert(QStringLiteral("options"), QVariant(options.options.mid(0, 3)));
    if (options.loopId && !options.loopId->isEmpty())
        payload.insert(QStringLiteral("loop_id"), *options.loopId);
    if (options.ask)
        payload.insert(QStringLiteral("ask"), true);
    const QString replyLabel = options.replyLabel.value_or(QString()).trimmed();
    if (!replyLabel.isEmpty())
        payload.insert(QStringLiteral("reply_label"), replyLabel);
    const QString approvalId = options.deviceApprovalId.value_or(QString()).trimmed();
    if (!approvalId.isEmpty())
        payload.insert(QStringLiteral("device_approval_id"), approvalId);

    try {
        // A fresh token for this call; without one there is nobody to send it as.
        auto tokening = auth.idToken(false);
        const QString token = co_await std::move(tokening);
        if (token.isEmpty())
            throw std::runtime_error("no sign-in token");

        QNetworkRequest request(QUrl(ApiClient::baseUrl() + QString::fromLatin1(kPath)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        net::ReplyWait wait(net::manager().post(request, json::encode(payload)));
        auto waiting = wait.wait(kTimeoutMs);
        const net::WaitEnd end = co_await std::move(waiting);
        QNetworkReply *reply = wait.reply();
        if (end == net::WaitEnd::TimedOut)
            throw std::runtime_error("no answer within 15 seconds");
        if (!reply || end != net::WaitEnd::Finished)
            throw std::runtime_error("the request was stopped");
        if (!net::answeredWithStatus(*reply))
            throw std::runtime_error(reply->errorString().toStdString());
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200) {
            co_return failure(QStringLiteral("The server refused the notification (") + QString::number(status) +
                              QStringLiteral(")."));
        }
        const std::optional<QVariantMap> answer = json::decodeMap(reply->readAll());
        if (!answer)
            throw std::runtime_error("the answer is not a JSON object");
        const QVariant delivered = answer->value(QStringLiteral("delivered"));
        const bool reached = delivered.typeId() == QMetaType::Bool && delivered.toBool();
        QVariantMap ok{{QStringLiteral("ok"), true}, {QStringLiteral("delivered"), reached}};
        if (!reached) {
            ok.insert(QStringLiteral("note"),
                      QStringLiteral("Sent, but no device was reachable \u2014 their phone may be off or signed out. "
                                     "Tell them here instead; do not send it again."));
        }
        co_return ok;
    } catch (const std::exception &error) {
        co_return failure(QStringLiteral("Could not send it: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace qm
