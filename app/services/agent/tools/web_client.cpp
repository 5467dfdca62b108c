#include "services/agent/tools/web_client.h"

#include "core/api_client.h"
#include "core/network_reply.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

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
    co_return BrowserHandoff::fromResponse(QVariant(*answer));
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

std::function<QString()> WebClient::thisDevice = [] { return QString(); };

QString WebClient::serverAddress() { return ApiClient::baseUrl(); }
QString WebClient::siteAddress() { return EnvConfig::websiteBaseUrl(); }

namespace {

QVariantMap failedWith(const QString &error) {
    return {{QStringLiteral("success"), false}, {QStringLiteral("error"), error}};
}

QVariantMap signedOut() { return failedWith(QStringLiteral("You are signed out.")); }

QVariantMap unexpectedShape() { return failedWith(QStringLiteral("Unexpected response shape.")); }

// The reply body quoted in a failure: its first 300 characters.
// What a refusal's body says: the message of a JSON error ({"error": "..."},
// {"error": {"message": "..."}}, {"message": "..."}, {"detail": "..."}) rather than the
// JSON itself, else the body's text; at most 300 characters.
QString quoted(const QByteArray &body) {
    const std::optional<QVariant> value = json::decode(body);
    if (value && isMap(*value)) {
        const QVariantMap map = value->toMap();
        const QVariant error = map.value(QStringLiteral("error"));
        QString said;
        if (isMap(error))
            said = error.toMap().value(QStringLiteral("message")).toString();
        else if (error.typeId() == QMetaType::QString)
            said = error.toString();
        for (const char *key : {"message", "detail"})
            if (said.trimmed().isEmpty() && map.value(QLatin1String(key)).typeId() == QMetaType::QString)
                said = map.value(QLatin1String(key)).toString();
        if (!said.trimmed().isEmpty())
            return said.trimmed().left(300);
    }
    return QString::fromUtf8(body).left(300);
}

std::optional<QVariantMap> mapOf(const QByteArray &body) {
    const std::optional<QVariant> value = json::decode(body);
    if (!value || !isMap(*value))
        return std::nullopt;
    return value->toMap();
}

QString text(const QVariant &value) { return isNull(value) ? QString() : textForm(value).trimmed(); }

} // namespace

QCoro::Task<WebClient::Exchange> WebClient::exchange(QString baseUrl, QString pathAndQuery,
                                                     std::optional<QByteArray> body, qint64 timeoutMs, bool jsonContent,
                                                     bool asAgent) {
    Exchange out;
    try {
        auto &auth = platform::Platform::instance().auth();
        if (!auth.currentUser()) {
            out.signedIn = false;
            co_return out;
        }
        auto tokenTask = auth.idToken(false);
        const QString token = co_await std::move(tokenTask);
        if (token.isEmpty()) {
            out.signedIn = false;
            co_return out;
        }
        QNetworkRequest request(QUrl(baseUrl + pathAndQuery));
        if (jsonContent)
            request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        if (asAgent)
            request.setRawHeader("X-Quillmere-Actor", "agent");
        QNetworkReply *sent = body ? net::manager().post(request, *body) : net::manager().get(request);
        net::ReplyWait pending(sent);
        auto waiting = pending.wait(timeoutMs);
        const net::WaitEnd end = co_await std::move(waiting);
        QNetworkReply *reply = pending.reply();
        if (end == net::WaitEnd::TimedOut) {
            out.timedOut = true;
            out.error = QStringLiteral("no answer within %1 s").arg(timeoutMs / 1000);
            co_return out;
        }
        if (end != net::WaitEnd::Finished || !reply) {
            out.error = QStringLiteral("the request was interrupted");
            co_return out;
        }
        if (!net::answeredWithStatus(*reply)) {
            out.error = reply->errorString();
            co_return out;
        }
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
    } catch (const std::exception &e) {
        out.error = QString::fromUtf8(e.what());
    }
    co_return out;
}

QCoro::Task<QVariantMap> WebClient::runServerTool(QString name, QVariantMap arguments, ServerToolCall call) {
    QVariantMap body;
    if (call.context)
        body = call.context->fields(QStringLiteral("turn_run"));
    body.insert(QStringLiteral("arguments"), arguments);
    if (!call.avatarId.isEmpty())
        body.insert(QStringLiteral("avatar_id"), call.avatarId);
    if (!call.device.trimmed().isEmpty())
        body.insert(QStringLiteral("device"), call.device.trimmed());
    if (!call.conversationId.isEmpty() || call.runsDeviceSteps) {
        QVariantMap metadata;
        if (!call.conversationId.isEmpty())
            metadata.insert(QStringLiteral("conversation_id"), call.conversationId);
        if (call.drawsCards)
            metadata.insert(QStringLiteral("draws_cards"), true);
        if (call.runsDeviceSteps)
            metadata.insert(QStringLiteral("runs_device_steps"), true);
        body.insert(QStringLiteral("metadata"), metadata);
    }
    const QString path = QStringLiteral("/api/agent/tools/") + QString::fromLatin1(QUrl::toPercentEncoding(name)) +
                         QStringLiteral("/execute");
    auto sending = exchange(serverAddress(), path, json::encode(body), kServerToolTimeoutMs, true, actsAsAgent);
    const Exchange reply = co_await std::move(sending);
    if (!reply.signedIn)
        co_return signedOut();
    if (reply.failed())
        co_return failedWith(QStringLiteral("Could not reach Quillmere: ") + reply.error);
    if (reply.status != 200) {
        co_return failedWith(QStringLiteral("Quillmere could not run ") + name + QStringLiteral(" (") +
                             QString::number(reply.status) + QStringLiteral("): ") + quoted(reply.body));
    }
    const std::optional<QVariantMap> answer = mapOf(reply.body);
    if (!answer)
        co_return unexpectedShape();
    co_return unwrapServerToolEnvelope(*answer);
}

QCoro::Task<QVariantMap> WebClient::runWebsiteTool(QString name, QVariantMap arguments, WebsiteToolCall call) {
    QVariantMap body;
    if (call.context)
        body = call.context->fields(QStringLiteral("parent_activity_id"));
    for (auto it = call.extra.cbegin(); it != call.extra.cend(); ++it)
        body.insert(it.key(), it.value());
    body.insert(QStringLiteral("arguments"), arguments);
    if (!call.conversationId.isEmpty())
        body.insert(QStringLiteral("conversationId"), call.conversationId);
    if (!call.agentModel.isEmpty())
        body.insert(QStringLiteral("agentModel"), call.agentModel);
    const QString path = QStringLiteral("/api/agent/server-tools/") +
                         QString::fromLatin1(QUrl::toPercentEncoding(name)) + QStringLiteral("/execute");
    const qint64 timeout = name == QLatin1String("inspect_media") ? kInspectMediaTimeoutMs : kWebsiteToolTimeoutMs;
    auto sending = exchange(siteAddress(), path, json::encode(body), timeout, true, actsAsAgent);
    const Exchange reply = co_await std::move(sending);
    if (!reply.signedIn)
        co_return signedOut();
    if (reply.timedOut) {
        QVariantMap out =
            failedWith(QStringLiteral("Quillmere did not answer ") + name + QStringLiteral(" in time: ") + reply.error);
        out.insert(QStringLiteral("timed_out"), true);
        co_return out;
    }
    if (reply.failed())
        co_return failedWith(QStringLiteral("Could not reach Quillmere: ") + reply.error);
    if (reply.status == 404) {
        co_return failedWith(QStringLiteral("Quillmere does not offer \"") + name +
                             QStringLiteral("\" to this app. Do not retry — tell the user the editor bridge needs "
                                            "updating."));
    }
    if (reply.status != 200) {
        co_return failedWith(QStringLiteral("Quillmere could not run ") + name + QStringLiteral(" (") +
                             QString::number(reply.status) + QStringLiteral("): ") + quoted(reply.body));
    }
    const std::optional<QVariantMap> answer = mapOf(reply.body);
    if (!answer)
        co_return unexpectedShape();
    co_return websiteToolResult(*answer);
}

QCoro::Task<QVariantMap> WebClient::runAppServerWebsiteTool(QVariantMap arguments, QString conversationId,
                                                            QString activityId,
                                                            std::optional<ServerCallContext> context) {
    QVariantMap body;
    if (context)
        body = context->fields(QStringLiteral("activity_id"));
    body.insert(QStringLiteral("arguments"), arguments);
    if (!activityId.isEmpty())
        body.insert(QStringLiteral("activity_id"), activityId);
    if (!conversationId.isEmpty())
        body.insert(QStringLiteral("conversation_id"), conversationId);
    auto sending = exchange(serverAddress(), QStringLiteral("/api/agent/website-tools/publish/execute"),
                            json::encode(body), kPublishTimeoutMs, true, actsAsAgent);
    const Exchange reply = co_await std::move(sending);
    if (!reply.signedIn)
        co_return signedOut();
    if (reply.timedOut) {
        QVariantMap out = failedWith(QStringLiteral("Quillmere did not answer publish in time (") + reply.error +
                                     QStringLiteral("). It may still have gone through: check the Activity card "
                                                    "before trying again."));
        out.insert(QStringLiteral("timed_out"), true);
        co_return out;
    }
    if (reply.failed())
        co_return failedWith(QStringLiteral("Could not reach Quillmere: ") + reply.error);
    if (reply.status == 404) {
        co_return failedWith(QStringLiteral("Quillmere does not offer \"publish\" to this app yet. Do not retry — "
                                            "tell the user publishing from the desktop needs a server update."));
    }
    if (reply.status != 200) {
        QString detail = quoted(reply.body);
        if (const auto decoded = mapOf(reply.body); decoded && decoded->contains(QStringLiteral("detail")))
            detail = textForm(decoded->value(QStringLiteral("detail"))).left(300);
        co_return failedWith(QStringLiteral("Quillmere could not run publish (") + QString::number(reply.status) +
                             QStringLiteral("): ") + detail);
    }
    const std::optional<QVariantMap> answer = mapOf(reply.body);
    if (!answer)
        co_return unexpectedShape();
    co_return *answer;
}

namespace {

// The reply map of a call answered as a whole map, or its failure sentence: the
// unreachable words before the network's error, the refused words before the status
// and the quoted body.
QVariantMap mapAnswer(const WebClient::Exchange &reply, const QString &unreachable, const QString &refused) {
    if (!reply.signedIn)
        return signedOut();
    if (reply.failed())
        return failedWith(unreachable + reply.error);
    if (reply.status != 200)
        return failedWith(refused + QString::number(reply.status) + QStringLiteral("): ") + quoted(reply.body));
    const std::optional<QVariantMap> answer = mapOf(reply.body);
    return answer ? *answer : unexpectedShape();
}

// The web operations' common ending.
QVariantMap webAnswer(const WebClient::Exchange &reply) {
    return mapAnswer(reply, QStringLiteral("Could not reach the web: "), QStringLiteral("The web request failed ("));
}

// The reading operations' common ending: the reply map with "success" true, or the
// failure: the error's own text, or the sentence's start with the status.
QVariantMap readAnswer(const WebClient::Exchange &reply, const QString &statusSentence) {
    if (!reply.signedIn)
        return signedOut();
    if (reply.failed())
        return failedWith(reply.error);
    if (reply.status != 200)
        return failedWith(statusSentence + QString::number(reply.status) + QStringLiteral(")."));
    std::optional<QVariantMap> answer = mapOf(reply.body);
    if (!answer)
        return unexpectedShape();
    answer->insert(QStringLiteral("success"), true);
    return *answer;
}

} // namespace

QCoro::Task<QVariantMap> WebClient::search(QString query, int limit) {
    const QVariantMap body{{QStringLiteral("op"), QStringLiteral("search")},
                           {QStringLiteral("query"), query},
                           {QStringLiteral("limit"), limit}};
    auto sending = exchange(serverAddress(), QStringLiteral("/api/agent/web"), json::encode(body), kWebTimeoutMs, true,
                            actsAsAgent);
    const Exchange reply = co_await std::move(sending);
    co_return webAnswer(reply);
}

QCoro::Task<QVariantMap> WebClient::fetch(QString url) {
    const QVariantMap body{{QStringLiteral("op"), QStringLiteral("fetch")}, {QStringLiteral("url"), url}};
    auto sending = exchange(serverAddress(), QStringLiteral("/api/agent/web"), json::encode(body), kWebTimeoutMs, true,
                            actsAsAgent);
    const Exchange reply = co_await std::move(sending);
    co_return webAnswer(reply);
}

QCoro::Task<QVariantMap> WebClient::journal(int days, int limit, std::optional<QString> query) {
    QUrlQuery params;
    params.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    params.addQueryItem(QStringLiteral("days"), QString::number(days));
    if (query && !query->trimmed().isEmpty())
        params.addQueryItem(QStringLiteral("query"), query->trimmed());
    auto sending =
        exchange(serverAddress(), QStringLiteral("/api/agent/journal?") + params.toString(QUrl::FullyEncoded),
                 std::nullopt, kJournalTimeoutMs, false, actsAsAgent);
    const Exchange reply = co_await std::move(sending);
    co_return readAnswer(reply, QStringLiteral("Could not read the journal ("));
}

QCoro::Task<QVariantMap> WebClient::recall(QString query, QString agentId, int limit, QString scope) {
    QUrlQuery params;
    params.addQueryItem(QStringLiteral("query"), query);
    params.addQueryItem(QStringLiteral("agent_id"), agentId);
    params.addQueryItem(QStringLiteral("scope"), scope);
    params.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    auto sending = exchange(serverAddress(), QStringLiteral("/api/agent/recall?") + params.toString(QUrl::FullyEncoded),
                            std::nullopt, kRecallTimeoutMs, false, actsAsAgent);
    const Exchange reply = co_await std::move(sending);
    co_return mapAnswer(reply, QStringLiteral("Could not reach Quillmere: "),
                        QStringLiteral("Could not search your history ("));
}

QCoro::Task<QVariantMap> WebClient::sessions(std::optional<QString> stopCardId) {
    const QString card = stopCardId.value_or(QString()).trimmed();
    std::optional<QByteArray> body;
    QString path = QStringLiteral("/api/agent/sessions");
    if (!card.isEmpty()) {
        path += QStringLiteral("/stop");
        body = json::encode(QVariantMap{{QStringLiteral("card_id"), card}});
    }
    auto sending = exchange(serverAddress(), path, body, kSessionsTimeoutMs, true, actsAsAgent);
    const Exchange reply = co_await std::move(sending);
    co_return readAnswer(reply, QStringLiteral("Could not reach your sessions ("));
}

namespace {

// The answer to a card-work request: its map on success, else a sentence and whether
// trying again may help.
QVariantMap cardWorkAnswer(const WebClient::Exchange &reply, const QString &signInAgain, const QString &generic,
                           bool trimDetail) {
    if (reply.status == 200) {
        std::optional<QVariantMap> answer = mapOf(reply.body);
        if (answer) {
            answer->insert(QStringLiteral("success"), true);
            return *answer;
        }
        QVariantMap out = failedWith(generic);
        out.insert(QStringLiteral("retry"), true);
        return out;
    }
    const bool retry = reply.status >= 500 || reply.status == 429;
    QString error = generic;
    if (reply.status == 401 || reply.status == 403) {
        error = signInAgain;
    } else if (const auto decoded = mapOf(reply.body)) {
        const QVariant detail = decoded->value(QStringLiteral("detail"));
        if (detail.typeId() == QMetaType::QString && !detail.toString().trimmed().isEmpty() &&
            detail.toString().size() <= 240)
            error = trimDetail ? detail.toString().trimmed() : detail.toString();
    }
    QVariantMap out = failedWith(error);
    out.insert(QStringLiteral("retry"), retry);
    return out;
}

} // namespace

QCoro::Task<QVariantMap> WebClient::answerAgentWork(QString cardId, QString answer, std::optional<QString> questionId) {
    const QString signInAgain = QStringLiteral("Sign in again to send this decision.");
    QVariantMap body{{QStringLiteral("text"), answer}};
    if (questionId && !questionId->isEmpty())
        body.insert(QStringLiteral("question_id"), *questionId);
    const QString device = thisDevice ? thisDevice().trimmed() : QString();
    if (!device.isEmpty())
        body.insert(QStringLiteral("answered_on"), device);
    const QString path = QStringLiteral("/api/v1/loops/") + QString::fromLatin1(QUrl::toPercentEncoding(cardId)) +
                         QStringLiteral("/answer");
    auto sending = exchange(serverAddress(), path, json::encode(body), kAgentWorkTimeoutMs, true, actsAsAgent);
    const Exchange reply = co_await std::move(sending);
    if (!reply.signedIn)
        co_return failedWith(signInAgain);
    if (reply.failed())
        co_return failedWith(QStringLiteral("The agent could not continue yet. Try again."));
    co_return cardWorkAnswer(reply, signInAgain, QStringLiteral("Your answer didn't send. Try again."), false);
}

QCoro::Task<QVariantMap> WebClient::continueAgentWork(QString cardId, bool anyDesktop, QString note, QString runOn) {
    const QString signInAgain = QStringLiteral("Sign in again to continue this task.");
    QVariantMap body;
    if (!runOn.trimmed().isEmpty())
        body.insert(QStringLiteral("run_on"), runOn.trimmed());
    if (!note.trimmed().isEmpty())
        body.insert(QStringLiteral("note"), note.trimmed());
    if (anyDesktop)
        body.insert(QStringLiteral("executor_policy"), QStringLiteral("any"));
    const QString path = QStringLiteral("/api/v1/loops/") + QString::fromLatin1(QUrl::toPercentEncoding(cardId)) +
                         QStringLiteral("/continue");
    auto sending = exchange(serverAddress(), path, json::encode(body), kAgentWorkTimeoutMs, true, actsAsAgent);
    const Exchange reply = co_await std::move(sending);
    if (!reply.signedIn)
        co_return failedWith(signInAgain);
    if (reply.failed()) {
        QVariantMap out =
            failedWith(QStringLiteral("Could not continue this task. Check your connection and try again."));
        out.insert(QStringLiteral("retry"), true);
        co_return out;
    }
    co_return cardWorkAnswer(reply, signInAgain, QStringLiteral("Could not continue this task. Try again."), true);
}

QCoro::Task<std::optional<WebClient::Exchange>> WebClient::postJson(QString url, QVariantMap body) {
    // A day stands for "no limit": the caller's own deadline ends the wait sooner.
    constexpr qint64 kNoLimitMs = 24LL * 3600 * 1000;
    auto sending = exchange(url, QString(), json::encode(body), kNoLimitMs, true, actsAsAgent);
    const Exchange reply = co_await std::move(sending);
    if (!reply.signedIn)
        co_return std::nullopt;
    co_return reply;
}

QVariantMap WebClient::unwrapServerToolEnvelope(const QVariantMap &reply) {
    const QVariant success = reply.value(QStringLiteral("success"));
    const QVariant result = reply.value(QStringLiteral("result"));
    if (success.typeId() == QMetaType::Bool && !success.toBool()) {
        QVariantMap out = isMap(result) ? result.toMap() : QVariantMap();
        QString error = text(out.value(QStringLiteral("error")));
        if (error.isEmpty())
            error = text(reply.value(QStringLiteral("error")));
        if (error.isEmpty())
            error = QStringLiteral("The tool did not run.");
        out.insert(QStringLiteral("success"), false);
        out.insert(QStringLiteral("error"), error);
        return out;
    }
    if (isMap(result)) {
        const QVariantMap r = result.toMap();
        if (!r.contains(QStringLiteral("success")) ||
            (!r.contains(QStringLiteral("data")) && !r.contains(QStringLiteral("error"))))
            return r;
        const QVariant innerSuccess = r.value(QStringLiteral("success"));
        if (innerSuccess.typeId() == QMetaType::Bool && !innerSuccess.toBool()) {
            QString error = text(r.value(QStringLiteral("error")));
            const QVariant data = r.value(QStringLiteral("data"));
            if (error.isEmpty() && isMap(data))
                error = text(data.toMap().value(QStringLiteral("detail")));
            if (error.isEmpty())
                error = QStringLiteral("The tool did not run.");
            return failedWith(error);
        }
        const QVariant data = r.value(QStringLiteral("data"));
        return isMap(data) ? data.toMap() : r;
    }
    const QVariant data = reply.value(QStringLiteral("data"));
    return isMap(data) ? data.toMap() : reply;
}

QVariantMap WebClient::heldStepResult(const QVariantMap &held) {
    const QVariantMap n = held.value(QStringLiteral("needs_approval")).toMap();
    const auto field = [&n](const char *key) { return text(n.value(QString::fromLatin1(key))); };
    QString question = field("question");
    if (question.isEmpty())
        question = QStringLiteral("This step needs your OK.");
    const QString reason = field("reason");
    QStringList options;
    if (isList(n.value(QStringLiteral("options")))) {
        for (const QVariant &option : n.value(QStringLiteral("options")).toList()) {
            const QString o = text(option);
            if (!o.isEmpty())
                options.append(o);
        }
    }
    QVariantMap out{{QStringLiteral("success"), false},
                    {QStringLiteral("awaiting_approval"), true},
                    {QStringLiteral("approval_id"), field("approval_id")},
                    {QStringLiteral("question"), question}};
    if (!field("event_id").isEmpty())
        out.insert(QStringLiteral("event_id"), field("event_id"));
    if (!reason.isEmpty())
        out.insert(QStringLiteral("reason"), reason);
    if (options.size() >= 2)
        out.insert(QStringLiteral("options"), QStringList{options.first(), options.last()});
    for (const char *key : {"expires_at", "conversation_id", "activity_id"}) {
        if (!field(key).isEmpty())
            out.insert(QString::fromLatin1(key), field(key));
    }
    QString error = QStringLiteral("Not run yet. It waits for the user's OK: \"") + question + QLatin1Char('"');
    if (!reason.isEmpty())
        error += QStringLiteral(" (") + reason + QLatin1Char(')');
    error += QStringLiteral(" The question is on a card in this chat, in their Activity (Waiting on you) and in "
                            "notifications.");
    out.insert(QStringLiteral("error"), error);
    out.insert(QStringLiteral("_instruction"),
               QStringLiteral("Do not call this tool again in this turn, with these or other arguments: the card "
                              "covers this step. Carry on with whatever does not need it. If the request cannot be "
                              "finished without it, tell the user in one sentence what needs their OK. When they "
                              "answer, the step is carried out and you continue by yourself."));
    return out;
}

QVariantMap WebClient::websiteToolResult(const QVariantMap &reply) {
    const QVariant success = reply.value(QStringLiteral("success"));
    const bool replyFailed = success.typeId() == QMetaType::Bool && !success.toBool();
    const QVariant r = reply.value(QStringLiteral("result"));
    const QVariant d = isMap(r) ? r.toMap().value(QStringLiteral("data")) : QVariant();
    const auto isFalse = [](const QVariant &v) { return v.typeId() == QMetaType::Bool && !v.toBool(); };
    if (replyFailed && !isMap(d)) {
        QString error;
        if (isMap(r))
            error = text(r.toMap().value(QStringLiteral("error")));
        return failedWith(error.isEmpty() ? QStringLiteral("The operation failed.") : error);
    }
    if (isMap(d)) {
        QVariantMap data = d.toMap();
        if (isMap(data.value(QStringLiteral("needs_approval"))))
            return heldStepResult(data);
        const bool failed =
            replyFailed || isFalse(data.value(QStringLiteral("ok"))) || isFalse(data.value(QStringLiteral("success")));
        data.insert(QStringLiteral("success"), !failed);
        if (failed) {
            QString error = text(data.value(QStringLiteral("error")));
            if (error.isEmpty())
                error = text(data.value(QStringLiteral("message")));
            data.insert(QStringLiteral("error"), error.isEmpty() ? QStringLiteral("The operation failed.") : error);
        }
        return data;
    }
    if (isMap(r) && r.toMap().contains(QStringLiteral("data")))
        return {{QStringLiteral("success"), true}, {QStringLiteral("result"), d}};
    if (isMap(reply.value(QStringLiteral("needs_approval"))))
        return heldStepResult(reply);
    const QVariant ok = reply.value(QStringLiteral("ok"));
    if (ok.typeId() != QMetaType::Bool || reply.contains(QStringLiteral("result")))
        return failedWith(QStringLiteral("This step came back in a form this app cannot read, so it is not known "
                                         "whether it ran. Do not run it again: say in one sentence that it could "
                                         "not be confirmed."));
    QVariantMap out = reply;
    out.insert(QStringLiteral("success"), ok.toBool());
    if (!ok.toBool()) {
        QString error = text(reply.value(QStringLiteral("error")));
        if (error.isEmpty())
            error = text(reply.value(QStringLiteral("message")));
        out.insert(QStringLiteral("error"), error.isEmpty() ? QStringLiteral("The operation failed.") : error);
    }
    return out;
}

} // namespace qm
