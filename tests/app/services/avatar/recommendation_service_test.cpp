#include "services/avatar/social/recommendation_service.h"

#include "../agent/agent_test_support.h"
#include "core/api_client.h"
#include "platform/backend/server/embedded_backend.h"
#include "services/avatar/social/verified_lookup.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace qm;
using qm::test::Response;

namespace recommendation_service_test {
namespace {

class RecommendationTest : public qm::test::AgentBackendTest {
protected:
    void SetUp() override {
        AgentBackendTest::SetUp();
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        VerifiedLookup::instance().clear();
    }
    void TearDown() override {
        AvatarRecommendationService::setLocationProvider(std::nullopt);
        VerifiedLookup::instance().clear();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        AgentBackendTest::TearDown();
    }

    template <class T>
    QString failureOf(QCoro::Task<T> task) {
        try {
            run(std::move(task));
        } catch (const RecommendationError &e) {
            return e.message();
        }
        return QStringLiteral("(no failure)");
    }

    CardRecommendationService cards;
};

QVariantMap scene(const QString &id, const QString &title) { return {{"id", id}, {"title", title}}; }

TEST_F(RecommendationTest, CardsWithoutAnAvatarAreEmptyAndAskNothing) {
    EXPECT_TRUE(run(cards.fetchRecommendedScenarios(std::nullopt, 0)).isEmpty());
    EXPECT_TRUE(run(cards.fetchRecommendedCharacters(std::nullopt, 0)).isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(RecommendationTest, SceneCardsKeepTheReadableElementsInOrderAndEncodeTheAvatarId) {
    server.route("GET", "/scenario/recommendations/av/1 ?#x")
        .json(200, QVariantMap{{"scenarios",
                                QVariantList{scene("s1", "First"), QVariantMap{{"title", "no id"}},
                                             QVariantMap{{"id", 7}, {"title", "number id"}}, scene("s2", "Second")}},
                               {"recommendation_type", "personal"}});
    const QList<ScenarioCard> got = run(cards.fetchRecommendedScenarios(QStringLiteral("av/1 ?#x"), 20));
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].id, "s1");
    EXPECT_EQ(got[0].title, "First");
    EXPECT_EQ(got[1].id, "s2");
    const auto reqs = server.requestsTo("/scenario/recommendations/av/1 ?#x");
    ASSERT_EQ(reqs.size(), 1);
    EXPECT_EQ(reqs[0].target, "/scenario/recommendations/av%2F1%20%3F%23x?limit=10&offset=20");
    EXPECT_TRUE(reqs[0].header("authorization").startsWith("Bearer "));
}

TEST_F(RecommendationTest, CharacterCardsDropAnElementWhoseNameIsANumber) {
    server.route("GET", "/character/recommendations/a1")
        .json(200, QVariantMap{{"characters",
                                QVariantList{QVariantMap{{"id", "c1"}, {"name", "Mira"}},
                                             QVariantMap{{"id", "c2"}, {"name", 42}}, QVariantMap{{"id", "c3"}}}}});
    const QList<CharacterCard> got = run(cards.fetchRecommendedCharacters(QStringLiteral("a1"), 0));
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].name, "Mira");
    EXPECT_EQ(got[1].id, "c3");
    EXPECT_EQ(got[1].name, "Unknown Character");
}

TEST_F(RecommendationTest, CardFailuresReachTheCaller) {
    struct Case {
        Response answer;
        QString failure;
    } cases[] = {
        {Response::json(503, QVariantMap{}), "Recommendation service temporarily unavailable"},
        {Response::json(500, QVariantMap{}), "Failed to get recommendations: 500"},
        {Response::text(200, "not json"), "The answer is not JSON"},
        {Response::json(200, QVariantMap{{"scenarios", "none"}}), "\"scenarios\" must be a list"},
        {Response::silence(), "Recommendation request timed out"},
    };
    for (const Case &c : cases) {
        server.route("GET", "/scenario/recommendations/a1").reply(c.answer);
        EXPECT_EQ(failureOf(cards.fetchRecommendedScenarios(QStringLiteral("a1"), 0)), c.failure);
    }
}

TEST_F(RecommendationTest, ItemClientsNeedAnAvatar) {
    ScenarioRecommendationService scenes;
    CharacterRecommendationService characters;
    EXPECT_EQ(failureOf(scenes.getRecommendations(std::nullopt, 10, "u")), "Avatar ID is required");
    EXPECT_EQ(failureOf(characters.getRecommendations(std::nullopt, 10, "u")), "Avatar ID is required");
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(RecommendationTest, SceneItemsReadTheWholeAnswerOrFail) {
    ScenarioRecommendationService scenes;
    const QVariantMap good{{"scenario_id", "s1"},
                           {"description", "d"},
                           {"creator_id", "u_a"},
                           {"similarity_score", 1},
                           {"title", QVariant::fromValue(nullptr)}};
    server.route("GET", "/scenario/recommendations/a1")
        .json(200, QVariantMap{{"scenarios", QVariantList{good}}, {"total_count", 4}})
        .json(200,
              QVariantMap{{"scenarios", QVariantList{good, QVariantMap{{"scenario_id", "s2"}, {"creator_id", "u"}}}}})
        .json(200,
              QVariantMap{{"scenarios", QVariantList{good, QVariantMap{{"scenario_id", "s2"}, {"description", "d"}}}}})
        .json(200,
              QVariantMap{{"scenarios",
                           QVariantList{QVariantMap{{"scenario_id", "s3"}, {"description", 5}, {"creator_id", "u"}}}}});
    const ScenarioRecommendationsResponse first = run(scenes.getRecommendations(QStringLiteral("a1"), 40, "u"));
    ASSERT_EQ(first.scenarios.size(), 1);
    EXPECT_EQ(first.scenarios[0].scenarioId, "s1");
    EXPECT_EQ(first.scenarios[0].similarityScore, 1.0);
    EXPECT_FALSE(first.scenarios[0].title.has_value());
    EXPECT_EQ(first.totalCount, 4);
    EXPECT_EQ(first.recommendationType, "trending");
    EXPECT_FALSE(first.userProfileUsed);
    EXPECT_EQ(server.requestsTo("/scenario/recommendations/a1")[0].query, "limit=40&offset=0");

    EXPECT_EQ(failureOf(scenes.getRecommendations(QStringLiteral("a1"), 40, "u")), "\"description\" is missing");
    EXPECT_EQ(failureOf(scenes.getRecommendations(QStringLiteral("a1"), 40, "u")), "\"creator_id\" is missing");
    EXPECT_EQ(failureOf(scenes.getRecommendations(QStringLiteral("a1"), 40, "u")), "\"description\" must be text");
}

TEST_F(RecommendationTest, CharacterItemsPreferRecommendationsAndTheFirstNamedKeys) {
    CharacterRecommendationService characters;
    server.route("GET", "/character/recommendations/a1")
        .json(200, QVariantMap{{"recommendations",
                                QVariantList{QVariantMap{
                                    {"character_id", "c1"}, {"backstory", "long ago"}, {"similarity_score", 0.5}}}},
                               {"characters", QVariantList{QVariantMap{{"character_id", "c9"}}}},
                               {"total_count", 3},
                               {"recommendation_type", "personal"},
                               {"user_profile_used", true}})
        .json(200, QVariantList{})
        .json(200,
              QVariantMap{{"characters", QVariantList{QVariantMap{{"character_id", "c1"}, {"match_score", "9"}}}}});
    const CharacterRecommendationsResponse got = run(characters.getRecommendations(QStringLiteral("a1"), 10, "u"));
    ASSERT_EQ(got.characters.size(), 1);
    EXPECT_EQ(got.characters[0].characterId, "c1");
    EXPECT_EQ(got.characters[0].name, "");
    EXPECT_EQ(got.characters[0].summary, "long ago");
    EXPECT_EQ(got.characters[0].matchScore, 0.5);
    EXPECT_EQ(got.total, 3);
    EXPECT_EQ(got.recommendationType, "personal");
    EXPECT_TRUE(got.userProfileUsed);

    EXPECT_EQ(failureOf(characters.getRecommendations(QStringLiteral("a1"), 10, "u")),
              "Invalid response format: expected JSON object");
    EXPECT_EQ(failureOf(characters.getRecommendations(QStringLiteral("a1"), 10, "u")),
              "\"match_score\" must be a number");
}

TEST_F(RecommendationTest, AnswersAreReadByTheCharsetTheyName) {
    const QByteArray latin1 = QStringEncoder(QStringEncoder::Latin1)(
        QStringLiteral(R"({"scenarios":[{"scenario_id":"s1","description":"café","creator_id":"u"}]})"));
    server.route("GET", "/scenario/recommendations/a1")
        .respond(200, latin1, {{"Content-Type", "application/json; charset=ISO-8859-1"}});
    ScenarioRecommendationService scenes;
    const auto got = run(scenes.getRecommendations(QStringLiteral("a1"), 10, "u"));
    ASSERT_EQ(got.scenarios.size(), 1);
    EXPECT_EQ(got.scenarios[0].description, QStringLiteral("café"));
    EXPECT_EQ(recommendations::decodeBody("caf\xc3\xa9", "application/json"), QStringLiteral("café"));
}

TEST(RecommendedAvatarTest, FieldsAreReadByTheirRules) {
    struct Case {
        QVariantMap json;
        QString name;
        QString image;
    } cases[] = {
        {{{"profile", QVariantMap{{"image_url", ""}, {"imageUrl", "https://p/1"}, {"name", "Pro"}}}, {"name", "N"}},
         "Pro",
         "https://p/1"},
        {{{"picture", "https://p/2"}, {"imageUrl", 3}, {"avatar_name", "Alt"}}, "Alt", "https://p/2"},
        {{{"profileImage", ""}, {"profile", QVariantMap{}}}, "Anonymous", ""},
        {{{"image_url", "https://p/4"}, {"name", "Plain"}, {"avatar_name", "Alt"}}, "Plain", "https://p/4"},
    };
    for (const Case &c : cases) {
        const RecommendedAvatar avatar = RecommendedAvatar::fromJson(c.json);
        EXPECT_EQ(avatar.name, c.name);
        EXPECT_EQ(avatar.imageUrl, c.image);
    }
    const RecommendedAvatar scored = RecommendedAvatar::fromJson(
        {{"match_score", 7.9}, {"verified", "yes"}, {"bio", "hi"}, {"userId", "u2"}, {"distance_km", 3}});
    EXPECT_EQ(scored.matchScore, 7);
    EXPECT_FALSE(scored.verified.has_value());
    EXPECT_EQ(scored.description, "hi");
    EXPECT_EQ(scored.userId, "u2");
    EXPECT_EQ(scored.distanceKm, 3.0);
    EXPECT_THROW(RecommendedAvatar::fromJson({{"name", 5}}), RecommendationError);
}

TEST_F(RecommendationTest, NearbyAvatarsHandTheirVerifiedFlagsOnAndNeverFail) {
    const QString uid = platform::Platform::instance().auth().currentUser()->uid;
    server.route("GET", "/avatars/recommendations/a 1")
        .json(200,
              QVariantMap{{"avatars", QVariantList{QVariantMap{{"id", "x"}, {"user_id", "u-yes"}, {"verified", true}},
                                                   QVariantMap{{"id", "y"}, {"user_id", "u-str"}, {"verified", "yes"}},
                                                   QVariantMap{{"id", "z"}, {"user_id", " "}, {"verified", false}}}},
                          {"recommendation_type", "nearby"}})
        .json(503, QVariantMap{})
        .json(200, QVariantMap{{"avatars", QVariantList{QVariantMap{{"id", 5}}}}});
    const AvatarRecommendationsResponse got =
        run(AvatarRecommendationService::getRecommendations(QStringLiteral("a 1"), 20));
    ASSERT_EQ(got.avatars.size(), 3);
    EXPECT_EQ(got.recommendationType, "nearby");
    EXPECT_EQ(VerifiedLookup::instance().cached("u-yes"), true);
    EXPECT_FALSE(VerifiedLookup::instance().cached("u-str").has_value());
    const auto reqs = server.requestsTo("/avatars/recommendations/a 1");
    ASSERT_EQ(reqs.size(), 1);
    EXPECT_EQ(reqs[0].target, "/avatars/recommendations/a%201?user_id=" + uid + "&limit=20&offset=0&radius_km=50.0");
    // No position source here: no location report goes out.
    EXPECT_TRUE(server.requestsTo("/users/update_location").isEmpty());

    EXPECT_TRUE(run(AvatarRecommendationService::getRecommendations(QStringLiteral("a 1"), 20)).avatars.isEmpty());
    EXPECT_TRUE(run(AvatarRecommendationService::getRecommendations(QStringLiteral("a 1"), 20)).avatars.isEmpty());
    EXPECT_TRUE(run(AvatarRecommendationService::getRecommendations(std::nullopt, 20)).avatars.isEmpty());
    EXPECT_EQ(reqs.size(), 1);
    EXPECT_EQ(server.requestsTo("/avatars/recommendations/a 1").size(), 3);
}

TEST_F(RecommendationTest, TheLocationReportFollowsThePermissionAndTheServiceState) {
    server.route("GET", "/avatars/recommendations/a1").json(200, QVariantMap{{"avatars", QVariantList{}}});
    server.route("POST", "/users/update_location").respond(204).respond(500);
    bool granted = false;
    bool serviceOn = true;
    AvatarRecommendationService::setLocationProvider(
        LocationProvider{[&]() -> QCoro::Task<bool> { co_return granted; }, [&] { return serviceOn; },
                         [](qint64) -> QCoro::Task<std::optional<LocationFix>> {
                             co_return LocationFix{51.5, -0.25};
                         }});

    run(AvatarRecommendationService::getRecommendations(QStringLiteral("a1"), 3));
    EXPECT_EQ(server.requestsTo("/avatars/recommendations/a1").size(), 1);
    EXPECT_TRUE(server.requestsTo("/users/update_location").isEmpty());

    granted = true;
    serviceOn = false;
    EXPECT_FALSE(run(AvatarRecommendationService::updateUserLocation()));
    EXPECT_TRUE(server.requestsTo("/users/update_location").isEmpty());

    serviceOn = true;
    EXPECT_TRUE(run(AvatarRecommendationService::updateUserLocation()));
    const auto posts = server.requestsTo("/users/update_location");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].jsonMap().value("latitude").toDouble(), 51.5);
    EXPECT_EQ(posts[0].jsonMap().value("longitude").toDouble(), -0.25);
    EXPECT_EQ(posts[0].jsonMap().value("user_id"), platform::Platform::instance().auth().currentUser()->uid);
    EXPECT_FALSE(run(AvatarRecommendationService::updateUserLocation()));

    signOutIfSignedIn();
    EXPECT_FALSE(run(AvatarRecommendationService::updateUserLocation()));
    EXPECT_TRUE(run(AvatarRecommendationService::getRecommendations(QStringLiteral("a1"), 3)).avatars.isEmpty());
    EXPECT_EQ(server.requestsTo("/avatars/recommendations/a1").size(), 1);
}

// The embedded backend ranks nothing: every list is empty, and nothing fails.
class RecommendationEmbeddedTest : public qm::test::StoreTest {
protected:
    RecommendationEmbeddedTest() { awaitOptions = qm::test::AwaitOptions{10000, 24LL * 3600 * 1000, 300}; }
    void SetUp() override {
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        backend = std::make_unique<platform::EmbeddedBackend>();
        ApiClient::setEmbeddedBaseUrl(backend->baseUrl());
        signIn(QStringLiteral("ada@example.com"));
    }
    void TearDown() override {
        signOutIfSignedIn();
        ApiClient::setEmbeddedBaseUrl(QString());
        backend.reset();
        StoreTest::TearDown();
    }
    std::unique_ptr<platform::EmbeddedBackend> backend;
};

TEST_F(RecommendationEmbeddedTest, EveryListIsEmpty) {
    CardRecommendationService cards;
    EXPECT_TRUE(run(cards.fetchRecommendedScenarios(QStringLiteral("av/1"), 0)).isEmpty());
    EXPECT_TRUE(run(cards.fetchRecommendedCharacters(QStringLiteral("av1"), 10)).isEmpty());
    EXPECT_TRUE(
        run(ScenarioRecommendationService().getRecommendations(QStringLiteral("av1"), 10, "u")).scenarios.isEmpty());
    const auto characters = run(CharacterRecommendationService().getRecommendations(QStringLiteral("av1"), 40, "u"));
    EXPECT_TRUE(characters.characters.isEmpty());
    EXPECT_EQ(characters.total, 0);
    EXPECT_TRUE(run(AvatarRecommendationService::getRecommendations(QStringLiteral("av1"), 3)).avatars.isEmpty());

    const ApiResponse other = run(ApiClient::get(QStringLiteral("/avatars/recommendations/av1?user_id=someone-else")));
    EXPECT_EQ(other.statusCode, 403);
    const ApiResponse post = run(ApiClient::post(QStringLiteral("/scenario/recommendations/av1")));
    EXPECT_EQ(post.statusCode, 405);
}

} // namespace
} // namespace recommendation_service_test
