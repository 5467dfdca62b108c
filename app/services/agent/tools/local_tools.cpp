#include "services/agent/tools/local_tools.h"

#include "foundation/ordered_map.h"
#include "foundation/values.h"
#include "services/agent/contract/contract_tables.h"
#include "services/agent/tools/local_tool_catalogue.h"
#include "services/agent/tools/tool_names.h"
#include "services/device/device_tools.h"

#include <QHash>
#include <QRegularExpression>

namespace qm {

std::optional<LocalTool> LocalToolDispatcher::tool(const QString &name) const {
    for (const LocalTool &t : catalogue()) {
        if (t.name == name)
            return t;
    }
    return std::nullopt;
}

QVariantList LocalToolDispatcher::toolsAsProviderJson(const QSet<QString> &excluded,
                                                      const std::optional<QSet<QString>> &restriction) const {
    return localToolsAsProviderJson(catalogue(), std::nullopt, excluded, restriction, std::nullopt);
}

namespace {

QHash<QString, QStringList> &resultOrders() {
    static QHash<QString, QStringList> orders;
    return orders;
}

} // namespace

void setToolResultOrder(const QString &toolName, const QStringList &keys) { resultOrders().insert(toolName, keys); }

QString encodeToolResult(const QVariantMap &result, const QString &toolName, const QStringList &keyOrder) {
    const QStringList order = keyOrder.isEmpty() ? resultOrders().value(toolName) : keyOrder;
    return encodeToolValue(order.isEmpty() ? QVariant(result) : inKeyOrder(result, order));
}

QString encodeToolValue(const QVariant &value) {
    constexpr qsizetype kLimit = 24'000;
    const QString text = QString::fromUtf8(json::encode(value));
    if (text.size() <= kLimit)
        return text;
    return text.left(kLimit) + QStringLiteral("\n…[truncated %1 characters. Narrow the request — a smaller range, a "
                                              "tighter pattern.]")
                                   .arg(text.size() - kLimit);
}

const QSet<QString> &outsideWordTools() {
    static const QSet<QString> names = [] {
        QSet<QString> out = Contract::taintTools();
        for (const char *name : {"fetch_page", "browse", "whatsapp", "inspect_media", "install_from_url"})
            out.insert(QString::fromLatin1(name));
        return out;
    }();
    return names;
}

bool bringsOutsideWords(const QString &toolName, const QVariantMap &result) {
    if (outsideWordTools().contains(toolName))
        return true;
    const QString lower = toolName.toLower();
    for (const QString &fragment : Contract::taintNameFragments()) {
        if (!fragment.isEmpty() && lower.contains(fragment))
            return true;
    }
    QString flag = Contract::taintResultFlag();
    if (flag.isEmpty())
        flag = QStringLiteral("untrusted");
    if (result.value(flag).toBool())
        return true;
    for (const char *key : {"data", "result", "output"}) {
        const QVariant inner = result.value(QString::fromLatin1(key));
        if (isMap(inner) && inner.toMap().value(flag).toBool())
            return true;
    }
    return false;
}

bool isNotifyTurnRefusal(const QVariantMap &result) {
    return result.value(QStringLiteral("refused")).toString() == QLatin1String("not_started_by_the_person");
}

QString ServerCallContext::part(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-')
            out.append(c);
    }
    return out.size() > 64 ? out.right(64) : out;
}

QString ServerCallContext::turnJobId(const QString &conversationId, const QString &stamp) {
    const QString conversation = part(conversationId);
    const QString turn = part(stamp);
    if (conversation.isEmpty() || turn.isEmpty())
        return {};
    return QStringLiteral("turn_") + conversation + QLatin1Char('_') + turn;
}

QString ServerCallContext::jobId() const {
    const QString activity = activityId.trimmed();
    return activity.isEmpty() ? turnJobId(conversationId, turnStamp) : activity;
}

QStringList ServerCallContext::lastMessages() const {
    return intentMessages.size() <= kMaxMessages ? intentMessages
                                                 : intentMessages.mid(intentMessages.size() - kMaxMessages);
}

QString ServerCallContext::capped(const QString &text) { return text.trimmed().left(kMaxChars); }

QVariantMap ServerCallContext::fields(const QString &jobKey) const {
    QVariantMap out;
    const QString job = jobId();
    if (!job.isEmpty())
        out.insert(jobKey, job);
    if (untrusted)
        out.insert(QStringLiteral("untrusted"), true);
    if (notifyOnly)
        out.insert(QStringLiteral("notify_only"), true);
    if (!notifyOnly && !personAnswer.trimmed().isEmpty())
        out.insert(QStringLiteral("person_answer"), capped(personAnswer));
    if (!notifyOnly && !personMessage.trimmed().isEmpty())
        out.insert(QStringLiteral("person_message"), capped(personMessage));
    const QStringList messages = lastMessages();
    if (!messages.isEmpty())
        out.insert(QStringLiteral("intent_messages"), messages);
    if (!conversationId.isEmpty())
        out.insert(QStringLiteral("conversation_id"), conversationId);
    return out;
}

ServerCallContext serverCallContextFor(const DeviceTools &deviceTools, const RunContext &ctx,
                                       const QString &conversationId) {
    ServerCallContext out;
    out.conversationId = conversationId;
    // The card runner's card id, when it set one (even an empty one); only outside a
    // card run is a card run's conversation id read for it.
    if (!ctx.activityId.isNull()) {
        out.activityId = ctx.activityId;
    } else {
        static const QRegularExpression cardRun(QStringLiteral("^chat_run_(lp_[A-Za-z0-9_-]+?)(?:_\\d{8}T\\d{4})?$"));
        const auto m = cardRun.match(conversationId);
        if (m.hasMatch())
            out.activityId = m.captured(1);
    }
    out.turnStamp = deviceTools.runStamp();
    out.untrusted = deviceTools.outsideWordsSeen;
    out.intentMessages = deviceTools.personsMessages;
    out.notifyOnly = DeviceTools::notifyOnlyTurn(ctx);
    if (DeviceTools::inClaimedTurn(ctx))
        out.personAnswer = DeviceTools::claimedTurnAnswer(ctx);
    else
        out.personMessage = deviceTools.personMessage();
    return out;
}

bool resultFailed(const QVariantMap &result) {
    auto isFalse = [&](const char *key) {
        const QVariant v = result.value(QString::fromLatin1(key));
        return v.typeId() == QMetaType::Bool && !v.toBool();
    };
    return isFalse("success") || isFalse("ok");
}

QCoro::Task<QVariantMap> runDeviceRoute(DeviceTools *deviceTools, QString target, LocalToolCall call, RunContext ctx) {
    try {
        QVariantMap args = call.arguments;
        const QString conversation = call.conversationId.trimmed();
        if (target == QLatin1String("open_editor"))
            args.insert(QStringLiteral("conversation_id"), call.conversationId);
        if (!conversation.isEmpty())
            args.insert(QStringLiteral("_conversation_id"), conversation);
        ctx.linkedInSponsorTakeover = call.linkedInSponsorTakeover;
        const std::function<void(const QString &)> report = call.onProgress;
        DeviceToolProgress onProgress = [report](const QVariantMap &progress) {
            if (!report)
                return;
            for (const char *key : {"message", "status", "step"}) {
                const QVariant value = progress.value(QString::fromLatin1(key));
                if (!value.isNull() && value.isValid()) {
                    report(textForm(value));
                    return;
                }
            }
        };
        auto executing = deviceTools->execute(target, args, onProgress, std::nullopt, call.name, false, ctx);
        const DeviceToolResult result = co_await std::move(executing);
        if (!result.ok) {
            QVariantMap failed{{QStringLiteral("error"), result.error.isEmpty()
                                                             ? QStringLiteral("The tool failed without saying why.")
                                                             : result.error},
                               {QStringLiteral("success"), false}};
            if (result.failure)
                failed.insert(QStringLiteral("failure"), result.failure->toJson());
            co_return failed;
        }
        QVariantMap answer = result.result;
        const QVariant inner = answer.value(QStringLiteral("ok"));
        answer.insert(QStringLiteral("success"), !(inner.typeId() == QMetaType::Bool && !inner.toBool()));
        co_return answer;
    } catch (const std::exception &error) {
        co_return QVariantMap{{QStringLiteral("error"), QString::fromUtf8(error.what())},
                              {QStringLiteral("success"), false}};
    }
}

} // namespace qm
