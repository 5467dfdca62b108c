#include "services/requests/ads_cards.h"

#include "core/account_scope.h"
#include "foundation/ordered_map.h"
#include "models/agent/search_agent_stream_readers.h"
#include "platform/platform.h"
#include "services/requests/server_approvals.h"
#include "services/requests/standing_permission_cards.h"

#include <QRegularExpression>

namespace qm {

namespace {

QString answerOf(const QVariantMap &event) {
    QVariant response = event.value(QStringLiteral("widgetResponse"));
    if (!event.contains(QStringLiteral("widgetResponse")))
        response = event.value(QStringLiteral("widget_response"));
    if (response.typeId() == QMetaType::QString)
        return response.toString();
    if (response.typeId() == QMetaType::QVariantMap) {
        const QVariant value = response.toMap().value(QStringLiteral("value"));
        return value.isValid() && !value.isNull() ? value.toString() : QString();
    }
    return {};
}

QVariantList campaignsOf(const QVariantMap &event) {
    QVariantList campaigns;
    const QVariantList rows = event.value(QStringLiteral("adsCard")).toMap().value(QStringLiteral("rows")).toList();
    for (const QVariant &row : rows) {
        if (row.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap r = row.toMap();
        const QString id = scalarText(r.value(QStringLiteral("campaign_id"))).trimmed();
        if (id.isEmpty())
            continue;
        QVariantMap c{{QStringLiteral("campaign_id"), id}};
        const QString name = scalarText(r.value(QStringLiteral("name"))).trimmed();
        if (!name.isEmpty())
            c.insert(QStringLiteral("name"), name);
        const QString status = scalarText(r.value(QStringLiteral("status_label"))).trimmed();
        if (!status.isEmpty())
            c.insert(QStringLiteral("status"), status);
        const QString budget = scalarText(r.value(QStringLiteral("budget_display"))).trimmed();
        if (!budget.isEmpty())
            c.insert(QStringLiteral("budget"), budget);
        campaigns.append(c);
    }
    return campaigns;
}

} // namespace

bool AdsCards::isCardId(const QVariant &value) {
    static const QRegularExpression pattern(QStringLiteral("^ads_[a-f0-9]{8,40}$"));
    return pattern.match(scalarText(value).trimmed()).hasMatch();
}

bool AdsCards::waits(const std::optional<QVariantMap> &result) {
    if (!result)
        return false;
    const QVariant waiting = result->value(QStringLiteral("waiting_for_approval"));
    return waiting.typeId() == QMetaType::Bool && waiting.toBool() &&
           isCardId(result->value(QStringLiteral("card_id")));
}

QString AdsCards::yesOf(const QVariantMap &call) {
    const QVariant card = call.value(QStringLiteral("card"));
    if (card.typeId() == QMetaType::QVariantMap) {
        const QVariant approval = card.toMap().value(QStringLiteral("approval"));
        if (approval.typeId() == QMetaType::QVariantMap) {
            const QString yes = scalarText(approval.toMap().value(QStringLiteral("yes"))).trimmed();
            if (!yes.isEmpty())
                return yes;
        }
    }
    return QStringLiteral("Create");
}

std::optional<FlowGateEvent> AdsCards::fromToolResult(const QVariantMap &result) {
    if (!waits(result))
        return std::nullopt;
    const QString id = scalarText(result.value(QStringLiteral("card_id"))).trimmed();
    FlowGateEvent gate = ServerApprovals::pendingReview(id);
    gate.eventId = id;
    const QString title = scalarText(result.value(QStringLiteral("title"))).trimmed();
    gate.title = title.isEmpty() ? QStringLiteral("Make this change to your ads?") : title;
    gate.options = {yesOf(result), QStringLiteral("Not now")};
    return gate;
}

QString AdsCards::stateOf(const std::optional<QVariantMap> &event) {
    if (!event)
        return QStringLiteral("waiting");
    const QString adsState = scalarText(event->value(QStringLiteral("adsState"))).trimmed();
    if (adsState == QLatin1String("done"))
        return QStringLiteral("done");
    if (adsState == QLatin1String("failed"))
        return QStringLiteral("failed");
    const QString status = scalarText(event->value(QStringLiteral("status"))).trimmed().toLower();
    const QString answer = answerOf(*event);
    if (status == QLatin1String("rejected") || status == QLatin1String("declined") || answer == QLatin1String("no"))
        return QStringLiteral("declined");
    if (status == QLatin1String("approved") || answer == QLatin1String("once"))
        return QStringLiteral("running");
    if (status == QLatin1String("pending") || status.isEmpty())
        return QStringLiteral("waiting");
    return QStringLiteral("lapsed");
}

platform::ListenerRegistration AdsCards::event(const QString &uid, const QString &cardId, FieldsHandler onFields,
                                               platform::SnapshotErrorCallback onError) {
    const platform::DocumentReference ref(
        QStringLiteral("users/%1/action_required_events/%2").arg(uid.trimmed(), cardId.trimmed()));
    return platform::Platform::instance().documents().listen(
        ref,
        [onFields](const platform::DocumentSnapshot &snapshot) {
            onFields(snapshot.exists ? std::optional<QVariantMap>(snapshot.data) : std::nullopt);
        },
        std::move(onError));
}

platform::ListenerRegistration AdsCards::watch(const QString &cardId, FieldsHandler onRecord) {
    const QString id = cardId.trimmed();
    const QString uid = currentAccountId();
    if (uid.isEmpty() || !isCardId(id)) {
        onRecord(std::nullopt);
        return {};
    }
    return event(
        uid, id,
        [id, onRecord](const std::optional<QVariantMap> &fields) {
            onRecord(StandingPermissionCards::answerOf(id, fields));
        },
        [](const platform::DocumentStoreError &) {});
}

QVariant AdsCards::inOutcomeOrder(const QVariantMap &outcome) {
    const QStringList order = outcomeKeyOrder();
    // Only the campaigns are arranged inside; the browser steps and the other values
    // stay as they are.
    auto arranged = [&](const QString &key, const QVariant &value) {
        return key == QLatin1String("campaigns") ? inKeyOrder(value, order) : value;
    };
    OrderedMap out;
    for (const QString &key : order) {
        if (outcome.contains(key))
            out.insert(key, arranged(key, outcome.value(key)));
    }
    for (auto it = outcome.cbegin(); it != outcome.cend(); ++it) {
        if (!out.contains(it.key()))
            out.insert(it.key(), arranged(it.key(), it.value()));
    }
    return QVariant::fromValue(out);
}

QStringList AdsCards::outcomeKeyOrder() {
    return {QStringLiteral("action"),
            QStringLiteral("avatar_id"),
            QStringLiteral("platform"),
            QStringLiteral("card_id"),
            QStringLiteral("success"),
            QStringLiteral("done"),
            QStringLiteral("approved"),
            QStringLiteral("running"),
            QStringLiteral("declined"),
            QStringLiteral("still_waiting_for_tap"),
            QStringLiteral("approved_by_card"),
            QStringLiteral("summary"),
            QStringLiteral("campaigns"),
            QStringLiteral("campaign_id"),
            QStringLiteral("name"),
            QStringLiteral("status"),
            QStringLiteral("budget"),
            QStringLiteral("browser_steps"),
            QStringLiteral("next_step"),
            QStringLiteral("message"),
            QStringLiteral("error")};
}

QVariantMap AdsCards::outcome(const QVariantMap &call, const std::optional<QVariantMap> &event, const QString &how) {
    QVariantMap out;
    for (const char *key : {"action", "avatar_id", "platform"}) {
        const QString k = QString::fromLatin1(key);
        if (call.contains(k))
            out.insert(k, call.value(k));
    }
    const QString cardId = scalarText(call.value(QStringLiteral("card_id"))).trimmed();
    out.insert(QStringLiteral("card_id"), cardId);

    const QString yes = yesOf(call);
    const QString tapped = QStringLiteral("They tapped \"") + yes + QLatin1Char('"');
    const QString state = stateOf(event);

    if (state == QLatin1String("done")) {
        const QVariantMap e = event.value_or(QVariantMap());
        const QString summary = scalarText(e.value(QStringLiteral("adsResult"))).trimmed();
        const QVariantList campaigns = campaignsOf(e);
        const QString firstId =
            campaigns.isEmpty() ? QString() : campaigns.first().toMap().value(QStringLiteral("campaign_id")).toString();
        const QString next = scalarText(e.value(QStringLiteral("adsNext"))).trimmed();
        bool notInYet = false;
        for (const QVariant &c : campaigns) {
            if (c.toMap().value(QStringLiteral("status")).toString().contains(QStringLiteral("not in it yet")))
                notInYet = true;
        }
        out.insert(QStringLiteral("success"), true);
        out.insert(QStringLiteral("done"), true);
        out.insert(QStringLiteral("approved_by_card"), cardId);
        if (!summary.isEmpty())
            out.insert(QStringLiteral("summary"), summary);
        if (!campaigns.isEmpty())
            out.insert(QStringLiteral("campaigns"), campaigns);
        if (!firstId.isEmpty())
            out.insert(QStringLiteral("campaign_id"), firstId);
        if (const QVariant steps = e.value(QStringLiteral("adsSteps")); steps.typeId() == QMetaType::QVariantMap)
            out.insert(QStringLiteral("browser_steps"), steps.toMap());
        if (!next.isEmpty())
            out.insert(QStringLiteral("next_step"), next);
        QStringList sentences;
        sentences << tapped + QStringLiteral(" on the card in this chat and it is done") +
                         (summary.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + summary);
        if (next.isEmpty() && notInYet && !firstId.isEmpty())
            sentences << QStringLiteral("Their post is not in it yet: carry on now with ads_management "
                                        "confirm_personal_post {\"campaign_id\": \"") +
                             firstId +
                             QStringLiteral("\"} (platform linkedin), which gives the browser steps, then run them.");
        if (next.isEmpty() && !notInYet)
            sentences << QStringLiteral("Tell them in one short line; the card already shows it, so do not repeat its "
                                        "numbers.");
        sentences << QStringLiteral("Do not call the same create again. Ids are for your calls only: never show them "
                                    "to the person.");
        out.insert(QStringLiteral("message"), sentences.join(QLatin1Char(' ')));
    } else if (state == QLatin1String("failed")) {
        const QString error = scalarText(event.value_or(QVariantMap()).value(QStringLiteral("adsError"))).trimmed();
        out.insert(QStringLiteral("success"), false);
        out.insert(QStringLiteral("approved_by_card"), cardId);
        out.insert(QStringLiteral("error"), tapped + QStringLiteral(", but it did not go through") +
                                                (error.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + error));
    } else if (state == QLatin1String("running")) {
        out.insert(QStringLiteral("success"), true);
        out.insert(QStringLiteral("approved"), true);
        out.insert(QStringLiteral("running"), true);
        out.insert(QStringLiteral("message"),
                   tapped + QStringLiteral(" and it is being done now; the card in this chat "
                                           "shows it when it is finished. Do not call it again."));
    } else if (state == QLatin1String("declined")) {
        out.insert(QStringLiteral("success"), true);
        out.insert(QStringLiteral("declined"), true);
        out.insert(QStringLiteral("message"), QStringLiteral("They tapped Not now on the card, so nothing was made or "
                                                             "changed. Do not ask again unless they bring it up."));
    } else if (state == QLatin1String("lapsed")) {
        out.insert(QStringLiteral("success"), false);
        out.insert(QStringLiteral("error"),
                   QStringLiteral("The card lapsed before it was answered, so nothing was made or changed."));
    } else {
        out.insert(QStringLiteral("success"), true);
        out.insert(QStringLiteral("still_waiting_for_tap"), true);
        out.insert(
            QStringLiteral("message"),
            how == QLatin1String("message")
                ? QStringLiteral("They wrote to you instead of tapping the card: read what they said. The card "
                                 "is still in this chat; do not raise another one for the same thing.")
                : QStringLiteral("The card is still waiting in this chat. Tell them in one short line that it is "
                                 "there for their tap, and that you carry on when they tell you to. Do not call "
                                 "again and do not start an Activity card or a question of your own for it."));
    }
    return out;
}

} // namespace qm
