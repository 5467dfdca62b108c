#include "platform/backend/loops/calendar_routes.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/backend/loops/loop_cards.h"
#include "platform/backend/social/social_post_routes.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QDate>
#include <QUrlQuery>
#include <QVariantList>
#include <QVariantMap>

namespace qm::platform {

namespace {

const QString kVisits = QStringLiteral("/api/v1/life-track/visits");
const QString kPostsCalendar = QStringLiteral("/api/v1/scheduler/posts/calendar");
const QString kPlansCalendar = QStringLiteral("/api/v1/content-plans/calendar");
const QString kPostActions = QStringLiteral("/api/v1/scheduler/posts/");
const QString kPlans = QStringLiteral("/api/v1/content-plans/");

bool isPostAction(const QString &path) {
    const QString verb = path.mid(kPostActions.size());
    return path.startsWith(kPostActions) && (verb == QLatin1String("cancel") || verb == QLatin1String("publish-now") ||
                                             verb == QLatin1String("reschedule"));
}

bool isPlanPath(const QString &path) {
    const QString id = path.mid(kPlans.size());
    return path.startsWith(kPlans) && path != kPlansCalendar && !id.isEmpty() && !id.contains(QLatin1Char('/'));
}

QString draftText(const QVariant &value) { return scalarText(value).trimmed(); }

QStringList socialPlatforms(const QVariant &value) {
    QStringList out;
    for (const QVariant &entry : listOf(value))
        if (!draftText(entry).isEmpty())
            out << draftText(entry);
    return out;
}

CollectionReference draftsOf(const QString &uid) {
    return DocumentStore::collection(QStringLiteral("users/%1/social_post_drafts").arg(uid));
}

// The scheduler's word for a draft's status, or empty for a draft that is no post yet.
QString postStatus(const QString &draftStatus) {
    if (draftStatus == QLatin1String("scheduled"))
        return QStringLiteral("approved_scheduled");
    if (draftStatus == QLatin1String("approved") || draftStatus == QLatin1String("posting"))
        return QStringLiteral("publishing");
    if (draftStatus == QLatin1String("posted"))
        return QStringLiteral("posted");
    if (draftStatus == QLatin1String("failed") || draftStatus == QLatin1String("needs_you"))
        return QStringLiteral("error");
    if (draftStatus == QLatin1String("cancelled"))
        return QStringLiteral("cancelled");
    return {};
}

// One approved draft as a scheduled post of the calendar.
QVariantMap postOf(const DocumentSnapshot &draft, const QString &status, const QDateTime &at) {
    const QVariantMap &d = draft.data;
    QVariantMap post{{QStringLiteral("draft_id"), draft.id},
                     {QStringLiteral("avatar_name"), draftText(d.value(QStringLiteral("avatarName")))},
                     {QStringLiteral("avatar_id"), draftText(d.value(QStringLiteral("avatarId")))},
                     {QStringLiteral("status"), status},
                     {QStringLiteral("platforms"), QVariant(socialPlatforms(d.value(QStringLiteral("platforms"))))},
                     {QStringLiteral("content_type"), draftText(d.value(QStringLiteral("content_type"))).isEmpty()
                                                          ? QStringLiteral("text")
                                                          : draftText(d.value(QStringLiteral("content_type")))},
                     {QStringLiteral("content"), scalarText(d.value(QStringLiteral("content")))},
                     {QStringLiteral("description"), draftText(d.value(QStringLiteral("title")))},
                     {QStringLiteral("publish_at_utc"), loopcards::cardTime(at)}};
    const QString image = draftText(d.value(QStringLiteral("image_url")));
    if (!image.isEmpty())
        post.insert(QStringLiteral("image_url"), image);
    const QString subreddit = draftText(d.value(QStringLiteral("subreddit")));
    if (!subreddit.isEmpty())
        post.insert(QStringLiteral("subreddit"), subreddit);
    const QString error = draftText(d.value(QStringLiteral("needs_you")));
    if (!error.isEmpty())
        post.insert(QStringLiteral("last_error"), error);
    for (const auto &[key, field] : {std::pair{"approved_at", "approvedAt"}, std::pair{"created_at", "createdAt"}}) {
        const std::optional<QDateTime> time = loopcards::timeOf(d.value(QLatin1String(field)));
        if (time && time->isValid())
            post.insert(QLatin1String(key), loopcards::cardTime(*time));
    }
    QVariantList urls;
    const QVariantMap byPlatform = mapOf(d.value(QStringLiteral("postUrlsByPlatform")));
    for (auto it = byPlatform.cbegin(); it != byPlatform.cend(); ++it)
        if (!draftText(it.value()).isEmpty())
            urls.append(draftText(it.value()));
    post.insert(QStringLiteral("post_urls"), urls);
    return post;
}

QCoro::Task<void> servePostsCalendar(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const QUrlQuery &query = request.query;
    const QString asked = query.queryItemValue(QStringLiteral("user_id"));
    if (!asked.isEmpty() && asked != uid) {
        exchange->respondError(403, QStringLiteral("You can only read your own calendar."));
        co_return;
    }
    const QDate first = QDate::fromString(query.queryItemValue(QStringLiteral("start_date")).left(10), Qt::ISODate);
    const QDate last = QDate::fromString(query.queryItemValue(QStringLiteral("end_date")).left(10), Qt::ISODate);
    auto reading = Platform::instance().documents().query(draftsOf(uid));
    const QuerySnapshot drafts = co_await std::move(reading);
    QMap<QString, QVariantList> days;
    for (const DocumentSnapshot &draft : drafts.documents) {
        const QString status = postStatus(draftText(draft.data.value(QStringLiteral("status"))));
        if (status.isEmpty())
            continue;
        std::optional<QDateTime> at = loopcards::timeOf(draft.data.value(QStringLiteral("scheduledTime")));
        if (!at || !at->isValid())
            at = loopcards::timeOf(draft.data.value(QStringLiteral("approvedAt")));
        if (!at || !at->isValid())
            continue;
        const QDate day = at->toUTC().date();
        if ((first.isValid() && day < first) || (last.isValid() && day > last))
            continue;
        days[day.toString(Qt::ISODate)].append(postOf(draft, status, at->toUTC()));
    }
    QVariantMap calendar;
    for (auto it = days.cbegin(); it != days.cend(); ++it)
        calendar.insert(it.key(), it.value());
    exchange->respondJson(200, {{QStringLiteral("calendar"), calendar}});
}

QCoro::Task<void> servePostAction(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const QVariantMap body = json::decodeMap(request.body).value_or(QVariantMap());
    const QString asked = draftText(body.value(QStringLiteral("user_id")));
    if (!asked.isEmpty() && asked != uid) {
        exchange->respondError(403, QStringLiteral("You can only change your own posts."));
        co_return;
    }
    const QString draftId = readString(body, "draft_id");
    DocumentSnapshot draft;
    if (!draftId.isEmpty() && !draftId.contains(QLatin1Char('/'))) {
        auto reading = Platform::instance().documents().get(draftsOf(uid).doc(draftId));
        draft = co_await std::move(reading);
    }
    const QString status = draft.exists ? postStatus(draftText(draft.data.value(QStringLiteral("status")))) : QString();
    if (status.isEmpty()) {
        exchange->respondError(404, QStringLiteral("There is no scheduled post %1.").arg(draftId));
        co_return;
    }
    const QString verb = request.path.mid(kPostActions.size());
    if (status != QLatin1String("approved_scheduled")) {
        exchange->respondError(409, QStringLiteral("This post is not waiting for its time any more."));
        co_return;
    }
    const QString cardId = draftText(draft.data.value(QStringLiteral("post_card_id")));
    const QString now = loopcards::nowText();
    if (verb == QLatin1String("publish-now") || verb == QLatin1String("reschedule")) {
        std::optional<QDateTime> at;
        if (verb == QLatin1String("reschedule")) {
            at = loopcards::timeOf(body.value(QStringLiteral("new_publish_at_utc")));
            if (!at || !at->isValid() || *at <= Clock::instance().now()) {
                exchange->respondError(400, QStringLiteral("Give the new time as a time still to come "
                                                           "(new_publish_at_utc, ISO-8601)."));
                co_return;
            }
        }
        bool changed = false;
        if (loopcards::isStorableCardId(cardId)) {
            auto changing = at ? SocialPostRoutes::moveScheduled(uid, cardId, *at)
                               : SocialPostRoutes::postScheduledNow(uid, cardId);
            changed = co_await std::move(changing);
        }
        if (!changed) {
            exchange->respondError(409, QStringLiteral("This post is not waiting for its time any more."));
            co_return;
        }
        QVariantMap fields{{QStringLiteral("updatedAt"), now}};
        if (at)
            fields.insert(QStringLiteral("scheduledTime"), loopcards::cardTime(at->toUTC()));
        else
            fields.insert(QStringLiteral("status"), QStringLiteral("approved"));
        auto writing = Platform::instance().documents().update(draft.reference(), fields);
        co_await std::move(writing);
        QVariantMap answer{{QStringLiteral("success"), true}, {QStringLiteral("draft_id"), draftId}};
        if (at)
            answer.insert(QStringLiteral("publish_at_utc"), loopcards::cardTime(at->toUTC()));
        exchange->respondJson(200, answer);
        co_return;
    }
    // The card's timer queues a run only while the card is still scheduled, so the
    // dropped card never posts.
    WriteBatch batch = Platform::instance().documents().batch();
    batch.update(draft.reference(),
                 {{QStringLiteral("status"), QStringLiteral("cancelled")}, {QStringLiteral("updatedAt"), now}});
    if (loopcards::isStorableCardId(cardId))
        batch.set(loopcards::cardRef(uid, cardId),
                  {{QStringLiteral("state"), QStringLiteral("dropped")}, {QStringLiteral("updated_at"), now}},
                  SetOptions::mergeAll());
    auto committing = batch.commit();
    co_await std::move(committing);
    exchange->respondJson(200, {{QStringLiteral("success"), true}, {QStringLiteral("draft_id"), draftId}});
}

} // namespace

bool CalendarRoutes::handles(const QString &path) {
    return path == kVisits || path == kPostsCalendar || path == kPlansCalendar || isPostAction(path) ||
           isPlanPath(path);
}

QCoro::Task<void> CalendarRoutes::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const QString path = request.path;
    if (path == kVisits) {
        if (onlyMethod(request, *exchange, "GET"))
            exchange->respondJson(200, {{QStringLiteral("days"), QVariantList()}});
    } else if (path == kPostsCalendar) {
        if (onlyMethod(request, *exchange, "GET"))
            co_await servePostsCalendar(std::move(request), exchange, uid);
    } else if (path == kPlansCalendar) {
        // Nothing on this computer makes content plans.
        if (onlyMethod(request, *exchange, "GET"))
            exchange->respondJson(200, {{QStringLiteral("calendar"), QVariantMap()}});
    } else if (isPostAction(path)) {
        if (onlyMethod(request, *exchange, "POST"))
            co_await servePostAction(std::move(request), exchange, uid);
    } else if (isPlanPath(path)) {
        if (onlyMethod(request, *exchange, "PUT"))
            exchange->respondError(404, QStringLiteral("There is no content plan %1.").arg(path.mid(kPlans.size())));
    }
}

} // namespace qm::platform
