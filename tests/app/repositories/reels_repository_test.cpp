// The short-video feed: reel records built from recommendations of a scripted main
// backend and the embedded document store (what is skipped, who sees a private
// avatar's videos), the store fallback and its paging, a target feed, custom
// playlists, the saved index on the virtual clock, and the player pool's window,
// waits, hand-over and warming from the video cache with a scripted player.

#include "repositories/reels_repository.h"

#include "../services/agent/agent_test_support.h"
#include "core/api_client.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/settings_box.h"
#include "services/reels/video_cache_service.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace reels_repository_test {
namespace {

using namespace qm;
using platform::DocumentStore;

// A player that initialises when the test says so (or at once).
class ScriptedPlayer : public ReelPlayer {
public:
    ScriptedPlayer(const QUrl &source, bool fromFile, bool initAtOnce)
        : m_source(source), m_fromFile(fromFile), m_initAtOnce(initAtOnce) {}
    QCoro::Task<void> initialize() override {
        if (!m_initAtOnce) {
            const Completer<void> ready = m_ready;
            co_await ready;
        }
        if (m_fail)
            throw std::runtime_error("cannot open");
        m_initialized = true;
    }
    void finishInit(bool fail = false) {
        m_fail = fail;
        m_ready.complete();
    }
    bool isInitialized() const override { return m_initialized; }
    bool isPlaying() const override { return m_playing; }
    qint64 positionMs() const override { return 0; }
    qint64 durationMs() const override { return 15000; }
    void play() override { m_playing = true; }
    void pause() override { m_playing = false; }
    void seek(qint64) override {}
    void setVolume(double) override {}
    void setLooping(bool looping) override { m_looping = looping; }
    QUrl source() const override { return m_source; }
    bool fromFile() const { return m_fromFile; }
    bool looping() const { return m_looping; }
    void markInitialized() { m_initialized = true; }

private:
    QUrl m_source;
    bool m_fromFile;
    bool m_initAtOnce;
    bool m_initialized = false;
    bool m_playing = false;
    bool m_looping = true;
    bool m_fail = false;
    Completer<void> m_ready;
};

class ReelsRepositoryTest : public qm::test::AgentBackendTest {
protected:
    void SetUp() override {
        AgentBackendTest::SetUp();
        run(platform::Platform::instance().settings().open());
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        uid = platform::Platform::instance().auth().currentUser()->uid;
        // The stores outlive a test (their files stay in the process's home): each
        // starts without videos and without a saved index, which a save of the same
        // index would leave unchanged.
        auto &store = platform::Platform::instance().documents();
        for (const auto &doc : run(store.query(DocumentStore::collection("videos"))).documents)
            run(store.remove(DocumentStore::doc("videos/" + doc.id)));
        platform::Platform::instance().preferences().remove(QString::fromLatin1(ReelsRepository::kLastIndexKey));
        VideoCacheService::instance().clear();
        ReelsRepository::setPlayerFactory([this](const QUrl &source, bool fromFile) -> ReelPlayer * {
            auto *p = new ScriptedPlayer(source, fromFile, initAtOnce);
            made << p;
            return p;
        });
    }
    void TearDown() override {
        ReelsRepository::setPlayerFactory({});
        VideoCacheService::instance().clear();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        AgentBackendTest::TearDown();
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    void video(const QString &id, int minutesAgo, QVariantMap extra = {}) {
        QVariantMap d{{"creatorId", "creator-" + id},
                      {"avatarId", "av-pub"},
                      {"videoUrl", server.baseUrl() + "/clips/" + id + ".mp4"},
                      {"sceneText", "Scene " + id},
                      {"createdAt", clock.now().addSecs(-60LL * minutesAgo)},
                      {"likeCount", 2},
                      {"viewCount", 5}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            d.insert(it.key(), it.value());
        put("videos/" + id, d);
    }
    void avatars() {
        put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av-me"}}}});
        put("avatars/av-pub", {{"name", "Pia"}, {"imageUrl", "https://i/pia.png"}, {"userId", "someone"}});
        put("avatars/av-me",
            {{"name", "Me"}, {"userId", uid}, {"profileSettings", QVariantMap{{"privateProfile", true}}}});
        put("avatars/av-hidden",
            {{"name", "Hidden"}, {"userId", "someone"}, {"profileSettings", QVariantMap{{"privateProfile", true}}}});
    }
    static QVariantMap item(const QString &id, const QString &creator = {}) {
        return {{"video_id", id},
                {"creator_id", creator.isEmpty() ? "creator-" + id : creator},
                {"video_url", "https://cdn/" + id + ".mp4"},
                {"scene_text", "Scene " + id},
                {"similarity_score", 0.5}};
    }
    static QVariantMap reply(QVariantList items, int total) {
        return {
            {"videos", items}, {"total_count", total}, {"recommendation_type", "recent"}, {"user_profile_used", false}};
    }
    static QStringList ids(const QVariantList &records) {
        QStringList out;
        for (const QVariant &r : records)
            out << r.toMap().value("id").toString();
        return out;
    }
    QVariantList playlist(int n, bool withUrls = true) {
        QVariantList out;
        for (int i = 0; i < n; ++i)
            out << QVariantMap{{"id", QString("p%1").arg(i)},
                               {"video_url", withUrls ? QString("https://cdn/p%1.mp4").arg(i) : QString()}};
        return out;
    }

    QString uid;
    bool initAtOnce = true;
    QList<QPointer<ScriptedPlayer>> made;
};

TEST_F(ReelsRepositoryTest, RecommendedVideosBecomeRecordsAndTheUnfitAreSkipped) {
    avatars();
    video("ok", 1, {{"audioUrl", "https://a/t.mp3"}, {"audioArtist", "Ari"}});
    video("deleted", 2, {{"isDeleted", true}});
    video("series", 3, {{"mediaPrivate", true}});
    video("noavatar", 4, {{"avatarId", "av-missing"}});
    video("mine", 5, {{"avatarId", "av-me"}});
    video("hidden", 6, {{"avatarId", "av-hidden"}});
    video("viauser", 7, {{"avatarId", ""}});
    put("users/creator-viauser", {{"currentAvatar", QVariantMap{{"id", "av-pub"}}}});
    put("videos/ok/likes/" + uid, {{"at", 1}});
    server.route("GET", "/videos/recommendations/av-me")
        .json(200, reply({item("ok"), item("ok"), item("deleted"), item("series"), item("noavatar"), item("mine"),
                          item("hidden"), item("gone"), item("viauser")},
                         20));
    ReelsRepository reels;
    const QVariantList got = run(reels.getVideos());
    EXPECT_EQ(ids(got), QStringList({"ok", "mine", "viauser"}));
    const QVariantMap ok = got.value(0).toMap();
    EXPECT_EQ(ok.value("video_url"), "https://cdn/ok.mp4");
    EXPECT_EQ(ok.value("title"), "Scene ok");
    EXPECT_EQ(ok.value("is_liked"), true);
    EXPECT_EQ(ok.value("audioArtist"), "Ari");
    EXPECT_EQ(ok.value("creator").toMap().value("name"), "Pia");
    EXPECT_EQ(ok.value("creator").toMap().value("avatar_url"), "https://i/pia.png");
    EXPECT_EQ(ok.value("engagement").toMap().value("views").toInt(), 5);
    EXPECT_EQ(got.value(1).toMap().value("is_liked"), false);
    EXPECT_EQ(got.value(2).toMap().value("creator").toMap().value("avatarId"), "av-pub");
    EXPECT_TRUE(reels.hasMore());
    EXPECT_EQ(reels.feedVersion(), 1);
    const auto asked = server.requestsTo("/videos/recommendations/av-me");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].query, "limit=10&offset=0");
}

TEST_F(ReelsRepositoryTest, AFailedRecommendationFallsBackToTheNewestStoredVideos) {
    avatars();
    for (int i = 0; i < 10; ++i)
        video(QString("v%1").arg(i), i + 1);
    video("v1", 2, {{"isDeleted", true}});
    video("v2", 3, {{"avatarId", "av-missing"}});
    server.route("GET", "/videos/recommendations/av-me").json(503, QVariantMap{}).json(503, QVariantMap{});
    ReelsRepository reels;
    const QVariantList got = run(reels.getVideos());
    EXPECT_EQ(got.size(), 9);
    EXPECT_FALSE(ids(got).contains("v1"));
    EXPECT_TRUE(ids(got).contains("v2")) << "a missing avatar keeps a stored video, without a name";
    EXPECT_TRUE(reels.hasMore()) << "ten documents came back before the filters";
    put("videos/v9", {{"isDeleted", true}, {"createdAt", clock.now().addSecs(-3600)}});
    run(platform::Platform::instance().documents().remove(DocumentStore::doc("videos/v8")));
    run(reels.getVideos());
    EXPECT_FALSE(reels.hasMore()) << "nine documents";
}

TEST_F(ReelsRepositoryTest, ATargetComesFirstAndOnce) {
    avatars();
    video("t", 1);
    video("a", 2);
    server.route("GET", "/videos/recommendations/av-me").json(200, reply({item("t"), item("a")}, 2));
    ReelsRepository reels;
    const QVariantList got = run(reels.getVideosWithTarget("t"));
    EXPECT_EQ(ids(got), QStringList({"t", "a"}));
    EXPECT_EQ(got.value(0).toMap().value("similarity_score").toDouble(), 1.0);
    EXPECT_FALSE(reels.hasMore());
    EXPECT_EQ(server.requestsTo("/videos/recommendations/av-me").value(0).query, "limit=10&offset=0&exclude_ids=t");
}

// The related videos answer after the feed that asked for them has gone (its page
// closed): the answer is let go, nothing of the feed is touched.
TEST_F(ReelsRepositoryTest, RelatedVideosThatAnswerAfterTheFeedWentAreLetGo) {
    avatars();
    video("a", 2);
    server.route("GET", "/videos/recommendations/av-me").json(200, reply({item("a")}, 1)).delayed(300);
    auto reels = std::make_unique<ReelsRepository>();
    auto fetching = reels->fetchAndAppendRelatedVideos("t");
    ASSERT_TRUE(test::waitUntil([&] { return !server.requestsTo("/videos/recommendations/av-me").isEmpty(); }));
    reels.reset();
    run(std::move(fetching));
    EXPECT_EQ(server.requestsTo("/videos/recommendations/av-me").size(), 1);
}

TEST_F(ReelsRepositoryTest, PlaylistsAppendsAndTheEndOfPaging) {
    ReelsRepository reels;
    reels.setVideos(playlist(3), 2);
    EXPECT_TRUE(reels.isCustomPlaylist());
    EXPECT_EQ(reels.lastIndex(), 2);
    EXPECT_EQ(reels.feedVersion(), 1);
    reels.appendVideos({QVariantMap{{"id", "p0"}}, QVariantMap{{"title", "no id"}}});
    EXPECT_EQ(reels.count(), 3);
    EXPECT_EQ(reels.feedVersion(), 2) << "known ids still raise the version";
    reels.setVideos({}, 0);
    EXPECT_FALSE(reels.hasMore());
    EXPECT_TRUE(run(reels.loadMore()).isEmpty());
}

TEST_F(ReelsRepositoryTest, TheIndexReachesTheDiskOnce700msAfterTheLastSave) {
    ReelsRepository reels;
    int writes = 0;
    QObject::connect(&platform::Platform::instance().preferences(), &platform::PreferencesStore::changed, &reels,
                     [&writes](const QString &key) { writes += key == ReelsRepository::kLastIndexKey; });
    for (int i = 1; i <= 5; ++i) {
        reels.saveState(i, 1000 * i);
        clock.advance(100);
    }
    EXPECT_EQ(writes, 0);
    clock.advance(700);
    EXPECT_EQ(writes, 1);
    // In the preferences store, as an integer.
    EXPECT_EQ(platform::Platform::instance().preferences().getInt(ReelsRepository::kLastIndexKey), 5);
    ReelsRepository again;
    again.init();
    EXPECT_EQ(again.lastIndex(), 5);
    EXPECT_EQ(again.lastPositionMs(), 0) << "the position is never stored";
}

TEST_F(ReelsRepositoryTest, ThePoolKeepsThreePlayersOnEachSideOfTheNewest) {
    ReelsRepository reels;
    reels.setVideos(playlist(14), 0);
    for (int i = 0; i <= 10; ++i)
        ASSERT_NE(run(reels.getController(i)), nullptr) << i;
    EXPECT_EQ(reels.pooledIndexes(), QList<int>({7, 8, 9, 10}));
    run(reels.getController(13));
    EXPECT_EQ(reels.pooledIndexes(), QList<int>({10, 13}));
    EXPECT_EQ(run(reels.getController(14)), nullptr) << "one past the end";
    EXPECT_EQ(run(reels.getController(-1)), nullptr);
    EXPECT_FALSE(made.last()->looping()) << "players never loop";
    EXPECT_EQ(run(reels.getController(13)), made.last().data()) << "a pooled player is handed out again";
    reels.setVideos(playlist(2, false), 0);
    EXPECT_EQ(run(reels.getController(0)), nullptr) << "no address, no player";
}

TEST_F(ReelsRepositoryTest, ALentPlayerPlaysOnWhileTheOthersGo) {
    ReelsRepository reels;
    reels.setVideos(playlist(3), 0);
    ReelPlayer *first = run(reels.getController(0));
    QPointer<ReelPlayer> second = run(reels.getController(1));
    first->play();
    reels.setVideos(playlist(1), 0, first);
    EXPECT_EQ(reels.getControllerSync(0), first);
    clock.advance(149);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(second.isNull());
    clock.advance(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull()) << "the old players go 150 ms later";
    EXPECT_TRUE(first->isPlaying());

    QObject *parked = new QObject();
    reels.parkReturned(parked, 1200, "https://cdn/p0.mp4");
    ReelPlayer *taken = reels.extractController();
    EXPECT_EQ(taken, first);
    EXPECT_EQ(reels.extractController(), nullptr);
    reels.disposeAllControllers();
    EXPECT_EQ(reels.returnedPlayer(), parked) << "the returned player is left alone";
    delete taken;
}

TEST_F(ReelsRepositoryTest, AnInitialisingPlayerIsWaitedForOnceAndAFailureIsForgotten) {
    initAtOnce = false;
    ReelsRepository reels;
    reels.setVideos(playlist(2), 0);
    auto both = [&reels]() -> QCoro::Task<QList<ReelPlayer *>> {
        auto a = reels.getController(0);
        auto b = reels.getController(0);
        QList<ReelPlayer *> got;
        got << co_await std::move(a);
        got << co_await std::move(b);
        co_return got;
    };
    clock.schedule(10, [this] {
        if (!made.isEmpty())
            made.first()->finishInit();
    });
    const QList<ReelPlayer *> got = run(both());
    ASSERT_EQ(made.size(), 1) << "one player for one index";
    EXPECT_EQ(got[0], made.first().data());
    EXPECT_EQ(got[1], made.first().data());
    clock.schedule(10, [this] { made.last()->finishInit(true); });
    EXPECT_EQ(run(reels.getController(1)), nullptr);
    EXPECT_EQ(reels.getControllerSync(1), nullptr);
}

TEST_F(ReelsRepositoryTest, AnUninitialisedLentPlayerIsHandedBackAfterAboutThreeSeconds) {
    ReelsRepository reels;
    auto *lent = new ScriptedPlayer(QUrl("https://cdn/p0.mp4"), false, false);
    reels.setVideos(playlist(1), 0, lent);
    std::optional<ReelPlayer *> got;
    auto asking = [&reels, &got]() -> QCoro::Task<void> {
        ReelPlayer *player = co_await reels.getController(0);
        got = player;
    };
    auto task = asking();
    clock.advance(2900);
    EXPECT_FALSE(got.has_value()) << "still waiting for it to initialise";
    clock.advance(200);
    ASSERT_TRUE(got.has_value()) << "handed back after about 3 s";
    EXPECT_EQ(*got, lent);
    EXPECT_FALSE(ReelsRepository::isControllerUsable(*got));
}

TEST_F(ReelsRepositoryTest, WarmingDownloadsFirstAndThePlayerPlaysTheCachedFile) {
    server.route("GET", "/clips/w0.mp4").respond(200, QByteArray(2048, 'w'));
    server.route("GET", "/clips/w1.mp4").respond(200, QByteArray(2048, 'x'));
    ReelsRepository reels;
    reels.setVideos({QVariantMap{{"id", "w0"}, {"video_url", server.baseUrl() + "/clips/w0.mp4"}},
                     QVariantMap{{"id", "w1"}, {"video_url", server.baseUrl() + "/clips/w1.mp4"}}},
                    0);
    reels.prewarmControllers();
    auto until = [&reels](int index) -> QCoro::Task<void> {
        while (!reels.getControllerSync(index))
            co_await delay(10);
    };
    run(until(0));
    EXPECT_LT(clock.elapsedMs(), 450) << "index 0 is warmed at once";
    EXPECT_EQ(reels.getControllerSync(1), nullptr);
    run(until(1));
    EXPECT_GE(clock.elapsedMs(), 450);
    ASSERT_EQ(made.size(), 2);
    for (const auto &p : made) {
        EXPECT_TRUE(p->fromFile()) << p->source().toString().toStdString();
        EXPECT_TRUE(p->source().isLocalFile());
    }
}

} // namespace
} // namespace reels_repository_test
