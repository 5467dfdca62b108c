#include "services/requests/standing_permission_cards.h"

#include "core/account_scope.h"
#include "models/agent/search_agent_stream_readers.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/requests/chat_activity.h"
#include "services/requests/server_approvals.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace qm {

namespace {

QStringList labelsOf(const QVariantList &options, bool fromMaps) {
    QStringList labels;
    for (const QVariant &o : options) {
        const QString label =
            (fromMaps ? scalarText(o.toMap().value(QStringLiteral("label"))) : scalarText(o)).trimmed();
        if (!label.isEmpty())
            labels.append(label);
    }
    return labels;
}

QString responseOf(const QVariantMap &fields) {
    const QVariant response = fields.contains(QStringLiteral("widgetResponse"))
                                  ? fields.value(QStringLiteral("widgetResponse"))
                                  : fields.value(QStringLiteral("widget_response"));
    if (response.typeId() == QMetaType::QString)
        return response.toString();
    if (response.typeId() == QMetaType::QVariantMap) {
        const QVariantMap m = response.toMap();
        return scalarText(m.contains(QStringLiteral("value")) ? m.value(QStringLiteral("value"))
                                                              : m.value(QStringLiteral("selected")));
    }
    return {};
}

// The last pending record of each permission one account's threads have shown, in
// the order first seen.
struct StandingPermissionsSeen {
    QStringList order;
    QHash<QString, QVariantMap> records;

    void put(const QString &id, const QVariantMap &record) {
        if (!records.contains(id))
            order.append(id);
        records.insert(id, record);
    }
};

QHash<QString, StandingPermissionsSeen> &standingPermissionsSeen() {
    static QHash<QString, StandingPermissionsSeen> byAccount;
    return byAccount;
}

// Threads compare by their chat key, so an app chat id and its stored form match.
QString standingPermissionThreadKey(const QString &id) { return ChatActivityState::chatKey(id); }

} // namespace

bool StandingPermissionCards::isCardId(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("^sp_[a-f0-9]{8,40}$"));
    return pattern.match(text.trimmed()).hasMatch();
}

std::optional<FlowGateEvent> StandingPermissionCards::fromToolResult(const std::optional<QVariantMap> &result) {
    if (!result)
        return std::nullopt;
    QVariant card = result->value(QStringLiteral("permission_card"));
    if (!result->contains(QStringLiteral("permission_card"))) {
        const QVariant data = result->value(QStringLiteral("data"));
        if (data.typeId() == QMetaType::QVariantMap)
            card = data.toMap().value(QStringLiteral("permission_card"));
    }
    if (card.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap c = card.toMap();
    const QString id = scalarText(c.contains(QStringLiteral("event_id")) ? c.value(QStringLiteral("event_id"))
                                                                         : c.value(QStringLiteral("id")))
                           .trimmed();
    if (!isCardId(id))
        return std::nullopt;
    FlowGateEvent gate = ServerApprovals::pendingReview(id);
    gate.eventId = id;
    gate.title = scalarText(c.value(QStringLiteral("question"))).trimmed();
    gate.brief = scalarText(c.value(QStringLiteral("reason"))).trimmed();
    if (c.value(QStringLiteral("options")).typeId() == QMetaType::QVariantList) {
        const QStringList labels = labelsOf(c.value(QStringLiteral("options")).toList(), false);
        if (labels.size() == 2)
            gate.options = labels;
    }
    return gate;
}

std::optional<QVariantMap> StandingPermissionCards::answerOf(const QString &id,
                                                             const std::optional<QVariantMap> &fields) {
    if (!fields)
        return std::nullopt;
    const QString status = scalarText(fields->value(QStringLiteral("status"))).trimmed().toLower();
    const QString answer = responseOf(*fields);
    QString word;
    if (status == QLatin1String("approved"))
        word = QStringLiteral("approved");
    else if (status == QLatin1String("rejected") || status == QLatin1String("declined"))
        word = QStringLiteral("denied");
    else if (status == QLatin1String("pending") || status.isEmpty())
        word = QStringLiteral("pending");
    else if (answer == QLatin1String("once") || answer == QLatin1String("run"))
        word = QStringLiteral("approved");
    else if (answer == QLatin1String("no"))
        word = QStringLiteral("denied");
    else
        word = QStringLiteral("expired");

    QVariantMap record{{QStringLiteral("id"), id}, {QStringLiteral("eventId"), id}, {QStringLiteral("status"), word}};
    const QString question = scalarText(fields->value(QStringLiteral("title"))).trimmed();
    if (!question.isEmpty())
        record.insert(QStringLiteral("question"), question);
    const QStringList labels =
        labelsOf(fields->value(QStringLiteral("widgetConfig")).toMap().value(QStringLiteral("options")).toList(), true);
    if (labels.size() == 2)
        record.insert(QStringLiteral("options"), labels);
    const QString reason = scalarText(fields->value(QStringLiteral("body"))).trimmed();
    if (!reason.isEmpty())
        record.insert(QStringLiteral("reason"), reason);
    for (const char *key : {"createdAt", "expiresAt"}) {
        const QString k = QString::fromLatin1(key);
        if (fields->contains(k))
            record.insert(k, fields->value(k));
    }
    if (fields->contains(QStringLiteral("resolvedAt")))
        record.insert(QStringLiteral("answeredAt"), fields->value(QStringLiteral("resolvedAt")));
    return record;
}

bool StandingPermissionCards::isCard(const ActionRequiredItem &item) {
    return isCardId(item.eventId) &&
           item.config.approvalKind.value_or(QString()) == QLatin1String("standing_permission");
}

QVariantMap StandingPermissionCards::recordOf(const ActionRequiredItem &item) {
    QVariantMap record{{QStringLiteral("id"), item.eventId},
                       {QStringLiteral("eventId"), item.eventId},
                       {QStringLiteral("status"), QStringLiteral("pending")},
                       {QStringLiteral("question"), item.title.trimmed()}};
    QStringList labels;
    for (const ActionWidgetOption &option : item.config.options) {
        const QString label = option.label.trimmed();
        if (!label.isEmpty())
            labels.append(label);
    }
    if (labels.size() == 2)
        record.insert(QStringLiteral("options"), labels);
    record.insert(QStringLiteral("reason"), (item.body.isEmpty() ? item.description : item.body).trimmed());
    record.insert(QStringLiteral("conversationId"), item.config.conversationId.value_or(QString()).trimmed());
    if (item.createdAt && item.createdAt->isValid())
        record.insert(QStringLiteral("createdAt"), isoString(*item.createdAt));
    record.insert(QStringLiteral("gate"), QStringLiteral("standing_permission"));
    return record;
}

QVariantList StandingPermissionCards::recordsOf(const QList<ActionRequiredItem> &items, const QString &threadId) {
    QVariantList out;
    const QString thread = standingPermissionThreadKey(threadId);
    if (thread.isEmpty())
        return out;
    clearAtSignOut(QStringLiteral("standing-permissions"), [] { standingPermissionsSeen().clear(); });
    // Nobody signed in: the pending ones show, nothing is remembered.
    const QString account = currentAccountId();
    StandingPermissionsSeen unremembered;
    StandingPermissionsSeen &seen = account.isEmpty() ? unremembered : standingPermissionsSeen()[account];

    QSet<QString> present;
    for (const ActionRequiredItem &item : items) {
        if (!isCard(item) || item.status != QLatin1String("pending"))
            continue;
        const QVariantMap record = recordOf(item);
        const QString conversation = record.value(QStringLiteral("conversationId")).toString();
        if (conversation.isEmpty() || standingPermissionThreadKey(conversation) != thread)
            continue;
        seen.put(item.eventId, record);
        present.insert(item.eventId);
        out.append(record);
    }
    for (const QString &id : std::as_const(seen.order)) {
        if (present.contains(id))
            continue;
        QVariantMap record = seen.records.value(id);
        if (standingPermissionThreadKey(record.value(QStringLiteral("conversationId")).toString()) != thread)
            continue;
        record.insert(QStringLiteral("status"), QStringLiteral("answered_elsewhere"));
        out.append(record);
    }
    return out;
}

platform::ListenerRegistration StandingPermissionCards::watch(const QString &id, RecordHandler onRecord) {
    const QString eventId = id.trimmed();
    const QString uid = currentAccountId();
    if (uid.isEmpty() || !isCardId(eventId)) {
        onRecord(std::nullopt);
        return {};
    }
    const platform::DocumentReference ref(QStringLiteral("users/%1/action_required_events/%2").arg(uid, eventId));
    return platform::Platform::instance().documents().listen(
        ref,
        [eventId, onRecord](const platform::DocumentSnapshot &snapshot) {
            onRecord(answerOf(eventId, snapshot.exists ? std::optional<QVariantMap>(snapshot.data) : std::nullopt));
        },
        [](const platform::DocumentStoreError &) {});
}

void StandingPermissionCards::resetForTests() { standingPermissionsSeen().clear(); }

} // namespace qm
