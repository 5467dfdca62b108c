#include "platform/backend/loops/loop_cards.h"

#include "foundation/clock.h"
#include "foundation/values.h"

#include <QRegularExpression>
#include <QUuid>

namespace qm::platform::loopcards {

QString cardTime(const QDateTime &time) { return isoString(time); }

QString nowText() { return cardTime(Clock::instance().now()); }

std::optional<QDateTime> timeOf(const QVariant &value) {
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return toDateTime(value);
}

QString newCardId() { return QStringLiteral("lp_") + QUuid::createUuid().toString(QUuid::Id128).toLower(); }

bool isStorableCardId(const QString &id) {
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{1,200}$"));
    return form.match(id).hasMatch() && !id.startsWith(QLatin1String("ar_")) &&
           !(id.startsWith(QLatin1String("__")) && id.endsWith(QLatin1String("__")));
}

DocumentReference cardRef(const QString &uid, const QString &cardId) {
    return DocumentStore::doc(QStringLiteral("users/%1/loops/%2").arg(uid, cardId));
}

CollectionReference cardsOf(const QString &uid) {
    return DocumentStore::collection(QStringLiteral("users/%1/loops").arg(uid));
}

QString storedConversationId(const QString &conversationId) {
    static const QRegularExpression appChat(QStringLiteral("^chat_\\d+$"));
    if (appChat.match(conversationId).hasMatch())
        return QStringLiteral("c_legacy_") + conversationId;
    return conversationId;
}

DocumentReference conversationRef(const QString &uid, const QString &conversationId) {
    return DocumentStore::doc(
        QStringLiteral("users/%1/conversations/%2").arg(uid, storedConversationId(conversationId)));
}

QString runConversationId(const QString &cardId) { return QStringLiteral("chat_run_") + cardId; }

QString runConversationOf(const QVariantMap &run, const QString &cardId) {
    const QString named = trimmedText(run.value(QStringLiteral("conversation_id")));
    return named.isEmpty() ? runConversationId(cardId) : named;
}

bool runActive(const QString &status) {
    return status == QLatin1String("queued") || status == QLatin1String("running") ||
           status == QLatin1String("waiting_for_editor") || status == QLatin1String("waiting_for_desktop");
}

bool runOpen(const QVariantMap &run) {
    const QString status = trimmedText(run.value(QStringLiteral("status")));
    const QString phase = trimmedText(run.value(QStringLiteral("phase")));
    return runActive(status) ||
           (status == QLatin1String("needs_input") && (phase.isEmpty() || phase == QLatin1String("waiting_for_user")));
}

bool cardOpen(const QString &state) {
    return state == QLatin1String("proposed") || state == QLatin1String("committed") ||
           state == QLatin1String("scheduled");
}

QString trimmedText(const QVariant &value) { return stringText(value).trimmed(); }

std::optional<QString> malformedCard(const QVariantMap &data) {
    const auto wrong = [&data](const char *key, bool (*fits)(const QVariant &)) {
        const QVariant value = data.value(QString::fromLatin1(key));
        return value.isValid() && !isNull(value) && !fits(value);
    };
    const auto isText = [](const QVariant &v) { return v.typeId() == QMetaType::QString; };
    const auto isBool = [](const QVariant &v) { return v.typeId() == QMetaType::Bool; };
    const auto isNum = [](const QVariant &v) { return isNumber(v); };
    const auto isAMap = [](const QVariant &v) { return isMap(v); };
    for (const char *key : {"text", "kind", "note", "state", "origin", "id"}) {
        if (wrong(key, isText))
            return QStringLiteral("\"%1\" is not text").arg(QString::fromLatin1(key));
    }
    for (const char *key : {"has_time", "system"}) {
        if (wrong(key, isBool))
            return QStringLiteral("\"%1\" is not true or false").arg(QString::fromLatin1(key));
    }
    for (const char *key : {"effort_min", "sort_order"}) {
        if (wrong(key, isNum))
            return QStringLiteral("\"%1\" is not a number").arg(QString::fromLatin1(key));
    }
    for (const char *key : {"repeat", "agent_task", "run"}) {
        if (wrong(key, isAMap))
            return QStringLiteral("\"%1\" is not a map").arg(QString::fromLatin1(key));
    }
    return std::nullopt;
}

std::optional<QVariantMap> bodyObject(const HttpRequest &request, HttpExchange &exchange) {
    std::optional<QVariantMap> body = json::decodeMap(request.body.isEmpty() ? QByteArray("{}") : request.body);
    if (!body)
        exchange.respondError(400, QStringLiteral("The body must be a JSON object."));
    return body;
}

} // namespace qm::platform::loopcards
