#include "platform/backend/social/music_routes.h"

#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QDateTime>

#include <algorithm>
#include <optional>

namespace qm::platform {

namespace {

QString trimmedString(const QVariant &value) { return stringText(value).trimmed(); }

// The first of keys that holds text with something in it.
QString firstText(const QVariantMap &data, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const QString value = trimmedString(data.value(QLatin1String(key)));
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

struct Ranked {
    qint64 views = 0;
    std::optional<QDateTime> created;
    QString id;
    QVariantMap entry;
};

std::optional<Ranked> rankedOf(const QString &id, const QVariantMap &data) {
    if (toBool(data.value(QStringLiteral("isPublished"))) != true)
        return std::nullopt;
    if (toBool(data.value(QStringLiteral("mediaPrivate"))) == true)
        return std::nullopt;
    const QString audio = firstText(data, {"musicUrl", "music_url"});
    if (audio.isEmpty())
        return std::nullopt;
    Ranked ranked;
    ranked.id = id;
    ranked.views = std::max<qint64>(0, truncatedNumber(data.value(QStringLiteral("viewCount"))).value_or(0));
    ranked.created = toDateTime(data.value(QStringLiteral("createdAt")));

    bool lyrics = toBool(data.value(QStringLiteral("hasLyrics"))).value_or(false);
    for (const char *key : {"lyricsLrc", "lyricsPlain", "lyricsJson"})
        lyrics = lyrics || !trimmedString(data.value(QLatin1String(key))).isEmpty();
    const QString title = firstText(data, {"title"});
    QVariantMap entry{
        {QStringLiteral("music_id"), id},
        {QStringLiteral("creator_id"), firstText(data, {"creatorId"})},
        {QStringLiteral("music_title"), title.isEmpty() ? QStringLiteral("Unknown") : title},
        {QStringLiteral("music_url"), audio},
        {QStringLiteral("style"), firstText(data, {"style"})},
        {QStringLiteral("mood"), firstText(data, {"mood"})},
        {QStringLiteral("has_lyrics"), lyrics},
        {QStringLiteral("duration_ms"),
         std::max<qint64>(0, truncatedNumber(data.value(QStringLiteral("durationMs"))).value_or(0))},
        {QStringLiteral("view_count"), ranked.views},
        {QStringLiteral("created_at"), ranked.created ? isoString(*ranked.created) : QString()},
    };
    const std::pair<const char *, QString> optional[] = {
        {"avatar_id", firstText(data, {"avatarId"})},
        {"avatar_name", firstText(data, {"avatarName"})},
        {"artist", firstText(data, {"artist"})},
        {"artwork_url", firstText(data, {"artworkUrl", "artwork_url"})},
    };
    for (const auto &[key, value] : optional) {
        if (!value.isEmpty())
            entry.insert(QLatin1String(key), value);
    }
    ranked.entry = entry;
    return ranked;
}

int limitOf(const QUrlQuery &query) {
    bool ok = false;
    const int given = query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
    if (!ok || given <= 0)
        return MusicRoutes::kDefaultLimit;
    return std::min(given, MusicRoutes::kMaxLimit);
}

} // namespace

bool MusicRoutes::handles(const QString &path) {
    return (path.startsWith(QLatin1String(kRecommendationsPrefix)) &&
            path.size() > qsizetype(qstrlen(kRecommendationsPrefix))) ||
           path == QLatin1String(kCoverPath) || path == QLatin1String(kJournalMusicPath) ||
           path == QLatin1String(kMusicVideoPath);
}

QVariantList MusicRoutes::rankPublished(const QList<QPair<QString, QVariantMap>> &documents, int limit) {
    QList<Ranked> rows;
    for (const auto &[id, data] : documents) {
        if (auto ranked = rankedOf(id, data))
            rows.append(std::move(*ranked));
    }
    std::sort(rows.begin(), rows.end(), [](const Ranked &a, const Ranked &b) {
        if (a.views != b.views)
            return a.views > b.views;
        if (a.created != b.created) {
            if (a.created && b.created)
                return *a.created > *b.created;
            return a.created.has_value();
        }
        return a.id < b.id;
    });
    QVariantList list;
    for (const Ranked &row : rows) {
        if (list.size() >= limit)
            break;
        list.append(row.entry);
    }
    return list;
}

QCoro::Task<void> MusicRoutes::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const QString path = request.path;
    const bool recommendations = path.startsWith(QLatin1String(kRecommendationsPrefix));
    const QByteArray method = recommendations ? QByteArray("GET") : QByteArray("POST");
    if (request.method != method) {
        exchange->respondError(405,
                               QStringLiteral("Use ") + QString::fromLatin1(method) + QStringLiteral(" for ") + path +
                                   QStringLiteral("."),
                               {{"Allow", method}});
        co_return;
    }
    if (uid.isEmpty()) {
        exchange->respondError(401, QStringLiteral("Sign in first."));
        co_return;
    }
    if (path == QLatin1String(kCoverPath)) {
        exchange->respondJson(404, QVariantMap{{QStringLiteral("detail"), QString::fromLatin1(kCoverNotServed)}});
        co_return;
    }
    if (path == QLatin1String(kJournalMusicPath)) {
        exchange->respondJson(404,
                              QVariantMap{{QStringLiteral("detail"), QString::fromLatin1(kJournalMusicNotServed)}});
        co_return;
    }
    if (path == QLatin1String(kMusicVideoPath)) {
        exchange->respondJson(
            404, QVariantMap{{QStringLiteral("detail"),
                              QVariantMap{{QStringLiteral("message"), QString::fromLatin1(kMusicVideoNotServed)}}}});
        co_return;
    }
    const int limit = limitOf(request.query);
    auto reading = Platform::instance().documents().query(DocumentStore::collection(QStringLiteral("music")));
    QuerySnapshot snapshot;
    try {
        snapshot = co_await std::move(reading);
    } catch (const std::exception &error) {
        exchange->respondError(500, QStringLiteral("The published music could not be read: ") +
                                        QString::fromUtf8(error.what()));
        co_return;
    }
    QList<QPair<QString, QVariantMap>> documents;
    documents.reserve(snapshot.documents.size());
    for (const DocumentSnapshot &doc : snapshot.documents)
        documents.append({doc.id, doc.data});
    exchange->respondJson(200, QVariantMap{{QStringLiteral("music"), rankPublished(documents, limit)},
                                           {QStringLiteral("recommendation_type"), QStringLiteral("published_here")},
                                           {QStringLiteral("user_profile_used"), false}});
}

} // namespace qm::platform
