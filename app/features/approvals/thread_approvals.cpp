#include "features/approvals/thread_approvals.h"

#include "core/account_scope.h"
#include "services/agent/contract/contract_tables.h"
#include "services/device/approvals/browser_approval_service.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace qm {

namespace {

QString textOf(const QVariantMap &record, const char *key) { return DeviceAskCards::textOf(record, key); }

qint64 askedMs(const QVariantMap &record) { return BrowserApprovalService::createdMs(record.value("createdAt")); }

std::optional<qint64> askedAt(const QVariantMap &record) {
    const qint64 at = askedMs(record);
    return at == 0 ? std::nullopt : std::optional<qint64>(at);
}

// The memory of answered asks without a conversation id: account -> thread -> answers.
// Emptied at sign-out, so the next person on this computer never sees them.
using AnsweredByThread = QHash<QString, QList<ThreadApprovals::Answered>>;

QHash<QString, AnsweredByThread> &answeredByAccount() {
    static QHash<QString, AnsweredByThread> answered;
    return answered;
}

// The signed-in account's memory; none while nobody is signed in.
AnsweredByThread *answeredByThread() {
    clearAtSignOut(QStringLiteral("thread-approvals-answered"), [] { answeredByAccount().clear(); });
    const QString account = currentAccountId();
    if (account.isEmpty())
        return nullptr;
    return &answeredByAccount()[account];
}

// A card with the record it was made from and whether it still waits: the device
// approval card is drawn from the record, and only a waiting one tells the thread
// its answer.
QVariantMap withRecord(QVariantMap card, const QVariantMap &record, bool live) {
    card.insert(QStringLiteral("record"), record);
    card.insert(QStringLiteral("live"), live);
    return card;
}

} // namespace

std::optional<ApprovalCardAnswer> ThreadApprovals::approvalOutcome(const QVariantMap &record, qint64 nowMs) {
    return DeviceAskCards::outcome(record, nowMs);
}

QVariantMap ThreadApprovals::approvalCardFor(const QVariantMap &record, std::optional<ApprovalCardAnswer> answer) {
    return DeviceAskCards::cardFor(record, answer);
}

bool ApprovalsWindow::holds(std::optional<qint64> atMs) const {
    if (!atMs)
        return !endMs.has_value();
    return (!startMs || *atMs >= *startMs) && (!endMs || *atMs < *endMs);
}

QVariantMap ApprovalsWindow::toMap() const {
    return {{QStringLiteral("start"), startMs ? QVariant(*startMs) : QVariant()},
            {QStringLiteral("end"), endMs ? QVariant(*endMs) : QVariant()}};
}

ApprovalsWindow ApprovalsWindow::fromMap(const QVariantMap &map) {
    ApprovalsWindow window;
    const QVariant start = map.value(QStringLiteral("start"));
    const QVariant end = map.value(QStringLiteral("end"));
    if (start.isValid() && !start.isNull())
        window.startMs = start.toLongLong();
    if (end.isValid() && !end.isNull())
        window.endMs = end.toLongLong();
    return window;
}

bool ThreadApprovals::mine(const QVariantMap &record, const QString &threadId, bool turnLive, qint64 nowMs) {
    const QString conversation = textOf(record, "conversationId");
    if (!conversation.isEmpty())
        return !threadId.trimmed().isEmpty() && BrowserApprovalService::sameThread(conversation, threadId);
    return !approvalOutcome(record, nowMs) && BrowserApprovalService::belongsToThread(record, threadId, turnLive);
}

QVariantList ThreadApprovals::cards(const QVariantList &records, const QList<Answered> &answered,
                                    const QString &threadId, bool turnLive, bool pendingOnly,
                                    const ApprovalsWindow &window, qint64 nowMs) {
    QSet<QString> seen;
    QList<QPair<qint64, QVariantMap>> entries;
    if (!pendingOnly) {
        for (const Answered &entry : answered) {
            const QString id = entry.record.value(QStringLiteral("id")).toString();
            if (!window.holds(askedAt(entry.record)) || seen.contains(id))
                continue;
            seen.insert(id);
            // The ask as answered here, for the card that reads the record itself.
            QVariantMap answeredRecord = entry.record;
            answeredRecord.insert(QStringLiteral("status"), entry.answer == ApprovalCardAnswer::denied
                                                                ? QStringLiteral("denied")
                                                                : QStringLiteral("approved"));
            answeredRecord.insert(QStringLiteral("decidedAt"), entry.atMs);
            entries.append({askedMs(entry.record),
                            withRecord(approvalCardFor(entry.record, entry.answer), answeredRecord, false)});
        }
    }
    for (const QVariant &value : records) {
        const QVariantMap record = value.toMap();
        const QString id = record.value(QStringLiteral("id")).toString();
        if (!mine(record, threadId, turnLive, nowMs) || !window.holds(askedAt(record)) || seen.contains(id))
            continue;
        const std::optional<ApprovalCardAnswer> answer = approvalOutcome(record, nowMs);
        if (pendingOnly && answer)
            continue;
        seen.insert(id);
        entries.append({askedMs(record), withRecord(approvalCardFor(record, answer), record, !answer.has_value())});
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

QList<ThreadApprovals::Answered> ThreadApprovals::answeredIn(const QString &threadId) {
    QList<Answered> answered;
    const AnsweredByThread *found = answeredByThread();
    if (!found)
        return answered;
    const AnsweredByThread &memory = *found;
    for (auto it = memory.cbegin(); it != memory.cend(); ++it) {
        if (it.key() == threadId.trimmed() || BrowserApprovalService::sameThread(it.key(), threadId))
            answered.append(it.value());
    }
    return answered;
}

void ThreadApprovals::remember(const QVariantList &records, const QString &threadId, const QString &id, bool approved,
                               qint64 nowMs) {
    AnsweredByThread *memory = answeredByThread();
    if (threadId.trimmed().isEmpty() || !memory)
        return;
    for (const QVariant &value : records) {
        const QVariantMap record = value.toMap();
        if (record.value(QStringLiteral("id")).toString() != id || !textOf(record, "conversationId").isEmpty())
            continue;
        (*memory)[threadId.trimmed()].append(
            {record, approved ? ApprovalCardAnswer::allowed : ApprovalCardAnswer::denied, nowMs});
    }
}

void ThreadApprovals::resetForTests() { answeredByAccount().clear(); }

} // namespace qm
