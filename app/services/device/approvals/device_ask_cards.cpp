#include "services/device/approvals/device_ask_cards.h"

#include "services/agent/contract/contract_tables.h"
#include "services/device/approvals/browser_approval_service.h"
#include "services/requests/approval_words.h"

namespace qm {

namespace {

std::optional<QString> presentText(const QVariantMap &record, const char *key) {
    const QString text = DeviceAskCards::textOf(record, key);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// "your phone" for a requester map with a label (or a kind), "another device" for one
// with neither; none without a requester map.
std::optional<QString> approvalRequesterLabel(const QVariant &value) {
    if (value.typeId() != QMetaType::QVariantMap || value.toMap().isEmpty())
        return std::nullopt;
    const QVariantMap requester = value.toMap();
    QString label = DeviceAskCards::textOf(requester, "label");
    if (label.isEmpty())
        label = DeviceAskCards::textOf(requester, "kind");
    return label.isEmpty() ? QStringLiteral("another device") : QStringLiteral("your ") + label;
}

QVariantMap button(const QString &value, const QString &label, const QString &role) {
    return {{QStringLiteral("value"), value}, {QStringLiteral("label"), label}, {QStringLiteral("role"), role}};
}

} // namespace

QString DeviceAskCards::textOf(const QVariantMap &record, const char *key) {
    const QVariant value = record.value(QString::fromLatin1(key));
    return value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString();
}

std::optional<ApprovalCardAnswer> DeviceAskCards::outcome(const QVariantMap &record, qint64 nowMs) {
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
    const qint64 at = BrowserApprovalService::createdMs(record.value(QStringLiteral("createdAt")));
    const qint64 lapseMs = Contract::limit(QStringLiteral("deviceAskLapseSeconds"), 300) * 1000;
    if (at != 0 && nowMs - at >= lapseMs)
        return ApprovalCardAnswer::lapsed;
    return std::nullopt;
}

QVariantMap DeviceAskCards::cardFor(const QVariantMap &record, std::optional<ApprovalCardAnswer> answer) {
    const QString what = textOf(record, "what");
    const QString target = textOf(record, "target");
    const QVariant attended = record.value(QStringLiteral("attended"));
    ApprovalAsker asker;
    asker.agentName = presentText(record, "agentName");
    asker.attended = !(attended.typeId() == QMetaType::Bool && !attended.toBool());
    asker.reason = textOf(record, "reason");
    asker.requesterLabel = approvalRequesterLabel(record.value(QStringLiteral("requester")));
    const ApprovalWords words = ApprovalWords::of(textOf(record, "action"), target, what, asker);

    const QString id = record.value(QStringLiteral("id")).toString();
    QVariantMap card{{QStringLiteral("id"), id},
                     {QStringLiteral("key"), QStringLiteral("browser_approval_") + id},
                     {QStringLiteral("title"), words.title},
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

} // namespace qm
