#include "services/music/music_recommendations.h"

#include "core/api_client.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/cache/snap_cache.h"
#include "services/music/music_rows.h"

#include <QUrl>

#include <stdexcept>

namespace qm {

namespace {

bool isAbsentValue(const QVariant &value) { return music::isAbsent(value); }

std::optional<QString> text(const QVariantMap &json, const char *key) { return music::rowText(json, {key}); }

void requireKind(const QVariantMap &json, const char *key, bool (*ok)(const QVariant &)) {
    const QVariant value = json.value(QString::fromLatin1(key));
    if (!isAbsentValue(value) && !ok(value))
        throw std::invalid_argument(std::string(key) + " has the wrong kind");
}

MusicRecommendationsResponse empty(const QString &type) { return MusicRecommendationsResponse{{}, type}; }

} // namespace

RecommendedMusic RecommendedMusic::fromJson(const QVariantMap &json) {
    RecommendedMusic music;
    music.musicId = text(json, "music_id").value_or(QString());
    music.creatorId = text(json, "creator_id").value_or(QString());
    music.avatarId = text(json, "avatar_id");
    music.avatarName = text(json, "avatar_name");
    music.musicTitle = text(json, "music_title").value_or(QStringLiteral("Unknown"));
    music.musicUrl = text(json, "music_url").value_or(QString());
    music.style = text(json, "style").value_or(QString());
    music.mood = text(json, "mood").value_or(QString());
    requireKind(json, "has_lyrics", [](const QVariant &v) { return v.typeId() == QMetaType::Bool; });
    music.hasLyrics = json.value(QStringLiteral("has_lyrics")) == QVariant(true);
    music.artworkUrl = text(json, "artwork_url");
    music.artist = text(json, "artist");
    requireKind(json, "duration_ms", [](const QVariant &v) { return isWholeNumber(v); });
    if (!isAbsentValue(json.value(QStringLiteral("duration_ms"))))
        music.durationMs = json.value(QStringLiteral("duration_ms")).toLongLong();
    requireKind(json, "similarity_score", [](const QVariant &v) { return isNumber(v); });
    text(json, "created_at");
    return music;
}

MusicRecommendationsResponse MusicRecommendationsResponse::fromJson(const QVariantMap &json) {
    MusicRecommendationsResponse response;
    const QVariant list = json.value(QStringLiteral("music"));
    if (!isAbsentValue(list) && !isList(list))
        throw std::invalid_argument("music must be a list");
    for (const QVariant &item : listOf(list)) {
        if (!isMap(item))
            throw std::invalid_argument("a recommendation must be an object");
        response.music << RecommendedMusic::fromJson(mapOf(item));
    }
    response.recommendationType = text(json, "recommendation_type").value_or(QStringLiteral("unknown"));
    requireKind(json, "user_profile_used", [](const QVariant &v) { return v.typeId() == QMetaType::Bool; });
    return response;
}

bool MusicRecommendationService::isCacheValid(const QString &avatarId) {
    return s_held && s_heldAt && s_heldFor == avatarId && Clock::instance().nowMs() - *s_heldAt < kHoldMs;
}

void MusicRecommendationService::resetForTests() {
    s_held.reset();
    s_heldAt.reset();
    s_heldFor.clear();
}

QCoro::Task<MusicRecommendationsResponse> MusicRecommendationService::getRecommendations(QString avatarId,
                                                                                         bool forceRefresh, int limit) {
    try {
        if (!platform::Platform::instance().auth().currentUser())
            throw std::runtime_error("User not authenticated");
        if (avatarId.isEmpty())
            throw std::runtime_error("Avatar ID is required");
        if (!forceRefresh && isCacheValid(avatarId))
            co_return *s_held;
        auto headersAsked = ApiClient::getAuthHeaders();
        const HeaderMap headers = co_await std::move(headersAsked);
        const QString path = QStringLiteral("/api/music/recommendations/") +
                             QString::fromUtf8(QUrl::toPercentEncoding(avatarId)) + QStringLiteral("?limit=") +
                             QString::number(limit) + QStringLiteral("&offset=0");
        auto asking = ApiClient::get(path, headers, kTimeoutMs);
        const ApiResponse answer = co_await std::move(asking);
        if (answer.statusCode == 503)
            co_return empty(QStringLiteral("unavailable"));
        if (answer.statusCode != 200)
            throw std::runtime_error("Failed to load recommendations: " + std::to_string(answer.statusCode));
        const QVariantMap body = answer.jsonMap();
        const MusicRecommendationsResponse response = MusicRecommendationsResponse::fromJson(body);
        s_held = response;
        s_heldAt = Clock::instance().nowMs();
        s_heldFor = avatarId;
        if (!response.music.isEmpty())
            SnapCache::write(snapKey(avatarId), body);
        co_return response;
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[music]"),
                   QStringLiteral("recommendations failed: ") + QString::fromUtf8(error.what()));
    }
    co_return empty(QStringLiteral("error"));
}

std::optional<MusicRecommendationsResponse>
MusicRecommendationService::cachedFor(const std::optional<QString> &avatarId) {
    if (!avatarId || avatarId->isEmpty())
        return std::nullopt;
    if (isCacheValid(*avatarId))
        return s_held;
    const std::optional<QVariantMap> stored = SnapCache::read(snapKey(*avatarId));
    if (!stored)
        return std::nullopt;
    try {
        return MusicRecommendationsResponse::fromJson(*stored);
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[music]"),
                   QStringLiteral("Stored recommendations unreadable: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

} // namespace qm
