#include "features/approvals/thread_approvals.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "services/agent/contract/contract_tables.h"
#include "services/device/approvals/browser_approval_service.h"
#include "services/requests/approval_words.h"

#include <QPointer>

#include <algorithm>

namespace qm {

namespace {

QString textOf(const QVariantMap &record, const char *key) {
    const QVariant value = record.value(QString::fromLatin1(key));
    return value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString();
}

std::optional<QString> presentText(const QVariantMap &record, const char *key) {
    const QString text = textOf(record, key);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

qint64 askedMs(const QVariantMap &record) { return BrowserApprovalService::createdMs(record.value("createdAt")); }

// "your phone" for a requester map with a label (or a kind), "another device" for one
// with neither; none without a requester map.
std::optional<QString> requesterLabel(const QVariant &value) {
    if (value.typeId() != QMetaType::QVariantMap || value.toMap().isEmpty())
        return std::nullopt;
    const QVariantMap requester = value.toMap();
    QString label = textOf(requester, "label");
    if (label.isEmpty())
        label = textOf(requester, "kind");
    return label.isEmpty() ? QStringLiteral("another device") : QStringLiteral("your ") + label;
}

// Writes the answer; a failed write leaves the ask waiting, and its buttons come back.
QCoro::Task<void> decide(QPointer<ThreadApprovalsModel> model, QString id, bool always, bool approved) {
    auto writing = BrowserApprovalService::decide(id, always, approved);
    const bool written = co_await std::move(writing);
    if (model && !written)
        model->notWritten(id);
}

QVariantMap button(const QString &value, const QString &label, const QString &role) {
    return {{QStringLiteral("value"), value}, {QStringLiteral("label"), label}, {QStringLiteral("role"), role}};
}

} // namespace

bool ThreadApprovals::Window::passes(const QVariantMap &record) const {
    const qint64 at = askedMs(record);
    if (at == 0)
        return !beforeMs.has_value();
    return (!sinceMs || at >= *sinceMs) && (!beforeMs || at < *beforeMs);
}

std::optional<ApprovalCardAnswer> ThreadApprovals::outcome(const QVariantMap &record, qint64 nowMs) {
    QString status = textOf(record, "status");
    if (status.isEmpty())
        status = QString::fromLatin1(BrowserApprovalService::kPending);
    QString closedReason = textOf(record, "closedReason");
    if (closedReason.isEmpty())
        closedReason = textOf(record, "closed_reason");
    if (status == QLatin1String("stopped") ||
        (closedReason == QLatin1String("stopped") &&
         (status == QLatin1String("expired") || status == QLatin1String("cancelled") ||
          status == QLatin1String("withdrawn"))))
        return ApprovalCardAnswer::stopped;
    if (status == QLatin1String("approved"))
        return ApprovalCardAnswer::allowed;
    if (status == QLatin1String("denied"))
        return ApprovalCardAnswer::denied;
    if (status == QLatin1String("expired"))
        return ApprovalCardAnswer::lapsed;
    const qint64 at = askedMs(record);
    const qint64 lapseMs = Contract::limit(QStringLiteral("deviceAskLapseSeconds"), 300) * 1000;
    if (at != 0 && nowMs - at >= lapseMs)
        return ApprovalCardAnswer::lapsed;
    return std::nullopt;
}

bool ThreadApprovals::mine(const QVariantMap &record, const QString &threadId, bool turnLive, qint64 nowMs) {
    const QString conversation = textOf(record, "conversationId");
    if (!conversation.isEmpty())
        return !threadId.trimmed().isEmpty() && BrowserApprovalService::sameThread(conversation, threadId);
    return !outcome(record, nowMs) && BrowserApprovalService::belongsToThread(record, threadId, turnLive);
}

QVariantMap ThreadApprovals::cardFor(const QVariantMap &record, std::optional<ApprovalCardAnswer> answer) {
    const QString what = textOf(record, "what");
    const QString target = textOf(record, "target");
    const QVariant attended = record.value(QStringLiteral("attended"));
    ApprovalAsker asker;
    asker.agentName = presentText(record, "agentName");
    asker.attended = !(attended.typeId() == QMetaType::Bool && !attended.toBool());
    asker.reason = textOf(record, "reason");
    asker.requesterLabel = requesterLabel(record.value(QStringLiteral("requester")));
    const ApprovalWords words = ApprovalWords::of(textOf(record, "action"), target, what, asker);

    const QString id = record.value(QStringLiteral("id")).toString();
    QVariantMap card{{QStringLiteral("id"), id},
                     {QStringLiteral("key"), QStringLiteral("browser_approval_") + id},
                     {QStringLiteral("title"), words.question},
                     {QStringLiteral("reasonLine"), words.reasonLine},
                     {QStringLiteral("body"), words.body}};
    // What it would run, or else what it is about.
    if (!what.isEmpty())
        card.insert(QStringLiteral("command"), target);
    else
        card.insert(QStringLiteral("detail"),
                    textOf(record, "detail").isEmpty() ? textOf(record, "action") : textOf(record, "detail"));
    QString state = QStringLiteral("waiting");
    QString given;
    if (answer == ApprovalCardAnswer::allowed || answer == ApprovalCardAnswer::denied) {
        state = QStringLiteral("answered");
        given = answer == ApprovalCardAnswer::allowed ? words.yes : words.no;
    } else if (answer == ApprovalCardAnswer::lapsed) {
        state = QStringLiteral("lapsed");
    } else if (answer == ApprovalCardAnswer::stopped) {
        state = QStringLiteral("stopped");
    }
    card.insert(QStringLiteral("state"), state);
    card.insert(QStringLiteral("answer"), given);
    QVariantList buttons;
    if (!answer) {
        buttons.append(button(QStringLiteral("allow"), words.yes, QStringLiteral("primary")));
        buttons.append(button(QStringLiteral("deny"), words.no, QStringLiteral("decline")));
        if (const auto remember = presentText(record, "rememberLabel"))
            buttons.append(button(QStringLiteral("always"), *remember, QStringLiteral("quiet")));
    }
    card.insert(QStringLiteral("buttons"), buttons);
    return card;
}

QVariantList ThreadApprovals::cards(const QVariantList &records, const QList<Answered> &answered,
                                    const QString &threadId, bool turnLive, bool pendingOnly, const Window &window,
                                    qint64 nowMs) {
    QSet<QString> seen;
    QList<QPair<qint64, QVariantMap>> entries;
    if (!pendingOnly) {
        for (const Answered &entry : answered) {
            const QString id = entry.record.value(QStringLiteral("id")).toString();
            if (!window.passes(entry.record) || seen.contains(id))
                continue;
            seen.insert(id);
            entries.append({askedMs(entry.record), cardFor(entry.record, entry.answer)});
        }
    }
    for (const QVariant &value : records) {
        const QVariantMap record = value.toMap();
        const QString id = record.value(QStringLiteral("id")).toString();
        if (!mine(record, threadId, turnLive, nowMs) || !window.passes(record) || seen.contains(id))
            continue;
        const std::optional<ApprovalCardAnswer> answer = outcome(record, nowMs);
        if (pendingOnly && answer)
            continue;
        seen.insert(id);
        entries.append({askedMs(record), cardFor(record, answer)});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        if ((a.first == 0) != (b.first == 0))
            return b.first == 0;
        return a.first < b.first;
    });
    QVariantList out;
    for (const auto &entry : entries)
        out.append(entry.second);
    return out;
}

QHash<QString, QList<ThreadApprovals::Answered>> &ThreadApprovals::answeredByThread() {
    static QHash<QString, QList<Answered>> answered;
    return answered;
}

// ---- the model --------------------------------------------------------------------------

ThreadApprovalsModel::ThreadApprovalsModel(QObject *parent) : QObject(parent) {}

ThreadApprovalsModel::~ThreadApprovalsModel() = default;

void ThreadApprovalsModel::setThreadId(const QString &id) {
    if (m_following && id == m_threadId)
        return;
    m_threadId = id;
    follow();
    emit inputChanged();
}

void ThreadApprovalsModel::setTurnLive(bool live) {
    if (live == m_turnLive)
        return;
    m_turnLive = live;
    rebuild();
    emit inputChanged();
}

void ThreadApprovalsModel::setPendingOnly(bool only) {
    if (only == m_pendingOnly)
        return;
    m_pendingOnly = only;
    rebuild();
    emit inputChanged();
}

void ThreadApprovalsModel::setSinceMs(double ms) {
    m_window.sinceMs = ms < 0 ? std::nullopt : std::optional<qint64>(qint64(ms));
    rebuild();
    emit inputChanged();
}

void ThreadApprovalsModel::setBeforeMs(double ms) {
    m_window.beforeMs = ms < 0 ? std::nullopt : std::optional<qint64>(qint64(ms));
    rebuild();
    emit inputChanged();
}

void ThreadApprovalsModel::follow() {
    m_following = true;
    m_records.clear();
    m_subscription = BrowserApprovalService::forThreadView(m_threadId).listen([this](const QVariantList &records) {
        m_records = records;
        rebuild();
    });
    rebuild();
}

void ThreadApprovalsModel::rebuild() {
    if (!m_following)
        return;
    QList<ThreadApprovals::Answered> answered;
    const auto &memory = ThreadApprovals::answeredByThread();
    for (auto it = memory.cbegin(); it != memory.cend(); ++it) {
        if (it.key() == m_threadId.trimmed() || BrowserApprovalService::sameThread(it.key(), m_threadId))
            answered.append(it.value());
    }
    QVariantList cards = ThreadApprovals::cards(m_records, answered, m_threadId, m_turnLive, m_pendingOnly, m_window,
                                                Clock::instance().nowMs());
    for (QVariant &value : cards) {
        QVariantMap card = value.toMap();
        if (m_answering.contains(card.value(QStringLiteral("id")).toString())) {
            card.insert(QStringLiteral("buttons"), QVariantList());
            value = card;
        }
    }
    if (cards == m_cards)
        return;
    m_cards = cards;
    emit cardsChanged();
}

void ThreadApprovalsModel::answer(const QString &id, const QString &value) {
    if (m_answering.contains(id))
        return;
    const bool approved = value != QLatin1String("deny");
    const bool always = value == QLatin1String("always");
    // An ask without a conversation id stops counting as this thread's once answered:
    // remember it here so that it stays with its answer.
    for (const QVariant &record : std::as_const(m_records)) {
        const QVariantMap map = record.toMap();
        if (map.value(QStringLiteral("id")).toString() != id || !textOf(map, "conversationId").isEmpty() ||
            m_threadId.trimmed().isEmpty())
            continue;
        ThreadApprovals::answeredByThread()[m_threadId.trimmed()].append(
            {map, approved ? ApprovalCardAnswer::allowed : ApprovalCardAnswer::denied, Clock::instance().nowMs()});
    }
    m_answering.insert(id);
    rebuild();
    spawn(decide(QPointer<ThreadApprovalsModel>(this), id, always, approved));
}

void ThreadApprovalsModel::notWritten(const QString &id) {
    m_answering.remove(id);
    rebuild();
}

} // namespace qm
