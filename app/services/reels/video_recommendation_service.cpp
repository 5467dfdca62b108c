#include "services/reels/video_recommendation_service.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"

#include <QUrl>

namespace qm {

namespace {

QString recTextOf(const QVariantMap &json, const char *key) {
    const QVariant value = json.value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

qint64 recPositiveCount(const QVariant &value) {
    if (!isNumber(value))
        return 0;
    const std::optional<qint64> n = truncatedNumber(value);
    return n && *n > 0 ? *n : 0;
}

} // namespace

LoopItem LoopItem::fromJson(const QVariantMap &json) {
    LoopItem item;
    item.id = recTextOf(json, "video_id");
    if (item.id.isEmpty())
        item.id = recTextOf(json, "loop_id");
    item.creatorId = recTextOf(json, "creator_id");
    item.videoUrl = recTextOf(json, "video_url");
    item.thumbnailUrl = recTextOf(json, "thumbnail_url");
    item.sceneText = recTextOf(json, "scene_text");
    const QVariant similarity = json.value(QStringLiteral("similarity_score"));
    const QVariant match = json.value(QStringLiteral("match_score"));
    if (isNumber(similarity))
        item.similarityScore = similarity.toDouble();
    else if (isNumber(match))
        item.similarityScore = match.toDouble() / 100.0;
    return item;
}

LoopRecommendationsResponse LoopRecommendationsResponse::fromJson(const QVariantMap &json) {
    const auto unreadable = [](const QString &why) {
        return VideoRecommendationError(QStringLiteral("Unreadable recommendations: ") + why);
    };
    if (!isList(json.value(QStringLiteral("videos"))))
        throw unreadable(QStringLiteral("\"videos\" is not a list"));
    if (!isWholeNumber(json.value(QStringLiteral("total_count"))))
        throw unreadable(QStringLiteral("\"total_count\" is not an integer"));
    if (json.value(QStringLiteral("recommendation_type")).typeId() != QMetaType::QString)
        throw unreadable(QStringLiteral("\"recommendation_type\" is not text"));
    if (json.value(QStringLiteral("user_profile_used")).typeId() != QMetaType::Bool)
        throw unreadable(QStringLiteral("\"user_profile_used\" is not true or false"));
    LoopRecommendationsResponse answer;
    for (const QVariant &entry : listOf(json.value(QStringLiteral("videos")))) {
        if (!isMap(entry))
            throw unreadable(QStringLiteral("an entry of \"videos\" is not an object"));
        LoopItem item = LoopItem::fromJson(mapOf(entry));
        if (!item.id.isEmpty())
            answer.videos.append(std::move(item));
    }
    answer.totalCount = json.value(QStringLiteral("total_count")).toLongLong();
    return answer;
}

QCoro::Task<LoopRecommendationsResponse>
VideoRecommendationService::getRecommendations(QString avatarId, int limit, int offset, QStringList excludeIds) {
    try {
        if (avatarId.isEmpty())
            throw VideoRecommendationError(QStringLiteral("Avatar ID is required"));
        QString path = QStringLiteral("/videos/recommendations/") +
                       QString::fromLatin1(QUrl::toPercentEncoding(avatarId)) + QStringLiteral("?limit=") +
                       QString::number(limit) + QStringLiteral("&offset=") + QString::number(offset);
        if (!excludeIds.isEmpty())
            path += QStringLiteral("&exclude_ids=") +
                    QString::fromLatin1(QUrl::toPercentEncoding(excludeIds.join(QLatin1Char(',')), ","));
        auto headers = co_await ApiClient::getAuthHeaders();
        auto asking = ApiClient::get(path, headers);
        const ApiResponse response = co_await std::move(asking);
        if (response.statusCode == 503)
            throw VideoRecommendationError(QStringLiteral("Recommendation service temporarily unavailable"));
        if (response.statusCode != 200)
            throw VideoRecommendationError(QStringLiteral("Failed to get recommendations: ") +
                                           QString::number(response.statusCode));
        const std::optional<QVariantMap> map = json::decodeMap(response.body);
        if (!map)
            throw VideoRecommendationError(QStringLiteral("Unreadable recommendations: not a JSON object"));
        co_return LoopRecommendationsResponse::fromJson(*map);
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[VideoRecommendations]"), QString::fromUtf8(error.what()));
        throw;
    }
}

TrendingCounts TrendingCounts::of(const QVariantMap &doc) {
    return {recPositiveCount(doc.value(QStringLiteral("viewCount"))),
            recPositiveCount(doc.value(QStringLiteral("likeCount"))),
            recPositiveCount(doc.value(QStringLiteral("commentCount")))};
}

} // namespace qm
