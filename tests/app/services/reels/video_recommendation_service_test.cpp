// The short-video recommendations client against a scripted main backend, its reply
// readers, and the trending counts of a published item.

#include "services/reels/video_recommendation_service.h"

#include "../agent/agent_test_support.h"
#include "core/api_client.h"

#include <gtest/gtest.h>

namespace video_recommendation_service_test {
namespace {

using namespace qm;

class VideoRecommendationTest : public qm::test::AgentBackendTest {
protected:
    void SetUp() override {
        AgentBackendTest::SetUp();
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
    }
    void TearDown() override {
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        AgentBackendTest::TearDown();
    }
    QString failureOf(QCoro::Task<LoopRecommendationsResponse> task) {
        try {
            run(std::move(task));
        } catch (const VideoRecommendationError &e) {
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("(no failure)");
    }
    static QVariantMap reply(QVariantList videos, QVariant total = 2) {
        return {{"videos", videos},
                {"total_count", total},
                {"recommendation_type", "recent"},
                {"user_profile_used", false}};
    }
    VideoRecommendationService service;
};

TEST_F(VideoRecommendationTest, TheRequestNamesTheAvatarPagingAndExclusions) {
    server.route("GET", "/videos/recommendations/av 1/x")
        .json(200, reply({QVariantMap{{"video_id", "v1"}, {"video_url", "https://c/v1.mp4"}}}, 7))
        .json(200, reply({}));
    const LoopRecommendationsResponse got = run(service.getRecommendations("av 1/x", 10, 20, {"a", "b"}));
    ASSERT_EQ(got.videos.size(), 1);
    EXPECT_EQ(got.videos[0].id, "v1");
    EXPECT_EQ(got.totalCount, 7);
    run(service.getRecommendations("av 1/x", 5, 0, {}));
    const auto asked = server.requestsTo("/videos/recommendations/av 1/x");
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].target, "/videos/recommendations/av%201%2Fx?limit=10&offset=20&exclude_ids=a,b");
    EXPECT_EQ(asked[1].query, "limit=5&offset=0") << "an empty exclusion list adds nothing";
    EXPECT_TRUE(asked[0].header("authorization").startsWith("Bearer "));
}

TEST_F(VideoRecommendationTest, FailuresSayWhatWentWrong) {
    server.route("GET", "/videos/recommendations/a")
        .json(503, QVariantMap{})
        .json(404, QVariantMap{})
        .json(200, QVariantMap{{"videos", QVariantList()}, {"total_count", 0}})
        .json(200, reply({"not an object"}))
        .json(200, reply({}, "2"));
    EXPECT_EQ(failureOf(service.getRecommendations("", 10, 0)), "Avatar ID is required");
    EXPECT_EQ(failureOf(service.getRecommendations("a", 10, 0)), "Recommendation service temporarily unavailable");
    EXPECT_EQ(failureOf(service.getRecommendations("a", 10, 0)), "Failed to get recommendations: 404");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(failureOf(service.getRecommendations("a", 10, 0)).startsWith("Unreadable recommendations"));
    EXPECT_EQ(server.requestsTo("/videos/recommendations/a").size(), 5) << "the empty avatar asked nothing";
}

TEST(LoopItemTest, ReadsIdsScoresAndTexts) {
    const struct {
        QVariantMap json;
        QString id;
        std::optional<double> score;
    } cases[] = {
        {{{"video_id", "v"}, {"loop_id", "l"}, {"similarity_score", 0.8}}, "v", 0.8},
        {{{"video_id", ""}, {"loop_id", "l"}, {"match_score", 80}}, "l", 0.8},
        {{{"video_id", 5}, {"loop_id", "l"}}, "l", std::nullopt},
        {{{"similarity_score", "0.3"}, {"match_score", 30}}, "", 0.3},
        {{}, "", std::nullopt},
    };
    for (const auto &c : cases) {
        const LoopItem item = LoopItem::fromJson(c.json);
        EXPECT_EQ(item.id, c.id);
        ASSERT_EQ(item.similarityScore.has_value(), c.score.has_value()) << c.id.toStdString();
        if (c.score) {
            EXPECT_NEAR(*item.similarityScore, *c.score, 1e-9);
        }
    }
    const LoopRecommendationsResponse answer =
        LoopRecommendationsResponse::fromJson({{"videos", QVariantList{QVariantMap{{"loop_id", "keep"},
                                                                                   {"creator_id", "u"},
                                                                                   {"scene_text", "Hi"},
                                                                                   {"thumbnail_url", "t"},
                                                                                   {"video_url", 3}},
                                                                       QVariantMap{{"video_id", ""}}}},
                                               {"total_count", 4},
                                               {"recommendation_type", "recent"},
                                               {"user_profile_used", true}});
    ASSERT_EQ(answer.videos.size(), 1) << "an item without an id is dropped";
    EXPECT_EQ(answer.videos[0].creatorId, "u");
    EXPECT_EQ(answer.videos[0].sceneText, "Hi");
    EXPECT_EQ(answer.videos[0].thumbnailUrl, "t");
    EXPECT_EQ(answer.videos[0].videoUrl, "") << "a number is not an address";
}

TEST(TrendingCountsTest, OnlyPositiveNumbersCount) {
    const TrendingCounts counts = TrendingCounts::of({{"viewCount", 12.7}, {"likeCount", -3}, {"commentCount", "9"}});
    EXPECT_EQ(counts.views, 12);
    EXPECT_EQ(counts.likes, 0);
    EXPECT_EQ(counts.comments, 0);
    EXPECT_EQ(TrendingCounts::of({{"likeCount", 4}}).likes, 4);
    EXPECT_EQ(TrendingCounts::of({}).views, 0);
}

} // namespace
} // namespace video_recommendation_service_test
