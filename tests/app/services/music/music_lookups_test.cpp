#include "services/music/music_recommendations.h"
#include "services/music/music_service.h"

#include "core/api_client.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/storage/object_storage.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

class LookupsTest : public test::StoreTest {
protected:
    LookupsTest() : StoreTest(QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC)) {}
    void SetUp() override {
        MusicService::resetForTests();
        MusicRecommendationService::resetForTests();
        run(platform::Platform::instance().settings().open());
        uid = signIn("ada@example.com");
    }
    void TearDown() override {
        ApiClient::setEmbeddedBaseUrl(QString());
        MusicService::resetForTests();
        MusicRecommendationService::resetForTests();
        StoreTest::TearDown();
    }
    void set(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentReference(path), data));
    }
    QString uid;
};

} // namespace

TEST_F(LookupsTest, ObjectPathsResolveOnceAndWebAddressesStayAsTheyAre) {
    auto upload = platform::Platform::instance().storage().putData("music/u/song.mp3", QByteArray("mp3"));
    run(upload->result());
    const QString resolved = run(MusicService::ensurePlayableUrl("music/u/song.mp3"));
    EXPECT_TRUE(resolved.startsWith("file://"));
    EXPECT_EQ(MusicService::getCachedPlayableUrl("music/u/song.mp3"), resolved);
    // A missing object comes back unchanged and is asked for again next time.
    EXPECT_EQ(run(MusicService::ensurePlayableUrl("music/u/missing.mp3")), "music/u/missing.mp3");
    EXPECT_FALSE(MusicService::getCachedPlayableUrl("music/u/missing.mp3").has_value());
    const QString signed_ = "https://firebasestorage.googleapis.com/v0/b/x/o/a?alt=media&token=abc";
    EXPECT_EQ(MusicService::getCachedPlayableUrl(signed_), signed_);
    EXPECT_EQ(run(MusicService::ensurePlayableUrl("https://cdn.example/a.mp3")), "https://cdn.example/a.mp3");
    EXPECT_EQ(MusicService::getCachedPlayableUrl("https://cdn.example/a.mp3"), "https://cdn.example/a.mp3");
    // An unsigned download address is signed again through the default bucket.
    const QString unsignedAddress =
        "https://firebasestorage.googleapis.com/v0/b/b.appspot.com/o/music%2Fu%2Fsong.mp3?alt=media";
    EXPECT_EQ(run(MusicService::ensurePlayableUrl(unsignedAddress)), resolved);
    // A failed gs:// resolution is not cached as if it had worked.
    EXPECT_EQ(run(MusicService::ensurePlayableUrl("gs://b.appspot.com/music/u/none.mp3")),
              "gs://b.appspot.com/music/u/none.mp3");
    EXPECT_FALSE(MusicService::getCachedPlayableUrl("gs://b.appspot.com/music/u/none.mp3").has_value());
    // Another account starts with an empty cache.
    run(platform::Platform::instance().auth().signOut());
    signIn("grace@example.com");
    EXPECT_FALSE(MusicService::getCachedPlayableUrl("music/u/song.mp3").has_value());
}

TEST_F(LookupsTest, TracksAreFoundByLibraryIdPublishedIdAndGeneration) {
    set("users/" + uid + "/music/d1",
        {{"songs",
          QVariantList{QVariantMap{{"music_id", "m1"},
                                   {"globalMusicId", "g1"},
                                   {"music_url", "music/u/1.mp3"},
                                   {"has_word_lyrics", true},
                                   {"execution_id", "e1"},
                                   {"track_index", 1}},
                       QVariantMap{{"music_id", "m2"}, {"music_url", "music/u/2.mp3"}, {"execution_id", "e1"}}}}});
    set("users/" + uid + "/music_lyrics/g1", {{"lyrics_json", "[{\"w\":\"hi\"}]"}});
    const std::optional<MusicTrack> scanned = run(MusicService::getTrackByMusicId("g1"));
    ASSERT_TRUE(scanned.has_value());
    EXPECT_EQ(scanned->name, "Unknown");
    EXPECT_EQ(scanned->lyricsJson, "[{\"w\":\"hi\"}]");
    run(MusicService::listUserMusic(10));
    const std::optional<MusicTrack> cached = run(MusicService::getTrackByMusicId("g1"));
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->documentId, "d1");
    EXPECT_EQ(cached->lyricsJson, "[{\"w\":\"hi\"}]");
    EXPECT_FALSE(run(MusicService::getTrackByMusicId("none")).has_value());

    EXPECT_EQ(run(MusicService::resolveAgentTrack(QString("e1"), {}, 1))->musicId, "m1");
    EXPECT_EQ(run(MusicService::resolveAgentTrack(QString("e1"), {}, 5))->musicId, "m1");
    MusicService::clearCache();
    EXPECT_EQ(run(MusicService::resolveAgentTrack(QString("e1"), QString(" "), 0))->musicId, "m2");
    EXPECT_FALSE(run(MusicService::resolveAgentTrack(QString(""), {}, 0)).has_value());

    set("music/p1", {{"musicUrl", "music/u/p.mp3"},
                     {"title", "Pub"},
                     {"createdAt", "2026-01-01T00:00:00Z"},
                     {"lyrics_plain", "la"}});
    set("music/p2", {{"musicUrl", "  "}});
    set("music/p3", {{"musicUrl", "x"}, {"mediaPrivate", true}});
    const std::optional<MusicTrack> published = run(MusicService::getPublishedTrackById("p1"));
    ASSERT_TRUE(published.has_value());
    EXPECT_TRUE(published->hasLyrics);
    EXPECT_TRUE(published->isPublished);
    EXPECT_EQ(published->publishedAt, published->createdAt);
    EXPECT_EQ(published->type, "music");
    EXPECT_FALSE(run(MusicService::getPublishedTrackById("p2")).has_value());
    EXPECT_FALSE(run(MusicService::getPublishedTrackById("p3")).has_value());
}

TEST_F(LookupsTest, APlayIsCountedOnTheRowThatHoldsTheSong) {
    set("users/" + uid + "/music/d1", {{"songs", QVariantList{QVariantMap{{"music_id", "other"}}}}});
    set("users/" + uid + "/music/d2",
        {{"songs", QVariantList{QVariantMap{{"global_music_id", "g7"}, {"play_count", "7"}},
                                QVariantMap{{"global_music_id", "g7"}}}}});
    run(MusicService::trackPlay("d1", "g7"));
    const QVariantList rows =
        run(platform::Platform::instance().documents().get(platform::DocumentReference("users/" + uid + "/music/d2")))
            .data.value("songs")
            .toList();
    EXPECT_EQ(rows.at(0).toMap().value("play_count"), 8);
    EXPECT_TRUE(rows.at(0).toMap().contains("last_played"));
    EXPECT_FALSE(rows.at(1).toMap().contains("play_count"));
}

TEST_F(LookupsTest, RecommendationsAreHeldAndSnapshotted) {
    test::FakeHttpServer server;
    ApiClient::setEmbeddedBaseUrl(server.baseUrl());
    server.routePrefix("GET", "/api/music/recommendations/av1")
        .json(200, QVariantMap{{"music", QVariantList{QVariantMap{{"music_id", "r1"}}}},
                               {"recommendation_type", "similar"}});
    const MusicRecommendationsResponse first = run(MusicRecommendationService::getRecommendations("av1"), 50);
    ASSERT_EQ(first.music.size(), 1);
    EXPECT_EQ(first.music.first().musicTitle, "Unknown");
    EXPECT_FALSE(first.music.first().hasLyrics);
    EXPECT_EQ(server.requests().first().queryValue("limit"), "20");
    run(MusicRecommendationService::getRecommendations("av1"), 50);
    EXPECT_EQ(server.requests().size(), 1);
    run(MusicRecommendationService::getRecommendations("av1", true), 50);
    EXPECT_EQ(server.requests().size(), 2);
    MusicRecommendationService::resetForTests();
    EXPECT_EQ(MusicRecommendationService::cachedFor(QString("av1"))->recommendationType, "similar");
    EXPECT_FALSE(MusicRecommendationService::cachedFor(QString()).has_value());

    server.routePrefix("GET", "/api/music/recommendations/av2").respond(503);
    EXPECT_EQ(run(MusicRecommendationService::getRecommendations("av2"), 50).recommendationType, "unavailable");
    server.routePrefix("GET", "/api/music/recommendations/av3").respond(500);
    EXPECT_EQ(run(MusicRecommendationService::getRecommendations("av3"), 50).recommendationType, "error");
    server.routePrefix("GET", "/api/music/recommendations/av4")
        .json(200, QVariantMap{{"music", QVariantList{QVariantMap{{"similarity_score", "high"}}}}});
    EXPECT_EQ(run(MusicRecommendationService::getRecommendations("av4"), 50).recommendationType, "error");
}

// The embedded backend has no ranking of its own: what is published on this computer
// comes back, most viewed first, in the form the library reads.
TEST_F(LookupsTest, TheEmbeddedBackendRecommendsTheSongsPublishedHere) {
    qunsetenv(ApiClient::kBaseUrlEnvVar);
    platform::EmbeddedBackend backend;
    ApiClient::setEmbeddedBaseUrl(backend.baseUrl());
    auto &documents = platform::Platform::instance().documents();
    for (const auto &doc : run(documents.query(platform::DocumentStore::collection("music"))).documents)
        run(documents.remove(platform::DocumentStore::doc("music/" + doc.id)));
    set("music/m-rain", {{"title", "Rain Song"},
                         {"musicUrl", "https://cdn.example.com/rain.mp3"},
                         {"creatorId", uid},
                         {"avatarId", "av1"},
                         {"avatarName", "Nova"},
                         {"style", "lofi"},
                         {"mood", "calm"},
                         {"lyricsPlain", "drops on the glass"},
                         {"durationMs", 120000},
                         {"viewCount", 3},
                         {"createdAt", clock.now()},
                         {"isPublished", true}});
    set("music/m-sun", {{"title", "Sun Song"},
                        {"musicUrl", "https://cdn.example.com/sun.mp3"},
                        {"creatorId", uid},
                        {"viewCount", 11},
                        {"isPublished", true}});
    set("music/m-draft", {{"title", "Draft"}, {"musicUrl", "https://cdn.example.com/d.mp3"}, {"isPublished", false}});

    const MusicRecommendationsResponse answer =
        run(MusicRecommendationService::getRecommendations("av1", true, 12), 500);
    EXPECT_EQ(answer.recommendationType, "published_here");
    ASSERT_EQ(answer.music.size(), 2);
    EXPECT_EQ(answer.music.at(0).musicId, "m-sun");
    const RecommendedMusic &rain = answer.music.at(1);
    EXPECT_EQ(rain.musicTitle, "Rain Song");
    EXPECT_EQ(rain.musicUrl, "https://cdn.example.com/rain.mp3");
    EXPECT_EQ(rain.avatarName, QString("Nova"));
    EXPECT_EQ(rain.mood, "calm");
    EXPECT_TRUE(rain.hasLyrics);
    EXPECT_EQ(rain.durationMs, 120000);

    const MusicRecommendationsResponse one = run(MusicRecommendationService::getRecommendations("av1", true, 1), 50);
    ASSERT_EQ(one.music.size(), 1);
    EXPECT_EQ(one.music.first().musicId, "m-sun");
}
