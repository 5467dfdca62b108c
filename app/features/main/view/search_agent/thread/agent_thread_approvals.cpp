#include "features/main/view/search_agent/thread/agent_thread_approvals.h"

#include "core/account_scope.h"
#include "features/approvals/thread_server_cards.h"
#include "features/approvals/waiting_job_questions.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "models/agent/agent_chat_models.h"
#include "models/publishing/action_required_item.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/device/approvals/browser_approval_service.h"
#include "services/loops/loops_repository.h"
#include "services/requests/server_approvals.h"
#include "services/requests/standing_permission_cards.h"

#include <QPointer>

#include <algorithm>

namespace qm {

namespace {

std::optional<qint64> msOf(const QDateTime &time) {
    return time.isValid() ? std::optional<qint64>(time.toMSecsSinceEpoch()) : std::nullopt;
}

std::optional<qint64> createdOf(const QVariant &value) {
    if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
        return std::nullopt;
    return value.toDateTime().toMSecsSinceEpoch();
}

QString textOf(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromUtf8(key));
    return value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString();
}

// Older first; a card without a time last; then by id.
void sortByCreated(QList<QVariantMap> &rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const QVariantMap &a, const QVariantMap &b) {
        const auto ta = createdOf(a.value(QStringLiteral("createdAt")));
        const auto tb = createdOf(b.value(QStringLiteral("createdAt")));
        if (ta.has_value() != tb.has_value())
            return ta.has_value();
        if (ta && *ta != *tb)
            return *ta < *tb;
        return a.value(QStringLiteral("id")).toString() < b.value(QStringLiteral("id")).toString();
    });
}

} // namespace

AgentThreadApprovals::AgentThreadApprovals(QObject *parent) : QObject(parent) {}

std::optional<ApprovalsWindow> AgentThreadApprovals::approvalsTurnFor(const QList<AgentChatMessage> &messages,
                                                                      qsizetype index, bool hasOlderMessages) {
    if (index < 0 || index >= messages.size() || messages.at(index).isUser())
        return std::nullopt;
    if (index + 1 < messages.size() && !messages.at(index + 1).isUser())
        return std::nullopt;
    ApprovalsWindow window;
    if (index + 1 < messages.size())
        window.endMs = msOf(messages.at(index + 1).timestamp);
    for (qsizetype i = index - 1; i >= 0; --i) {
        // A turn starts at any person's message, typed or started by the system.
        if (messages.at(i).isUser()) {
            window.startMs = msOf(messages.at(i).timestamp);
            return window;
        }
    }
    if (hasOlderMessages && !messages.isEmpty())
        window.startMs = msOf(messages.first().timestamp);
    return window;
}

ApprovalsWindow AgentThreadApprovals::openTurn(const QList<AgentChatMessage> &messages) {
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        if (messages.at(i).isUser())
            return {msOf(messages.at(i).timestamp), std::nullopt};
    }
    return {};
}

QVariantList AgentThreadApprovals::cardsIn(const ApprovalsWindow &window, bool streaming, bool older) const {
    return ThreadApprovals::cards(m_cards, ThreadApprovals::answeredIn(m_threadId), m_threadId, streaming, older,
                                  window, Clock::instance().nowMs());
}

QVariantList AgentThreadApprovals::recordsOf(const QList<ActionRequiredItem> &pendingItems, const QString &threadId) {
    const QString thread = ConversationBlocksAdapter::conversationIdFor(threadId.trimmed());
    QVariantList out;
    if (thread.isEmpty())
        return out;
    for (const ActionRequiredItem &item : pendingItems) {
        if (!StandingPermissionCards::isCardId(item.eventId))
            continue;
        QString conversation = textOf(item.raw, "conversationId");
        if (conversation.isEmpty())
            conversation = textOf(item.raw, "conversation_id");
        if (conversation.isEmpty() || ConversationBlocksAdapter::conversationIdFor(conversation) != thread)
            continue;
        out.append(QVariantMap{{QStringLiteral("id"), item.eventId},
                               {QStringLiteral("conversationId"), conversation},
                               {QStringLiteral("createdAt"), item.createdAt ? QVariant(*item.createdAt) : QVariant()},
                               {QStringLiteral("title"), item.title},
                               {QStringLiteral("body"), item.body.isEmpty() ? item.description : item.body}});
    }
    return out;
}

QVariantList AgentThreadApprovals::serverCardsIn(const QVariantList &records, const QString &threadId,
                                                 const ApprovalsWindow &window, const QSet<QString> &drawn) {
    QList<QVariantMap> rows;
    QSet<QString> seen;
    if (threadId.trimmed().isEmpty())
        return {};
    for (const QVariant &value : records) {
        const QVariantMap record = value.toMap();
        const QString id = textOf(record, "id");
        if (id.isEmpty() || drawn.contains(id) || seen.contains(id))
            continue;
        if (!window.holds(createdOf(record.value(QStringLiteral("createdAt")))))
            continue;
        seen.insert(id);
        rows.append(record);
    }
    sortByCreated(rows);
    QVariantList out;
    for (const QVariantMap &row : rows)
        out.append(row);
    return out;
}

QVariantList AgentThreadApprovals::serverGatesIn(const QVariantList &extra, const ApprovalsWindow &window, bool older,
                                                 const QSet<QString> &drawn) const {
    QVariantList rows;
    for (const FlowGateEvent &gate :
         ThreadServerCards::gatesFor(m_serverRecords, extra, m_threadId, older, window, drawn, Clock::instance().now()))
        rows.append(ThreadServerCards::rowOf(gate));
    return rows;
}

QVariantList AgentThreadApprovals::jobQuestions(const QSet<QString> &drawn) const {
    QList<FlowGateEvent> gates = WaitingJobQuestions::questionsFor(m_threadId, drawn, m_waitingCards);
    QSet<QString> shown;
    for (const FlowGateEvent &gate : gates)
        shown.insert(gate.activityId.value_or(QString()));
    for (const FlowGateEvent &gate : WaitingJobQuestions::settledIn(m_threadId)) {
        const QString id = gate.activityId.value_or(QString());
        if (!shown.contains(id) && !drawn.contains(id))
            gates.append(gate);
    }
    std::stable_sort(gates.begin(), gates.end(), [](const FlowGateEvent &a, const FlowGateEvent &b) {
        const qint64 ta = a.askedAt && a.askedAt->isValid() ? a.askedAt->toMSecsSinceEpoch() : 0;
        const qint64 tb = b.askedAt && b.askedAt->isValid() ? b.askedAt->toMSecsSinceEpoch() : 0;
        return ta < tb;
    });
    QVariantList rows;
    for (const FlowGateEvent &gate : gates) {
        QVariantMap row = gate.toJson();
        row.insert(QStringLiteral("key"), QStringLiteral("job_question_") + gate.activityId.value_or(QString()));
        row.insert(QStringLiteral("askedMs"),
                   gate.askedAt && gate.askedAt->isValid() ? QVariant(gate.askedAt->toMSecsSinceEpoch()) : QVariant());
        row.insert(QStringLiteral("stopped"), false);
        rows.append(row);
    }
    return rows;
}

void AgentThreadApprovals::setWaitingCards(const QList<Loop> &cards) {
    m_waitingCards = cards;
    const QStringList gone =
        WaitingJobQuestions::rememberWaiting(m_threadId, WaitingJobQuestions::questionsFor(m_threadId, {}, cards));
    settleGone(gone);
    Q_EMIT changed();
}

void AgentThreadApprovals::settleGone(const QStringList &gone) {
    if (gone.isEmpty())
        return;
    auto settling = [](QPointer<AgentThreadApprovals> self, QString threadId, QStringList ids) -> QCoro::Task<void> {
        LoopsRepository cards;
        for (const QString &id : ids) {
            std::optional<Loop> card;
            try {
                auto reading = cards.fetchLoop(id);
                card = co_await std::move(reading);
            } catch (...) {
                card.reset();
            }
            if (!self || self->m_threadId != threadId)
                co_return;
            const std::optional<FlowGateEvent> waiting = WaitingJobQuestions::seenWaiting(threadId, id);
            if (!waiting)
                continue;
            if (const auto settled = WaitingJobQuestions::settledGate(*waiting, card)) {
                const FlowGateEvent kept = *settled;
                WaitingJobQuestions::rememberSettled(threadId, kept);
            }
        }
        if (self)
            Q_EMIT self->changed();
    };
    spawn(settling(QPointer<AgentThreadApprovals>(this), m_threadId, gone));
}

void AgentThreadApprovals::follow(const QString &threadId) {
    if (!m_waitingSubscription.isActive()) {
        QPointer<AgentThreadApprovals> self(this);
        StreamHandlers<QList<Loop>> handlers;
        handlers.onValue = [self](const QList<Loop> &cards) {
            if (self)
                self->setWaitingCards(cards);
        };
        handlers.onError = [](std::exception_ptr) {
            // The questions stay as last seen; the store's listener goes on.
        };
        m_waitingSubscription = LoopsRepository().streamWaitingRuns()(handlers);
    }
    // Another account on the same thread id follows its own records.
    const QString account = currentAccountId();
    if (m_following && threadId == m_threadId && account == m_account)
        return;
    m_account = account;
    m_threadId = threadId;
    m_following = true;
    m_cards.clear();
    m_serverRecords.clear();
    QPointer<AgentThreadApprovals> self(this);
    // Questions of this thread answered while another was shown settle now.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->setWaitingCards(self->m_waitingCards);
        },
        Qt::QueuedConnection);
    m_serverSubscription = ServerApprovals::ofThread(
        threadId,
        [self](const QVariantList &records) {
            if (!self || records == self->m_serverRecords)
                return;
            self->m_serverRecords = records;
            Q_EMIT self->changed();
        },
        [](std::exception_ptr) {
            // The records stay as last seen; the stream connects again.
        });
    m_subscription = BrowserApprovalService::forThreadView(threadId).listen(
        [this](const QVariantList &cards) {
            if (cards == m_cards)
                return;
            m_cards = cards;
            Q_EMIT changed();
        },
        [](std::exception_ptr) {
            // The cards stay as last seen; the next snapshot brings them up to date.
        });
}

void AgentThreadApprovals::answered(const QString &approvalId, const QString &answer) {
    if (approvalId.isEmpty())
        return;
    ThreadApprovals::remember(m_cards, m_threadId, approvalId, answer != QLatin1String("denied"),
                              Clock::instance().nowMs());
    Q_EMIT changed();
}

} // namespace qm
