#include "services/publishing/reviews/action_required_service.h"

#include "common/text/time_text.h"
#include "core/account_scope.h"
#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/publishing/reviews/action_required_hydration.h"

#include <QTimeZone>

namespace qm {

namespace {

void queueLog(const QString &message) { log::debug(QStringLiteral("action-required"), message); }

QString lowerTrimmed(const QVariant &value) { return textForm(value).trimmed().toLower(); }

bool isStory(const QString &key) {
    return key.startsWith(QLatin1String("story-")) && !key.startsWith(QLatin1String("story-reminder-"));
}

// A present value's text form (null counts as absent).
std::optional<QString> presentText(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QLatin1String(key));
    if (isNull(value))
        return std::nullopt;
    return textForm(value);
}

} // namespace

QString ActionRequiredService::pendingCacheKey(const QString &uid) {
    return QString::fromLatin1(kCacheKeyPrefix) + uid;
}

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
    if (dropReminders) {
        maps.removeIf([](const QVariantMap &map) {
            return lowerTrimmed(map.value(QStringLiteral("dedupeKey"))).startsWith(QLatin1String("story-reminder-")) ||
                   lowerTrimmed(map.value(QStringLiteral("reviewId"))).startsWith(QLatin1String("story-reminder-"));
        });
    }
    for (QVariantMap &map : maps) {
        if (!isStory(lowerTrimmed(map.value(QStringLiteral("dedupeKey")))) &&
            !isStory(lowerTrimmed(map.value(QStringLiteral("reviewId")))))
            continue;
        QString avatar = textForm(map.value(QStringLiteral("avatarName"))).trimmed();
        if (avatar.isEmpty())
            avatar = QStringLiteral("Avatar");
        map.insert(QStringLiteral("title"), QStringLiteral("Journal Entry - ") + avatar);
        map.insert(QStringLiteral("widgetType"), QStringLiteral("approval"));
    }
}

std::optional<ActionRequiredItem> ActionRequiredService::readEvent(const QVariantMap &map) {
    try {
        return ActionRequiredItem::fromJson(map);
    } catch (const std::exception &error) {
        queueLog(
            QStringLiteral("event %1 skipped: %2").arg(readString(map, {"eventId"}), QString::fromUtf8(error.what())));
        return std::nullopt;
    }
}

QList<ActionRequiredItem> ActionRequiredService::readCachedPendingEvents() {
    const QString uid = currentAccountId();
    if (uid.isEmpty())
        return {};
    try {
        const auto text = platform::Platform::instance().preferences().getString(pendingCacheKey(uid));
        if (!text || text->isEmpty())
            return {};
        const auto decoded = json::decode(text->toUtf8());
        if (!decoded || !isList(*decoded))
            return {};
        QList<ActionRequiredItem> items;
        for (const QVariant &v : listOf(*decoded)) {
            if (!isMap(v))
                continue;
            if (auto item = readEvent(mapOf(v)))
                items.append(*item);
        }
        return items;
    } catch (const std::exception &error) {
        queueLog(QStringLiteral("cache not read: %1").arg(QString::fromUtf8(error.what())));
        return {};
    }
}

QCoro::Task<QList<ActionRequiredItem>> ActionRequiredService::getPendingEvents() {
    const QString uid = currentAccountId();
    if (uid.isEmpty())
        co_return {};
    QList<QVariantMap> maps;
    try {
        const QString path = QString::fromLatin1(kPendingPathPrefix) + uid +
                             QStringLiteral("?status=pending&limit=%1").arg(kPendingLimit);
        auto fetching = ApiClient::getFrom(ServerAddresses::Server::Second, path, {}, kBackendTimeoutMs);
        const ApiResponse response = co_await std::move(fetching);
        if (response.statusCode != 200) {
            queueLog(QStringLiteral("pending events answered %1; the cache stays").arg(response.statusCode));
            co_return {};
        }
        const std::optional<QVariant> body = response.json();
        if (!body || !isMap(*body)) {
            queueLog(QStringLiteral("pending events: the answer is not a JSON object; the cache stays"));
            co_return {};
        }
        const QVariant events = mapOf(*body).value(QStringLiteral("events"));
        int index = 0;
        for (const QVariant &element : isList(events) ? listOf(events) : QVariantList()) {
            if (isMap(element))
                maps.append(mapOf(element));
            else
                queueLog(QStringLiteral("pending event %1 skipped: not an object").arg(index));
            ++index;
        }
        normalizePendingEventMaps(maps, true);
        co_await ActionRequiredHydration::hydrateEventsFromGenerationProcesses(maps);
        co_await ActionRequiredHydration::hydrateEventsFromAgentChats(uid, maps);
    } catch (const std::exception &error) {
        queueLog(QStringLiteral("pending events not read: %1; the cache stays").arg(QString::fromUtf8(error.what())));
        co_return {};
    }
    // One malformed event costs only itself: it is left out of the list and the cache.
    QList<ActionRequiredItem> items;
    QVariantList cached;
    for (const QVariantMap &map : std::as_const(maps)) {
        if (auto item = readEvent(map)) {
            items.append(*item);
            cached.append(map);
        }
    }
    // The store writes its file on the next loop turn: the answer is not held back.
    if (currentAccountId() == uid)
        writePendingCache(uid, cached);
    co_return items;
}

void ActionRequiredService::writePendingCache(const QString &uid, const QVariantList &maps) {
    try {
        platform::Platform::instance().preferences().setString(pendingCacheKey(uid),
                                                               QString::fromUtf8(json::encode(maps)));
    } catch (const std::exception &error) {
        queueLog(QStringLiteral("cache not written: %1").arg(QString::fromUtf8(error.what())));
    }
}

QCoro::Task<std::optional<ActionRequiredItem>> ActionRequiredService::getEvent(QString eventId) {
    const QString id = eventId.trimmed();
    const QString uid = currentAccountId();
    if (id.isEmpty() || uid.isEmpty())
        co_return std::nullopt;
    try {
        auto reading = platform::Platform::instance().documents().get(
            platform::DocumentStore::doc(QStringLiteral("users/%1/action_required_events/%2").arg(uid, id)));
        const platform::DocumentSnapshot snapshot = co_await std::move(reading);
        if (!snapshot.exists)
            co_return std::nullopt;
        QVariantMap data = snapshot.data;
        const QVariant own = data.value(QStringLiteral("eventId"));
        data.insert(QStringLiteral("eventId"), isNull(own) ? snapshot.id : textForm(own));
        co_return readEvent(data);
    } catch (const std::exception &error) {
        queueLog(QStringLiteral("event %1 not read: %2").arg(id, QString::fromUtf8(error.what())));
        co_return std::nullopt;
    }
}

// ---- answering --------------------------------------------------------------------------

QString ActionRequiredService::decisionOf(const ActionRequiredAnswer &answer) {
    const QString decision = answer.decision.value_or(QString());
    if (!decision.isEmpty())
        return decision;
    if (!answer.approve)
        return QStringLiteral("submitted");
    return *answer.approve ? QStringLiteral("approve") : QStringLiteral("reject");
}

QVariantMap ActionRequiredService::respondBody(const QString &eventId, const ActionRequiredAnswer &answer) {
    QVariantMap body{{QStringLiteral("event_id"), eventId}, {QStringLiteral("decision"), decisionOf(answer)}};
    auto putNonEmpty = [&body](const char *key, const std::optional<QString> &value) {
        if (value && !value->isEmpty())
            body.insert(QString::fromLatin1(key), *value);
    };
    putNonEmpty("review_id", answer.reviewId);
    if (!answer.selectedPlatforms.isEmpty())
        body.insert(QStringLiteral("selected_platforms"), answer.selectedPlatforms);
    if (answer.title)
        body.insert(QStringLiteral("title"), *answer.title);
    putNonEmpty("description", answer.description);
    if (answer.widgetResponse && !answer.widgetResponse->isEmpty())
        body.insert(QStringLiteral("widget_response"), *answer.widgetResponse);
    putNonEmpty("subreddit", answer.subreddit);
    putNonEmpty("facebook_page_id", answer.facebookPageId);
    if (answer.scheduledTime)
        body.insert(QStringLiteral("scheduled_time"), isoString(*answer.scheduledTime));
    if (answer.editedText)
        body.insert(QStringLiteral("edited_text"), *answer.editedText);
    return body;
}

std::optional<QString> ActionRequiredService::formatScheduledTimeLabel(const std::optional<QString> &text) {
    QString value = text.value_or(QString()).trimmed();
    if (value.isEmpty())
        return std::nullopt;
    const qsizetype z = value.indexOf(QLatin1Char('Z'));
    if (z >= 0)
        value.replace(z, 1, QStringLiteral("+00:00"));
    QDateTime time = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(value, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    const QDateTime local = time.toLocalTime();
    QString zone = QTimeZone::systemTimeZone().abbreviation(local).trimmed();
    if (zone.isEmpty())
        zone = QStringLiteral("local");
    return QStringLiteral("%1 %2 at %3:%4 %5")
        .arg(englishMonthName(local.date().month(), true))
        .arg(local.date().day(), 2, 10, QLatin1Char('0'))
        .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'))
        .arg(zone);
}

QString ActionRequiredService::resolveSuccessMessage(const QVariantMap &actionResult, const QVariantMap &answer,
                                                     const QString &decisionSent) {
    const QString message = presentText(answer, "message").value_or(QString()).trimmed();
    if (!message.isEmpty())
        return message;
    if (decisionSent == QLatin1String("schedule")) {
        std::optional<QString> when = presentText(actionResult, "scheduled_time");
        if (!when)
            when = presentText(actionResult, "scheduledTime");
        if (const auto label = formatScheduledTimeLabel(when))
            return QStringLiteral("Post approved and scheduled for ") + *label + QLatin1Char('.');
        return QStringLiteral("Post approved and scheduled.");
    }
    QString decision = presentText(answer, "decision").value_or(QString()).trimmed().toLower();
    if (decision.isEmpty())
        decision = decisionSent.trimmed().toLower();
    if (decision == QLatin1String("approve"))
        return QStringLiteral("Post approved.");
    if (decision == QLatin1String("reject"))
        return QStringLiteral("Post rejected.");
    if (!decision.isEmpty())
        return decision;
    return QStringLiteral("Action completed.");
}

QCoro::Task<ActionRequiredResponse> ActionRequiredService::respond(QString eventId, ActionRequiredAnswer answer) {
    const QString decision = decisionOf(answer);
    try {
        auto posting = ApiClient::postTo(ServerAddresses::Server::Second, QString::fromLatin1(kRespondPath),
                                         respondBody(eventId, answer), {}, kBackendTimeoutMs);
        const ApiResponse response = co_await std::move(posting);
        const std::optional<QVariant> decoded = response.json();
        if (!decoded || !isMap(*decoded)) {
            co_return ActionRequiredResponse{
                false, QStringLiteral("Error: the answer (status %1) is not a JSON object").arg(response.statusCode)};
        }
        const QVariantMap body = mapOf(*decoded);
        if (response.statusCode != 200) {
            std::optional<QString> words = presentText(body, "detail");
            if (!words)
                words = presentText(body, "message");
            const QString shown = words.value_or(QString()).trimmed();
            co_return ActionRequiredResponse{false,
                                             shown.isEmpty() ? QStringLiteral("Failed to submit response") : shown};
        }
        bool success = true;
        const QVariant flag = body.value(QStringLiteral("success"));
        if (!isNull(flag)) {
            if (flag.typeId() != QMetaType::Bool)
                co_return ActionRequiredResponse{false, QStringLiteral("Error: \"success\" is not true or false")};
            success = flag.toBool();
        }
        if (success)
            spawn(settleBoardCard(eventId));
        const QVariant result = body.value(QStringLiteral("action_result"));
        const QVariantMap actionResult = isMap(result) ? mapOf(result) : QVariantMap();
        if (success)
            co_return ActionRequiredResponse{true, resolveSuccessMessage(actionResult, body, decision), actionResult};
        const QString words = presentText(body, "message").value_or(QString());
        co_return ActionRequiredResponse{false, words.isEmpty() ? QStringLiteral("Publishing failed") : words};
    } catch (const std::exception &e) {
        co_return ActionRequiredResponse{false, QStringLiteral("Error: ") + QString::fromUtf8(e.what())};
    }
}

std::optional<QString> ActionRequiredService::boardStateForStatus(const std::optional<QString> &status) {
    if (!status)
        return QStringLiteral("done");
    const QString word = status->trimmed().toLower();
    if (word == QLatin1String("pending") || word == QLatin1String("generating"))
        return std::nullopt;
    if (word == QLatin1String("rejected") || word == QLatin1String("dismissed"))
        return QStringLiteral("dropped");
    return QStringLiteral("done");
}

QCoro::Task<void> ActionRequiredService::settleBoardCard(QString eventId) {
    const QString id = eventId.trimmed();
    const QString uid = currentAccountId();
    if (id.isEmpty() || uid.isEmpty())
        co_return;
    try {
        auto reading = platform::Platform::instance().documents().get(
            platform::DocumentStore::doc(QStringLiteral("users/%1/action_required_events/%2").arg(uid, id)));
        const platform::DocumentSnapshot snapshot = co_await std::move(reading);
        std::optional<QString> status;
        if (snapshot.exists)
            status = textForm(snapshot.data.value(QStringLiteral("status")));
        const std::optional<QString> state = boardStateForStatus(status);
        if (state)
            co_await setBoardCardState(id, *state);
    } catch (const std::exception &error) {
        queueLog(QStringLiteral("card of %1 not settled: %2").arg(id, QString::fromUtf8(error.what())));
    }
}

QCoro::Task<void> ActionRequiredService::setBoardCardState(QString eventId, QString state) {
    const QString id = eventId.trimmed();
    const QString uid = currentAccountId();
    if (id.isEmpty() || uid.isEmpty())
        co_return;
    try {
        auto &documents = platform::Platform::instance().documents();
        const platform::Query query =
            platform::DocumentStore::collection(QStringLiteral("users/%1/loops").arg(uid))
                .where(QStringLiteral("source_ref"), QStringLiteral("=="), QStringLiteral("idea:") + id)
                .limit(1);
        auto finding = documents.query(query);
        const platform::QuerySnapshot cards = co_await std::move(finding);
        if (cards.documents.isEmpty())
            co_return;
        const bool closing = state == QLatin1String("done") || state == QLatin1String("dropped");
        const QString now = isoString(Clock::instance().now());
        QVariantMap fields{{QStringLiteral("state"), state},
                           {QStringLiteral("next_fire_at"), QVariant::fromValue(nullptr)},
                           {QStringLiteral("closed_at"), closing ? QVariant(now) : QVariant::fromValue(nullptr)},
                           {QStringLiteral("updated_at"), now}};
        if (closing)
            fields.insert(QStringLiteral("run"), platform::FieldValue::deleteField());
        auto writing = documents.update(cards.documents.first().reference(), fields);
        co_await std::move(writing);
    } catch (const std::exception &error) {
        queueLog(QStringLiteral("card of %1 not changed: %2").arg(id, QString::fromUtf8(error.what())));
    }
}

} // namespace qm
