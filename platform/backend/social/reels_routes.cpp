#include "platform/backend/social/reels_routes.h"

#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QSet>
#include <QUrlQuery>

#include <algorithm>

namespace qm::platform {

namespace reelsimpl {

void detail(HttpExchange &exchange, int status, const QString &why) {
    exchange.respondJson(status, QVariantMap{{QStringLiteral("detail"), why}});
}

// The single path segment after prefix, and before suffix when one is given.
QString segmentOf(const QString &path, const char *prefix, const QString &suffix = {}) {
    if (!path.startsWith(QLatin1String(prefix)) || (!suffix.isEmpty() && !path.endsWith(suffix)))
        return {};
    const qsizetype from = qstrlen(prefix);
    const QString id = path.mid(from, path.size() - from - suffix.size());
    return id.contains(QLatin1Char('/')) ? QString() : id;
}

QString avatarOf(const QString &path) { return segmentOf(path, ReelsRoutes::kRecommendationsPrefix); }
QString viewedVideoOf(const QString &path) {
    return segmentOf(path, ReelsRoutes::kViewPrefix, QStringLiteral("/view"));
}

QString text(const QVariantMap &d, const char *key) {
    const QVariant v = d.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString().trimmed() : QString();
}

bool playableHere(const QVariantMap &d) {
    if (d.value(QStringLiteral("isDeleted")).toBool() &&
        d.value(QStringLiteral("isDeleted")).typeId() == QMetaType::Bool)
        return false;
    if (text(d, "status") == QLatin1String("deleted"))
        return false;
    const QVariant priv = d.value(QStringLiteral("mediaPrivate"));
    if (priv.typeId() == QMetaType::Bool && priv.toBool())
        return false;
    return !text(d, "videoUrl").isEmpty() || !text(d, "video_url").isEmpty();
}

QCoro::Task<void> serveRecommendations(HttpRequest request, std::shared_ptr<HttpExchange> exchange) {
    const QUrlQuery &query = request.query;
    bool ok = false;
    int limit = query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
    if (!ok || limit <= 0)
        limit = ReelsRoutes::kDefaultLimit;
    limit = std::min(limit, ReelsRoutes::kMaxLimit);
    int offset = query.queryItemValue(QStringLiteral("offset")).toInt(&ok);
    if (!ok || offset < 0)
        offset = 0;
    QSet<QString> excluded;
    for (const QString &id : query.queryItemValue(QStringLiteral("exclude_ids"), QUrl::FullyDecoded)
                                 .split(QLatin1Char(','), Qt::SkipEmptyParts))
        excluded.insert(id.trimmed());

    auto &store = Platform::instance().documents();
    QuerySnapshot videos;
    try {
        auto reading =
            store.query(DocumentStore::collection(QStringLiteral("videos")).orderBy(QStringLiteral("createdAt"), true));
        videos = co_await std::move(reading);
    } catch (const std::exception &error) {
        detail(*exchange, 500, QStringLiteral("The videos could not be read: ") + QString::fromUtf8(error.what()));
        co_return;
    }
    QVariantList items;
    qint64 total = 0;
    int skip = excluded.isEmpty() ? offset : 0;
    for (const DocumentSnapshot &doc : videos.documents) {
        if (!playableHere(doc.data))
            continue;
        ++total;
        if (excluded.contains(doc.id) || items.size() >= limit)
            continue;
        if (skip > 0) {
            --skip;
            continue;
        }
        const QVariantMap &d = doc.data;
        QVariantMap item{
            {QStringLiteral("video_id"), doc.id},
            {QStringLiteral("creator_id"), text(d, "creatorId")},
            {QStringLiteral("video_url"), text(d, "videoUrl").isEmpty() ? text(d, "video_url") : text(d, "videoUrl")},
            {QStringLiteral("thumbnail_url"), text(d, "thumbnailUrl")},
            {QStringLiteral("scene_text"), text(d, "sceneText")}};
        if (const std::optional<QDateTime> created = readDateTime(d, "createdAt"))
            item.insert(QStringLiteral("created_at"), isoString(*created));
        items << item;
    }
    exchange->respondJson(200, QVariantMap{{QStringLiteral("videos"), items},
                                           {QStringLiteral("total_count"), total},
                                           {QStringLiteral("recommendation_type"), QStringLiteral("recent")},
                                           {QStringLiteral("user_profile_used"), false}});
}

QCoro::Task<void> serveView(std::shared_ptr<HttpExchange> exchange, QString id, QString uid) {
    auto &store = Platform::instance().documents();
    const DocumentReference video = DocumentStore::doc(QStringLiteral("videos/") + id);
    const DocumentReference marker =
        DocumentStore::doc(QStringLiteral("videos/") + id + QStringLiteral("/views/") + uid);
    struct Outcome {
        bool found = false;
        bool counted = false;
        qint64 views = 0;
    };
    auto outcome = std::make_shared<Outcome>();
    try {
        auto running = store.runTransaction([video, marker, outcome](Transaction &tx) -> QCoro::Task<void> {
            *outcome = Outcome{};
            const DocumentSnapshot snap = co_await tx.get(video);
            const DocumentSnapshot seen = co_await tx.get(marker);
            if (!snap.exists)
                co_return;
            outcome->found = true;
            outcome->views = truncatedNumber(snap.data.value(QStringLiteral("viewCount"))).value_or(0);
            if (seen.exists)
                co_return;
            outcome->views += 1;
            outcome->counted = true;
            tx.update(video, {{QStringLiteral("viewCount"), outcome->views}});
            tx.set(marker, {{QStringLiteral("viewedAt"), FieldValue::serverTimestamp()}});
        });
        co_await std::move(running);
    } catch (const std::exception &error) {
        detail(*exchange, 500, QStringLiteral("The view could not be counted: ") + QString::fromUtf8(error.what()));
        co_return;
    }
    if (!outcome->found) {
        detail(*exchange, 404, QStringLiteral("No published video has the id ") + id + QStringLiteral("."));
        co_return;
    }
    exchange->respondJson(
        200, QVariantMap{{QStringLiteral("counted"), outcome->counted}, {QStringLiteral("viewCount"), outcome->views}});
}

} // namespace reelsimpl

bool ReelsRoutes::handles(const QString &path) {
    return !reelsimpl::avatarOf(path).isEmpty() || !reelsimpl::viewedVideoOf(path).isEmpty();
}

QCoro::Task<void> ReelsRoutes::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const bool recommending = !reelsimpl::avatarOf(request.path).isEmpty();
    const QByteArray method = recommending ? QByteArray("GET") : QByteArray("POST");
    if (request.method != method) {
        exchange->respondError(405,
                               QStringLiteral("Use ") + QString::fromLatin1(method) + QStringLiteral(" for ") +
                                   request.path + QStringLiteral("."),
                               {{"Allow", method}});
        co_return;
    }
    if (uid.isEmpty()) {
        exchange->respondError(401, QStringLiteral("Sign in first."));
        co_return;
    }
    if (recommending) {
        co_await reelsimpl::serveRecommendations(std::move(request), exchange);
        co_return;
    }
    co_await reelsimpl::serveView(exchange, reelsimpl::viewedVideoOf(request.path), uid);
}

} // namespace qm::platform
