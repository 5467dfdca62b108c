#include "features/approvals/waiting_job_questions.h"

#include "features/loops/model/loop_time.h"
#include "foundation/values.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"

#include <algorithm>

namespace qm {

QString WaitingJobQuestions::threadOf(const Loop &card) {
    QString conversation = card.conversationId.trimmed();
    if (conversation.isEmpty())
        conversation = card.runConversationId().trimmed();
    return ConversationBlocksAdapter::conversationIdFor(conversation);
}

std::optional<QDateTime> WaitingJobQuestions::askedAt(const Loop &card) {
    const QString asked = scalarText(card.runMap().value(QStringLiteral("asked_at"))).trimmed();
    if (!asked.isEmpty()) {
        if (const auto time = LoopTime::parse(asked))
            return time->toLocalTime();
    }
    if (const auto waiting = card.runWaitingSince())
        return waiting->toLocalTime();
    return std::nullopt;
}

FlowGateEvent WaitingJobQuestions::gateOf(const Loop &card) {
    FlowGateEvent gate;
    gate.status = QStringLiteral("pending");
    gate.flow = QStringLiteral("editor-review");
    gate.brief = card.runNeeds().trimmed();
    gate.activityId = card.id;
    const QString question = scalarText(card.runMap().value(QStringLiteral("question_id"))).trimmed();
    if (!question.isEmpty())
        gate.questionId = question;
    gate.editor = QStringLiteral("primary");
    gate.options = card.runAskedOptions();
    gate.askedAt = askedAt(card);
    gate.kind = QStringLiteral("question");
    return gate;
}

QList<FlowGateEvent> WaitingJobQuestions::questionsFor(const QString &threadId, const QSet<QString> &drawn,
                                                       const QList<Loop> &cards) {
    const QString thread = ConversationBlocksAdapter::conversationIdFor(threadId.trimmed());
    QList<FlowGateEvent> gates;
    if (thread.isEmpty())
        return gates;
    for (const Loop &card : cards) {
        const QString conversation = threadOf(card);
        if (conversation.isEmpty() || conversation != thread)
            continue;
        if (card.runStatus() != QLatin1String("needs_input"))
            continue;
        const QString phase = card.runPhase();
        if (!phase.isEmpty() && phase != QLatin1String("waiting_for_user"))
            continue;
        if (drawn.contains(card.id))
            continue;
        gates.append(gateOf(card));
    }
    std::stable_sort(gates.begin(), gates.end(), [](const FlowGateEvent &a, const FlowGateEvent &b) {
        const qint64 ta = a.askedAt && a.askedAt->isValid() ? a.askedAt->toMSecsSinceEpoch() : 0;
        const qint64 tb = b.askedAt && b.askedAt->isValid() ? b.askedAt->toMSecsSinceEpoch() : 0;
        return ta < tb;
    });
    return gates;
}

} // namespace qm
