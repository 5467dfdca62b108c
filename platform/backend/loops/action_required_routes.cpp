#include "platform/backend/loops/action_required_routes.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/backend/loops/loop_cards.h"
#include "platform/backend/loops/loop_runs.h"
#include "platform/backend/social/social_post_routes.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QUuid>

#include <algorithm>

namespace qm::platform {

using namespace loopcards;

namespace {

QString eventsPath(const QString &uid) { return QStringLiteral("users/%1/action_required_events").arg(uid); }

DocumentReference eventRef(const QString &uid, const QString &eventId) {
    return DocumentStore::doc(eventsPath(uid) + QLatin1Char('/') + eventId);
}

void refuse(HttpExchange &exchange, int status, const QString &detail) {
    exchange.respondJson(status, {{QStringLiteral("detail"), detail}});
}

// One path segment of letters, digits, "_", "-" and ".": a document id a request may name.
bool isDocumentId(const QString &id) {
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    return std::all_of(id.cbegin(), id.cend(), [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.');
    });
}

std::optional<QDateTime> createdAtOf(const QVariantMap &event) {
    const QVariant value = event.value(QStringLiteral("createdAt"));
    if (isWholeNumber(value))
        return QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
    return timeOf(value);
}

QString lowerText(const QVariant &value) { return textForm(value).trimmed().toLower(); }

bool isStoryEvent(const QVariantMap &event) {
    for (const char *key : {"dedupeKey", "reviewId"}) {
        const QString text = lowerText(event.value(QLatin1String(key)));
        if (text.startsWith(QLatin1String("story-")) && !text.startsWith(QLatin1String("story-reminder-")))
            return true;
    }
    return false;
}

QString reviewIdOf(const QVariantMap &event) {
    const QString review = lowerText(event.value(QStringLiteral("reviewId")));
    return review.isEmpty() ? lowerText(event.value(QStringLiteral("review_id"))) : review;
}

// A post to send out: a draft's review, or an event that names the platforms to post to.
bool isPostDraftEvent(const QVariantMap &event) {
    if (reviewIdOf(event).startsWith(QLatin1String("draft-")))
        return true;
    const QVariant platforms = event.value(QStringLiteral("selectedPlatforms"));
    return !isStoryEvent(event) && isList(platforms) && !listOf(platforms).isEmpty();
}

bool isInteractionEvent(const QVariantMap &event) {
    const QString type = lowerText(event.value(QStringLiteral("widgetType")));
    return type == QLatin1String("interaction_approval") || type == QLatin1String("interactionapproval") ||
           reviewIdOf(event).startsWith(QLatin1String("intr-"));
}

// Whether a waiting run asks the person through the event: as its question, or as one
// of the questions queued behind it.
bool waitsOn(const QVariantMap &run, const QString &eventId) {
    if (trimmedText(run.value(QStringLiteral("needs_event_id"))) == eventId)
        return true;
    const QVariant pending = run.value(QStringLiteral("pending_questions"));
    if (!isList(pending))
        return false;
    for (const QVariant &question : listOf(pending)) {
        if (trimmedText(mapOf(question).value(QStringLiteral("needs_event_id"))) == eventId)
            return true;
    }
    return false;
}

// What the person chose, in words: a typed text, the control's value, a brief or a rating.
QString answerValueOf(const QVariantMap &body) {
    const QString edited = trimmedText(body.value(QStringLiteral("edited_text")));
    if (!edited.isEmpty())
        return edited;
    const QVariantMap response = mapOf(body.value(QStringLiteral("widget_response")));
    for (const char *key : {"value", "brief", "selected", "rating"}) {
        const QString text = textForm(response.value(QLatin1String(key))).trimmed();
        if (!text.isEmpty() && !isNull(response.value(QLatin1String(key))))
            return text;
    }
    return {};
}

QCoro::Task<void> servePending(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const QString asked = request.path.mid(QString::fromLatin1(ActionRequiredRoutes::kPendingPrefix).size());
    if (asked.isEmpty() || asked.contains(QLatin1Char('/'))) {
        refuse(*exchange, 404, request.path + QStringLiteral(" is not served by Quillmere on this computer"));
        co_return;
    }
    if (asked != uid) {
        refuse(*exchange, 403, QStringLiteral("You can read only your own queue."));
        co_return;
    }
    int limit = ActionRequiredRoutes::kDefaultLimit;
    bool ok = false;
    const int given = request.query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
    if (ok && given > 0)
        limit = std::min(given, ActionRequiredRoutes::kDefaultLimit);
    const Query query = DocumentStore::collection(eventsPath(uid))
                            .where(QStringLiteral("status"), QStringLiteral("in"),
                                   QVariantList{QStringLiteral("pending"), QStringLiteral("generating")});
    auto reading = Platform::instance().documents().query(query);
    const QuerySnapshot snapshot = co_await std::move(reading);
    struct Row {
        QVariantMap event;
        std::optional<QDateTime> created;
    };
    QList<Row> rows;
    for (const DocumentSnapshot &doc : snapshot.documents) {
        QVariantMap event = doc.data;
        if (trimmedText(event.value(QStringLiteral("eventId"))).isEmpty())
            event.insert(QStringLiteral("eventId"), doc.id);
        rows.append({event, createdAtOf(event)});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.created && b.created)
            return *a.created > *b.created;
        return a.created.has_value() && !b.created.has_value();
    });
    QVariantList events;
    for (qsizetype i = 0; i < rows.size() && i < limit; ++i)
        events.append(rows.at(i).event);
    exchange->respondJson(200, {{QStringLiteral("events"), events}});
}

// Writes an approved journal draft into the person's journal; gives the entry's id.
QCoro::Task<QString> writeJournalEntry(QString uid, QVariantMap event, QVariantMap body) {
    QString text = trimmedText(body.value(QStringLiteral("edited_text")));
    if (text.isEmpty())
        text = trimmedText(body.value(QStringLiteral("description")));
    if (text.isEmpty())
        text = trimmedText(event.value(QStringLiteral("description")));
    if (text.isEmpty())
        text = trimmedText(event.value(QStringLiteral("body")));
    QString title = trimmedText(body.value(QStringLiteral("title")));
    if (title.isEmpty())
        title = trimmedText(event.value(QStringLiteral("title")));
    const QDateTime now = Clock::instance().now().toUTC();
    const QString entryId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The embedded backend holds no key of the person's journal: the entry is stored in
    // the clear, as entries written on a device are.
    const QVariantMap entry{{QStringLiteral("id"), entryId},
                            {QStringLiteral("entry"), text},
                            {QStringLiteral("title"), title},
                            {QStringLiteral("date"), cardTime(now)},
                            {QStringLiteral("avatar_id"), trimmedText(event.value(QStringLiteral("avatarId")))},
                            {QStringLiteral("avatar_name"), trimmedText(event.value(QStringLiteral("avatarName")))},
                            {QStringLiteral("source"), QStringLiteral("DEVICE")},
                            {QStringLiteral("from_event"), trimmedText(event.value(QStringLiteral("eventId")))}};
    const QString day = QStringLiteral("%1-%2-%3")
                            .arg(now.date().year())
                            .arg(now.date().month(), 2, 10, QLatin1Char('0'))
                            .arg(now.date().day(), 2, 10, QLatin1Char('0'));
    auto writing = Platform::instance().documents().set(
        DocumentStore::doc(QStringLiteral("users/%1/journal_entries/%2").arg(uid, day)),
        {{QStringLiteral("entries"), FieldValue::arrayUnion({entry})},
         {QStringLiteral("last_updated"), FieldValue::serverTimestamp()}},
        SetOptions::mergeAll());
    co_await std::move(writing);
    co_return entryId;
}

QCoro::Task<void> serveRespond(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const std::optional<QVariantMap> body = bodyObject(request, *exchange);
    if (!body)
        co_return;
    const QString eventId = trimmedText(body->value(QStringLiteral("event_id")));
    if (eventId.isEmpty()) {
        refuse(*exchange, 400, QStringLiteral("Name the event to answer (event_id)."));
        co_return;
    }
    if (!isDocumentId(eventId)) {
        refuse(*exchange, 404, QStringLiteral("There is no event ") + eventId + QLatin1Char('.'));
        co_return;
    }
    auto &documents = Platform::instance().documents();
    auto reading = documents.get(eventRef(uid, eventId));
    const DocumentSnapshot snapshot = co_await std::move(reading);
    if (!snapshot.exists) {
        refuse(*exchange, 404, QStringLiteral("There is no event ") + eventId + QLatin1Char('.'));
        co_return;
    }
    QVariantMap event = snapshot.data;
    if (trimmedText(event.value(QStringLiteral("eventId"))).isEmpty())
        event.insert(QStringLiteral("eventId"), eventId);
    QString decision = trimmedText(body->value(QStringLiteral("decision"))).toLower();
    if (decision.isEmpty())
        decision = QStringLiteral("submitted");
    const bool rejects = decision == QLatin1String("reject") || decision == QLatin1String("no");
    const bool approves = decision == QLatin1String("approve") || decision == QLatin1String("schedule") ||
                          decision == QLatin1String("once") || decision == QLatin1String("run");
    std::optional<SocialPostRoutes::Approval> approval;
    if (!rejects && isPostDraftEvent(event)) {
        if (!approves || decision == QLatin1String("once") || decision == QLatin1String("run")) {
            refuse(*exchange, 501,
                   ActionRequiredRoutes::notAvailableYet(QStringLiteral("Posting to social platforms")));
            co_return;
        }
        auto approving = SocialPostRoutes::approveDraft(uid, event, *body, decision);
        approval = co_await std::move(approving);
        if (approval->status != 200) {
            refuse(*exchange, approval->status, approval->detail);
            co_return;
        }
    }
    if (!rejects && isInteractionEvent(event)) {
        refuse(*exchange, 501,
               ActionRequiredRoutes::notAvailableYet(
                   QStringLiteral("Liking, following, commenting and messaging on other accounts")));
        co_return;
    }

    QVariantMap reply{{QStringLiteral("success"), true}, {QStringLiteral("decision"), decision}};
    if (approval)
        reply.insert(QStringLiteral("action_result"),
                     QVariantMap{{QStringLiteral("post_card_id"), approval->cardId},
                                 {QStringLiteral("draft_status"), approval->draftStatus}});
    if (approves && isStoryEvent(event)) {
        const QString entryId = co_await writeJournalEntry(uid, event, *body);
        reply.insert(QStringLiteral("message"), QStringLiteral("Saved to your journal."));
        reply.insert(QStringLiteral("action_result"), QVariantMap{{QStringLiteral("journal_saved"), true},
                                                                  {QStringLiteral("analysed"), false},
                                                                  {QStringLiteral("entry_id"), entryId}});
    }

    const QString now = nowText();
    QVariantMap fields{{QStringLiteral("status"), rejects    ? QStringLiteral("rejected")
                                                  : approves ? QStringLiteral("approved")
                                                             : QStringLiteral("resolved")},
                       {QStringLiteral("decision"), decision},
                       {QStringLiteral("respondedAt"), now},
                       {QStringLiteral("updatedAt"), now}};
    const QVariantMap response = mapOf(body->value(QStringLiteral("widget_response")));
    if (!response.isEmpty())
        fields.insert(QStringLiteral("widgetResponse"), response);
    if (body->contains(QStringLiteral("edited_text")))
        fields.insert(QStringLiteral("editedText"), textForm(body->value(QStringLiteral("edited_text"))));
    auto recording = documents.update(eventRef(uid, eventId), fields);
    co_await std::move(recording);

    // The card runs waiting on this event go on with the answer.
    const QString value = answerValueOf(*body);
    const QString words = value.isEmpty() || value.compare(decision, Qt::CaseInsensitive) == 0
                              ? decision
                              : decision + QStringLiteral(" — ") + value;
    auto finding = documents.query(
        cardsOf(uid).where(QStringLiteral("run.status"), QStringLiteral("=="), QStringLiteral("needs_input")));
    const QuerySnapshot waiting = co_await std::move(finding);
    QStringList resumed;
    for (const DocumentSnapshot &card : waiting.documents) {
        if (!waitsOn(mapOf(card.data.value(QStringLiteral("run"))), eventId))
            continue;
        const bool queued = co_await LoopRuns::answerWaiting(uid, card.id, words);
        if (queued)
            resumed.append(card.id);
    }
    if (!resumed.isEmpty())
        reply.insert(QStringLiteral("resumed_cards"), resumed);
    exchange->respondJson(200, reply);
}

QCoro::Task<void> serveRequestApproval(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const std::optional<QVariantMap> body = bodyObject(request, *exchange);
    if (!body)
        co_return;
    const QString draftId = trimmedText(body->value(QStringLiteral("draft_id")));
    if (draftId.isEmpty()) {
        exchange->respondJson(400, {{QStringLiteral("statusMessage"), QStringLiteral("Name the draft (draft_id).")}});
        co_return;
    }
    const QString missing = QStringLiteral("That draft no longer exists.");
    if (!isDocumentId(draftId)) {
        exchange->respondJson(404, {{QStringLiteral("statusMessage"), missing}});
        co_return;
    }
    auto &documents = Platform::instance().documents();
    const DocumentReference draftRef =
        DocumentStore::doc(QStringLiteral("users/%1/social_post_drafts/%2").arg(uid, draftId));
    auto reading = documents.get(draftRef);
    const DocumentSnapshot draft = co_await std::move(reading);
    if (!draft.exists) {
        exchange->respondJson(404, {{QStringLiteral("statusMessage"), missing}});
        co_return;
    }
    auto finding = documents.query(
        DocumentStore::collection(eventsPath(uid)).where(QStringLiteral("reviewId"), QStringLiteral("=="), draftId));
    const QuerySnapshot existing = co_await std::move(finding);
    for (const DocumentSnapshot &doc : existing.documents) {
        if (trimmedText(doc.data.value(QStringLiteral("status"))) == QLatin1String("pending")) {
            exchange->respondJson(200, {{QStringLiteral("ok"), true}, {QStringLiteral("event_id"), doc.id}});
            co_return;
        }
    }
    const QVariantMap data = draft.data;
    QString text;
    for (const char *key : {"content", "body", "caption", "description"}) {
        text = trimmedText(data.value(QLatin1String(key)));
        if (!text.isEmpty())
            break;
    }
    QString title = trimmedText(data.value(QStringLiteral("title")));
    if (title.isEmpty())
        title = QStringLiteral("Approve post");
    const QString eventId = CollectionReference::newDocumentId();
    const QVariant platforms = data.value(QStringLiteral("platforms"));
    const QVariantMap eventData{{QStringLiteral("eventId"), eventId},
                                {QStringLiteral("reviewId"), draftId},
                                {QStringLiteral("dedupeKey"), QStringLiteral("draft-approval-") + draftId},
                                {QStringLiteral("sourceAgent"), QStringLiteral("primary")},
                                {QStringLiteral("avatarId"), trimmedText(data.value(QStringLiteral("avatarId")))},
                                {QStringLiteral("title"), title},
                                {QStringLiteral("description"), text},
                                {QStringLiteral("body"), text},
                                {QStringLiteral("selectedPlatforms"), isList(platforms) ? platforms : QVariantList()},
                                {QStringLiteral("status"), QStringLiteral("pending")},
                                {QStringLiteral("widgetType"), QStringLiteral("approval")},
                                {QStringLiteral("widgetConfig"), QVariantMap()},
                                {QStringLiteral("createdAt"), Clock::instance().now().toUTC()},
                                {QStringLiteral("updatedAt"), nowText()}};
    WriteBatch batch = documents.batch();
    batch.set(eventRef(uid, eventId), eventData);
    batch.update(draftRef, {{QStringLiteral("status"), QStringLiteral("pending_approval")},
                            {QStringLiteral("updatedAt"), nowText()}});
    co_await batch.commit();
    exchange->respondJson(200, {{QStringLiteral("ok"), true}, {QStringLiteral("event_id"), eventId}});
}

} // namespace

QString ActionRequiredRoutes::notAvailableYet(const QString &what) {
    return what + QStringLiteral(" is not available on this computer yet.");
}

bool ActionRequiredRoutes::handles(const QString &path) {
    return path.startsWith(QLatin1String(kPendingPrefix)) || path == QLatin1String(kGenerateFromIdeaPath) ||
           path.startsWith(QLatin1String(kCarouselPrefix)) || path == QLatin1String(kRequestApprovalPath);
}

QCoro::Task<void> ActionRequiredRoutes::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange,
                                              QString uid) {
    const QString path = request.path;
    const bool isGet = path.startsWith(QLatin1String(kPendingPrefix)) && path != QLatin1String(kRespondPath);
    if (!onlyMethod(request, *exchange, isGet ? "GET" : "POST"))
        co_return;
    try {
        if (isGet) {
            co_await servePending(request, exchange, uid);
        } else if (path == QLatin1String(kRespondPath)) {
            co_await serveRespond(request, exchange, uid);
        } else if (path == QLatin1String(kRequestApprovalPath)) {
            co_await serveRequestApproval(request, exchange, uid);
        } else if (path == QLatin1String(kGenerateFromIdeaPath)) {
            refuse(*exchange, 501, notAvailableYet(QStringLiteral("Making content from an idea")));
        } else {
            refuse(*exchange, 501, notAvailableYet(QStringLiteral("Carousel slides")));
        }
    } catch (const std::exception &e) {
        if (!exchange->headersSent())
            refuse(*exchange, 500,
                   QStringLiteral("The queue could not be read or changed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace qm::platform
