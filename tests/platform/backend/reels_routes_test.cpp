// The embedded backend's short-video endpoints over a real socket: the newest playable
// videos as recommendations (exclusions, offsets, totals), a view counted once per
// viewer, and what the website's series calls meet here.

#include "foundation/values.h"
#include "loop_cards_test_support.h"
#include "platform/backend/social/reels_routes.h"

#include <gtest/gtest.h>

namespace {

using qm::platform::DocumentStore;

class ReelsRoutesTest : public qm::test::LoopCardsFixture {
protected:
    // The store outlives a test: each starts without videos.
    void SetUp() override {
        LoopCardsFixture::SetUp();
        auto &store = qm::platform::Platform::instance().documents();
        for (const auto &doc : run(store.query(DocumentStore::collection("videos"))).documents)
            run(store.remove(DocumentStore::doc("videos/" + doc.id)));
    }
    void put(const QString &path, const QVariantMap &data) {
        run(qm::platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    // A published video created minutesAgo before now.
    void video(const QString &id, int minutesAgo, QVariantMap extra = {}) {
        QVariantMap d{{"creatorId", "u-" + id},
                      {"avatarId", "a-" + id},
                      {"videoUrl", "https://cdn.example.com/" + id + ".mp4"},
                      {"thumbnailUrl", "https://cdn.example.com/" + id + ".jpg"},
                      {"sceneText", "Scene " + id},
                      {"createdAt", clock.now().addSecs(-60LL * minutesAgo)},
                      {"viewCount", 0}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            d.insert(it.key(), it.value());
        put("videos/" + id, d);
    }
    QStringList ids(const qm::test::HttpAnswer &answer) {
        QStringList out;
        for (const QVariant &v : answer.json().value("videos").toList())
            out << v.toMap().value("video_id").toString();
        return out;
    }
};

TEST_F(ReelsRoutesTest, RecommendationsAreThePlayableVideosNewestFirst) {
    video("old", 30);
    video("new", 1);
    video("mid", 10);
    video("gone", 2, {{"isDeleted", true}});
    video("erased", 3, {{"status", "deleted"}});
    video("series", 4, {{"mediaPrivate", true}});
    video("silent", 5, {{"videoUrl", ""}});
    const auto answer = send("GET", "/videos/recommendations/a-1?limit=10&offset=0");
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_EQ(ids(answer), QStringList({"new", "mid", "old"}));
    EXPECT_EQ(answer.json().value("total_count").toInt(), 3);
    EXPECT_EQ(answer.json().value("recommendation_type"), "recent");
    EXPECT_EQ(answer.json().value("user_profile_used"), false);
    const QVariantMap first = answer.json().value("videos").toList().value(0).toMap();
    EXPECT_EQ(first.value("creator_id"), "u-new");
    EXPECT_EQ(first.value("video_url"), "https://cdn.example.com/new.mp4");
    EXPECT_EQ(first.value("thumbnail_url"), "https://cdn.example.com/new.jpg");
    EXPECT_EQ(first.value("scene_text"), "Scene new");
}

TEST_F(ReelsRoutesTest, ExclusionsReplaceTheOffsetAndTheLimitHolds) {
    for (int i = 1; i <= 5; ++i)
        video(QString("v%1").arg(i), i);
    const struct {
        const char *query;
        QStringList expected;
    } cases[] = {
        {"limit=2&offset=0", {"v1", "v2"}},
        {"limit=2&offset=2", {"v3", "v4"}},
        {"limit=2&offset=2&exclude_ids=v1,v2", {"v3", "v4"}},
        {"limit=10&offset=3&exclude_ids=v2,v4", {"v1", "v3", "v5"}},
        {"limit=10&offset=9", {}},
    };
    for (const auto &c : cases) {
        const auto answer = send("GET", QString("/videos/recommendations/a-1?") + c.query);
        ASSERT_EQ(answer.status, 200);
        EXPECT_EQ(ids(answer), c.expected) << c.query;
        EXPECT_EQ(answer.json().value("total_count").toInt(), 5) << c.query;
    }
}

TEST_F(ReelsRoutesTest, AViewCountsOncePerViewerAndVideo) {
    video("v1", 1, {{"viewCount", 7}});
    const auto first = post("/api/v1/content/videos/v1/view", {});
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    EXPECT_EQ(first.json().value("counted"), true);
    EXPECT_EQ(first.json().value("viewCount").toInt(), 8);
    const auto again = post("/api/v1/content/videos/v1/view", {});
    EXPECT_EQ(again.json().value("counted"), false);
    EXPECT_EQ(again.json().value("viewCount").toInt(), 8);

    run(auth->createUserWithEmailAndPassword("bob@example.com", "another-pass"));
    const QString bob = run(auth->idToken(false));
    const auto other = send("POST", "/api/v1/content/videos/v1/view", "{}", "Bearer " + bob.toUtf8());
    EXPECT_EQ(other.json().value("counted"), true);
    EXPECT_EQ(other.json().value("viewCount").toInt(), 9);
    EXPECT_EQ(doc("videos/v1").value("viewCount").toInt(), 9);

    const auto missing = post("/api/v1/content/videos/nowhere/view", {});
    EXPECT_EQ(missing.status, 404);
    EXPECT_FALSE(missing.json().value("detail").toString().isEmpty());
}

TEST_F(ReelsRoutesTest, WrongMethodsMissingTokensAndTheWebsitesSeries) {
    EXPECT_EQ(send("POST", "/videos/recommendations/a-1").status, 405);
    EXPECT_EQ(send("GET", "/api/v1/content/videos/v1/view").status, 405);
    EXPECT_EQ(send("GET", "/videos/recommendations/a-1", {}, QByteArray()).status, 401);
    for (const char *path :
         {"/api/series/browse?limit=24", "/api/studio/collections/s-1?season=1&limit=50", "/api/studio/models"}) {
        const auto answer = send("GET", path);
        EXPECT_EQ(answer.status, 404) << path;
        EXPECT_TRUE(answer.body.contains("is not served by Quillmere on this computer")) << path;
    }
}

} // namespace
