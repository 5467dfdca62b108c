#pragma once
// The clients of the backend's recommendation endpoints: which scenes, characters and
// other people's avatars to show for one of the person's avatars.
//
//   CardRecommendationService       full cards for the chat start page; one unreadable
//                                   element is dropped, the rest kept in order
//   ScenarioRecommendationService   lightweight items (mainly ids) for the explore
//   CharacterRecommendationService  sections; one unreadable element fails the answer
//   AvatarRecommendationService     nearby avatars; never fails (an empty answer)
//
// Every request carries ApiClient::getAuthHeaders(). The avatar id is always
// percent-encoded as one path segment, so an id holding "/", "?" or "#" cannot turn
// the request into another one. The clients hold no state.

#include "services/characters/character_card.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

// A failure of a recommendation request or of reading its answer.
class RecommendationError : public std::runtime_error {
public:
    explicit RecommendationError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

struct ScenarioItem {
    QString scenarioId;
    std::optional<QString> title;
    QString description;
    QString creatorId;
    std::optional<double> similarityScore;
    std::optional<QString> createdAt;

    static ScenarioItem fromJson(const QVariantMap &map);
};

struct ScenarioRecommendationsResponse {
    QList<ScenarioItem> scenarios;
    std::optional<qint64> totalCount;
    QString recommendationType = QStringLiteral("trending");
    bool userProfileUsed = false;

    static ScenarioRecommendationsResponse fromJson(const QVariantMap &map);
};

struct CharacterItem {
    QString characterId;
    QString name;
    std::optional<QString> summary;
    std::optional<QString> creatorId;
    std::optional<double> matchScore;
    std::optional<QString> createdAt;

    static CharacterItem fromJson(const QVariantMap &map);
};

struct CharacterRecommendationsResponse {
    QList<CharacterItem> characters;
    std::optional<qint64> total;
    QString recommendationType = QStringLiteral("trending");
    bool userProfileUsed = false;

    static CharacterRecommendationsResponse fromJson(const QVariantMap &map);
};

struct RecommendedAvatar {
    QString id;
    QString name = QStringLiteral("Anonymous");
    QString imageUrl;
    QString description;
    QString userId;
    std::optional<double> similarityScore;
    std::optional<double> distanceKm;
    std::optional<qint64> matchScore;
    std::optional<bool> verified;

    static RecommendedAvatar fromJson(const QVariantMap &map);
    // The cache form: "id", "name", "imageUrl", "description", "user_id",
    // "similarity_score", "distance_km", "match_score" (the scores null when unknown),
    // and "verified" only when known; fromJson reads it back to the same values.
    QVariantMap toCacheJson() const;
    // The first non-empty text of profile.image_url, profile.imageUrl, imageUrl,
    // image_url, picture, profileImage; "" when none.
    static QString extractImageUrl(const QVariantMap &map);
};

struct AvatarRecommendationsResponse {
    QList<RecommendedAvatar> avatars;
    std::optional<QString> recommendationType;
    std::optional<bool> userProfileUsed;

    static AvatarRecommendationsResponse fromJson(const QVariantMap &map);
};

class CardRecommendationService {
public:
    static constexpr int kPageSize = 10;
    static constexpr qint64 kTimeoutMs = 10'000;

    // Scenes for the avatar from offset; an empty list without a request when the
    // avatar id is none. Throws RecommendationError on a failed request.
    QCoro::Task<QList<ScenarioCard>> fetchRecommendedScenarios(std::optional<QString> avatarId, int offset);
    QCoro::Task<QList<CharacterCard>> fetchRecommendedCharacters(std::optional<QString> avatarId, int offset);

    // One element of a card answer; none when it cannot be read (logged).
    static std::optional<ScenarioCard> _parseScenarioFromRecommendation(const QVariant &element);
    static std::optional<CharacterCard> _parseCharacterFromRecommendation(const QVariant &element);
};

class ScenarioRecommendationService {
public:
    // Throws RecommendationError: "Avatar ID is required", a failed request or an
    // unreadable answer. The user id is only logged.
    QCoro::Task<ScenarioRecommendationsResponse> getRecommendations(std::optional<QString> avatarId, int limit,
                                                                    QString userId);
};

class CharacterRecommendationService {
public:
    QCoro::Task<CharacterRecommendationsResponse> getRecommendations(std::optional<QString> avatarId, int limit,
                                                                     QString userId);
};

// Where this computer is. This version has no position source, so unless one is
// installed the location report answers false without a request.
struct LocationFix {
    double latitude = 0;
    double longitude = 0;
};
struct LocationProvider {
    std::function<QCoro::Task<bool>()> ensurePermission; // request when needed; granted or not
    std::function<bool()> serviceEnabled;
    std::function<QCoro::Task<std::optional<LocationFix>>(qint64 timeoutMs)> currentPosition;
};

class AvatarRecommendationService {
public:
    static constexpr qint64 kTimeoutMs = 10'000;
    static constexpr qint64 kLocationTimeoutMs = 5'000;
    static constexpr double kRadiusKm = 50.0;

    // Never throws: an empty answer on any failure. Verified flags of the answer go
    // to VerifiedLookup::remember.
    static QCoro::Task<AvatarRecommendationsResponse> getRecommendations(std::optional<QString> avatarId, int limit);
    // Reports the current position; true when the backend took it (204). Never throws.
    static QCoro::Task<bool> updateUserLocation();

    // Installs the platform's position source (none clears it).
    static void setLocationProvider(std::optional<LocationProvider> provider);
};

namespace recommendations {
// The body as text by the charset its content type names (UTF-8 when none or unknown).
QString decodeBody(const QByteArray &body, const QByteArray &contentType);
} // namespace recommendations

} // namespace qm
