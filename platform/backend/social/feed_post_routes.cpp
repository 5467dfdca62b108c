#include "platform/backend/social/feed_post_routes.h"
#include "platform/backend/server/store_refusal.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QCryptographicHash>
#include <QSet>
#include <QUuid>

#include <optional>

namespace qm::platform {

namespace {

QString text(const QVariantMap &map, const char *key) { return map.value(QString::fromLatin1(key)).toString(); }

bool isText(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    return !value.isValid() || value.typeId() == QMetaType::QString;
}

// The document a post of one account and source is kept under, so that a second
// request for the same source finds the first one.
QString sourcedId(const QString &uid, const QString &collection, const QString &sourceId) {
    const QByteArray key = (uid + QLatin1Char('\n') + collection + QLatin1Char('\n') + sourceId).toUtf8();
    return QStringLiteral("src_") +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
}

QCoro::Task<void> servePost(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const std::optional<QVariantMap> decoded = json::decodeMap(request.body);
    if (!decoded) {
        exchange->respondJson(400, {{QStringLiteral("detail"), QStringLiteral("The body must be a JSON object.")}});
        co_return;
    }
    const QVariantMap body = *decoded;
    if (const QString problem = FeedPostRoutes::problemWith(body); !problem.isEmpty()) {
        exchange->respondJson(400, {{QStringLiteral("detail"), problem}});
        co_return;
    }
    if (text(body, "userId") != uid) {
        exchange->respondJson(
            403, {{QStringLiteral("detail"), QStringLiteral("Posts are made for your own account only.")}});
        co_return;
    }

    DocumentStore &store = Platform::instance().documents();
    const QString avatarId = text(body, "avatarId").trimmed();
    QVariantMap avatar;
    if (!avatarId.isEmpty() && !avatarId.contains(QLatin1Char('/'))) {
        try {
            avatar =
                (co_await store.get(DocumentStore::doc(QStringLiteral("users/%1/avatars/%2").arg(uid, avatarId)))).data;
        } catch (const std::exception &) {
            // The author's display data is only a nicety; the post goes on without it.
        }
    }

    const QString sourceId = text(body, "sourceId");
    const QString sourceCollection = text(body, "sourceCollection");
    const QString id = sourceId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-'))
                                          : sourcedId(uid, sourceCollection, sourceId);
    const QDateTime now = Clock::instance().now().toUTC();

    QVariantMap post;
    static const char *const kept[] = {"userId",  "avatarId",   "avatarName",       "contentType", "title",
                                       "content", "mediaItems", "hashtags",         "mood",        "source",
                                       "status",  "sourceType", "sourceCollection", "sourceId",    "extra"};
    for (const char *key : kept)
        if (body.contains(QString::fromLatin1(key)))
            post.insert(QString::fromLatin1(key), body.value(QString::fromLatin1(key)));
    const QString storedName = text(avatar, "name").trimmed();
    post.insert(QStringLiteral("postId"), id);
    post.insert(QStringLiteral("avatarDisplayName"), storedName.isEmpty() ? text(body, "avatarName") : storedName);
    post.insert(QStringLiteral("avatarImageUrl"), text(avatar, "imageUrl"));
    post.insert(QStringLiteral("createdAt"), now);
    post.insert(QStringLiteral("publishedAt"), now);
    post.insert(QStringLiteral("likes"), 0);
    post.insert(QStringLiteral("commentCount"), 0);
    post.insert(QStringLiteral("shareCount"), 0);
    post.insert(QStringLiteral("impressionCount"), 0);

    const DocumentReference ref = DocumentStore::doc(QString::fromLatin1(FeedPostRoutes::kCollection) + '/' + id);
    bool repeat = false;
    TransactionFunction fn = [&](Transaction &tx) -> QCoro::Task<void> {
        repeat = false;
        const DocumentSnapshot existing = co_await tx.get(ref);
        if (existing.exists) {
            repeat = true;
            co_return;
        }
        tx.set(ref, post);
    };
    try {
        co_await store.runTransaction(fn);
    } catch (const std::exception &error) {
        if (answerTooLarge(*exchange, error))
            co_return;
        exchange->respondJson(503, {{QStringLiteral("detail"), QStringLiteral("The post could not be stored: ") +
                                                                   QString::fromUtf8(error.what())}});
        co_return;
    }
    if (repeat) {
        exchange->respondJson(409, {{QStringLiteral("detail"), QStringLiteral("This was posted to the feed already.")},
                                    {QStringLiteral("existingPostId"), id}});
        co_return;
    }
    exchange->respondJson(201, {{QStringLiteral("postId"), id}});
}

} // namespace

bool FeedPostRoutes::handles(const QString &path) {
    return path == QLatin1String(kPostsPath) || path == QLatin1String(kConfirmPostPath);
}

QString FeedPostRoutes::outsidePostingRefusal() {
    return QStringLiteral("Posting to outside platforms is not done on this computer: no automation server is "
                          "connected. The in-app post is not affected.");
}

QString FeedPostRoutes::problemWith(const QVariantMap &body) {
    static const QSet<QString> types{QStringLiteral("text"),  QStringLiteral("image"), QStringLiteral("carousel"),
                                     QStringLiteral("mixed"), QStringLiteral("loop"),  QStringLiteral("video"),
                                     QStringLiteral("music")};
    for (const char *key : {"userId", "avatarId", "avatarName", "contentType", "title", "content", "mood", "source",
                            "status", "sourceType", "sourceCollection", "sourceId"})
        if (!isText(body, key))
            return QStringLiteral("\"%1\" must be text.").arg(QString::fromLatin1(key));
    if (text(body, "userId").isEmpty())
        return QStringLiteral("\"userId\" is required.");
    if (!types.contains(text(body, "contentType")))
        return QStringLiteral("\"contentType\" must be one of text, image, carousel, mixed, loop, video, music.");
    const QVariant media = body.value(QStringLiteral("mediaItems"));
    if (media.isValid() && media.typeId() != QMetaType::QVariantList)
        return QStringLiteral("\"mediaItems\" must be a list.");
    for (const QVariant &item : media.toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            return QStringLiteral("Every media item must be an object with \"type\" and \"url\".");
        const QVariantMap m = item.toMap();
        const QString type = text(m, "type");
        if (type != QLatin1String("image") && type != QLatin1String("video") && type != QLatin1String("audio"))
            return QStringLiteral("A media item's \"type\" must be image, video or audio.");
        if (!isText(m, "url") || !isText(m, "thumbnailUrl"))
            return QStringLiteral("A media item's \"url\" and \"thumbnailUrl\" must be text.");
    }
    const QVariant tags = body.value(QStringLiteral("hashtags"));
    if (tags.isValid() && tags.typeId() != QMetaType::QVariantList && tags.typeId() != QMetaType::QStringList)
        return QStringLiteral("\"hashtags\" must be a list of words.");
    const QVariant extra = body.value(QStringLiteral("extra"));
    if (extra.isValid() && extra.typeId() != QMetaType::QVariantMap)
        return QStringLiteral("\"extra\" must be an object.");
    return {};
}

QCoro::Task<void> FeedPostRoutes::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    if (request.method != "POST") {
        exchange->respondError(405, QStringLiteral("Use POST for ") + request.path + QStringLiteral("."),
                               {{"Allow", "POST"}});
        co_return;
    }
    if (request.path == QLatin1String(kConfirmPostPath)) {
        exchange->respondJson(404, {{QStringLiteral("message"), outsidePostingRefusal()}});
        co_return;
    }
    if (uid.isEmpty()) {
        exchange->respondJson(401, {{QStringLiteral("detail"), QStringLiteral("Sign in first.")}});
        co_return;
    }
    co_await servePost(std::move(request), std::move(exchange), std::move(uid));
}

} // namespace qm::platform
