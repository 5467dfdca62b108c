#include "platform/backend/life/companion_routes.h"
#include "platform/backend/server/store_refusal.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/backend/device/device_channel_hub.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTimeZone>

#include <algorithm>

namespace qm::platform {

namespace {

const QString kLease = QStringLiteral("lease");
const QString kRelease = QStringLiteral("lease/release");
const QString kPulse = QStringLiteral("pulse");
const QString kCadence = QStringLiteral("cadence");
const QString kBundle = QStringLiteral("bundle");
const QString kDeliver = QStringLiteral("deliver");
const QString kNight = QStringLiteral("night");
const QString kNightHistory = QStringLiteral("night/history");
const QString kNightFeedback = QStringLiteral("night/feedback");

constexpr int kRecentMessages = 10;
constexpr int kRecentEvents = 10;
constexpr qint64 kMaxContextChars = 8000;

QString companionText(const QVariant &value) { return scalarText(value).trimmed(); }

QString companionBase(const QString &uid) { return QStringLiteral("users/") + uid; }
DocumentReference companionLeaseDoc(const QString &uid) {
    return DocumentStore::doc(companionBase(uid) + QStringLiteral("/companion/lease"));
}
DocumentReference companionStateDoc(const QString &uid) {
    return DocumentStore::doc(companionBase(uid) + QStringLiteral("/companion/state"));
}
DocumentReference companionThreadDoc(const QString &uid) {
    return DocumentStore::doc(companionBase(uid) + QStringLiteral("/conversations/") +
                              QLatin1String(CompanionRoutes::kThreadId));
}
CollectionReference companionNightsOf(const QString &uid) {
    return DocumentStore::collection(companionBase(uid) + QStringLiteral("/companion_nights"));
}

QString companionLocalDate(const QDateTime &at) {
    return at.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString companionSlotId(qint64 slot) { return QStringLiteral("m%1").arg(slot, 6, 10, QLatin1Char('0')); }

QString companionNewId(const QString &prefix) {
    static quint64 counter = 0;
    return prefix + QString::number(Clock::instance().nowMs(), 36) + QLatin1Char('_') + QString::number(++counter, 36);
}

bool companionMethodIs(const HttpRequest &request, const std::shared_ptr<HttpExchange> &exchange, const char *method) {
    if (request.method == method)
        return true;
    exchange->respondError(
        405, QStringLiteral("Use ") + QLatin1String(method) + QStringLiteral(" for ") + request.path + QLatin1Char('.'),
        {{"Allow", method}});
    return false;
}

// Appends one assistant line to the companion's conversation, made the first time;
// gives the message id.
QCoro::Task<QString> companionAppend(QString uid, QString line, QString kind) {
    const DocumentReference thread = companionThreadDoc(uid);
    QString messageId;
    auto fn = [&messageId, thread, line, kind](Transaction &tx) -> QCoro::Task<void> {
        const DocumentSnapshot current = co_await tx.get(thread);
        const qint64 count =
            current.exists ? truncatedNumber(current.data.value(QStringLiteral("messageCount"))).value_or(0) : 0;
        const QDateTime at = Clock::instance().now().toUTC();
        messageId = companionSlotId(count);
        tx.set(thread.collection(QStringLiteral("messages")).doc(messageId),
               QVariantMap{
                   {QStringLiteral("role"), QStringLiteral("assistant")},
                   {QStringLiteral("text"), line},
                   {QStringLiteral("blocks"), QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("text")},
                                                                       {QStringLiteral("text"), line}}}},
                   {QStringLiteral("surface"), QStringLiteral("agent")},
                   {QStringLiteral("runId"), QString()},
                   {QStringLiteral("clientId"), messageId},
                   {QStringLiteral("senderKind"), QStringLiteral("agent")},
                   {QStringLiteral("senderId"), QStringLiteral("primary")},
                   {QStringLiteral("companionKind"), kind},
                   {QStringLiteral("createdAt"), at}});
        QVariantMap row{{QStringLiteral("id"), QLatin1String(CompanionRoutes::kThreadId)},
                        {QStringLiteral("messageCount"), count + 1},
                        {QStringLiteral("lastMessagePreview"), line.left(300)},
                        {QStringLiteral("lastMessageRole"), QStringLiteral("assistant")},
                        {QStringLiteral("lastMessageId"), messageId},
                        {QStringLiteral("updatedAt"), at}};
        if (!current.exists) {
            row.insert(QStringLiteral("title"), QStringLiteral("Companion"));
            row.insert(QStringLiteral("visible"), true);
            row.insert(QStringLiteral("createdAt"), at);
            row.insert(QStringLiteral("origin"), QStringLiteral("companion"));
            row.insert(QStringLiteral("agentId"), QStringLiteral("primary"));
        }
        tx.set(thread, row, SetOptions::mergeAll());
    };
    auto running = Platform::instance().documents().runTransaction(fn);
    co_await std::move(running);
    co_return messageId;
}

QString companionContext(const QString &file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(in.read(256 * 1024)).trimmed().left(kMaxContextChars);
}

// The person's daily limit of companion messages: 0 for no limit.
QCoro::Task<qint64> companionDailyLimit(QString uid) {
    auto reading = Platform::instance().documents().get(
        DocumentStore::doc(companionBase(uid) + QStringLiteral("/settings/notification_preferences")));
    const DocumentSnapshot prefs = co_await std::move(reading);
    const std::optional<qint64> limit = truncatedNumber(prefs.data.value(QStringLiteral("daily_limit")));
    if (!prefs.exists || !limit)
        co_return 1;
    co_return *limit < 0 ? 0 : *limit;
}

// The deliveries of the last window, newest first.
QCoro::Task<QList<QVariantMap>> companionDeliveriesSince(QString uid, qint64 sinceMs) {
    auto querying = Platform::instance().documents().query(
        DocumentStore::collection(companionBase(uid) + QStringLiteral("/companion_deliveries"))
            .where(QStringLiteral("sent_at_ms"), FilterOp::GreaterThanOrEqual, sinceMs)
            .orderBy(QStringLiteral("sent_at_ms"), true));
    const QuerySnapshot found = co_await std::move(querying);
    QList<QVariantMap> out;
    for (const DocumentSnapshot &doc : found.documents)
        out.append(doc.data);
    co_return out;
}

qint64 companionStartOfToday() {
    const QDateTime local = Clock::instance().now().toLocalTime();
    return QDateTime(local.date(), QTime(0, 0), local.timeZone()).toMSecsSinceEpoch();
}

struct CompanionLease {
    QString holder;
    qint64 expiresMs = 0;
};

QCoro::Task<CompanionLease> companionCurrentLease(QString uid) {
    auto reading = Platform::instance().documents().get(companionLeaseDoc(uid));
    const DocumentSnapshot doc = co_await std::move(reading);
    CompanionLease lease;
    if (doc.exists) {
        lease.holder = companionText(doc.data.value(QStringLiteral("host_id")));
        lease.expiresMs = truncatedNumber(doc.data.value(QStringLiteral("expires_at_ms"))).value_or(0);
    }
    if (lease.expiresMs <= Clock::instance().nowMs())
        lease.holder.clear();
    co_return lease;
}

QCoro::Task<void> serveLease(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const QString host =
        companionText(json::decodeMap(request.body).value_or(QVariantMap()).value(QStringLiteral("host_id")));
    if (host.isEmpty()) {
        exchange->respondError(400, QStringLiteral("Give the computer's \"host_id\"."));
        co_return;
    }
    auto claiming = CompanionRoutes::claimLease(uid, host);
    const QVariantMap answer = co_await std::move(claiming);
    exchange->respondJson(200, answer);
}

QCoro::Task<void> serveRelease(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const QString host =
        companionText(json::decodeMap(request.body).value_or(QVariantMap()).value(QStringLiteral("host_id")));
    const DocumentReference ref = companionLeaseDoc(uid);
    bool released = false;
    auto fn = [&released, ref, host](Transaction &tx) -> QCoro::Task<void> {
        const DocumentSnapshot doc = co_await tx.get(ref);
        if (doc.exists && !host.isEmpty() && companionText(doc.data.value(QStringLiteral("host_id"))) == host) {
            tx.remove(ref);
            released = true;
        }
    };
    auto running = Platform::instance().documents().runTransaction(fn);
    co_await std::move(running);
    exchange->respondJson(200, QVariantMap{{QStringLiteral("released"), released}});
}

QCoro::Task<void> servePulse(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const QVariantMap body = json::decodeMap(request.body).value_or(QVariantMap());
    const QString line = companionText(body.value(QStringLiteral("text")));
    if (line.isEmpty()) {
        exchange->respondError(400, QStringLiteral("Give the pulse's \"companionText\"."));
        co_return;
    }
    const QVariant toThread = body.value(QStringLiteral("to_thread"));
    QString messageId;
    if (toThread.typeId() == QMetaType::Bool && toThread.toBool()) {
        auto appending = companionAppend(uid, line, QStringLiteral("pulse"));
        messageId = co_await std::move(appending);
    }
    QVariantMap answer{{QStringLiteral("ok"), true}};
    if (!messageId.isEmpty())
        answer.insert(QStringLiteral("message_id"), messageId);
    exchange->respondJson(200, answer);
}

QCoro::Task<void> serveCadence(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const QVariantMap body = json::decodeMap(request.body).value_or(QVariantMap());
    const std::optional<qint64> minutes = truncatedNumber(body.value(QStringLiteral("next_check_minutes")));
    if (!minutes || *minutes <= 0) {
        exchange->respondError(400, QStringLiteral("Give \"next_check_minutes\" as a positive number."));
        co_return;
    }
    auto writing = Platform::instance().documents().set(
        companionStateDoc(uid),
        QVariantMap{{QStringLiteral("cadence"),
                     QVariantMap{{QStringLiteral("host_id"), companionText(body.value(QStringLiteral("host_id")))},
                                 {QStringLiteral("next_check_minutes"), *minutes},
                                 {QStringLiteral("next_check_reason"),
                                  companionText(body.value(QStringLiteral("next_check_reason")))},
                                 {QStringLiteral("at_ms"), Clock::instance().nowMs()}}}},
        SetOptions::mergeAll());
    co_await std::move(writing);
    exchange->respondJson(200, QVariantMap{{QStringLiteral("ok"), true}});
}

QString companionEventTime(const QVariantMap &event) {
    for (const char *key : {"created_at", "occurred_at", "at", "createdAt"}) {
        const QString value = textForm(event.value(QLatin1String(key)));
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QCoro::Task<QStringList> companionRecentEvents(QString uid) {
    auto querying = Platform::instance().documents().query(
        DocumentStore::collection(companionBase(uid) + QStringLiteral("/context_events")).limitToLast(200));
    QuerySnapshot found;
    try {
        found = co_await std::move(querying);
    } catch (const std::exception &) {
        co_return QStringList();
    }
    QList<QVariantMap> events;
    for (const DocumentSnapshot &doc : found.documents)
        events.append(doc.data);
    std::stable_sort(events.begin(), events.end(), [](const QVariantMap &a, const QVariantMap &b) {
        return companionEventTime(a) > companionEventTime(b);
    });
    QStringList lines;
    for (const QVariantMap &event : events.mid(0, kRecentEvents)) {
        const QString kind = companionText(event.value(QStringLiteral("kind"))).isEmpty()
                                 ? companionText(event.value(QStringLiteral("type")))
                                 : companionText(event.value(QStringLiteral("kind")));
        const QString detail = textForm(event.value(QStringLiteral("detail")));
        lines.append(QStringLiteral("- ") + companionEventTime(event) + QLatin1Char(' ') + kind +
                     (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail.left(300)));
    }
    co_return lines;
}

QCoro::Task<QStringList> companionRecentThread(QString uid) {
    auto querying = Platform::instance().documents().query(companionThreadDoc(uid)
                                                               .collection(QStringLiteral("messages"))
                                                               .orderBy(QStringLiteral("createdAt"), true)
                                                               .limit(40));
    const QuerySnapshot found = co_await std::move(querying);
    QStringList lines;
    for (const DocumentSnapshot &doc : found.documents) {
        if (companionText(doc.data.value(QStringLiteral("companionKind"))) == QLatin1String("pulse"))
            continue;
        const QString who = companionText(doc.data.value(QStringLiteral("role"))) == QLatin1String("user")
                                ? QStringLiteral("They said")
                                : QStringLiteral("You said");
        lines.prepend(QStringLiteral("- ") + who + QStringLiteral(": ") +
                      companionText(doc.data.value(QStringLiteral("text"))).left(500));
        if (lines.size() >= kRecentMessages)
            break;
    }
    co_return lines;
}

QCoro::Task<void> serveBundle(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                              QString contextFile) {
    const QString today = companionLocalDate(Clock::instance().now());
    auto limiting = companionDailyLimit(uid);
    const qint64 limit = co_await limiting;
    auto counting = companionDeliveriesSince(uid, companionStartOfToday());
    const QList<QVariantMap> sentToday = co_await std::move(counting);
    auto stateReading = Platform::instance().documents().get(companionStateDoc(uid));
    const DocumentSnapshot state = co_await std::move(stateReading);
    const bool firstLook = companionText(state.data.value(QStringLiteral("last_look_date"))) != today;
    auto threadReading = companionRecentThread(uid);
    const QStringList thread = co_await std::move(threadReading);
    auto eventReading = companionRecentEvents(uid);
    const QStringList events = co_await std::move(eventReading);

    QString system = QStringLiteral(
        "You are the person's companion on their computer. Now and then you look in on their day and decide whether "
        "a short message from you would help them right now. Most looks end in silence; speak only when you have "
        "something kind, useful and specific to say. You may use the tools sense_now (what the computer senses now), "
        "life_day (their day so far) and journal (their recent journal entries).\n\n");
    system += CompanionRoutes::decisionFormat();
    const QString context = companionContext(contextFile);
    if (!context.isEmpty())
        system += QStringLiteral("\n\nWhat the person wants you to know about them:\n") + context;

    QString user = QStringLiteral("Today is ") + today + QStringLiteral(". Messages you sent today: ") +
                   QString::number(sentToday.size()) +
                   (limit > 0 ? QStringLiteral(" of at most ") + QString::number(limit) : QString()) +
                   QStringLiteral(".\n\nYour recent conversation with them:\n") +
                   (thread.isEmpty() ? QStringLiteral("(nothing yet)") : thread.join(QLatin1Char('\n'))) +
                   QStringLiteral("\n\nRecent events:\n") +
                   (events.isEmpty() ? QStringLiteral("(none)") : events.join(QLatin1Char('\n')));
    if (firstLook)
        user += QStringLiteral("\n\nThis is your first look today. Write them a short note to start the day: one or "
                               "two sentences, set should_send to true.");
    else
        user += QStringLiteral("\n\nDecide now whether to write to them.");

    QVariantMap bundle{{QStringLiteral("system"), system},
                       {QStringLiteral("user"), user},
                       {QStringLiteral("sent_today"), qint64(sentToday.size())},
                       {QStringLiteral("daily_limit"), limit},
                       {QStringLiteral("first_look"), firstLook}};
    const QByteArray tag =
        '"' + QCryptographicHash::hash(json::encode(bundle), QCryptographicHash::Sha256).toHex().left(32) + '"';
    if (firstLook) {
        auto marking = Platform::instance().documents().set(
            companionStateDoc(uid), QVariantMap{{QStringLiteral("last_look_date"), today}}, SetOptions::mergeAll());
        co_await std::move(marking);
    }
    if (request.header("If-None-Match").trimmed() == tag) {
        exchange->respond(304, "application/json", QByteArray(), {{"ETag", tag}});
        co_return;
    }
    exchange->respondJson(200, bundle, {{"ETag", tag}});
}

QString companionNormalised(const QString &body) { return body.simplified().toLower(); }

QCoro::Task<void> serveDeliver(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                               DeviceChannelHub *hub) {
    const QVariantMap body = json::decodeMap(request.body).value_or(QVariantMap());
    const QString host = companionText(body.value(QStringLiteral("host_id")));
    auto leasing = companionCurrentLease(uid);
    const CompanionLease lease = co_await std::move(leasing);
    if (host.isEmpty() || lease.holder != host) {
        exchange->respondJson(200, QVariantMap{{QStringLiteral("reason"), QStringLiteral("not_lease_holder")},
                                               {QStringLiteral("holder"), lease.holder}});
        co_return;
    }
    if (!companionText(body.value(QStringLiteral("ask_agent"))).isEmpty()) {
        exchange->respondJson(200, QVariantMap{{QStringLiteral("reason"), QStringLiteral("not_served")}});
        co_return;
    }
    const QString title = companionText(body.value(QStringLiteral("title")));
    const QString words = companionText(body.value(QStringLiteral("body")));
    if (words.isEmpty()) {
        exchange->respondJson(200, QVariantMap{{QStringLiteral("reason"), QStringLiteral("empty")}});
        co_return;
    }
    const qint64 now = Clock::instance().nowMs();
    auto recent = companionDeliveriesSince(uid, now - CompanionRoutes::kReuseWindowMs);
    const QList<QVariantMap> sent = co_await std::move(recent);
    for (const QVariantMap &earlier : sent) {
        if (companionNormalised(companionText(earlier.value(QStringLiteral("body")))) == companionNormalised(words)) {
            exchange->respondJson(200, QVariantMap{{QStringLiteral("reason"), QStringLiteral("reuse")}});
            co_return;
        }
    }

    auto appending = companionAppend(uid, words, QStringLiteral("message"));
    const QString messageId = co_await std::move(appending);
    const QString notificationId = companionNewId(QStringLiteral("cmp_"));
    const QVariantList replies = listOf(body.value(QStringLiteral("replies")));
    const QString shownTitle = title.isEmpty() ? QStringLiteral("Companion") : title;
    const QDateTime at = Clock::instance().now().toUTC();
    QVariantMap data{{QStringLiteral("type"), QStringLiteral("chat")},
                     {QStringLiteral("route"), QStringLiteral("chat")},
                     {QStringLiteral("notification_id"), notificationId},
                     {QStringLiteral("conversationId"), QLatin1String(CompanionRoutes::kThreadId)},
                     {QStringLiteral("conversation_id"), QLatin1String(CompanionRoutes::kThreadId)},
                     {QStringLiteral("messageId"), messageId},
                     {QStringLiteral("message_id"), messageId},
                     {QStringLiteral("title"), shownTitle},
                     {QStringLiteral("body"), words}};
    if (!replies.isEmpty())
        data.insert(QStringLiteral("replies"), replies);
    // The toast carries a reply field: an answer goes into the companion's thread.
    data.insert(QStringLiteral("interactive"),
                QVariantMap{{QStringLiteral("actions"),
                             QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("reply_input")},
                                                      {QStringLiteral("type"), QStringLiteral("input")},
                                                      {QStringLiteral("label"), QStringLiteral("Reply")}}}}});

    WriteBatch batch = Platform::instance().documents().batch();
    batch.set(DocumentStore::doc(companionBase(uid) + QStringLiteral("/companion_deliveries/") + notificationId),
              QVariantMap{{QStringLiteral("host_id"), host},
                          {QStringLiteral("title"), title},
                          {QStringLiteral("body"), words},
                          {QStringLiteral("trigger"), companionText(body.value(QStringLiteral("trigger")))},
                          {QStringLiteral("message_id"), messageId},
                          {QStringLiteral("sent_at_ms"), now},
                          {QStringLiteral("sent_at"), at}});
    QVariantMap history = data;
    history.insert(QStringLiteral("id"), notificationId);
    history.insert(QStringLiteral("source"), QStringLiteral("companion"));
    history.insert(QStringLiteral("created_at"), at);
    history.insert(QStringLiteral("created_at_ms"), now);
    batch.set(DocumentStore::doc(companionBase(uid) + QStringLiteral("/notification_history/") + notificationId),
              history);
    auto committing = batch.commit();
    co_await std::move(committing);

    if (hub) {
        const QVariantMap frame{{QStringLiteral("type"), QStringLiteral("notification")},
                                {QStringLiteral("id"), notificationId},
                                {QStringLiteral("title"), shownTitle},
                                {QStringLiteral("body"), words},
                                {QStringLiteral("data"), data}};
        hub->sendToPerson(uid, frame);
    }
    exchange->respondJson(200, QVariantMap{{QStringLiteral("reason"), QStringLiteral("sent")},
                                           {QStringLiteral("notification_id"), notificationId},
                                           {QStringLiteral("message_id"), messageId}});
}

QString companionNightSystem() {
    return QStringLiteral(
        "You do research for the person overnight, while they sleep, so that their morning starts with a few "
        "findings worth their time. You can read public web pages with fetch_page; web_search may be unavailable on "
        "this computer, so go to pages you know to be useful. Keep to what the person cares about.\n\n"
        "Answer with one JSON object and nothing else:\n"
        "{\"items\": [{\"thread\": \"what it is about\", \"title\": \"short title\", \"line\": \"one or two "
        "sentences\", \"links\": [{\"label\": \"source\", \"url\": \"https://...\"}], \"draft\": {\"to\": \"who\", "
        "\"companionText\": \"a message they might send\"}}], \"skipped\": \"one line on what you looked at and left "
        "out\"}\n"
        "Links must be the https addresses you actually read. Leave out \"draft\" when there is nothing to send. "
        "When nothing is worth their morning, answer {\"items\": [], \"skipped\": \"...\"}.");
}

QCoro::Task<void> serveNightMaterial(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                                     QString contextFile) {
    const QString today = companionLocalDate(Clock::instance().now());
    const bool force = request.query.queryItemValue(QStringLiteral("force")) == QLatin1String("true");
    auto reading = Platform::instance().documents().get(companionNightsOf(uid).doc(today));
    const DocumentSnapshot stored = co_await std::move(reading);
    if (!force && stored.exists) {
        exchange->respondJson(200,
                              QVariantMap{{QStringLiteral("date"), today},
                                          {QStringLiteral("run"), false},
                                          {QStringLiteral("reason"), QStringLiteral("already researched tonight")}});
        co_return;
    }
    auto threadReading = companionRecentThread(uid);
    const QStringList thread = co_await std::move(threadReading);
    const QString context = companionContext(contextFile);
    QString user = QStringLiteral("Tonight is the night before ") + today + QStringLiteral(".\n\n");
    user += context.isEmpty() ? QStringLiteral("The person has not said what they care about; look at what your "
                                               "recent conversation with them touches.")
                              : QStringLiteral("What the person cares about:\n") + context;
    if (!thread.isEmpty())
        user += QStringLiteral("\n\nYour recent conversation with them:\n") + thread.join(QLatin1Char('\n'));
    exchange->respondJson(200, QVariantMap{{QStringLiteral("date"), today},
                                           {QStringLiteral("run"), true},
                                           {QStringLiteral("reason"), QString()},
                                           {QStringLiteral("system"), companionNightSystem()},
                                           {QStringLiteral("user"), user}});
}

bool companionIsNightDate(const QString &date) {
    return QDate::fromString(date, QStringLiteral("yyyy-MM-dd")).isValid() && !date.contains(QLatin1Char('/'));
}

QCoro::Task<void> serveNightStore(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const std::optional<QVariantMap> body = json::decodeMap(request.body);
    const QString date = body ? companionText(body->value(QStringLiteral("date"))) : QString();
    if (!body || !companionIsNightDate(date)) {
        exchange->respondError(400, QStringLiteral("Give the night's record with its \"date\" (YYYY-MM-DD)."));
        co_return;
    }
    QVariantMap record = *body;
    record.insert(QStringLiteral("date"), date);
    if (!isList(record.value(QStringLiteral("items"))))
        record.insert(QStringLiteral("items"), QVariantList());
    record.insert(QStringLiteral("stored_at"), Clock::instance().now().toUTC());
    auto writing = Platform::instance().documents().set(companionNightsOf(uid).doc(date), record);
    co_await std::move(writing);
    exchange->respondJson(200, QVariantMap{{QStringLiteral("ok"), true}, {QStringLiteral("date"), date}});
}

QCoro::Task<void> serveNightHistory(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const qint64 asked = request.query.queryItemValue(QStringLiteral("limit")).toLongLong();
    const qint64 limit = asked >= 1 ? std::min<qint64>(asked, 30) : 7;
    auto querying = Platform::instance().documents().query(
        companionNightsOf(uid).orderBy(QStringLiteral("date"), true).limit(limit));
    const QuerySnapshot found = co_await std::move(querying);
    QVariantList nights;
    for (const DocumentSnapshot &doc : found.documents) {
        QVariantMap night = doc.data;
        night.remove(QStringLiteral("stored_at"));
        nights.append(night);
    }
    exchange->respondJson(200, QVariantMap{{QStringLiteral("nights"), nights}});
}

QCoro::Task<void> serveNightFeedback(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const QVariantMap body = json::decodeMap(request.body).value_or(QVariantMap());
    const QString date = companionText(body.value(QStringLiteral("date")));
    const std::optional<qint64> index = isWholeNumber(body.value(QStringLiteral("index")))
                                            ? truncatedNumber(body.value(QStringLiteral("index")))
                                            : std::nullopt;
    const QString value = companionText(body.value(QStringLiteral("value")));
    if (!companionIsNightDate(date) || !index || *index < 0 ||
        !(value.isEmpty() || value == QLatin1String("useful") || value == QLatin1String("not_useful"))) {
        exchange->respondError(
            400, QStringLiteral("Give \"date\", the item's \"index\" and \"value\" (useful, not_useful or empty)."));
        co_return;
    }
    const DocumentReference ref = companionNightsOf(uid).doc(date);
    int status = 200;
    auto fn = [&status, ref, index, value](Transaction &tx) -> QCoro::Task<void> {
        const DocumentSnapshot night = co_await tx.get(ref);
        QVariantList items = listOf(night.data.value(QStringLiteral("items")));
        if (!night.exists || *index >= items.size() || !isMap(items.at(*index))) {
            status = 404;
            co_return;
        }
        QVariantMap item = mapOf(items.at(*index));
        if (value.isEmpty())
            item.remove(QStringLiteral("feedback"));
        else
            item.insert(QStringLiteral("feedback"), value);
        items[*index] = item;
        tx.update(ref, QVariantMap{{QStringLiteral("items"), items}});
    };
    auto running = Platform::instance().documents().runTransaction(fn);
    co_await std::move(running);
    if (status != 200) {
        exchange->respondError(status, QStringLiteral("That night has no such item."));
        co_return;
    }
    exchange->respondJson(200, QVariantMap{{QStringLiteral("ok"), true}});
}

} // namespace

QString CompanionRoutes::decisionFormat() {
    return QStringLiteral(
        "Answer with one JSON object and nothing else:\n"
        "{\"should_send\": true or false, \"title\": \"a few words\", \"body\": \"the message, one to three short "
        "sentences\", \"subject\": \"what it is about\", \"reason\": \"why you chose this\", \"next_check_reason\": "
        "\"when it would make sense to look again\", \"noticed\": \"what you noticed, in a few words\", \"replies\": "
        "[{\"id\": \"short_id\", \"label\": \"a quick answer they might tap\"}]}\n"
        "Leave out what you do not need. With should_send false, give only \"should_send\", \"reason\", "
        "\"noticed\" and \"next_check_reason\".");
}

QCoro::Task<QVariantMap> CompanionRoutes::claimLease(QString uid, QString hostId) {
    const DocumentReference ref = companionLeaseDoc(uid);
    QVariantMap answer;
    auto fn = [&answer, ref, hostId](Transaction &tx) -> QCoro::Task<void> {
        const DocumentSnapshot doc = co_await tx.get(ref);
        const qint64 now = Clock::instance().nowMs();
        QString holder = doc.exists ? companionText(doc.data.value(QStringLiteral("host_id"))) : QString();
        const qint64 expires =
            doc.exists ? truncatedNumber(doc.data.value(QStringLiteral("expires_at_ms"))).value_or(0) : 0;
        if (holder.isEmpty() || expires <= now || holder == hostId) {
            tx.set(ref, QVariantMap{{QStringLiteral("host_id"), hostId},
                                    {QStringLiteral("expires_at_ms"), now + kLeaseMs},
                                    {QStringLiteral("renewed_at_ms"), now}});
            holder = hostId;
        }
        answer = QVariantMap{{QStringLiteral("held"), holder == hostId}, {QStringLiteral("holder"), holder}};
    };
    auto running = Platform::instance().documents().runTransaction(fn);
    co_await std::move(running);
    co_return answer;
}

void CompanionRoutes::attach(DeviceChannelHub &hub) {
    QObject::connect(
        &hub, &DeviceChannelHub::frameReceived, &hub,
        [hub = QPointer<DeviceChannelHub>(&hub)](const QString &uid, const QString &deviceId,
                                                 const QVariantMap &frame) {
            if (stringText(frame.value(QStringLiteral("type"))) != QLatin1String("companion_lease"))
                return;
            const QString host = companionText(frame.value(QStringLiteral("host_id")));
            auto answer = [](QPointer<DeviceChannelHub> to, QString person, QString device,
                             QString hostId) -> QCoro::Task<void> {
                QVariantMap reply;
                if (hostId.isEmpty()) {
                    reply = QVariantMap{{QStringLiteral("held"), false}, {QStringLiteral("holder"), QString()}};
                } else {
                    auto claiming = CompanionRoutes::claimLease(person, hostId);
                    reply = co_await std::move(claiming);
                }
                reply.insert(QStringLiteral("type"), QStringLiteral("companion_lease"));
                if (to)
                    to->sendFrame(person, device, reply);
            };
            spawn(answer(hub, uid, deviceId, host));
        });
}

QCoro::Task<void> CompanionRoutes::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                                         DeviceChannelHub *hub, QString contextFile) {
    const QString route = request.path.mid(qsizetype(qstrlen(kPrefix)));
    const QPointer<DeviceChannelHub> channel(hub);
    if (uid.isEmpty()) {
        exchange->respondError(401, QStringLiteral("Sign in first."));
        co_return;
    }
    try {
        if (route == kLease) {
            if (companionMethodIs(request, exchange, "POST"))
                co_await serveLease(std::move(request), exchange, uid);
        } else if (route == kRelease) {
            if (companionMethodIs(request, exchange, "POST"))
                co_await serveRelease(std::move(request), exchange, uid);
        } else if (route == kPulse) {
            if (companionMethodIs(request, exchange, "POST"))
                co_await servePulse(std::move(request), exchange, uid);
        } else if (route == kCadence) {
            if (companionMethodIs(request, exchange, "POST"))
                co_await serveCadence(std::move(request), exchange, uid);
        } else if (route == kBundle) {
            if (companionMethodIs(request, exchange, "GET"))
                co_await serveBundle(std::move(request), exchange, uid, contextFile);
        } else if (route == kDeliver) {
            if (companionMethodIs(request, exchange, "POST"))
                co_await serveDeliver(std::move(request), exchange, uid, channel.data());
        } else if (route == kNight) {
            if (request.method == "GET")
                co_await serveNightMaterial(std::move(request), exchange, uid, contextFile);
            else if (companionMethodIs(request, exchange, "POST"))
                co_await serveNightStore(std::move(request), exchange, uid);
        } else if (route == kNightHistory) {
            if (companionMethodIs(request, exchange, "GET"))
                co_await serveNightHistory(std::move(request), exchange, uid);
        } else if (route == kNightFeedback) {
            if (companionMethodIs(request, exchange, "POST"))
                co_await serveNightFeedback(std::move(request), exchange, uid);
        } else {
            exchange->respondError(404, request.path + QStringLiteral(" is not served by Quillmere on this computer"));
        }
    } catch (const std::exception &error) {
        if (answerTooLarge(*exchange, error))
            co_return;
        exchange->respondError(503, QStringLiteral("The companion's store is not available: ") +
                                        QString::fromUtf8(error.what()));
    }
}

} // namespace qm::platform
