#include "services/avatar/social/recommendation_service.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "foundation/time_limit.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/avatar/social/verified_lookup.h"

#include <QStringDecoder>
#include <QUrl>

#include <cmath>

namespace qm {

namespace {

const QString kTag = QStringLiteral("recommendations");

void note(const QString &line) { log::debug(kTag, line); }

bool present(const QVariantMap &map, const char *key) {
    const auto it = map.constFind(QString::fromLatin1(key));
    return it != map.constEnd() && !isNull(*it);
}

RecommendationError wrongKind(const char *key, const char *kind) {
    return RecommendationError(
        QStringLiteral("\"%1\" must be %2").arg(QString::fromLatin1(key), QString::fromLatin1(kind)));
}

bool isText(const QVariant &value) { return value.typeId() == QMetaType::QString; }

QString requiredText(const QVariantMap &map, const char *key) {
    if (!present(map, key))
        throw RecommendationError(QStringLiteral("\"%1\" is missing").arg(QString::fromLatin1(key)));
    const QVariant value = map.value(QString::fromLatin1(key));
    if (!isText(value))
        throw wrongKind(key, "text");
    return value.toString();
}

std::optional<QString> optionalText(const QVariantMap &map, const char *key) {
    if (!present(map, key))
        return std::nullopt;
    const QVariant value = map.value(QString::fromLatin1(key));
    if (!isText(value))
        throw wrongKind(key, "text");
    return value.toString();
}

std::optional<double> optionalReal(const QVariantMap &map, const char *key) {
    if (!present(map, key))
        return std::nullopt;
    const QVariant value = map.value(QString::fromLatin1(key));
    if (!isNumber(value))
        throw wrongKind(key, "a number");
    return value.toDouble();
}

std::optional<qint64> optionalWhole(const QVariantMap &map, const char *key) {
    if (!present(map, key))
        return std::nullopt;
    const QVariant value = map.value(QString::fromLatin1(key));
    if (!isWholeNumber(value))
        throw wrongKind(key, "a whole number");
    return toInt(value);
}

std::optional<bool> optionalBool(const QVariantMap &map, const char *key) {
    if (!present(map, key))
        return std::nullopt;
    const QVariant value = map.value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::Bool)
        throw wrongKind(key, "true or false");
    return value.toBool();
}

QVariantList listOfObjects(const QVariantMap &map, const char *key) {
    if (!present(map, key))
        return {};
    const QVariant value = map.value(QString::fromLatin1(key));
    if (!isList(value))
        throw wrongKind(key, "a list");
    const QVariantList list = value.toList();
    for (const QVariant &element : list)
        if (!isMap(element))
            throw RecommendationError(QStringLiteral("\"%1\" must hold objects").arg(QString::fromLatin1(key)));
    return list;
}

// Takes the first of two keys that is present.
const char *eitherKey(const QVariantMap &map, const char *first, const char *second) {
    return present(map, first) ? first : second;
}

QString segment(const QString &avatarId) { return QString::fromLatin1(QUrl::toPercentEncoding(avatarId)); }

// The body read as a JSON value, by the charset of its content type.
QVariant bodyJson(const ApiResponse &response) {
    const QString text = recommendations::decodeBody(response.body, response.header("content-type"));
    json::DecodeError error;
    const std::optional<QVariant> value = json::decode(text.toUtf8(), &error);
    if (!value)
        throw RecommendationError(QStringLiteral("The answer is not JSON"));
    return *value;
}

// The shared part of the two card lists: the request, its status and the list.
struct CardListKind {
    const char *path;
    const char *listKey;
    const char *noAvatar;
    const char *failedStatus;
    const char *fetchError;
};

constexpr CardListKind kScenarioCards{
    "/scenario/recommendations/", "scenarios", "No avatar ID available for scenario recommendations",
    "Failed to get scenario recommendations: ", "Error fetching scenario recommendations: "};
constexpr CardListKind kCharacterCards{
    "/character/recommendations/", "characters", "No avatar ID available for character recommendations",
    "Failed to get character recommendations: ", "Error fetching character recommendations: "};

QCoro::Task<std::optional<QVariantMap>> fetchCardAnswer(CardListKind kind, std::optional<QString> avatarId,
                                                        int offset) {
    if (!avatarId) {
        note(QString::fromLatin1(kind.noAvatar));
        co_return std::nullopt;
    }
    try {
        const QString path = QString::fromLatin1(kind.path) + segment(*avatarId) + QStringLiteral("?limit=") +
                             QString::number(CardRecommendationService::kPageSize) + QStringLiteral("&offset=") +
                             QString::number(offset);
        auto headers = co_await ApiClient::getAuthHeaders();
        ApiResponse response;
        try {
            auto asking = ApiClient::get(path, headers, CardRecommendationService::kTimeoutMs);
            response = co_await std::move(asking);
        } catch (const ApiError &e) {
            if (e.kind() == ApiError::Kind::Timeout)
                throw RecommendationError(QStringLiteral("Recommendation request timed out"));
            throw RecommendationError(e.message());
        }
        if (response.statusCode == 503) {
            note(QStringLiteral("Recommendation service temporarily unavailable (503)"));
            throw RecommendationError(QStringLiteral("Recommendation service temporarily unavailable"));
        }
        if (response.statusCode != 200) {
            note(QString::fromLatin1(kind.failedStatus) + QString::number(response.statusCode));
            throw RecommendationError(QStringLiteral("Failed to get recommendations: ") +
                                      QString::number(response.statusCode));
        }
        const QVariant value = bodyJson(response);
        if (!isMap(value))
            throw RecommendationError(QStringLiteral("Invalid response format: expected JSON object"));
        const QVariantMap answer = value.toMap();
        const QVariant list = answer.value(QString::fromLatin1(kind.listKey));
        if (!isList(list))
            throw wrongKind(kind.listKey, "a list");
        for (const QVariant &element : list.toList())
            if (!isMap(element))
                throw RecommendationError(
                    QStringLiteral("\"%1\" must hold objects").arg(QString::fromLatin1(kind.listKey)));
        note(QStringLiteral("%1 recommendations: %2 (type %3, personalised %4)")
                 .arg(QString::fromLatin1(kind.listKey))
                 .arg(list.toList().size())
                 .arg(scalarText(answer.value(QStringLiteral("recommendation_type"))),
                      scalarText(answer.value(QStringLiteral("user_profile_used")))));
        co_return answer;
    } catch (const std::exception &e) {
        note(QString::fromLatin1(kind.fetchError) + QString::fromUtf8(e.what()));
        throw;
    }
}

std::optional<LocationProvider> &locationProvider() {
    static std::optional<LocationProvider> provider;
    return provider;
}

std::optional<QString> signedInUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user || user->uid.isEmpty())
        return std::nullopt;
    return user->uid;
}

} // namespace

QString recommendations::decodeBody(const QByteArray &body, const QByteArray &contentType) {
    QByteArray charset;
    for (const QByteArray &part : contentType.split(';')) {
        const QByteArray trimmed = part.trimmed();
        if (trimmed.toLower().startsWith("charset="))
            charset = trimmed.mid(8).trimmed();
    }
    if (charset.startsWith('"') && charset.endsWith('"') && charset.size() >= 2)
        charset = charset.mid(1, charset.size() - 2);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) {
            QString text = decoder(body);
            if (!decoder.hasError())
                return text;
        }
    }
    return QString::fromUtf8(body);
}

// ---- records ---------------------------------------------------------------------

ScenarioItem ScenarioItem::fromJson(const QVariantMap &map) {
    ScenarioItem item;
    item.scenarioId = requiredText(map, "scenario_id");
    item.title = optionalText(map, "title");
    item.description = requiredText(map, "description");
    item.creatorId = requiredText(map, "creator_id");
    item.similarityScore = optionalReal(map, "similarity_score");
    item.createdAt = optionalText(map, "created_at");
    return item;
}

ScenarioRecommendationsResponse ScenarioRecommendationsResponse::fromJson(const QVariantMap &map) {
    ScenarioRecommendationsResponse response;
    for (const QVariant &element : listOfObjects(map, "scenarios"))
        response.scenarios.append(ScenarioItem::fromJson(element.toMap()));
    response.totalCount = optionalWhole(map, "total_count");
    response.recommendationType = optionalText(map, "recommendation_type").value_or(QStringLiteral("trending"));
    response.userProfileUsed = optionalBool(map, "user_profile_used").value_or(false);
    return response;
}

CharacterItem CharacterItem::fromJson(const QVariantMap &map) {
    CharacterItem item;
    item.characterId = requiredText(map, "character_id");
    item.name = optionalText(map, "name").value_or(QString());
    item.summary = optionalText(map, eitherKey(map, "summary", "backstory"));
    item.creatorId = optionalText(map, "creator_id");
    item.matchScore = optionalReal(map, eitherKey(map, "match_score", "similarity_score"));
    item.createdAt = optionalText(map, "created_at");
    return item;
}

CharacterRecommendationsResponse CharacterRecommendationsResponse::fromJson(const QVariantMap &map) {
    CharacterRecommendationsResponse response;
    for (const QVariant &element : listOfObjects(map, eitherKey(map, "recommendations", "characters")))
        response.characters.append(CharacterItem::fromJson(element.toMap()));
    response.total = optionalWhole(map, eitherKey(map, "total", "total_count"));
    response.recommendationType = optionalText(map, "recommendation_type").value_or(QStringLiteral("trending"));
    response.userProfileUsed = optionalBool(map, "user_profile_used").value_or(false);
    return response;
}

QString RecommendedAvatar::extractImageUrl(const QVariantMap &map) {
    const QVariantMap profile = mapOf(map.value(QStringLiteral("profile")));
    const QVariant candidates[] = {
        profile.value(QStringLiteral("image_url")), profile.value(QStringLiteral("imageUrl")),
        map.value(QStringLiteral("imageUrl")),      map.value(QStringLiteral("image_url")),
        map.value(QStringLiteral("picture")),       map.value(QStringLiteral("profileImage"))};
    for (const QVariant &candidate : candidates)
        if (isText(candidate) && !candidate.toString().isEmpty())
            return candidate.toString();
    return {};
}

RecommendedAvatar RecommendedAvatar::fromJson(const QVariantMap &map) {
    RecommendedAvatar avatar;
    avatar.id = optionalText(map, "id").value_or(QString());
    std::optional<QString> name;
    if (present(map, "profile")) {
        const QVariant profile = map.value(QStringLiteral("profile"));
        if (!isMap(profile))
            throw wrongKind("profile", "an object");
        name = optionalText(profile.toMap(), "name");
    }
    if (!name)
        name = optionalText(map, eitherKey(map, "name", "avatar_name"));
    avatar.name = name.value_or(QStringLiteral("Anonymous"));
    avatar.imageUrl = extractImageUrl(map);
    avatar.description = optionalText(map, eitherKey(map, "description", "bio")).value_or(QString());
    avatar.userId = optionalText(map, eitherKey(map, "user_id", "userId")).value_or(QString());
    avatar.similarityScore = optionalReal(map, "similarity_score");
    avatar.distanceKm = optionalReal(map, "distance_km");
    if (const std::optional<double> score = optionalReal(map, "match_score")) {
        if (!std::isfinite(*score))
            throw wrongKind("match_score", "a finite number");
        avatar.matchScore = static_cast<qint64>(std::trunc(*score));
    }
    const QVariant verified = map.value(QStringLiteral("verified"));
    if (verified.typeId() == QMetaType::Bool)
        avatar.verified = verified.toBool();
    return avatar;
}

QVariantMap RecommendedAvatar::toCacheJson() const {
    auto orNull = [](const auto &value) { return value ? QVariant(*value) : QVariant(); };
    QVariantMap m{{QStringLiteral("id"), id},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("imageUrl"), imageUrl},
                  {QStringLiteral("description"), description},
                  {QStringLiteral("user_id"), userId},
                  {QStringLiteral("similarity_score"), orNull(similarityScore)},
                  {QStringLiteral("distance_km"), orNull(distanceKm)},
                  {QStringLiteral("match_score"), orNull(matchScore)}};
    if (verified)
        m.insert(QStringLiteral("verified"), *verified);
    return m;
}

AvatarRecommendationsResponse AvatarRecommendationsResponse::fromJson(const QVariantMap &map) {
    AvatarRecommendationsResponse response;
    for (const QVariant &element : listOfObjects(map, "avatars"))
        response.avatars.append(RecommendedAvatar::fromJson(element.toMap()));
    response.recommendationType = optionalText(map, "recommendation_type");
    response.userProfileUsed = optionalBool(map, "user_profile_used");
    return response;
}

// ---- cards for the chat start page ------------------------------------------------

std::optional<ScenarioCard> CardRecommendationService::_parseScenarioFromRecommendation(const QVariant &element) {
    const QVariantMap map = mapOf(element);
    try {
        const QVariant id = map.value(QStringLiteral("id"));
        if (!isText(id))
            throw RecommendationError(QStringLiteral("\"id\" must be text"));
        return ScenarioCard::fromMap(map, id.toString());
    } catch (const std::exception &e) {
        note(QStringLiteral("Error parsing scenario from recommendation: ") + QString::fromUtf8(e.what()));
        note(QStringLiteral("Item data: ") + QString::fromUtf8(json::encode(map)));
        return std::nullopt;
    }
}

std::optional<CharacterCard> CardRecommendationService::_parseCharacterFromRecommendation(const QVariant &element) {
    const QVariantMap map = mapOf(element);
    try {
        return CharacterCard::fromJson(map);
    } catch (const std::exception &e) {
        note(QStringLiteral("Error parsing character from recommendation: ") + QString::fromUtf8(e.what()));
        note(QStringLiteral("Item data: ") + QString::fromUtf8(json::encode(map)));
        return std::nullopt;
    }
}

QCoro::Task<QList<ScenarioCard>> CardRecommendationService::fetchRecommendedScenarios(std::optional<QString> avatarId,
                                                                                      int offset) {
    auto awaiting23 = fetchCardAnswer(kScenarioCards, avatarId, offset);
    const std::optional<QVariantMap> answer = co_await std::move(awaiting23);
    QList<ScenarioCard> cards;
    if (answer)
        for (const QVariant &element : answer->value(QStringLiteral("scenarios")).toList())
            if (auto card = _parseScenarioFromRecommendation(element))
                cards.append(std::move(*card));
    co_return cards;
}

QCoro::Task<QList<CharacterCard>> CardRecommendationService::fetchRecommendedCharacters(std::optional<QString> avatarId,
                                                                                        int offset) {
    auto awaiting24 = fetchCardAnswer(kCharacterCards, avatarId, offset);
    const std::optional<QVariantMap> answer = co_await std::move(awaiting24);
    QList<CharacterCard> cards;
    if (answer)
        for (const QVariant &element : answer->value(QStringLiteral("characters")).toList())
            if (auto card = _parseCharacterFromRecommendation(element))
                cards.append(std::move(*card));
    co_return cards;
}

// ---- items for the explore sections ------------------------------------------------

namespace {

// GET <path><avatar>?limit=<limit>&offset=0 with the shared failures; the 200 answer.
QCoro::Task<ApiResponse> fetchItems(const char *path, std::optional<QString> avatarId, int limit) {
    if (!avatarId)
        throw RecommendationError(QStringLiteral("Avatar ID is required"));
    const QString target = QString::fromLatin1(path) + segment(*avatarId) + QStringLiteral("?limit=") +
                           QString::number(limit) + QStringLiteral("&offset=0");
    auto headers = co_await ApiClient::getAuthHeaders();
    ApiResponse response;
    try {
        auto asking = ApiClient::get(target, headers);
        response = co_await std::move(asking);
    } catch (const ApiError &e) {
        throw RecommendationError(e.message());
    }
    if (response.statusCode == 503)
        throw RecommendationError(QStringLiteral("Recommendation service temporarily unavailable"));
    if (response.statusCode != 200)
        throw RecommendationError(QStringLiteral("Failed to get recommendations: ") +
                                  QString::number(response.statusCode));
    co_return response;
}

} // namespace

QCoro::Task<ScenarioRecommendationsResponse>
ScenarioRecommendationService::getRecommendations(std::optional<QString> avatarId, int limit, QString userId) {
    note(QStringLiteral("scenario recommendations for user %1, avatar %2")
             .arg(userId, avatarId.value_or(QStringLiteral("(none)"))));
    try {
        auto awaiting25 = fetchItems("/scenario/recommendations/", avatarId, limit);
        const ApiResponse response = co_await std::move(awaiting25);
        const QVariant value = bodyJson(response);
        if (!isMap(value))
            throw RecommendationError(QStringLiteral("Invalid response format: expected JSON object"));
        ScenarioRecommendationsResponse answer = ScenarioRecommendationsResponse::fromJson(value.toMap());
        note(
            QStringLiteral("%1 scenarios (%2, personalised %3)")
                .arg(answer.scenarios.size())
                .arg(answer.recommendationType, answer.userProfileUsed ? QStringLiteral("yes") : QStringLiteral("no")));
        co_return answer;
    } catch (const std::exception &e) {
        note(QStringLiteral("Error fetching scenario recommendations: ") + QString::fromUtf8(e.what()));
        throw;
    }
}

QCoro::Task<CharacterRecommendationsResponse>
CharacterRecommendationService::getRecommendations(std::optional<QString> avatarId, int limit, QString userId) {
    note(QStringLiteral("character recommendations for user %1, avatar %2")
             .arg(userId, avatarId.value_or(QStringLiteral("(none)"))));
    try {
        auto awaiting26 = fetchItems("/character/recommendations/", avatarId, limit);
        const ApiResponse response = co_await std::move(awaiting26);
        const QString body = recommendations::decodeBody(response.body, response.header("content-type"));
        note(QStringLiteral("raw body: ") + body);
        try {
            const QVariant value = bodyJson(response);
            if (!isMap(value))
                throw RecommendationError(QStringLiteral("Invalid response format: expected JSON object"));
            const QVariantMap map = value.toMap();
            const QVariant list = map.value(QStringLiteral("characters"));
            note(QStringLiteral("keys: ") + map.keys().join(QStringLiteral(", ")) + QStringLiteral("; characters: ") +
                 QString::fromLatin1(list.typeName() ? list.typeName() : "none") + QStringLiteral(" of ") +
                 QString::number(listOf(list).size()));
            CharacterRecommendationsResponse answer = CharacterRecommendationsResponse::fromJson(map);
            note(QStringLiteral("%1 characters (%2, personalised %3)")
                     .arg(answer.characters.size())
                     .arg(answer.recommendationType,
                          answer.userProfileUsed ? QStringLiteral("yes") : QStringLiteral("no")));
            if (answer.characters.isEmpty())
                note(QStringLiteral("Backend returned 0 characters - cache may be stale or no recommendations "
                                    "available"));
            co_return answer;
        } catch (const std::exception &e) {
            note(QStringLiteral("Error parsing character recommendations response: ") + QString::fromUtf8(e.what()));
            note(QStringLiteral("Response body: ") + body);
            throw;
        }
    } catch (const std::exception &e) {
        note(QStringLiteral("Error fetching character recommendations: ") + QString::fromUtf8(e.what()));
        throw;
    }
}

// ---- nearby avatars ----------------------------------------------------------------

void AvatarRecommendationService::setLocationProvider(std::optional<LocationProvider> provider) {
    locationProvider() = std::move(provider);
}

QCoro::Task<bool> AvatarRecommendationService::updateUserLocation() {
    try {
        const std::optional<QString> uid = signedInUid();
        if (!uid)
            co_return false;
        const std::optional<LocationProvider> provider = locationProvider();
        if (!provider || !provider->ensurePermission || !provider->serviceEnabled || !provider->currentPosition)
            co_return false;
        const bool granted = co_await provider->ensurePermission();
        if (!granted) {
            note(QStringLiteral("Location permission denied - recommendations will be global only"));
            co_return false;
        }
        if (!provider->serviceEnabled())
            co_return false;
        auto awaiting27 = provider->currentPosition(kLocationTimeoutMs);
        const std::optional<LocationFix> fix = co_await std::move(awaiting27);
        if (!fix)
            throw RecommendationError(QStringLiteral("no position within 5 seconds"));
        const QVariantMap body{{QStringLiteral("user_id"), *uid},
                               {QStringLiteral("latitude"), fix->latitude},
                               {QStringLiteral("longitude"), fix->longitude}};
        auto headers = co_await ApiClient::getAuthHeaders();
        auto sending = ApiClient::post(QStringLiteral("/users/update_location"), body, headers, kLocationTimeoutMs);
        const ApiResponse response = co_await std::move(sending);
        if (response.statusCode == 204) {
            note(QStringLiteral("Location updated: %1, %2").arg(fix->latitude).arg(fix->longitude));
            co_return true;
        }
        note(QStringLiteral("Failed to update location: ") + QString::number(response.statusCode));
        co_return false;
    } catch (const std::exception &e) {
        note(QStringLiteral("Error updating location: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
}

QCoro::Task<AvatarRecommendationsResponse>
AvatarRecommendationService::getRecommendations(std::optional<QString> avatarId, int limit) {
    try {
        const std::optional<QString> uid = signedInUid();
        if (!uid)
            throw RecommendationError(QStringLiteral("User not authenticated"));
        if (!avatarId)
            throw RecommendationError(QStringLiteral("Avatar ID is required"));
        co_await updateUserLocation();
        const QString path = QStringLiteral("/avatars/recommendations/") + segment(*avatarId) +
                             QStringLiteral("?user_id=") + QString::fromLatin1(QUrl::toPercentEncoding(*uid)) +
                             QStringLiteral("&limit=") + QString::number(limit) +
                             QStringLiteral("&offset=0&radius_km=50.0");
        auto headers = co_await ApiClient::getAuthHeaders();
        auto asking = ApiClient::get(path, headers, kTimeoutMs);
        const ApiResponse response = co_await std::move(asking);
        if (response.statusCode != 200) {
            note(QStringLiteral("Avatar recommendations error: ") + QString::number(response.statusCode));
            co_return AvatarRecommendationsResponse{};
        }
        const std::optional<QVariantMap> map = json::decodeMap(response.body);
        if (!map)
            throw RecommendationError(QStringLiteral("Invalid response format: expected JSON object"));
        AvatarRecommendationsResponse answer = AvatarRecommendationsResponse::fromJson(*map);
        for (const RecommendedAvatar &avatar : answer.avatars)
            if (avatar.verified)
                VerifiedLookup::instance().remember(avatar.userId, *avatar.verified);
        co_return answer;
    } catch (const std::exception &e) {
        note(QStringLiteral("Error fetching avatar recommendations: ") + QString::fromUtf8(e.what()));
        co_return AvatarRecommendationsResponse{};
    }
}

} // namespace qm
