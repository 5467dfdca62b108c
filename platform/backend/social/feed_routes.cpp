#include "platform/backend/social/feed_routes.h"
#include "platform/backend/server/store_refusal.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <limits>
#include <optional>

namespace qm::platform {

namespace {

const QString kPosts = QString::fromLatin1(FeedRoutes::kPostsCollection);

DocumentReference postDoc(const QString &id) { return DocumentStore::doc(kPosts + QLatin1Char('/') + id); }
DocumentReference markerDoc(const QString &id, const char *kind, const QString &uid) {
    return DocumentStore::doc(kPosts + QLatin1Char('/') + id + QLatin1Char('/') + QLatin1String(kind) +
                              QLatin1Char('/') + uid);
}
DocumentReference reportMarker(const QString &uid, const QString &postId) {
    return DocumentStore::doc(QStringLiteral("users/") + uid + QStringLiteral("/feed_reports/") + postId);
}

QString text(const QVariantMap &data, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const QString value = stringText(data.value(QLatin1String(key))).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

qint64 count(const QVariantMap &data, const char *key) {
    return std::max<qint64>(0, truncatedNumber(data.value(QLatin1String(key))).value_or(0));
}

std::optional<QDateTime> createdOf(const QVariantMap &data) {
    if (auto at = toDateTime(data.value(QStringLiteral("createdAt"))))
        return at;
    return toDateTime(data.value(QStringLiteral("publishedAt")));
}

// What follows the posts prefix: the post id and the action ("" for the post itself).
struct PostTarget {
    QString id;
    QString action;
};

std::optional<PostTarget> targetOf(const QString &path) {
    const QString rest = path.mid(qstrlen(FeedRoutes::kPostsPrefix));
    for (const char *action : {"like", "share", "hide", "comment"}) {
        const QString suffix = QLatin1Char('/') + QLatin1String(action);
        if (rest.endsWith(suffix) && rest.size() > suffix.size())
            return PostTarget{rest.chopped(suffix.size()), QLatin1String(action)};
    }
    if (rest.isEmpty())
        return std::nullopt;
    return PostTarget{rest, QString()};
}

int limitOf(const QUrlQuery &query, const char *name, int fallback, int most) {
    bool ok = false;
    const int given = query.queryItemValue(QLatin1String(name)).toInt(&ok);
    if (!ok || given < 0)
        return fallback;
    return std::min(given, most);
}

QString errorText(const std::exception &error) { return QString::fromUtf8(error.what()); }

struct Answer {
    int status = 200;
    QVariantMap body;
};

struct TimelineRow {
    QString id;
    QVariantMap data;
    std::optional<QDateTime> created;
};

// Who the caller does not want to see: the posts they reported, the avatars and
// accounts they block.
struct Exclusions {
    QSet<QString> reported;
    QSet<QString> blockedAvatars;
    QSet<QString> blockedUsers;

    bool keeps(const DocumentSnapshot &doc) const {
        if (!FeedRoutes::isListed(doc.data) || reported.contains(doc.id))
            return false;
        const QString avatar = text(doc.data, {"avatarId"});
        const QString user = text(doc.data, {"userId"});
        return !((!avatar.isEmpty() && blockedAvatars.contains(avatar)) ||
                 (!user.isEmpty() && blockedUsers.contains(user)));
    }
};

// Newest first by the creation time (else the publishing time), posts without
// either last, then by id.
bool newerFirst(const TimelineRow &a, const TimelineRow &b) {
    if (a.created != b.created) {
        if (a.created && b.created)
            return *a.created > *b.created;
        return a.created.has_value();
    }
    return a.id > b.id;
}

// Goes on at the next turn of the thread's event loop. The store is read on the
// thread that draws the screens, and each pass over a long feed costs it a few
// milliseconds: between the passes of one page, a frame can be drawn.
QCoro::Task<void> nextTurn() {
    if (!QCoreApplication::instance())
        co_return;
    Completer<void> turn;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [turn]() mutable { turn.complete(); }, Qt::QueuedConnection);
    co_await turn;
}

// Any stored creation time: a range on it keeps exactly the posts whose
// "createdAt" is a timestamp.
QDateTime earliestTime() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }

// The first `wanted` kept posts in timeline order, read as far as they go and no
// further: the store orders the posts on their stored creation time and hands
// over only that many. Only when every post has a timestamp "createdAt" is that
// order the timeline's own; otherwise nullopt, and the caller orders them all.
// Between its passes the client may go (it hung up, or the backend closed and with
// it, maybe, the store): then nothing more is read and the answer is nullopt too.
QCoro::Task<std::optional<QList<TimelineRow>>> readTimelineHead(qsizetype wanted, const Exclusions *exclusions,
                                                                const HttpExchange *exchange) {
    auto &store = Platform::instance().documents();
    const Query all = DocumentStore::collection(kPosts);
    const Query timed = all.where(QStringLiteral("createdAt"), FilterOp::GreaterThanOrEqual, earliestTime());
    auto countingAll = store.count(all);
    const qint64 total = co_await std::move(countingAll);
    co_await nextTurn();
    if (exchange->isGone())
        co_return std::nullopt;
    auto countingTimed = store.count(timed);
    const qint64 withTime = co_await std::move(countingTimed);
    if (withTime != total)
        co_return std::nullopt;
    co_await nextTurn();
    if (exchange->isGone())
        co_return std::nullopt;
    const Query ordered = timed.orderBy(QStringLiteral("createdAt"), true).orderBy(kDocumentIdField, true);
    // Reported, unpublished and blocked posts are read and passed over: ask for a
    // few more than wanted, and again for twice as many while the page is short.
    qint64 asked = wanted + 8;
    while (true) {
        auto reading = store.query(ordered.limit(asked));
        const QuerySnapshot head = co_await std::move(reading);
        QList<TimelineRow> rows;
        for (const DocumentSnapshot &doc : head.documents) {
            if (!exclusions->keeps(doc))
                continue;
            rows.append(TimelineRow{doc.id, doc.data, createdOf(doc.data)});
            if (rows.size() == wanted)
                break;
        }
        // (Ties in time go by id; the store compares names by their UTF-8 bytes,
        // which orders the ids this backend makes as the timeline does.)
        if (rows.size() == wanted || head.size() < asked)
            co_return rows;
        asked *= 2;
        co_await nextTurn();
        if (exchange->isGone())
            co_return std::nullopt;
    }
}

QCoro::Task<void> serveTimeline(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const int limit = std::max(1, limitOf(request.query, "limit", FeedRoutes::kDefaultLimit, FeedRoutes::kMaxLimit));
    const int offset = limitOf(request.query, "offset", 0, std::numeric_limits<int>::max());
    auto &store = Platform::instance().documents();
    QuerySnapshot reports;
    QuerySnapshot blocks;
    Exclusions exclusions;
    QList<TimelineRow> rows;
    try {
        auto readingReports =
            store.query(DocumentStore::collection(QStringLiteral("users/") + uid + QStringLiteral("/feed_reports")));
        reports = co_await std::move(readingReports);
        auto readingBlocks =
            store.query(DocumentStore::collection(QStringLiteral("users/") + uid + QStringLiteral("/blocks")));
        blocks = co_await std::move(readingBlocks);
        for (const DocumentSnapshot &doc : reports.documents)
            exclusions.reported.insert(doc.id);
        for (const DocumentSnapshot &doc : blocks.documents) {
            exclusions.blockedAvatars.insert(doc.id);
            const QString avatar = text(doc.data, {"avatarId"});
            if (!avatar.isEmpty())
                exclusions.blockedAvatars.insert(avatar);
            const QString user = text(doc.data, {"userId", "blockedUserId"});
            if (!user.isEmpty())
                exclusions.blockedUsers.insert(user);
        }
        auto readingHead = readTimelineHead(qsizetype(offset) + limit, &exclusions, exchange.get());
        std::optional<QList<TimelineRow>> head = co_await std::move(readingHead);
        if (exchange->isGone())
            co_return;
        if (head) {
            rows = std::move(*head);
        } else {
            auto readingPosts = store.query(DocumentStore::collection(kPosts));
            const QuerySnapshot posts = co_await std::move(readingPosts);
            for (const DocumentSnapshot &doc : posts.documents) {
                if (exclusions.keeps(doc))
                    rows.append(TimelineRow{doc.id, doc.data, createdOf(doc.data)});
            }
            std::sort(rows.begin(), rows.end(), newerFirst);
        }
    } catch (const std::exception &error) {
        exchange->respondError(500, QStringLiteral("The feed could not be read: ") + errorText(error));
        co_return;
    }
    co_await nextTurn();
    QVariantList page;
    for (qsizetype i = offset; i < rows.size() && page.size() < limit; ++i) {
        // Nobody reads the page of a client that has gone.
        if (exchange->isGone())
            co_return;
        const TimelineRow &row = rows.at(i);
        bool liked = false;
        bool shared = false;
        try {
            auto readingLike = store.get(markerDoc(row.id, "likes", uid));
            const DocumentSnapshot like = co_await std::move(readingLike);
            auto readingShare = store.get(markerDoc(row.id, "shares", uid));
            const DocumentSnapshot share = co_await std::move(readingShare);
            liked = like.exists;
            shared = share.exists;
        } catch (const std::exception &) {
            // A marker that cannot be read shows the post as not liked or shared.
        }
        page.append(FeedRoutes::listingOf(row.id, row.data, liked, shared));
    }
    exchange->respondJson(200, QVariantMap{{QStringLiteral("posts"), page}});
}

QCoro::Task<void> runAnswering(std::shared_ptr<HttpExchange> exchange, TransactionFunction fn, Answer *answer,
                               QString failure) {
    try {
        co_await Platform::instance().documents().runTransaction(fn);
    } catch (const std::exception &error) {
        if (answerTooLarge(*exchange, error))
            co_return;
        exchange->respondError(503, failure + errorText(error));
        co_return;
    }
    exchange->respondJson(answer->status, answer->body);
}

QCoro::Task<void> serveLike(std::shared_ptr<HttpExchange> exchange, QString id, QString uid, bool unlike) {
    Answer answer;
    const DocumentReference post = postDoc(id);
    const DocumentReference marker = markerDoc(id, "likes", uid);
    TransactionFunction fn = [&answer, post, marker, uid, unlike](Transaction &tx) -> QCoro::Task<void> {
        const DocumentSnapshot stored = co_await tx.get(post);
        const DocumentSnapshot mine = co_await tx.get(marker);
        if (!stored.exists) {
            answer = {404, {{QStringLiteral("detail"), QStringLiteral("There is no such post.")}}};
            co_return;
        }
        qint64 likes = count(stored.data, "likes");
        if (unlike && mine.exists) {
            likes = std::max<qint64>(0, likes - 1);
            tx.remove(marker);
            tx.update(post, {{QStringLiteral("likes"), likes}});
        } else if (!unlike && !mine.exists) {
            likes += 1;
            tx.set(marker,
                   {{QStringLiteral("userId"), uid}, {QStringLiteral("createdAt"), FieldValue::serverTimestamp()}});
            tx.update(post, {{QStringLiteral("likes"), likes}});
        }
        answer = {200,
                  {{QStringLiteral("success"), true},
                   {QStringLiteral("likes"), likes},
                   {QStringLiteral("viewerHasLiked"), !unlike}}};
    };
    co_await runAnswering(exchange, fn, &answer, QStringLiteral("The like could not be stored: "));
}

QCoro::Task<void> serveShare(std::shared_ptr<HttpExchange> exchange, QString id, QString uid) {
    Answer answer;
    const DocumentReference post = postDoc(id);
    const DocumentReference marker = markerDoc(id, "shares", uid);
    TransactionFunction fn = [&answer, post, marker, uid](Transaction &tx) -> QCoro::Task<void> {
        const DocumentSnapshot stored = co_await tx.get(post);
        const DocumentSnapshot mine = co_await tx.get(marker);
        if (!stored.exists) {
            answer = {404, {{QStringLiteral("detail"), QStringLiteral("There is no such post.")}}};
            co_return;
        }
        qint64 shares = count(stored.data, "shareCount");
        if (!mine.exists) {
            shares += 1;
            tx.set(marker,
                   {{QStringLiteral("userId"), uid}, {QStringLiteral("createdAt"), FieldValue::serverTimestamp()}});
            tx.update(post, {{QStringLiteral("shareCount"), shares}});
        }
        answer = {200, {{QStringLiteral("success"), true}, {QStringLiteral("shareCount"), shares}}};
    };
    co_await runAnswering(exchange, fn, &answer, QStringLiteral("The share could not be stored: "));
}

QCoro::Task<void> serveDelete(std::shared_ptr<HttpExchange> exchange, QString id, QString uid) {
    auto &store = Platform::instance().documents();
    try {
        auto reading = store.get(postDoc(id));
        const DocumentSnapshot stored = co_await std::move(reading);
        if (!stored.exists) {
            exchange->respondError(404, QStringLiteral("There is no such post."));
            co_return;
        }
        if (text(stored.data, {"userId"}) != uid) {
            exchange->respondError(403, QStringLiteral("Only the author can delete this post."));
            co_return;
        }
        WriteBatch batch = store.batch();
        for (const char *kind : {"comments", "likes", "shares", "impressions"}) {
            auto listing = store.query(
                DocumentStore::collection(kPosts + QLatin1Char('/') + id + QLatin1Char('/') + QLatin1String(kind)));
            const QuerySnapshot children = co_await std::move(listing);
            for (const DocumentSnapshot &child : children.documents)
                batch.remove(child.reference());
        }
        batch.remove(postDoc(id));
        co_await batch.commit();
    } catch (const std::exception &error) {
        exchange->respondError(503, QStringLiteral("The post could not be deleted: ") + errorText(error));
        co_return;
    }
    exchange->respondJson(200, QVariantMap{{QStringLiteral("success"), true}});
}

QCoro::Task<void> serveHide(std::shared_ptr<HttpExchange> exchange, QString id, QString uid, QString reason) {
    Answer answer;
    const DocumentReference post = postDoc(id);
    const DocumentReference marker = reportMarker(uid, id);
    const DocumentReference report =
        DocumentStore::doc(QLatin1String(FeedRoutes::kReportsCollection) + QLatin1Char('/') + uid + QLatin1Char('_') +
                           QString::number(Clock::instance().now().toMSecsSinceEpoch()) + QLatin1Char('_') + id);
    TransactionFunction fn = [&answer, post, marker, report, uid, id, reason](Transaction &tx) -> QCoro::Task<void> {
        const DocumentSnapshot stored = co_await tx.get(post);
        const DocumentSnapshot mine = co_await tx.get(marker);
        if (!stored.exists) {
            answer = {404, {{QStringLiteral("detail"), QStringLiteral("There is no such post.")}}};
            co_return;
        }
        if (mine.exists) {
            answer = {200, {{QStringLiteral("success"), true}}};
            co_return;
        }
        const QString reportId = report.id();
        tx.set(report, {{QStringLiteral("postId"), id},
                        {QStringLiteral("reporterId"), uid},
                        {QStringLiteral("reason"), reason},
                        {QStringLiteral("status"), QStringLiteral("pending")},
                        {QStringLiteral("createdAt"), FieldValue::serverTimestamp()}});
        tx.set(marker,
               {{QStringLiteral("reportId"), reportId}, {QStringLiteral("createdAt"), FieldValue::serverTimestamp()}});
        answer = {200, {{QStringLiteral("success"), true}, {QStringLiteral("reportId"), reportId}}};
    };
    co_await runAnswering(exchange, fn, &answer, QStringLiteral("The report could not be stored: "));
}

QCoro::Task<void> serveComment(std::shared_ptr<HttpExchange> exchange, QString id, QString uid, QVariantMap body) {
    const QString commentText = stringText(body.value(QStringLiteral("text"))).trimmed();
    if (commentText.isEmpty()) {
        exchange->respondJson(400, {{QStringLiteral("detail"), QStringLiteral("A comment needs some text.")}});
        co_return;
    }
    if (commentText.size() > FeedRoutes::kMaxCommentUnits) {
        exchange->respondJson(400, {{QStringLiteral("detail"), QString::fromLatin1(FeedRoutes::kCommentTooLong)}});
        co_return;
    }
    const QString parent = text(body, {"parentCommentId"});
    if (parent.contains(QLatin1Char('/'))) {
        exchange->respondError(400, QStringLiteral("That is not a comment id."));
        co_return;
    }
    const QString avatarId = text(body, {"avatarId"});
    const QString avatarName = text(body, {"avatarName"});
    QString avatarUrl;
    auto &store = Platform::instance().documents();
    if (!avatarId.isEmpty() && !avatarId.contains(QLatin1Char('/'))) {
        try {
            auto readingAvatar = store.get(DocumentStore::doc(QStringLiteral("avatars/") + avatarId));
            const DocumentSnapshot avatar = co_await std::move(readingAvatar);
            avatarUrl = text(avatar.data, {"imageUrl"});
        } catch (const std::exception &) {
            // The comment goes without a picture.
        }
    }
    const QString comments = kPosts + QLatin1Char('/') + id + QStringLiteral("/comments");
    // A random id: two comments of one account in the same millisecond stay two.
    const DocumentReference comment =
        DocumentStore::doc(comments + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128).left(20));
    const DocumentReference post = postDoc(id);
    Answer answer;
    TransactionFunction fn = [&answer, post, comment, comments, parent, uid, avatarId, avatarName, avatarUrl,
                              commentText](Transaction &tx) -> QCoro::Task<void> {
        const DocumentSnapshot stored = co_await tx.get(post);
        if (!stored.exists) {
            answer = {404, {{QStringLiteral("detail"), QStringLiteral("There is no such post.")}}};
            co_return;
        }
        std::optional<DocumentReference> parentRef;
        if (!parent.isEmpty()) {
            const DocumentReference ref = DocumentStore::doc(comments + QLatin1Char('/') + parent);
            const DocumentSnapshot answered = co_await tx.get(ref);
            if (!answered.exists) {
                answer = {404, {{QStringLiteral("detail"), QStringLiteral("The comment answered is gone.")}}};
                co_return;
            }
            parentRef = ref;
        }
        const QVariant none = QVariant::fromValue(nullptr);
        tx.set(comment,
               {{QStringLiteral("creatorId"), uid},
                {QStringLiteral("creatorName"), avatarName.isEmpty() ? QStringLiteral("Anonymous") : avatarName},
                {QStringLiteral("creatorAvatarUrl"), avatarUrl.isEmpty() ? none : QVariant(avatarUrl)},
                {QStringLiteral("creatorAvatarId"), avatarId.isEmpty() ? none : QVariant(avatarId)},
                {QStringLiteral("creatorAvatarName"), avatarName.isEmpty() ? none : QVariant(avatarName)},
                {QStringLiteral("text"), commentText},
                {QStringLiteral("createdAt"), FieldValue::serverTimestamp()},
                {QStringLiteral("likesCount"), 0},
                {QStringLiteral("likes"), QVariantList()},
                {QStringLiteral("parentCommentId"), parent.isEmpty() ? none : QVariant(parent)},
                {QStringLiteral("replyCount"), 0}});
        tx.update(post, {{QStringLiteral("commentCount"), FieldValue::increment(1)}});
        if (parentRef)
            tx.update(*parentRef, {{QStringLiteral("replyCount"), FieldValue::increment(1)}});
        answer = {201, {{QStringLiteral("success"), true}, {QStringLiteral("commentId"), comment.id()}}};
    };
    co_await runAnswering(exchange, fn, &answer, QStringLiteral("The comment could not be stored: "));
}

QCoro::Task<void> serveImpressions(std::shared_ptr<HttpExchange> exchange, QString uid, QVariantMap body) {
    const QVariant given = body.value(QStringLiteral("postIds"));
    if (!isList(given)) {
        exchange->respondError(400, QStringLiteral("\"postIds\" must be a list of post ids."));
        co_return;
    }
    QStringList ids;
    for (const QVariant &item : given.toList()) {
        const QString id = stringText(item).trimmed();
        if (!id.isEmpty() && !id.contains(QLatin1Char('/')) && !ids.contains(id))
            ids.append(id);
    }
    if (ids.isEmpty() || given.toList().size() > FeedRoutes::kMaxImpressionIds) {
        exchange->respondError(400, QStringLiteral("Send 1 to %1 post ids.").arg(FeedRoutes::kMaxImpressionIds));
        co_return;
    }
    int counted = 0;
    try {
        for (const QString &id : ids) {
            const DocumentReference post = postDoc(id);
            const DocumentReference marker = markerDoc(id, "impressions", uid);
            bool added = false;
            TransactionFunction fn = [&added, post, marker](Transaction &tx) -> QCoro::Task<void> {
                added = false;
                const DocumentSnapshot stored = co_await tx.get(post);
                const DocumentSnapshot mine = co_await tx.get(marker);
                if (!stored.exists || mine.exists)
                    co_return;
                tx.set(marker, {{QStringLiteral("createdAt"), FieldValue::serverTimestamp()}});
                tx.update(post, {{QStringLiteral("impressionCount"), FieldValue::increment(1)}});
                added = true;
            };
            co_await Platform::instance().documents().runTransaction(fn);
            if (added)
                ++counted;
        }
    } catch (const std::exception &error) {
        if (answerTooLarge(*exchange, error))
            co_return;
        exchange->respondError(503, QStringLiteral("The impressions could not be stored: ") + errorText(error));
        co_return;
    }
    exchange->respondJson(200, QVariantMap{{QStringLiteral("counted"), counted}});
}

} // namespace

bool FeedRoutes::isListed(const QVariantMap &data) {
    if (toBool(data.value(QStringLiteral("removed"))) == true)
        return false;
    const QString status = stringText(data.value(QStringLiteral("status"))).trimmed().toLower();
    return status.isEmpty() || status == QLatin1String("published");
}

QVariantMap FeedRoutes::listingOf(const QString &id, const QVariantMap &data, bool liked, bool shared) {
    const std::optional<QDateTime> created = createdOf(data);
    QVariantMap extra = mapOf(data.value(QStringLiteral("extra")));
    QVariantList media;
    for (const QVariant &item : listOf(data.value(QStringLiteral("mediaItems")))) {
        if (isMap(item))
            media.append(item.toMap());
    }
    const QString name = text(data, {"avatarName"});
    const QString display = text(data, {"avatarDisplayName", "avatarName"});
    QVariantMap post{
        {QStringLiteral("postId"), id},
        {QStringLiteral("userId"), text(data, {"userId"})},
        {QStringLiteral("avatarId"), text(data, {"avatarId"})},
        {QStringLiteral("avatarDisplayName"), display},
        {QStringLiteral("avatarName"), name.isEmpty() ? display : name},
        {QStringLiteral("avatarImageUrl"), text(data, {"avatarImageUrl", "avatar_url"})},
        {QStringLiteral("content"), stringText(data.value(QStringLiteral("content")))},
        {QStringLiteral("title"), stringText(data.value(QStringLiteral("title")))},
        {QStringLiteral("mediaItems"), media},
        {QStringLiteral("createdAt"), created ? isoString(created->toUTC()) : QString()},
        {QStringLiteral("hashtags"), listOf(data.value(QStringLiteral("hashtags")))},
        {QStringLiteral("extra"), extra},
        {QStringLiteral("likes"), count(data, "likes")},
        {QStringLiteral("commentCount"), count(data, "commentCount")},
        {QStringLiteral("shareCount"), count(data, "shareCount")},
        {QStringLiteral("viewerHasLiked"), liked},
        {QStringLiteral("viewerHasShared"), shared},
        {QStringLiteral("authorVerified"), false},
        {QStringLiteral("source"), text(data, {"source"}).isEmpty() ? QStringLiteral("app") : text(data, {"source"})},
        {QStringLiteral("contentType"),
         text(data, {"contentType"}).isEmpty() ? QStringLiteral("text") : text(data, {"contentType"})},
        {QStringLiteral("sourceType"),
         text(data, {"sourceType"}).isEmpty() ? QStringLiteral("post") : text(data, {"sourceType"})},
        {QStringLiteral("sourceCollection"), text(data, {"sourceCollection"}).isEmpty()
                                                 ? QString::fromLatin1(kPostsCollection)
                                                 : text(data, {"sourceCollection"})},
    };
    const QString source = text(data, {"sourceId"});
    post.insert(QStringLiteral("sourceId"), source.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(source));
    return post;
}

bool FeedRoutes::handles(const QString &path) {
    if (path == QLatin1String(kTimelinePath) || path == QLatin1String(kImpressionsPath))
        return true;
    return path.startsWith(QLatin1String(kPostsPrefix)) && path.size() > qsizetype(qstrlen(kPostsPrefix));
}

QCoro::Task<void> FeedRoutes::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const QString path = request.path;
    const auto refuseMethod = [&](const char *wanted) {
        exchange->respondError(
            405, QStringLiteral("Use ") + QLatin1String(wanted) + QStringLiteral(" for ") + path + QStringLiteral("."),
            {{"Allow", QByteArray(wanted)}});
    };
    if (uid.isEmpty()) {
        exchange->respondError(401, QStringLiteral("Sign in first."));
        co_return;
    }
    const QVariantMap body = json::decodeMap(request.body).value_or(QVariantMap());
    if (path == QLatin1String(kTimelinePath)) {
        if (request.method != "GET") {
            refuseMethod("GET");
            co_return;
        }
        co_await serveTimeline(std::move(request), exchange, uid);
        co_return;
    }
    if (path == QLatin1String(kImpressionsPath)) {
        if (request.method != "POST") {
            refuseMethod("POST");
            co_return;
        }
        co_await serveImpressions(exchange, uid, body);
        co_return;
    }
    const std::optional<PostTarget> target = targetOf(path);
    if (!target || target->id.contains(QLatin1Char('/')) || target->id.trimmed().isEmpty()) {
        exchange->respondError(400, QStringLiteral("That is not a post id."));
        co_return;
    }
    const QString id = target->id;
    if (target->action.isEmpty()) {
        if (request.method != "DELETE") {
            refuseMethod("DELETE");
            co_return;
        }
        co_await serveDelete(exchange, id, uid);
        co_return;
    }
    if (request.method != "POST") {
        refuseMethod("POST");
        co_return;
    }
    if (target->action == QLatin1String("like")) {
        const bool unlike = toBool(body.value(QStringLiteral("unlike"))).value_or(false);
        co_await serveLike(exchange, id, uid, unlike);
    } else if (target->action == QLatin1String("share")) {
        co_await serveShare(exchange, id, uid);
    } else if (target->action == QLatin1String("hide")) {
        const QString reason = stringText(body.value(QStringLiteral("reason"))).trimmed();
        co_await serveHide(exchange, id, uid, reason);
    } else {
        co_await serveComment(exchange, id, uid, body);
    }
}

} // namespace qm::platform
