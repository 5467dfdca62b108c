#include "services/agent/web_client.h"

#include "core/api_client.h"
#include "core/diagnostics.h"
#include "core/network_reply.h"
#include "core/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

#include <QNetworkRequest>
#include <QUrl>

namespace qm {

QCoro::Task<std::optional<BrowserHandoff>> WebClient::createBrowserHandoff() {
    try {
        auto &auth = platform::Platform::instance().auth();
        if (!auth.currentUser())
            co_return std::nullopt;
        auto tokenTask = auth.idToken(false);
        const QString token = co_await std::move(tokenTask);
        if (token.isEmpty())
            co_return std::nullopt;

        const QUrl url(EnvConfig::websiteBaseUrl() + QString::fromUtf8(kBrowserHandoffPath), QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            co_return std::nullopt;
        QNetworkRequest request(url);
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        net::ReplyWait pending(net::manager().post(request, QByteArray("{}")));
        auto waiting = pending.wait(kBrowserHandoffTimeoutMs);
        const net::WaitEnd end = co_await std::move(waiting);
        QNetworkReply *reply = pending.reply();
        if (end != net::WaitEnd::Finished || !reply || !net::answeredWithStatus(*reply))
            co_return std::nullopt;
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            co_return std::nullopt;
        const QVariantMap answer = json::decodeMap(reply->readAll()).value_or(QVariantMap());
        BrowserHandoff handoff;
        handoff.code = readString(answer, "code").trimmed();
        handoff.nonce = readString(answer, "nonce");
        handoff.cookie = readString(answer, "cookie");
        if (handoff.code.isEmpty())
            co_return std::nullopt;
        co_return handoff;
    } catch (const std::exception &e) {
        log::debug(QString::fromUtf8("web-client"), QString::fromUtf8("browser hand-off failed: ") +
                                                         QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

} // namespace qm
