// The embedded backend's media publishing stand-ins over a real socket: a published
// song's play, the post rewrite without a model, the review decisions and their check,
// the generators and indexes that are not here, and wrong methods and missing tokens.

#include "foundation/values.h"
#include "loop_cards_test_support.h"
#include "platform/backend/media_publish_routes.h"

#include <gtest/gtest.h>

namespace {

using qm::platform::DocumentStore;
using qm::platform::MediaPublishRoutes;

class MediaPublishRoutesTest : public qm::test::LoopCardsFixture {
protected:
    void SetUp() override {
        // No model is named from the environment: the rewrite's refusal is the one shown.
        for (const char *var :
             {qm::platform::ModelProviderSettings::kBaseUrlVar, qm::platform::ModelProviderSettings::kModelVar,
              qm::platform::ModelProviderSettings::kApiKeyVar})
            qunsetenv(var);
        LoopCardsFixture::SetUp();
    }
    void put(const QString &path, const QVariantMap &data) {
        run(qm::platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    QVariantMap get(const QString &path) {
        return run(qm::platform::Platform::instance().documents().get(DocumentStore::doc(path))).data;
    }
};

TEST_F(MediaPublishRoutesTest, APlayOfAPublishedSongCountsOnce) {
    put("music/s-1", {{"title", "Song"}, {"viewCount", 4}});
    const auto first = post("/api/v1/content/music/s-1/view", {{"userId", uid()}});
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.json().value("counted"), true);
    EXPECT_EQ(first.json().value("viewCount").toLongLong(), 5);
    EXPECT_EQ(get("music/s-1").value("viewCount").toLongLong(), 5);
    const auto missing = post("/api/v1/content/music/nowhere/view", {{"userId", uid()}});
    EXPECT_EQ(missing.status, 404);
    EXPECT_FALSE(missing.json().value("detail").toString().isEmpty());
}

TEST_F(MediaPublishRoutesTest, ARewriteWithoutAModelIs503SayingWhatToSet) {
    const auto answer = post("/social/regenerate-post-text", {{"post_number", 1}, {"existing_post_text", "Old"}});
    EXPECT_EQ(answer.status, 503);
    EXPECT_TRUE(answer.json().value("detail").toString().contains("QUILLMERE_MODEL_BASE_URL"))
        << answer.body.toStdString();
}

TEST_F(MediaPublishRoutesTest, ReviewDecisionsAndTheirCheck) {
    const QString reviews = "users/" + uid() + "/reviews/";
    put(reviews + "r-1", {{"status", "pending"}, {"videoUrl", "https://cdn.example.com/v.mp4"}});
    put(reviews + "r-2", {{"status", "pending"}});
    const struct {
        QVariantMap body;
        int status;
        QVariant success;
    } cases[] = {
        {{{"review_id", "r-1"}, {"action", "approve"}, {"platforms", QVariantList{"tiktok"}}}, 200, false},
        {{{"review_id", "r-2"}, {"action", "approve"}}, 500, false}, // no rendered video yet
        {{{"review_id", "r-1"}, {"action", "approve"}}, 200, true},
        {{{"review_id", "r-2"}, {"action", "reject"}}, 200, true},
        {{{"review_id", "r-9"}, {"action", "reject"}}, 404, false},
        {{{"review_id", "r-1"}, {"action", "publish"}}, 400, false},
    };
    for (const auto &c : cases) {
        const auto answer = post(MediaPublishRoutes::kReviewActionPath, c.body);
        EXPECT_EQ(answer.status, c.status) << qm::json::encode(c.body).constData() << " " << answer.body.constData();
        EXPECT_EQ(answer.json().value("success"), c.success) << qm::json::encode(c.body).constData();
    }
    EXPECT_EQ(get(reviews + "r-1").value("status"), "approved");
    EXPECT_TRUE(get("videos/" + get(reviews + "r-1").value("videoId").toString()).contains("videoUrl"));
    EXPECT_EQ(get(reviews + "r-2").value("status"), "rejected");
    const auto check = post("/api/v1/notifications/reviews/r-2/check-status", {{"user_id", uid()}});
    ASSERT_EQ(check.status, 200);
    EXPECT_EQ(check.json().value("status"), "rejected");
    EXPECT_EQ(check.json().value("recovered"), false);
}

TEST_F(MediaPublishRoutesTest, WhatIsNotHereAnswersAtOnceAndWrongMethodsOrNoTokenAreRefused) {
    const struct {
        const char *method;
        const char *path;
        const char *detail;
    } notHere[] = {
        {"POST", "/api/studio/gen-frame", MediaPublishRoutes::kFrameNotServed},
        {"POST", "/videos/embedding/generate", MediaPublishRoutes::kEmbeddingsNotServed},
        {"DELETE", "/videos/v-1", MediaPublishRoutes::kEmbeddingsNotServed},
        {"POST", "/api/music/embedding/generate", MediaPublishRoutes::kEmbeddingsNotServed},
        {"DELETE", "/api/music/embedding/s-1", MediaPublishRoutes::kEmbeddingsNotServed},
        {"POST", "/n8n/execute/post-image", MediaPublishRoutes::kWorkflowNotServed},
        {"POST", "/video/generate-journal-multipart", MediaPublishRoutes::kJournalVideoNotServed},
    };
    for (const auto &c : notHere) {
        const auto answer = send(c.method, c.path, "{}");
        EXPECT_EQ(answer.status, 404) << c.path;
        EXPECT_EQ(answer.json().value("detail"), c.detail) << c.path;
    }
    EXPECT_EQ(send("GET", "/api/studio/gen-frame").status, 405);
    EXPECT_EQ(send("POST", "/videos/v-1", "{}").status, 405);
    EXPECT_EQ(send("POST", "/social/regenerate-post-text", "{}", QByteArray()).status, 401);
}

} // namespace
