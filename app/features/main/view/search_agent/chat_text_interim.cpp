#include "features/main/view/search_agent/chat_text_interim.h"

#include "services/agent/turn/step_words.h"

#include <QRegularExpression>

#include <algorithm>

#include <cmath>

namespace qm {

QString stepLine(const ActivityTool &step, const QString &wording) {
    const QString given = wording.trimmed().isEmpty() ? step.label.trimmed() : wording.trimmed();
    if (!given.isEmpty())
        return stepWords(given);
    return toolWords(step.name);
}

QString workClock(qint64 ms) {
    const qint64 seconds = std::max<qint64>(1, std::llround(static_cast<double>(ms) / 1000.0));
    if (seconds < 60)
        return QStringLiteral("%1s").arg(seconds);
    return QStringLiteral("%1m %2s").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString workSummaryText(const QList<ActivityTool> &steps, std::optional<qint64> wallMs) {
    int ran = 0;
    int failed = 0;
    for (const ActivityTool &s : steps) {
        if (s.status == QLatin1String("skipped") || s.status == QLatin1String("pending"))
            continue;
        ++ran;
        if (s.status == QLatin1String("error"))
            ++failed;
    }
    if (ran == 0)
        return {};
    QString text = ran == 1 ? QStringLiteral("Took 1 step") : QStringLiteral("Took %1 steps").arg(ran);
    if (failed > 0)
        text += QStringLiteral(", %1 failed").arg(failed);
    if (!wallMs)
        return text;
    text[0] = text.at(0).toLower();
    return QStringLiteral("Worked for ") + workClock(*wallMs) + QStringLiteral(" · ") + text;
}

std::optional<qint64> workedWallMs(const QList<StampedBlock> &blocks) {
    std::optional<qint64> start;
    std::optional<qint64> end;
    for (const StampedBlock &b : blocks) {
        for (const auto &s : {b.turnStartMs, b.startedAtMs}) {
            if (s && (!start || *s < *start))
                start = s;
        }
        if (b.completedAtMs && (!end || *b.completedAtMs > *end))
            end = b.completedAtMs;
    }
    if (!start || !end || *end <= *start || *end - *start > 3'600'000)
        return std::nullopt;
    return *end - *start;
}

QString cleanQuestionText(const QString &text) { return text.simplified(); }

QString answerTextWithoutQuestions(const QString &text) {
    static const QRegularExpression tagged(QStringLiteral("\\[FOLLOWUP\\].*?(?:\\[/FOLLOWUP\\]|$)"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    if (text.isEmpty())
        return text;
    QString out = text;
    out.remove(tagged);
    return out.trimmed();
}

} // namespace qm
