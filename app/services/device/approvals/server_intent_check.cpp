#include "services/device/approvals/server_intent_check.h"

#include "core/api_client.h"
#include "foundation/values.h"
#include "services/agent/contract/contract_tables.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace qm {

namespace {

// The longest message sent, from the contract's intent section (2,000 characters
// when it names none).
qint64 maxMessageChars() {
    const QVariant value = Contract::intent().value(QStringLiteral("maxMessageChars"));
    return isNumber(value) ? truncatedNumber(value).value_or(2000) : 2000;
}

} // namespace

QVariantMap ServerIntentCheck::body(const QStringList &messages, const QString &summary, const QString &target) {
    const qsizetype keep = std::max<qint64>(0, Contract::intentMaxMessages());
    const qsizetype messageChars = std::max<qint64>(0, maxMessageChars());
    const qsizetype actionChars = std::max<qint64>(0, Contract::intentMaxActionChars());
    QVariantList sent;
    for (qsizetype i = std::max<qsizetype>(0, messages.size() - keep); i < messages.size(); ++i)
        sent << messages[i].left(messageChars);
    QVariantMap action{{QStringLiteral("class"), QStringLiteral("C")},
                       {QStringLiteral("summary"), summary.left(actionChars)}};
    if (!target.trimmed().isEmpty())
        action.insert(QStringLiteral("target"), target.left(actionChars));
    return QVariantMap{{QStringLiteral("messages"), sent}, {QStringLiteral("action"), action}};
}

QCoro::Task<std::optional<QVariantMap>> ServerIntentCheck::postAppServer(QString path, QVariantMap body,
                                                                         qint64 timeoutMs) {
    auto headers = ApiClient::getAuthHeaders();
    const HeaderMap auth = co_await std::move(headers);
    if (!auth.contains(QStringLiteral("Authorization")))
        co_return std::nullopt; // nothing is sent without the person's token
    auto posting = ApiClient::post(path, body, {}, timeoutMs);
    const ApiResponse response = co_await std::move(posting);
    if (response.statusCode != 200)
        co_return std::nullopt;
    const std::optional<QVariant> decoded = response.json();
    if (!decoded)
        throw std::runtime_error("The intent check's answer is not JSON.");
    if (!isMap(*decoded))
        co_return std::nullopt;
    co_return decoded->toMap();
}

QCoro::Task<bool> ServerIntentCheck::ask(QStringList messages, QString summary, QString target) {
    if (messages.isEmpty())
        co_return false;
    try {
        const qint64 timeoutMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Contract::intentTimeout()).count();
        auto posting = postAppServer(Contract::intentEndpoint(), body(messages, summary, target), timeoutMs);
        const std::optional<QVariantMap> answer = co_await std::move(posting);
        if (!answer)
            co_return false;
        const QVariant covered = answer->value(QStringLiteral("covered"));
        co_return covered.typeId() == QMetaType::Bool &&covered.toBool();
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<bool> ServerIntentCheck::coversFacts(QStringList messages, ApprovalFacts facts) {
    return ask(messages, facts.what, facts.target);
}

QCoro::Task<bool> ServerIntentCheck::covers(QStringList messages, QString action) {
    return ask(messages, action, QString());
}

} // namespace qm
