#include "services/notification/notification_tap_plan.h"

#include "foundation/values.h"

#include <QRegularExpression>
#include <QStringList>

namespace qm {

namespace {

const QRegularExpression &cardPattern() {
    static const QRegularExpression pattern(QStringLiteral("^lp_[A-Za-z0-9]{6,64}$"));
    return pattern;
}

const QRegularExpression &datePattern() {
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    return pattern;
}

std::optional<QString> nightDateOf(const QString &reference) {
    static const QRegularExpression pattern(QStringLiteral("^night:(\\d{4}-\\d{2}-\\d{2})$"));
    const QRegularExpressionMatch match = pattern.match(reference);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

QString orNull(const std::optional<QString> &value) { return value.value_or(QStringLiteral("null")); }

} // namespace

QString tapDestName(TapDest dest) {
    switch (dest) {
    case TapDest::card:
        return QStringLiteral("card");
    case TapDest::night:
        return QStringLiteral("night");
    case TapDest::thread:
        return QStringLiteral("thread");
    case TapDest::other:
        break;
    }
    return QStringLiteral("other");
}

QString NotificationTapPlan::s(const QVariantMap &payload, const QString &key) {
    return textForm(payload.value(key)).trimmed();
}

bool NotificationTapPlan::isCardId(const QString &id) { return cardPattern().match(id).hasMatch(); }

NotificationTapPlan NotificationTapPlan::of(const QVariantMap &payload) {
    static const QStringList cardReminderTypes{QStringLiteral("loop_due"), QStringLiteral("ask_nudge"),
                                               QStringLiteral("day_moment"), QStringLiteral("loop_reminder"),
                                               QStringLiteral("reminder")};
    static const QStringList cardMomentKinds{QStringLiteral("morning"), QStringLiteral("leave"),
                                             QStringLiteral("arrive"),  QStringLiteral("due"),
                                             QStringLiteral("now"),     QStringLiteral("checkin")};
    static const QStringList chatLikeTypes{QStringLiteral("agentic_personalized"), QStringLiteral("journal"),
                                           QStringLiteral("journal_personalized"), QStringLiteral("chat"),
                                           QStringLiteral("day_moment"),           QString()};

    const QString open = s(payload, QStringLiteral("open"));
    QString type = s(payload, QStringLiteral("type"));
    if (type.isEmpty())
        type = s(payload, QStringLiteral("notification_type"));
    if (type.isEmpty())
        type = s(payload, QStringLiteral("notificationType"));
    type = type.toLower();
    const QString moment = s(payload, QStringLiteral("moment"));
    const QString ref = s(payload, QStringLiteral("ref"));
    const QString kind = s(payload, QStringLiteral("moment_kind"));
    const QString nightDate = s(payload, QStringLiteral("night_date"));

    std::optional<QString> nightRef = nightDateOf(moment);
    if (!nightRef)
        nightRef = nightDateOf(ref);

    NotificationTapPlan plan;
    if (open == QLatin1String("night") || kind == QLatin1String("night") || nightRef) {
        plan.dest = TapDest::night;
        if (datePattern().match(nightDate).hasMatch())
            plan.night = nightDate;
        else
            plan.night = nightRef;
        return plan;
    }
    const QString cardId = s(payload, QStringLiteral("card_id"));
    if (open == QLatin1String("card") && isCardId(cardId)) {
        plan.dest = TapDest::card;
        plan.card = cardId;
        return plan;
    }
    QString loop = s(payload, QStringLiteral("loop_id"));
    if (loop.isEmpty())
        loop = s(payload, QStringLiteral("loopId"));
    if (cardReminderTypes.contains(type) && isCardId(loop)) {
        plan.dest = TapDest::card;
        plan.card = loop;
        return plan;
    }
    if (open != QLatin1String("thread") && cardMomentKinds.contains(kind) && isCardId(ref)) {
        plan.dest = TapDest::card;
        plan.card = ref;
        return plan;
    }
    QString conv = s(payload, QStringLiteral("conversationId"));
    if (conv.isEmpty())
        conv = s(payload, QStringLiteral("conversation_id"));
    const QString msg = s(payload, QStringLiteral("notification_id"));
    bool thread = open == QLatin1String("thread");
    if (!thread) {
        const bool chatLike =
            chatLikeTypes.contains(type) && s(payload, QStringLiteral("route")) != QLatin1String("journal");
        thread = chatLike && (!moment.isEmpty() || conv == QLatin1String(kCompanionThread));
    }
    if (!thread)
        return plan;
    plan.dest = TapDest::thread;
    plan.conv = conv.isEmpty() ? QString::fromLatin1(kCompanionThread) : conv;
    if (!msg.isEmpty())
        plan.msg = msg;
    return plan;
}

QString NotificationTapPlan::toString() const {
    return QStringLiteral("NotificationTapPlan(TapDest.") + tapDestName(dest) + QStringLiteral(", card=") +
           orNull(card) + QStringLiteral(", night=") + orNull(night) + QStringLiteral(", conv=") + orNull(conv) +
           QStringLiteral(", msg=") + orNull(msg) + QLatin1Char(')');
}

} // namespace qm
