// The embedded backend's media publishing stand-ins over a real socket: a published
// song's play, the post rewrite without a model, the review decisions and their check,
// the generators and indexes that are not here, and wrong methods and missing tokens.

#include "foundation/values.h"
#include "loop_cards_test_support.h"
#include "platform/backend/social/media_publish_routes.h"
#include "support/fake_http_server.h"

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

TEST_F(MediaPublishRoutesTest, AVideoFromTheJournalWithoutAModelFailsAtOnceSayingWhatToSet) {
    const auto answer = post(MediaPublishRoutes::kJournalVideoPath,
                             {{"custom_context", "My week"}, {"story_style", "vlog"}, {"part_duration_seconds", 30}});
    EXPECT_EQ(answer.status, 503);
    EXPECT_TRUE(answer.json().value("detail").toString().contains("QUILLMERE_MODEL_BASE_URL"))
        << answer.body.toStdString();
    EXPECT_TRUE(run(qm::platform::Platform::instance().documents().query(
                        DocumentStore::collection("users/" + uid() + "/scene_lists")))
                    .documents.isEmpty());
}

// The scene plan written by a scripted model, stored as a scene list that the
// studio's history lists, and a model that writes no scenes.
TEST_F(MediaPublishRoutesTest, AVideoFromTheJournalIsPlannedByTheModelAndStoredAsASceneList) {
    qm::test::FakeHttpServer model;
    writeFile(modelFile(), qm::json::encode(QVariantMap{{"base_url", model.baseUrl() + "/v1"}, {"model", "m"}}),
              kOwnerOnly);
    const auto completion = [](const QString &content) {
        return QVariantMap{{"choices", QVariantList{QVariantMap{{"message", QVariantMap{{"content", content}}}}}}};
    };
    const QString plan = QString::fromUtf8(qm::json::encode(QVariantMap{
        {"title", "A week of small wins"},
        {"scenes", QVariantList{QVariantMap{{"description", "Morning light on a desk"}, {"narration", "Monday."}},
                                QVariantMap{{"description", "  "}}, // nothing to see: left out
                                QVariantMap{{"description", "A run by the river"}, {"narration", ""}},
                                QVariantMap{{"description", "Dinner with friends"}},
                                QVariantMap{{"description", "One scene too many"}}}}}));
    model.route("POST", "/v1/chat/completions")
        .json(200, completion("Here is the plan:\n```json\n" + plan + "\n```"))
        .json(200, completion("I cannot plan that."));

    const QVariantMap request{{"custom_context", "My week"},
                              {"story_style", "story_narration"},
                              {"narration_mode", "narrator"},
                              {"mood", "inspirational"},
                              {"aspect_ratio", "9:16"},
                              {"part_duration_seconds", 30},
                              {"journal_entries", QVariantList{QVariantMap{{"content", "Ran 5 km by the river"}}}},
                              {"avatar_data", QVariantMap{{"id", "av1"}, {"name", "Nova"}}}};
    const auto answer = post(MediaPublishRoutes::kJournalVideoPath, request);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QVariantMap reply = answer.json();
    EXPECT_EQ(reply.value("success"), true);
    EXPECT_EQ(reply.value("total_parts").toInt(), 1);
    EXPECT_EQ(reply.value("scene_list_title"), "A week of small wins");
    const QStringList ids = reply.value("stored_scene_list_ids").toStringList();
    ASSERT_EQ(ids.size(), 1);
    const QVariantList scenes = reply.value("scenes").toList();
    ASSERT_EQ(scenes.size(), 3); // 30 s: three scenes of 10 s
    EXPECT_EQ(scenes[1].toMap().value("description"), "A run by the river");
    EXPECT_EQ(scenes[2].toMap().value("scene_number").toInt(), 3);

    const QVariantMap list = get("users/" + uid() + "/scene_lists/" + ids.first());
    EXPECT_EQ(list.value("title"), "A week of small wins");
    EXPECT_EQ(list.value("total_scenes").toInt(), 3);
    EXPECT_EQ(list.value("status"), "active");
    EXPECT_EQ(list.value("avatar_id"), "av1");
    EXPECT_EQ(list.value("aspect_ratio"), "9:16");
    EXPECT_EQ(list.value("scenes").toList().size(), 3);

    // What the model was told: the person's words, their journal, the scene count.
    const QVariantMap sent = model.requestsTo("/v1/chat/completions").first().jsonMap();
    const QString prompt = sent.value("messages").toList().last().toMap().value("content").toString();
    EXPECT_TRUE(prompt.contains("My week"));
    EXPECT_TRUE(prompt.contains("Ran 5 km by the river"));
    EXPECT_TRUE(prompt.contains("Exactly 3 scenes"));
    EXPECT_EQ(sent.value("model"), "m");

    const auto empty = post(MediaPublishRoutes::kJournalVideoPath, request);
    EXPECT_EQ(empty.status, 502);
    EXPECT_FALSE(empty.json().value("detail").toString().isEmpty());
    EXPECT_EQ(run(qm::platform::Platform::instance().documents().query(
                      DocumentStore::collection("users/" + uid() + "/scene_lists")))
                  .documents.size(),
              1);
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
