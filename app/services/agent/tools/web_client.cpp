#include "services/agent/tools/web_client.h"

#include "core/api_client.h"
#include "core/network_reply.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

#include <QNetworkRequest>
#include <QUrl>

namespace qm {

QCoro::Task<std::optional<QVariantMap>> WebClient::postSignedIn(QString path, QByteArray body, qint64 timeoutMs) {
    try {
        auto &auth = platform::Platform::instance().auth();
        if (!auth.currentUser())
            co_return std::nullopt;
        auto tokenTask = auth.idToken(false);
        const QString token = co_await std::move(tokenTask);
        if (token.isEmpty())
            co_return std::nullopt;

        const QUrl url(EnvConfig::websiteBaseUrl() + path, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            co_return std::nullopt;
        QNetworkRequest request(url);
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        net::ReplyWait pending(net::manager().post(request, body));
        auto waiting = pending.wait(timeoutMs);
        const net::WaitEnd end = co_await std::move(waiting);
        QNetworkReply *reply = pending.reply();
        if (end != net::WaitEnd::Finished || !reply || !net::answeredWithStatus(*reply))
            co_return std::nullopt;
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            co_return std::nullopt;
        co_return json::decodeMap(reply->readAll()).value_or(QVariantMap());
    } catch (const std::exception &e) {
        log::debug(QString::fromUtf8("web-client"), QString::fromUtf8("website call failed: ") + path +
                                                        QString::fromUtf8(": ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<BrowserHandoff>> WebClient::createBrowserHandoff() {
    auto call = postSignedIn(QString::fromUtf8(kBrowserHandoffPath), QByteArray("{}"), kBrowserHandoffTimeoutMs);
    const std::optional<QVariantMap> answer = co_await std::move(call);
    if (!answer)
        co_return std::nullopt;
    BrowserHandoff handoff;
    handoff.code = readString(*answer, "code").trimmed();
    handoff.nonce = readString(*answer, "nonce");
    handoff.cookie = readString(*answer, "cookie");
    if (handoff.code.isEmpty())
        co_return std::nullopt;
    co_return handoff;
}

QCoro::Task<std::optional<QVariantMap>> WebClient::approvalPolicy(std::optional<QVariantMap> policy) {
    QVariantMap body;
    if (policy) {
        body.insert(QString::fromUtf8("action"), QString::fromUtf8("save"));
        body.insert(QString::fromUtf8("policy"), *policy);
    } else {
        body.insert(QString::fromUtf8("action"), QString::fromUtf8("get"));
    }
    auto call = postSignedIn(QString::fromUtf8(kApprovalPolicyPath), json::encode(body), kApprovalPolicyTimeoutMs);
    const std::optional<QVariantMap> answer = co_await std::move(call);
    if (!answer)
        co_return std::nullopt;
    const QVariant policyValue = answer->value(QString::fromUtf8("policy"));
    if (policyValue.typeId() != QMetaType::QVariantMap)
        co_return std::nullopt;
    co_return policyValue.toMap();
}

QCoro::Task<QVariantMap> WebClient::runServerTool(QString name, QVariantMap arguments, ServerToolCall call) {
    const auto failed = [](const QString &error) {
        return QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("error"), error}};
    };
    auto &auth = platform::Platform::instance().auth();
    if (!auth.currentUser())
        co_return failed(QStringLiteral("You are signed out."));

    QVariantMap body{{QStringLiteral("arguments"), arguments}};
    if (!call.device.trimmed().isEmpty())
        body.insert(QStringLiteral("device"), call.device.trimmed());
    if (!call.avatarId.isEmpty())
        body.insert(QStringLiteral("avatarId"), call.avatarId);
    if (!call.conversationId.isEmpty())
        body.insert(QStringLiteral("conversationId"), call.conversationId);
    if (call.drawsCards)
        body.insert(QStringLiteral("drawsCards"), true);
    if (call.runsDeviceSteps)
        body.insert(QStringLiteral("runsDeviceSteps"), true);

    const QString path = QStringLiteral("/api/agent/tools/") + QString::fromLatin1(QUrl::toPercentEncoding(name)) +
                         QStringLiteral("/execute");
    try {
        auto posting = ApiClient::post(path, body, {}, kServerToolTimeoutMs);
        const ApiResponse response = co_await std::move(posting);
        if (response.statusCode != 200) {
            co_return failed(QStringLiteral("Quillmere could not run ") + name + QStringLiteral(" (") +
                             QString::number(response.statusCode) + QStringLiteral("): ") + response.text().left(300));
        }
        const QVariantMap answer = response.jsonMap();
        const QVariant inner = answer.value(QStringLiteral("result"));
        if (answer.size() == 1 && isMap(inner))
            co_return inner.toMap();
        co_return answer;
    } catch (const std::exception &e) {
        co_return failed(QStringLiteral("Could not reach Quillmere: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace qm
