#include "features/approvals/thread_approvals.h"

#include "services/agent/contract/contract_tables.h"
#include "services/device/approvals/browser_approval_service.h"
#include "services/requests/approval_words.h"

#include <QHash>
#include <QSet>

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

std::optional<qint64> askedAt(const QVariantMap &record) {
    const qint64 at = askedMs(record);
    return at == 0 ? std::nullopt : std::optional<qint64>(at);
}

// The process-wide memory of answered asks without a conversation id, by thread.
QHash<QString, QList<ThreadApprovals::Answered>> &answeredByThread() {
    static QHash<QString, QList<ThreadApprovals::Answered>> answered;
    return answered;
}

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

QVariantMap button(const QString &value, const QString &label, const QString &role) {
    return {{QStringLiteral("value"), value}, {QStringLiteral("label"), label}, {QStringLiteral("role"), role}};
}

} // namespace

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
            entries.append({askedMs(entry.record), cardFor(entry.record, entry.answer)});
        }
    }
    for (const QVariant &value : records) {
        const QVariantMap record = value.toMap();
        const QString id = record.value(QStringLiteral("id")).toString();
        if (!mine(record, threadId, turnLive, nowMs) || !window.holds(askedAt(record)) || seen.contains(id))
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

QCoro::Task<bool> ThreadApprovals::answer(QString id, QString value) {
    auto writing = BrowserApprovalService::decide(id, value == QLatin1String("always"), value != QLatin1String("deny"));
    co_return co_await std::move(writing);
}

QList<ThreadApprovals::Answered> ThreadApprovals::answeredIn(const QString &threadId) {
    QList<Answered> answered;
    const auto &memory = answeredByThread();
    for (auto it = memory.cbegin(); it != memory.cend(); ++it) {
        if (it.key() == threadId.trimmed() || BrowserApprovalService::sameThread(it.key(), threadId))
            answered.append(it.value());
    }
    return answered;
}

void ThreadApprovals::remember(const QVariantList &records, const QString &threadId, const QString &id, bool approved,
                               qint64 nowMs) {
    if (threadId.trimmed().isEmpty())
        return;
    for (const QVariant &value : records) {
        const QVariantMap record = value.toMap();
        if (record.value(QStringLiteral("id")).toString() != id || !textOf(record, "conversationId").isEmpty())
            continue;
        answeredByThread()[threadId.trimmed()].append(
            {record, approved ? ApprovalCardAnswer::allowed : ApprovalCardAnswer::denied, nowMs});
    }
}

} // namespace qm
