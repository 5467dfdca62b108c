#include "features/main/view/search_agent/thread/approvals_elsewhere.h"

#include "features/approvals/thread_approvals.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "services/device/approvals/browser_approval_service.h"

#include <QPointer>

namespace qm {

namespace {

QString elsewhereText(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromUtf8(key));
    return value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString();
}

} // namespace

ApprovalsElsewhere::ApprovalsElsewhere(QObject *parent) : QObject(parent) {}

void ApprovalsElsewhere::setConversationId(const QString &id) {
    if (id == m_conversationId)
        return;
    m_conversationId = id;
    Q_EMIT changed();
}

void ApprovalsElsewhere::setStreaming(bool streaming) {
    if (streaming == m_streaming)
        return;
    m_streaming = streaming;
    Q_EMIT changed();
}

void ApprovalsElsewhere::setPending(const QVariantList &pending) {
    if (pending == m_pending)
        return;
    m_pending = pending;
    Q_EMIT changed();
}

void ApprovalsElsewhere::follow() {
    if (m_subscription.isActive())
        return;
    m_subscription = BrowserApprovalService::pending().listen([this](const QVariantList &cards) { setPending(cards); },
                                                              [](std::exception_ptr) {
                                                                  // The notice stays as last seen; the next snapshot
                                                                  // brings it up to date.
                                                              });
}

QVariantList ApprovalsElsewhere::elsewhere(const QVariantList &pending, const QString &conversationId, bool streaming,
                                           const QSet<QString> &answered) {
    QVariantList out;
    for (const QVariant &value : pending) {
        const QVariantMap card = value.toMap();
        const QString id = elsewhereText(card, "id");
        if (id.isEmpty() || answered.contains(id))
            continue;
        if (elsewhereText(card, "status") != QLatin1String(BrowserApprovalService::kPending))
            continue;
        // An ask past the lapse no longer waits, although the store still says pending.
        if (ThreadApprovals::approvalOutcome(card, Clock::instance().nowMs()))
            continue;
        if (BrowserApprovalService::belongsToThread(card, conversationId, streaming))
            continue;
        out.append(card);
    }
    return out;
}

QString ApprovalsElsewhere::askOf(const QVariantMap &card) {
    QString ask = BrowserApprovalService::pushQuestion(elsewhereText(card, "action"), card).trimmed();
    if (ask.endsWith(QLatin1Char('?')))
        ask.chop(1);
    if (ask.startsWith(QLatin1String("Run this ")))
        ask = QStringLiteral("Run a ") + ask.mid(9);
    if (!ask.isEmpty())
        ask[0] = ask.at(0).toLower();
    return ask;
}

QString ApprovalsElsewhere::approvalNoticeText(const QVariantMap &record, qsizetype more) {
    const QString agent = elsewhereText(record, "agentName");
    QString notice =
        (agent.isEmpty() ? QStringLiteral("Companion") : agent) + QStringLiteral(" needs your OK to ") + askOf(record);
    if (more > 0)
        notice += QStringLiteral(" (and %1 more)").arg(more);
    return notice;
}

QString ApprovalsElsewhere::noticeFor(const QVariantList &elsewhere) {
    if (elsewhere.isEmpty())
        return {};
    return approvalNoticeText(elsewhere.first().toMap(), elsewhere.size() - 1);
}

QString ApprovalsElsewhere::notice() const { return noticeFor(shown()); }

QString ApprovalsElsewhere::firstConversationId() const {
    const QVariantList cards = shown();
    return cards.isEmpty() ? QString() : elsewhereText(cards.first().toMap(), "conversationId");
}

QVariantList ApprovalsElsewhere::withoutChat() const {
    QVariantList rows;
    for (const QVariant &card : shown()) {
        if (elsewhereText(card.toMap(), "conversationId").isEmpty()) {
            QVariantMap row = ThreadApprovals::approvalCardFor(card.toMap(), std::nullopt);
            row.insert(QStringLiteral("record"), card.toMap());
            rows.append(row);
        }
    }
    return rows;
}

void ApprovalsElsewhere::answered(const QString &approvalId) {
    if (approvalId.isEmpty() || m_answered.contains(approvalId))
        return;
    m_answered.insert(approvalId);
    Q_EMIT changed();
}

void ApprovalsElsewhere::openDialog() {
    m_dialog = withoutChat();
    Q_EMIT dialogChanged();
}

bool ApprovalsElsewhere::answeredInDialog(const QString &approvalId, const QString &answer, const QDateTime &at) {
    for (QVariant &row : m_dialog) {
        QVariantMap card = row.toMap();
        QVariantMap record = card.value(QStringLiteral("record")).toMap();
        if (record.value(QStringLiteral("id")).toString() != approvalId)
            continue;
        record.insert(QStringLiteral("status"),
                      answer == QLatin1String("denied") ? QStringLiteral("denied") : QStringLiteral("approved"));
        record.insert(QStringLiteral("decidedAt"), at.toMSecsSinceEpoch());
        card.insert(QStringLiteral("record"), record);
        row = card;
    }
    Q_EMIT dialogChanged();
    answered(approvalId);
    return m_dialog.size() == 1;
}

} // namespace qm
