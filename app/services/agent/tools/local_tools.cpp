#include "services/agent/tools/local_tools.h"

#include "foundation/values.h"
#include "services/agent/contract/contract_tables.h"
#include "services/agent/tools/tool_names.h"
#include "services/device/device_tools.h"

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
    QVariantList out;
    for (const LocalTool &t : catalogue()) {
        if (t.name == tools::kLoadTools || excluded.contains(t.name))
            continue;
        if (restriction && !restriction->contains(t.name))
            continue;
        QVariantMap function{{QStringLiteral("name"), t.name},
                             {QStringLiteral("description"), t.description},
                             {QStringLiteral("parameters"), t.parameters}};
        out.append(
            QVariantMap{{QStringLiteral("type"), QStringLiteral("function")}, {QStringLiteral("function"), function}});
    }
    return out;
}

QString encodeToolResult(const QVariantMap &result) {
    constexpr qsizetype kLimit = 24'000;
    const QString text = QString::fromUtf8(json::encode(result));
    if (text.size() <= kLimit)
        return text;
    return text.left(kLimit) + QStringLiteral("\n…[truncated %1 characters. Narrow the request — a smaller range, a "
                                              "tighter pattern.]")
                                   .arg(text.size() - kLimit);
}

bool bringsOutsideWords(const QString &toolName, const QVariantMap &result) {
    if (Contract::taintTools().contains(toolName))
        return true;
    const QString lower = toolName.toLower();
    for (const QString &fragment : Contract::taintNameFragments()) {
        if (!fragment.isEmpty() && lower.contains(fragment))
            return true;
    }
    const QString flag = Contract::taintResultFlag();
    if (flag.isEmpty())
        return false;
    if (result.value(flag).toBool())
        return true;
    for (const char *key : {"data", "result", "output"}) {
        const QVariant inner = result.value(QString::fromLatin1(key));
        if (inner.typeId() == QMetaType::QVariantMap && inner.toMap().value(flag).toBool())
            return true;
    }
    return false;
}

bool isNotifyTurnRefusal(const QVariantMap &result) {
    return result.value(QStringLiteral("refused")).toString() == QLatin1String("not_started_by_the_person");
}

ServerCallContext serverCallContextFor(const DeviceTools &deviceTools, const RunContext &ctx,
                                       const QString &conversationId) {
    ServerCallContext out;
    if (!ctx.activityId.isEmpty()) {
        out.activityId = ctx.activityId;
    } else {
        static const QRegularExpression cardRun(QStringLiteral("^chat_run_(lp_[A-Za-z0-9_-]+?)(?:_\\d{8}T\\d{4})?$"));
        const auto m = cardRun.match(conversationId);
        if (m.hasMatch())
            out.activityId = m.captured(1);
    }
    if (!out.activityId.trimmed().isEmpty()) {
        out.jobId = out.activityId.trimmed();
        return out;
    }
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    QString conv = conversationId;
    conv.remove(unsafe);
    QString stamp = deviceTools.runStamp();
    stamp.remove(unsafe);
    if (conv.isEmpty() || stamp.isEmpty())
        return out;
    out.jobId = QStringLiteral("turn_") + conv.right(64) + QStringLiteral("_") + stamp.right(64);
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
