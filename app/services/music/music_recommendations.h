#pragma once
// Tracks the main backend recommends for one of the person's avatars: the latest answer
// held for five minutes, non-empty answers kept in the snapshot cache so a screen can
// show the last known list at once.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct RecommendedMusic {
    QString musicId;
    QString creatorId;
    std::optional<QString> avatarId;
    std::optional<QString> avatarName;
    QString musicTitle;
    QString musicUrl;
    QString style;
    QString mood;
    bool hasLyrics = false;
    std::optional<QString> artworkUrl;
    std::optional<QString> artist;
    std::optional<qint64> durationMs;

    // Throws std::invalid_argument when a value has the wrong kind.
    static RecommendedMusic fromJson(const QVariantMap &json);
};

struct MusicRecommendationsResponse {
    QList<RecommendedMusic> music;
    QString recommendationType;

    static MusicRecommendationsResponse fromJson(const QVariantMap &json);
};

class MusicRecommendationService {
public:
    static constexpr qint64 kHoldMs = 300'000;
    static constexpr qint64 kTimeoutMs = 10'000;

    // Never throws: "unavailable" for a 503, "error" for every other failure.
    static QCoro::Task<MusicRecommendationsResponse> getRecommendations(QString avatarId, bool forceRefresh = false,
                                                                        int limit = 20);
    static std::optional<MusicRecommendationsResponse> cachedFor(const std::optional<QString> &avatarId);
    static QString snapKey(const QString &avatarId) { return QStringLiteral("music_recs:") + avatarId; }
    static void resetForTests();

private:
    static bool isCacheValid(const QString &avatarId);
    static inline std::optional<MusicRecommendationsResponse> s_held;
    static inline std::optional<qint64> s_heldAt;
    static inline QString s_heldFor;
};

} // namespace qm
