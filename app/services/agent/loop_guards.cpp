#include "services/agent/loop_guards.h"

#include "services/agent/local_tools.h"

#include <QRegularExpression>

namespace qm {

QString squashSpace(const QString &text) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QString out = text;
    out.replace(space, QStringLiteral(" "));
    return out.trimmed();
}

namespace {
QString textOfContent(const QVariant &content) {
    if (content.isNull())
        return {};
    return content.toString();
}
} // namespace

bool FailedStepStreak::note(const QVariantMap &result) {
    if (stopped())
        return true;
    if (result.value(QStringLiteral("not_run")).toBool() || result.value(QStringLiteral("stopped_by_user")).toBool() ||
        result.value(QStringLiteral("awaiting_approval")).toBool())
        return stopped();
    if (!resultFailed(result)) {
        m_inRow = 0;
        return stopped();
    }
    ++m_inRow;
    QVariant reason = result.value(QStringLiteral("error"));
    if (reason.isNull())
        reason = result.value(QStringLiteral("message"));
    if (reason.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = reason.toMap();
        reason = map.contains(QStringLiteral("message")) ? map.value(QStringLiteral("message")) : reason;
    }
    m_lastError = squashSpace(reason.isNull() ? QString() : reason.toString());
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    QString shape = m_lastError.toLower();
    shape.replace(digits, QStringLiteral("#"));
    shape = shape.left(160);
    if (!shape.isEmpty()) {
        const int count = ++m_repeats[shape];
        m_mostRepeats = std::max(m_mostRepeats, count);
    }
    return stopped();
}

QString FailedStepStreak::message() const {
    QString reason = m_lastError.isEmpty() ? QStringLiteral("the tool gave no reason") : m_lastError;
    if (reason.size() > 200)
        reason = reason.left(199) + QStringLiteral("…");
    const QString head = m_inRow < kLimit
                             ? QStringLiteral("Stopped: the same error came back %1 times").arg(m_mostRepeats)
                             : QStringLiteral("Stopped after %1 failed steps in a row").arg(m_inRow);
    return head + QStringLiteral(". Last error: ") + reason;
}

bool WaitingServerSteps::note(const QString &toolName, const QVariantMap &result) {
    if (!result.value(QStringLiteral("awaiting_approval")).toBool())
        return false;
    const QString id = result.value(QStringLiteral("approval_id")).toString().trimmed();
    if (id.isEmpty())
        return false;
    m_waiting.insert(toolName, id);
    return true;
}

std::optional<QVariantMap> WaitingServerSteps::refusal(const QString &toolName) const {
    if (!m_waiting.contains(toolName))
        return std::nullopt;
    return refusalResult(QStringLiteral("Not run: ") + toolName +
                         QStringLiteral(" already waits for the user's OK on its card in this chat. Do not call it "
                                        "again in this turn; carry on with what does not need it, or tell them in "
                                        "one sentence what needs their OK."));
}

QVariantMap refusalResult(const QString &error) {
    return {{QStringLiteral("success"), false}, {QStringLiteral("not_run"), true}, {QStringLiteral("error"), error}};
}

bool approvalDeclined(const QVariantMap &result) {
    const QString approval = result.value(QStringLiteral("approval")).toString();
    return approval == QLatin1String("denied") || approval == QLatin1String("timed_out") ||
           approval == QLatin1String("unreachable");
}

bool pendsDecision(const QVariantMap &result) {
    const QString status = result.value(QStringLiteral("status")).toString();
    return result.value(QStringLiteral("needs_input")).typeId() == QMetaType::QVariantMap ||
           result.value(QStringLiteral("awaiting_approval")).toBool() ||
           result.value(QStringLiteral("requires_approval")).toBool() || status == QLatin1String("needs_input") ||
           status == QLatin1String("waiting_for_approval");
}

QVariantMap resultBody(const QVariantMap &result) {
    const QVariant data = result.value(QStringLiteral("data"));
    if (data.typeId() == QMetaType::QVariantMap && !result.contains(QStringLiteral("say")) &&
        !result.contains(QStringLiteral("status")))
        return data.toMap();
    return result;
}

std::optional<QString> stopSayOf(const QVariantMap &result) {
    const QVariantMap body = resultBody(result);
    const QVariant say = body.value(QStringLiteral("say"));
    if (body.value(QStringLiteral("stopped")).toBool() && say.typeId() == QMetaType::QString &&
        !say.toString().trimmed().isEmpty())
        return say.toString().trimmed();
    return std::nullopt;
}

std::optional<QString> sayEndsTurn(const QString &toolName, const QVariantMap &result, int callsInRound,
                                   bool steerWaiting) {
    if (resultFailed(result))
        return std::nullopt;
    if (toolName == QLatin1String("activity_run"))
        return stopSayOf(result);
    if (toolName == QLatin1String("video_render") && callsInRound == 1 && !steerWaiting) {
        const QVariantMap body = resultBody(result);
        const QVariant delivery = body.value(QStringLiteral("delivery"));
        const bool delivered = delivery.isValid() && !delivery.isNull() &&
                               !(delivery.typeId() == QMetaType::Bool && !delivery.toBool()) &&
                               !(delivery.typeId() == QMetaType::QString && delivery.toString().isEmpty()) &&
                               !(delivery.typeId() == QMetaType::QVariantMap && delivery.toMap().isEmpty());
        const QVariant say = body.value(QStringLiteral("say"));
        if (body.value(QStringLiteral("status")).toString() == QLatin1String("done") && delivered &&
            !body.value(QStringLiteral("post_asked")).toBool() && say.typeId() == QMetaType::QString &&
            !say.toString().trimmed().isEmpty())
            return say.toString().trimmed();
    }
    return std::nullopt;
}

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

QStringList personsWordsOf(const QVariantList &transcript, const QString &claimedAnswer, const QStringList &briefs,
                           bool claimedTurn) {
    QStringList openings;
    for (const QString &brief : briefs) {
        const QString t = brief.trimmed();
        if (t.size() < 20)
            continue;
        openings << t.left(400);
    }
    QStringList words;
    for (const QVariant &v : transcript) {
        const QVariantMap m = v.toMap();
        if (m.value(QStringLiteral("role")).toString() != QLatin1String("user"))
            continue;
        if (m.value(QStringLiteral("author")).toString().trimmed().startsWith(QLatin1String("system:")))
            continue;
        const QString content = textOfContent(m.value(QStringLiteral("content")));
        const QString trimmed = content.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("EARLIER IN THIS CONVERSATION")))
            continue;
        if (claimedTurn && m.value(QStringLiteral("turn_start")).toBool())
            continue;
        bool brief = false;
        for (const QString &o : openings)
            brief = brief || trimmed.startsWith(o);
        if (brief)
            continue;
        words << content;
    }
    if (claimedTurn && !claimedAnswer.trimmed().isEmpty())
        words << claimedAnswer.trimmed();
    return words;
}

QString unfinishedNote(const QString &request, const QStringList &openSteps, bool personStopped) {
    QString note = personStopped ? QStringLiteral("The person stopped your previous turn before it finished.")
                                 : QStringLiteral("Your previous turn was stopped before it finished.");
    QString asked = squashSpace(request);
    if (asked.size() > 200)
        asked = asked.left(199) + QStringLiteral("…");
    note += QStringLiteral(" It had been asked: \"") + asked + QStringLiteral("\".");
    if (!openSteps.isEmpty()) {
        QStringList quoted;
        for (const QString &s : openSteps)
            quoted << QLatin1Char('"') + s + QLatin1Char('"');
        note += QStringLiteral(" Steps left open: ") + quoted.join(QStringLiteral(", ")) + QLatin1Char('.');
    }
    note += QStringLiteral(" The message you have now is a NEW request: answer it, and only it. Do NOT carry on with "
                           "the unfinished work unless this message asks you to.");
    if (!personStopped)
        note += QStringLiteral(" Tell the person ONCE, in one line at the end of your reply, that you stopped before "
                               "finishing it and that they can ask you to carry on.");
    return note;
}

QString withModelNotice(const QString &answer, const QString &notice) {
    if (notice.trimmed().isEmpty())
        return answer;
    QString trimmedEnd = answer;
    while (!trimmedEnd.isEmpty() && trimmedEnd.back().isSpace())
        trimmedEnd.chop(1);
    if (trimmedEnd.endsWith(notice))
        return answer;
    if (answer.trimmed().isEmpty())
        return notice;
    return trimmedEnd + QStringLiteral("\n\n") + notice;
}

QString planNote(const QString &block, bool replacesEarlier) {
    if (!replacesEarlier)
        return block;
    return QStringLiteral("YOUR TASK LIST NOW (this replaces every earlier copy above):\n") + block;
}

} // namespace qm
