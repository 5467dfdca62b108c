#include "services/agent/loop/typed_stop.h"

#include "services/agent/loop/loop_guards.h"
#include "services/agent/tools/tool_names.h"

#include <QRegularExpression>

namespace qm {

bool isPlainStop(const QString &text) {
    QString t = text;
    t.replace(QChar(0x2019), QLatin1Char('\'')).replace(QChar(0x2018), QLatin1Char('\''));
    t = squashSpace(t);
    if (t.isEmpty() || t.size() > 60)
        return false;
    static const QRegularExpression pattern(
        QStringLiteral("^(?:ok(?:ay)?[,.!]?\\s+|no[,.!]?\\s+|please[,.]?\\s+|hey[,.]?\\s+|wait[,.!]?\\s+)*"
                       "(?:(?:please\\s+)?(?:stop|cancel|halt|abort)(?:\\s+(?:it|this|that|now|here|everything|all|"
                       "the video|the job|the task|making it|making the video|right now|please))*|(?:please\\s+)?"
                       "(?:do not|don't|dont)\\s+(?:continue|go on|carry on|keep going)|that's enough|thats enough|"
                       "enough)(?:[,.]?\\s+please)?[\\s.!]*$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(t).hasMatch();
}

QString typedStopReason(const QString &text) {
    return QStringLiteral("The person typed \"") + squashSpace(text).left(60) +
           QStringLiteral("\" while it was being made.");
}

std::optional<QString> firstPlainStop(const QStringList &steers) {
    for (const QString &s : steers) {
        if (isPlainStop(s))
            return s;
    }
    return std::nullopt;
}

QVariantMap typedStopArguments(const QString &activityId, const QString &text) {
    QVariantMap args{{QStringLiteral("action"), QStringLiteral("stop")},
                     {QStringLiteral("detail"), typedStopReason(text)}};
    if (activityId.startsWith(QLatin1String("lp_")))
        args.insert(QStringLiteral("activity_id"), activityId);
    return args;
}

QCoro::Task<QString> typedStopWords(TypedStopTool tool, QString text, QString activityId, QString conversationId) {
    if (!tool)
        co_return QString();
    try {
        auto call = tool(tools::kActivityRun, typedStopArguments(activityId, text), conversationId);
        const QVariantMap result = co_await std::move(call);
        co_return stopSayOf(result).value_or(QString());
    } catch (...) {
        co_return QString();
    }
}

} // namespace qm
