#include "platform/backend/life/notification_routes.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/backend/loops/loop_cards.h"
#include "platform/backend/loops/loop_tools.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <algorithm>

namespace qm::platform {

namespace {

const QString kActionPath = QStringLiteral("/api/v1/notifications/action");
const QString kTrackPath = QStringLiteral("/api/v1/notifications/track-click");
const QString kPreferencesPath = QStringLiteral("/api/v1/notifications/preferences");
const QString kHistoryPrefix = QStringLiteral("/api/v1/notifications/history-feed/");
const QString kStatusPrefix = QStringLiteral("/api/v1/notifications/agent-status/");
const QString kContextPath = QStringLiteral("/api/v1/context-signals/event");
const QString kDayActPath = QStringLiteral("/api/v1/day/act");
const QString kBackgroundTaskPath = QStringLiteral("/api/ai-agent/background-task");
const QString kLifeTrackPrefix = QStringLiteral("/api/v1/life-track/");
const QString kLifeTrackVisits = QStringLiteral("/api/v1/life-track/visits");

QString userBase(const QString &uid) { return QStringLiteral("users/") + uid; }

QString routeText(const QVariant &value) { return scalarText(value).trimmed(); }

DocumentReference historyDoc(const QString &uid, const QString &id) {
    return DocumentStore::doc(userBase(uid) + QStringLiteral("/notification_history/") + id);
}

DocumentReference preferencesDoc(const QString &uid) {
    return DocumentStore::doc(userBase(uid) + QStringLiteral("/settings/notification_preferences"));
}

// The body's "user_id", when given, must be the caller.
bool sameCaller(const QVariantMap &body, const QString &uid, HttpExchange &exchange) {
    const QVariant given = body.value(QStringLiteral("user_id"));
    if (!given.isValid() || isNull(given) || routeText(given) == uid)
        return true;
    exchange.respondError(403, QStringLiteral("You can only act for your own account."));
    return false;
}

bool samePathUser(const QString &pathUid, const QString &uid, HttpExchange &exchange) {
    if (!pathUid.isEmpty() && pathUid == uid)
        return true;
    exchange.respondError(403, QStringLiteral("You can only read your own account."));
    return false;
}

QString slotId(qint64 slot) { return QStringLiteral("m%1").arg(slot, 6, 10, QLatin1Char('0')); }

// The person's message at the end of one of their conversations.
QCoro::Task<void> appendPersonMessage(QString uid, QString conversationId, QString words) {
    const DocumentReference thread = loopcards::conversationRef(uid, conversationId);
    auto fn = [thread, words](Transaction &tx) -> QCoro::Task<void> {
        const DocumentSnapshot current = co_await tx.get(thread);
        const qint64 count =
            current.exists ? truncatedNumber(current.data.value(QStringLiteral("messageCount"))).value_or(0) : 0;
        const QDateTime at = Clock::instance().now().toUTC();
        const QString messageId = slotId(count);
        tx.set(thread.collection(QStringLiteral("messages")).doc(messageId),
               QVariantMap{
                   {QStringLiteral("role"), QStringLiteral("user")},
                   {QStringLiteral("text"), words},
                   {QStringLiteral("blocks"), QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("text")},
                                                                       {QStringLiteral("text"), words}}}},
                   {QStringLiteral("surface"), QStringLiteral("agent")},
                   {QStringLiteral("clientId"), messageId},
                   {QStringLiteral("senderKind"), QStringLiteral("person")},
                   {QStringLiteral("source"), QStringLiteral("notification_reply")},
                   {QStringLiteral("createdAt"), at}});
        QVariantMap row{{QStringLiteral("messageCount"), count + 1},
                        {QStringLiteral("lastMessagePreview"), words.left(300)},
                        {QStringLiteral("lastMessageRole"), QStringLiteral("user")},
                        {QStringLiteral("lastMessageId"), messageId},
                        {QStringLiteral("updatedAt"), at}};
        if (!current.exists) {
            row.insert(QStringLiteral("id"), thread.id());
            row.insert(QStringLiteral("visible"), true);
            row.insert(QStringLiteral("createdAt"), at);
        }
        tx.set(thread, row, SetOptions::mergeAll());
    };
    auto running = Platform::instance().documents().runTransaction(fn);
    co_await std::move(running);
}

bool isAnswerAction(const QString &actionId, const QVariantMap &body) {
    if (actionId == QLatin1String("opened") || actionId == QLatin1String("dismiss"))
        return false;
    return !routeText(body.value(QStringLiteral("loop_id"))).isEmpty() ||
           !routeText(body.value(QStringLiteral("input_text"))).isEmpty() ||
           actionId.startsWith(QLatin1String("ans_")) || actionId.startsWith(QLatin1String("qr_")) ||
           actionId.startsWith(QLatin1String("day_")) || actionId == QLatin1String("approve") ||
           actionId == QLatin1String("reject");
}

QCoro::Task<void> serveAction(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                              NotificationRoutes::FrameSender sender) {
    const std::optional<QVariantMap> parsed = loopcards::bodyObject(request, *exchange);
    if (!parsed)
        co_return;
    const QVariantMap body = *parsed;
    if (!sameCaller(body, uid, *exchange))
        co_return;
    const QString notificationId = routeText(body.value(QStringLiteral("notification_id")));
    const QString actionId = routeText(body.value(QStringLiteral("action_id")));
    if (notificationId.isEmpty() || actionId.isEmpty() || notificationId.contains(QLatin1Char('/'))) {
        exchange->respondError(400, QStringLiteral("Give \"notification_id\" and \"action_id\"."));
        co_return;
    }
    const QString typed = routeText(body.value(QStringLiteral("input_text")));
    const QDateTime at = Clock::instance().now().toUTC();
    const QString atText = loopcards::cardTime(at);

    auto reading = Platform::instance().documents().get(historyDoc(uid, notificationId));
    const DocumentSnapshot entry = co_await std::move(reading);
    const QVariantMap data = mapOf(entry.data.value(QStringLiteral("data")));
    QString conversation = routeText(entry.data.value(QStringLiteral("conversationId")));
    if (conversation.isEmpty())
        conversation = routeText(data.value(QStringLiteral("conversationId")));

    QVariantMap record{{QStringLiteral("notification_id"), notificationId},
                       {QStringLiteral("action_id"), actionId},
                       {QStringLiteral("at"), atText}};
    for (const char *key : {"input_text", "loop_id", "question_id", "action_label"}) {
        const QVariant value = body.value(QString::fromLatin1(key));
        if (value.isValid() && !isNull(value))
            record.insert(QString::fromLatin1(key), scalarText(value));
    }
    auto adding = Platform::instance().documents().add(
        DocumentStore::collection(userBase(uid) + QStringLiteral("/notification_actions")), record);
    co_await std::move(adding);

    if (entry.exists) {
        // The statuses the history screen reads: "clicked" (opened), "dismissed", and
        // "action_taken" with the action's id, which names it there ("Replied").
        QVariantMap marks{{QStringLiteral("action_id"), actionId}, {QStringLiteral("acted_at"), atText}};
        if (actionId == QLatin1String("opened")) {
            marks = {{QStringLiteral("opened_at"), atText}};
            if (routeText(entry.data.value(QStringLiteral("status"))).isEmpty() ||
                routeText(entry.data.value(QStringLiteral("status"))) == QLatin1String("sent"))
                marks.insert(QStringLiteral("status"), QStringLiteral("clicked"));
        } else if (actionId == QLatin1String("dismiss")) {
            marks.insert(QStringLiteral("status"), QStringLiteral("dismissed"));
        } else {
            marks.insert(QStringLiteral("status"), QStringLiteral("action_taken"));
            if (isAnswerAction(actionId, body)) {
                marks.insert(QStringLiteral("answered_at"), atText);
                if (!typed.isEmpty())
                    marks.insert(QStringLiteral("answer_text"), typed);
            }
        }
        auto marking =
            Platform::instance().documents().set(historyDoc(uid, notificationId), marks, SetOptions::mergeAll());
        co_await std::move(marking);
    }

    bool threaded = false;
    if (!typed.isEmpty() && !conversation.isEmpty() && !conversation.contains(QLatin1Char('/'))) {
        auto appending = appendPersonMessage(uid, conversation, typed);
        co_await std::move(appending);
        threaded = true;
        if (conversation == QLatin1String(NotificationRoutes::kCompanionThread) && sender) {
            sender(uid, QVariantMap{{QStringLiteral("type"), QStringLiteral("sense_event")},
                                    {QStringLiteral("kind"), QStringLiteral("reply")},
                                    {QStringLiteral("detail"), typed.left(500)},
                                    {QStringLiteral("conversation_id"), conversation},
                                    {QStringLiteral("notification_id"), notificationId}});
        }
    }
    exchange->respondJson(200, QVariantMap{{QStringLiteral("success"), true},
                                           {QStringLiteral("recorded"), true},
                                           {QStringLiteral("threaded"), threaded}});
}

QCoro::Task<void> serveTrackClick(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const std::optional<QVariantMap> parsed = loopcards::bodyObject(request, *exchange);
    if (!parsed)
        co_return;
    if (!sameCaller(*parsed, uid, *exchange))
        co_return;
    const QString notificationId = routeText(parsed->value(QStringLiteral("notification_id")));
    if (notificationId.isEmpty() || notificationId.contains(QLatin1Char('/'))) {
        exchange->respondError(400, QStringLiteral("Give \"notification_id\"."));
        co_return;
    }
    auto reading = Platform::instance().documents().get(historyDoc(uid, notificationId));
    const DocumentSnapshot entry = co_await std::move(reading);
    if (entry.exists) {
        auto marking = Platform::instance().documents().set(
            historyDoc(uid, notificationId), QVariantMap{{QStringLiteral("clicked_at"), loopcards::nowText()}},
            SetOptions::mergeAll());
        co_await std::move(marking);
    }
    exchange->respondJson(200, QVariantMap{{QStringLiteral("success"), true}});
}

QVariantMap preferencesOf(const QVariantMap &stored) {
    QVariantMap prefs{{QStringLiteral("daily_limit"), qint64(1)},
                      {QStringLiteral("custom_prompt"), QString()},
                      {QStringLiteral("check_in_preference"), QStringLiteral("sometimes")},
                      {QStringLiteral("updated_at"), QVariant::fromValue(nullptr)}};
    if (isWholeNumber(stored.value(QStringLiteral("daily_limit"))))
        prefs.insert(QStringLiteral("daily_limit"), stored.value(QStringLiteral("daily_limit")).toLongLong());
    if (stored.value(QStringLiteral("custom_prompt")).typeId() == QMetaType::QString)
        prefs.insert(QStringLiteral("custom_prompt"), stored.value(QStringLiteral("custom_prompt")));
    if (stored.value(QStringLiteral("check_in_preference")).typeId() == QMetaType::QString)
        prefs.insert(QStringLiteral("check_in_preference"), stored.value(QStringLiteral("check_in_preference")));
    if (stored.value(QStringLiteral("updated_at")).typeId() == QMetaType::QString)
        prefs.insert(QStringLiteral("updated_at"), stored.value(QStringLiteral("updated_at")));
    return prefs;
}

QCoro::Task<void> servePreferences(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    if (request.method == "GET") {
        const QString pathUid = request.path.mid(kPreferencesPath.size() + 1);
        if (!samePathUser(pathUid, uid, *exchange))
            co_return;
        auto reading = Platform::instance().documents().get(preferencesDoc(uid));
        const DocumentSnapshot stored = co_await std::move(reading);
        exchange->respondJson(200, QVariantMap{{QStringLiteral("success"), true},
                                               {QStringLiteral("preferences"), preferencesOf(stored.data)}});
        co_return;
    }
    if (request.path != kPreferencesPath || !onlyMethod(request, *exchange, "POST"))
        co_return;
    const std::optional<QVariantMap> parsed = loopcards::bodyObject(request, *exchange);
    if (!parsed)
        co_return;
    const QVariantMap body = *parsed;
    if (!sameCaller(body, uid, *exchange))
        co_return;
    const QVariant limit = body.value(QStringLiteral("daily_limit"));
    const QVariant prompt = body.value(QStringLiteral("custom_prompt"));
    const QString checkIn = routeText(body.value(QStringLiteral("check_in_preference"))).toLower();
    static const QStringList checkIns{QStringLiteral("rarely"), QStringLiteral("sometimes"), QStringLiteral("often")};
    if (!isWholeNumber(limit) || limit.toLongLong() < 0 || limit.toLongLong() > NotificationRoutes::kMaxDailyLimit) {
        exchange->respondError(400, QStringLiteral("\"daily_limit\" must be a whole number from 0 to %1.")
                                        .arg(NotificationRoutes::kMaxDailyLimit));
        co_return;
    }
    if ((prompt.isValid() && !isNull(prompt) && prompt.typeId() != QMetaType::QString) ||
        prompt.toString().size() > NotificationRoutes::kMaxPromptChars) {
        exchange->respondError(400, QStringLiteral("\"custom_prompt\" must be a text of at most %1 characters.")
                                        .arg(NotificationRoutes::kMaxPromptChars));
        co_return;
    }
    if (!checkIns.contains(checkIn)) {
        exchange->respondError(400, QStringLiteral("\"check_in_preference\" must be rarely, sometimes or often."));
        co_return;
    }
    const QVariantMap stored{{QStringLiteral("daily_limit"), limit.toLongLong()},
                             {QStringLiteral("custom_prompt"), prompt.toString()},
                             {QStringLiteral("check_in_preference"), checkIn},
                             {QStringLiteral("updated_at"), loopcards::nowText()}};
    auto writing = Platform::instance().documents().set(preferencesDoc(uid), stored, SetOptions::mergeAll());
    co_await std::move(writing);
    exchange->respondJson(
        200, QVariantMap{{QStringLiteral("success"), true}, {QStringLiteral("preferences"), preferencesOf(stored)}});
}

QCoro::Task<void> serveHistory(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    if (!onlyMethod(request, *exchange, "GET"))
        co_return;
    if (!samePathUser(request.path.mid(kHistoryPrefix.size()), uid, *exchange))
        co_return;
    bool ok = false;
    int limit = request.query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
    if (!ok || limit <= 0)
        limit = NotificationRoutes::kHistoryDefault;
    limit = std::min(limit, NotificationRoutes::kHistoryMax);
    auto querying = Platform::instance().documents().query(
        DocumentStore::collection(userBase(uid) + QStringLiteral("/notification_history"))
            .orderBy(QStringLiteral("created_at_ms"), true)
            .limit(limit));
    const QuerySnapshot found = co_await std::move(querying);
    QVariantList entries;
    for (const DocumentSnapshot &doc : found.documents) {
        QVariantMap entry = doc.data;
        entry.insert(QStringLiteral("notification_id"), doc.reference().id());
        if (!entry.contains(QStringLiteral("status")))
            entry.insert(QStringLiteral("status"), QStringLiteral("sent"));
        if (!entry.contains(QStringLiteral("sent_at")) && entry.contains(QStringLiteral("created_at")))
            entry.insert(QStringLiteral("sent_at"), textForm(entry.value(QStringLiteral("created_at"))));
        entries.append(entry);
    }
    exchange->respondJson(200,
                          QVariantMap{{QStringLiteral("success"), true}, {QStringLiteral("notifications"), entries}});
}

QCoro::Task<void> serveStatus(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    if (!onlyMethod(request, *exchange, "GET"))
        co_return;
    if (!samePathUser(request.path.mid(kStatusPrefix.size()), uid, *exchange))
        co_return;
    auto leaseReading =
        Platform::instance().documents().get(DocumentStore::doc(userBase(uid) + QStringLiteral("/companion/lease")));
    const DocumentSnapshot lease = co_await std::move(leaseReading);
    auto stateReading =
        Platform::instance().documents().get(DocumentStore::doc(userBase(uid) + QStringLiteral("/companion/state")));
    const DocumentSnapshot state = co_await std::move(stateReading);
    const qint64 now = Clock::instance().nowMs();
    const qint64 expires = truncatedNumber(lease.data.value(QStringLiteral("expires_at_ms"))).value_or(0);
    const QString host = routeText(lease.data.value(QStringLiteral("host_id")));
    if (!lease.exists || host.isEmpty() || expires <= now) {
        exchange->respondJson(
            200, QVariantMap{{QStringLiteral("state"), QStringLiteral("resting")},
                             {QStringLiteral("headline"), QStringLiteral("Your companion is resting")},
                             {QStringLiteral("detail"), QStringLiteral("No computer is looking in for you right now.")},
                             {QStringLiteral("reason"), QString()},
                             {QStringLiteral("next_check_seconds"), qint64(0)}});
        co_return;
    }
    const QVariantMap cadence = mapOf(state.data.value(QStringLiteral("cadence")));
    const qint64 minutes = truncatedNumber(cadence.value(QStringLiteral("next_check_minutes"))).value_or(0);
    const qint64 atMs = truncatedNumber(cadence.value(QStringLiteral("at_ms"))).value_or(0);
    const qint64 nextSeconds = minutes > 0 ? std::max<qint64>(0, (atMs + minutes * 60'000 - now) / 1000) : 0;
    const int hour = Clock::instance().now().toLocalTime().time().hour();
    const bool night = hour >= 22 || hour < 7;
    QVariantMap answer{{QStringLiteral("state"), night ? QStringLiteral("resting_night") : QStringLiteral("attentive")},
                       {QStringLiteral("headline"), night ? QStringLiteral("Quiet for the night")
                                                          : QStringLiteral("Your companion is keeping an eye out")},
                       // Only programs on this computer reach this backend (it listens on
                       // the loopback address), so the lease's holder is this computer; its
                       // id ("linux-<host>-<random>") means nothing to the person.
                       {QStringLiteral("detail"), QStringLiteral("Looking in from this computer")},
                       {QStringLiteral("reason"), routeText(cadence.value(QStringLiteral("next_check_reason")))},
                       {QStringLiteral("next_check_seconds"), nextSeconds}};
    if (!night && nextSeconds > 0)
        answer.insert(QStringLiteral("state"), QStringLiteral("waiting"));
    exchange->respondJson(200, answer);
}

QCoro::Task<void> serveContextEvent(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    if (!onlyMethod(request, *exchange, "POST"))
        co_return;
    const std::optional<QVariantMap> parsed = loopcards::bodyObject(request, *exchange);
    if (!parsed)
        co_return;
    QVariantMap event = *parsed;
    const QString type = routeText(event.value(QStringLiteral("type")));
    if (type.isEmpty()) {
        exchange->respondError(400, QStringLiteral("Give the event's \"type\"."));
        co_return;
    }
    event.insert(QStringLiteral("type"), type);
    event.insert(QStringLiteral("created_at"), loopcards::nowText());
    auto adding = Platform::instance().documents().add(
        DocumentStore::collection(userBase(uid) + QStringLiteral("/context_events")), event);
    co_await std::move(adding);
    exchange->respondJson(200, QVariantMap{{QStringLiteral("ok"), true}});
}

QCoro::Task<void> serveDayAct(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    if (!onlyMethod(request, *exchange, "POST"))
        co_return;
    const QVariantMap body = json::decodeMap(request.body).value_or(QVariantMap());
    const QString verb = request.query.queryItemValue(QStringLiteral("a"), QUrl::FullyDecoded).trimmed();
    QString moment = request.query.queryItemValue(QStringLiteral("m"), QUrl::FullyDecoded).trimmed();
    if (moment.isEmpty())
        moment = routeText(body.value(QStringLiteral("moment")));
    QString ref = request.query.queryItemValue(QStringLiteral("ref"), QUrl::FullyDecoded).trimmed();
    if (ref.isEmpty())
        ref = routeText(body.value(QStringLiteral("ref")));
    if (verb.isEmpty()) {
        exchange->respondError(400, QStringLiteral("Say what to do with \"a\"."));
        co_return;
    }
    if (verb == QLatin1String("do")) {
        exchange->respondError(501, QStringLiteral("Doing it for you is not available on this computer yet."));
        co_return;
    }
    if (NotificationRoutes::actsOnCard(verb)) {
        if (!loopcards::isStorableCardId(ref)) {
            exchange->respondError(404, QStringLiteral("You have no such card."));
            co_return;
        }
        QVariantMap arguments{{QStringLiteral("loop_id"), ref}};
        if (verb == QLatin1String("done") || verb == QLatin1String("drop")) {
            arguments.insert(QStringLiteral("action"), verb);
        } else {
            arguments.insert(QStringLiteral("action"), QStringLiteral("snooze"));
            arguments.insert(QStringLiteral("minutes"),
                             verb == QLatin1String("tomorrow") ? qint64(24 * 60) : qint64(60));
        }
        auto acting = LoopTools::runCardAction(uid, arguments);
        const std::pair<QVariantMap, QString> outcome = co_await std::move(acting);
        if (!outcome.second.isEmpty()) {
            exchange->respondError(outcome.second.startsWith(QLatin1String("There is no card")) ? 404 : 409,
                                   outcome.second);
            co_return;
        }
    }
    auto adding = Platform::instance().documents().add(
        DocumentStore::collection(userBase(uid) + QStringLiteral("/moment_feedback")),
        QVariantMap{{QStringLiteral("moment"), moment},
                    {QStringLiteral("ref"), ref},
                    {QStringLiteral("answer"), verb},
                    {QStringLiteral("at"), loopcards::nowText()}});
    co_await std::move(adding);
    exchange->respondJson(200, QVariantMap{{QStringLiteral("ok"), true}, {QStringLiteral("answer"), verb}});
}

} // namespace

bool NotificationRoutes::actsOnCard(const QString &verb) {
    return verb == QLatin1String("done") || verb == QLatin1String("tomorrow") || verb == QLatin1String("snooze") ||
           verb == QLatin1String("drop");
}

bool NotificationRoutes::handles(const QString &path) {
    if (path == kLifeTrackVisits)
        return false; // the life log's visits are served by the calendar stand-ins
    return path == kActionPath || path == kTrackPath || path == kPreferencesPath ||
           path.startsWith(kPreferencesPath + QLatin1Char('/')) || path.startsWith(kHistoryPrefix) ||
           path.startsWith(kStatusPrefix) || path == kContextPath || path == kDayActPath ||
           path == kBackgroundTaskPath || path.startsWith(kLifeTrackPrefix);
}

QCoro::Task<void> NotificationRoutes::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                                            FrameSender sender) {
    const QString path = request.path;
    if (uid.isEmpty()) {
        exchange->respondError(401, QStringLiteral("Sign in first."));
        co_return;
    }
    if (path == kBackgroundTaskPath) {
        exchange->respondError(501, QStringLiteral("Creating posts in the background is not available on this "
                                                   "computer."));
        co_return;
    }
    if (path.startsWith(kLifeTrackPrefix)) {
        exchange->respondError(501, QStringLiteral("The life track is not available on this computer."));
        co_return;
    }
    if (path == kActionPath) {
        if (!onlyMethod(request, *exchange, "POST"))
            co_return;
        co_await serveAction(std::move(request), exchange, uid, std::move(sender));
    } else if (path == kTrackPath) {
        if (!onlyMethod(request, *exchange, "POST"))
            co_return;
        co_await serveTrackClick(std::move(request), exchange, uid);
    } else if (path == kPreferencesPath || path.startsWith(kPreferencesPath + QLatin1Char('/'))) {
        co_await servePreferences(std::move(request), exchange, uid);
    } else if (path.startsWith(kHistoryPrefix)) {
        co_await serveHistory(std::move(request), exchange, uid);
    } else if (path.startsWith(kStatusPrefix)) {
        co_await serveStatus(std::move(request), exchange, uid);
    } else if (path == kContextPath) {
        co_await serveContextEvent(std::move(request), exchange, uid);
    } else {
        co_await serveDayAct(std::move(request), exchange, uid);
    }
}

} // namespace qm::platform
