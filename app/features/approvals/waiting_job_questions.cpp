#include "features/approvals/waiting_job_questions.h"

#include "core/account_scope.h"
#include "features/loops/model/time/loop_time.h"
#include "foundation/values.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace qm {

namespace {

// What one thread saw: the gates seen waiting, and the settled ones, by activity id.
struct ThreadMemory {
    QHash<QString, FlowGateEvent> waiting;
    QHash<QString, FlowGateEvent> settled;
};

// Account -> stored thread id -> its memory.
QHash<QString, QHash<QString, ThreadMemory>> &memoryByAccount() {
    static QHash<QString, QHash<QString, ThreadMemory>> memory;
    return memory;
}

ThreadMemory *memoryOf(const QString &threadId) {
    clearAtSignOut(QStringLiteral("waiting-job-questions"), [] { memoryByAccount().clear(); });
    const QString account = currentAccountId();
    const QString thread = ConversationBlocksAdapter::conversationIdFor(threadId.trimmed());
    if (account.isEmpty() || thread.isEmpty())
        return nullptr;
    return &memoryByAccount()[account][thread];
}

void sortByAsked(QList<FlowGateEvent> &gates) {
    std::stable_sort(gates.begin(), gates.end(), [](const FlowGateEvent &a, const FlowGateEvent &b) {
        const qint64 ta = a.askedAt && a.askedAt->isValid() ? a.askedAt->toMSecsSinceEpoch() : 0;
        const qint64 tb = b.askedAt && b.askedAt->isValid() ? b.askedAt->toMSecsSinceEpoch() : 0;
        return ta < tb;
    });
}

} // namespace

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
    sortByAsked(gates);
    return gates;
}

std::optional<FlowGateEvent> WaitingJobQuestions::settledGate(const FlowGateEvent &waiting,
                                                              const std::optional<Loop> &card) {
    FlowGateEvent gate = waiting;
    if (card) {
        const QString status = card->runStatus();
        const QString phase = card->runPhase();
        const QString asked = scalarText(card->runMap().value(QStringLiteral("question_id"))).trimmed();
        const bool sameQuestion = asked.isEmpty() || asked == waiting.questionId.value_or(QString());
        if (status == QLatin1String("needs_input") && sameQuestion &&
            (phase.isEmpty() || phase == QLatin1String("waiting_for_user")))
            return std::nullopt;
        const QString answer = scalarText(card->runMap().value(QStringLiteral("last_answer"))).trimmed();
        if (!answer.isEmpty()) {
            gate.status = QStringLiteral("approved");
            gate.selectedOption = answer;
            return gate;
        }
        if (status == QLatin1String("stopped") || status == QLatin1String("failed") || card->runStoppedByPerson()) {
            gate.status = QStringLiteral("stopped");
            return gate;
        }
    }
    gate.status = QStringLiteral("resolved");
    return gate;
}

QStringList WaitingJobQuestions::rememberWaiting(const QString &threadId, const QList<FlowGateEvent> &waiting) {
    ThreadMemory *memory = memoryOf(threadId);
    if (!memory)
        return {};
    QSet<QString> now;
    for (const FlowGateEvent &gate : waiting) {
        const QString id = gate.activityId.value_or(QString());
        now.insert(id);
        memory->waiting.insert(id, gate);
        memory->settled.remove(id);
    }
    QStringList gone;
    for (auto it = memory->waiting.cbegin(); it != memory->waiting.cend(); ++it) {
        if (!now.contains(it.key()))
            gone.append(it.key());
    }
    gone.sort();
    return gone;
}

std::optional<FlowGateEvent> WaitingJobQuestions::seenWaiting(const QString &threadId, const QString &activityId) {
    const ThreadMemory *memory = memoryOf(threadId);
    if (!memory || !memory->waiting.contains(activityId))
        return std::nullopt;
    return memory->waiting.value(activityId);
}

void WaitingJobQuestions::rememberSettled(const QString &threadId, const FlowGateEvent &settled) {
    ThreadMemory *memory = memoryOf(threadId);
    if (!memory)
        return;
    const QString id = settled.activityId.value_or(QString());
    memory->waiting.remove(id);
    memory->settled.insert(id, settled);
}

QList<FlowGateEvent> WaitingJobQuestions::settledIn(const QString &threadId) {
    const ThreadMemory *memory = memoryOf(threadId);
    if (!memory)
        return {};
    QList<FlowGateEvent> gates = memory->settled.values();
    std::sort(gates.begin(), gates.end(),
              [](const FlowGateEvent &a, const FlowGateEvent &b) { return a.activityId < b.activityId; });
    sortByAsked(gates);
    return gates;
}

void WaitingJobQuestions::resetForTests() { memoryByAccount().clear(); }

} // namespace qm
