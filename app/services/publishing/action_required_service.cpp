#include "services/publishing/action_required_service.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"

namespace qm {

namespace {

std::optional<QString> signedInUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user || user->uid.isEmpty())
        return std::nullopt;
    return user->uid;
}

bool hasText(const std::optional<QString> &value) { return value && !value->trimmed().isEmpty(); }

} // namespace

QList<QVariantMap> ActionRequiredService::eventMapsOf(const platform::QuerySnapshot &snapshot) {
    QList<QVariantMap> maps;
    for (const platform::DocumentSnapshot &doc : snapshot.documents) {
        QVariantMap map = doc.data;
        if (readString(map, {"eventId"}).trimmed().isEmpty())
            map.insert(QStringLiteral("eventId"), doc.id);
        maps.append(map);
    }
    return maps;
}

void ActionRequiredService::normalizePendingEventMaps(QList<QVariantMap> &maps, bool dropReminders) {
    QList<QVariantMap> out;
    for (QVariantMap map : maps) {
        const QString dedupe = readString(map, {"dedupeKey"});
        const QString review = readString(map, {"reviewId"});
        auto starts = [&](const char *prefix) {
            return dedupe.startsWith(QLatin1String(prefix)) || review.startsWith(QLatin1String(prefix));
        };
        const bool reminder = starts("story-reminder-");
        if (reminder && dropReminders)
            continue;
        if (!reminder && starts("story-")) {
            QString avatar = readString(map, {"avatarName"}).trimmed();
            if (avatar.isEmpty())
                avatar = QStringLiteral("Avatar");
            map.insert(QStringLiteral("title"), QStringLiteral("Journal Entry - ") + avatar);
            map.insert(QStringLiteral("widgetType"), QStringLiteral("approval"));
        }
        out.append(map);
    }
    maps = out;
}

std::optional<ActionRequiredItem> ActionRequiredService::readEvent(const QVariantMap &map) {
    try {
        return ActionRequiredItem::fromJson(map);
    } catch (const ActionRequiredFormatError &error) {
        log::debug(QStringLiteral("action-required"),
                   QStringLiteral("event %1 skipped: %2")
                       .arg(readString(map, {"eventId", "event_id", "id"}), QString::fromUtf8(error.what())));
        return std::nullopt;
    }
}

QList<ActionRequiredItem> ActionRequiredService::readCachedPendingEvents() {
    const auto uid = signedInUid();
    if (!uid)
        return {};
    const auto text =
        platform::Platform::instance().preferences().getString(QString::fromLatin1(kCacheKeyPrefix) + *uid);
    if (!text || text->isEmpty())
        return {};
    QList<ActionRequiredItem> items;
    const auto decoded = json::decode(text->toUtf8());
    if (!decoded || decoded->typeId() != QMetaType::QVariantList)
        return {};
    for (const QVariant &v : decoded->toList()) {
        if (v.typeId() != QMetaType::QVariantMap)
            continue;
        if (auto item = readEvent(v.toMap()))
            items.append(*item);
    }
    return items;
}

QCoro::Task<QList<ActionRequiredItem>> ActionRequiredService::getPendingEvents() {
    const auto uid = signedInUid();
    if (!uid)
        co_return {};
    // The backend files its pending events under the account; they are read from
    // there, newest first.
    const platform::Query query =
        platform::DocumentStore::collection(QStringLiteral("users/") + *uid + QStringLiteral("/action_required_events"))
            .where(QStringLiteral("status"), QStringLiteral("in"),
                   QVariantList{QStringLiteral("pending"), QStringLiteral("generating")})
            .orderBy(QStringLiteral("createdAt"), true)
            .limit(200);
    platform::QuerySnapshot snapshot;
    try {
        auto reading = platform::Platform::instance().documents().query(query);
        snapshot = co_await std::move(reading);
    } catch (...) {
        co_return {};
    }
    QList<QVariantMap> maps = eventMapsOf(snapshot);
    normalizePendingEventMaps(maps, true);
    QList<ActionRequiredItem> items;
    QVariantList cached;
    for (const QVariantMap &map : maps) {
        if (auto item = readEvent(map)) {
            items.append(*item);
            cached.append(item->toJson());
        }
    }
    if (signedInUid() == uid)
        platform::Platform::instance().preferences().setString(QString::fromLatin1(kCacheKeyPrefix) + *uid,
                                                               QString::fromUtf8(json::encode(cached)));
    co_return items;
}

QVariantMap ActionRequiredService::respondBody(const QString &eventId, const ActionRequiredAnswer &answer) {
    QString decision = answer.decision.value_or(QString());
    if (decision.isEmpty())
        decision = !answer.approve   ? QStringLiteral("submitted")
                   : *answer.approve ? QStringLiteral("approve")
                                     : QStringLiteral("reject");
    QVariantMap body{{QStringLiteral("event_id"), eventId}, {QStringLiteral("decision"), decision}};
    auto put = [&body](const char *key, const std::optional<QString> &value) {
        if (hasText(value))
            body.insert(QString::fromLatin1(key), *value);
    };
    put("review_id", answer.reviewId);
    if (!answer.selectedPlatforms.isEmpty())
        body.insert(QStringLiteral("selected_platforms"), answer.selectedPlatforms);
    put("title", answer.title);
    put("description", answer.description);
    if (answer.widgetResponse && !answer.widgetResponse->isEmpty())
        body.insert(QStringLiteral("widget_response"), *answer.widgetResponse);
    put("subreddit", answer.subreddit);
    put("facebook_page_id", answer.facebookPageId);
    if (answer.scheduledTime)
        body.insert(QStringLiteral("scheduled_time"), isoString(answer.scheduledTime->toUTC()));
    put("edited_text", answer.editedText);
    return body;
}

QCoro::Task<ActionRequiredResponse> ActionRequiredService::respond(QString eventId, ActionRequiredAnswer answer) {
    try {
        auto posting = ApiClient::postTo(ServerAddresses::Server::Second, QString::fromLatin1(kRespondPath),
                                         respondBody(eventId, answer), {}, kRespondTimeoutMs);
        const ApiResponse response = co_await std::move(posting);
        const QVariantMap body = response.jsonMap();
        if (response.statusCode != 200) {
            QString words = readString(body, {"detail", "message"}).trimmed();
            co_return ActionRequiredResponse{false,
                                             words.isEmpty() ? QStringLiteral("Failed to submit response") : words};
        }
        const bool success = readBool(body, {"success"}, true);
        QString words = readString(body, {"message"}).trimmed();
        if (words.isEmpty())
            words = success ? QStringLiteral("Response submitted") : QStringLiteral("Publishing failed");
        co_return ActionRequiredResponse{success, words};
    } catch (const std::exception &e) {
        co_return ActionRequiredResponse{false, QStringLiteral("Error: ") + QString::fromUtf8(e.what())};
    }
}

} // namespace qm
