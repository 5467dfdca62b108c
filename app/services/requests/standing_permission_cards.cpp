#include "services/requests/standing_permission_cards.h"

#include "models/agent/search_agent_stream_readers.h"
#include "services/requests/server_approvals.h"

#include <QRegularExpression>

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

} // namespace qm
