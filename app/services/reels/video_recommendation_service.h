#pragma once
// Which short videos to show an avatar next, as the main backend ranks them, and the
// counts a published item shows in a trending row.
//
//   GET /videos/recommendations/{avatar}?limit=&offset=[&exclude_ids=a,b]
//       {"videos": [...], "total_count", "recommendation_type", "user_profile_used"}

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

class VideoRecommendationError : public std::runtime_error {
public:
    explicit VideoRecommendationError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// One recommended video.
struct LoopItem {
    QString id;
    QString creatorId;
    QString videoUrl;
    QString thumbnailUrl;
    QString sceneText;
    std::optional<double> similarityScore;

    static LoopItem fromJson(const QVariantMap &json);
};

struct LoopRecommendationsResponse {
    QList<LoopItem> videos;
    qint64 totalCount = 0;

    // Throws VideoRecommendationError when a required member is missing or of
    // another type.
    static LoopRecommendationsResponse fromJson(const QVariantMap &json);
};

class VideoRecommendationService {
public:
    // Fails (VideoRecommendationError) with "Avatar ID is required", "Recommendation
    // service temporarily unavailable" (503), "Failed to get recommendations: <status>",
    // or the reason the answer could not be read or sent.
    QCoro::Task<LoopRecommendationsResponse> getRecommendations(QString avatarId, int limit, int offset,
                                                                QStringList excludeIds = {});
};

// Views, likes and comments of a published item; anything but a positive number is 0.
struct TrendingCounts {
    qint64 views = 0;
    qint64 likes = 0;
    qint64 comments = 0;

    static TrendingCounts of(const QVariantMap &doc);
};

} // namespace qm
