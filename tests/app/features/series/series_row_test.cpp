// A series row over a scripted website: cached posters first, the website's list
// replacing them (an empty one hides the row and forgets the cache, a failure keeps
// what shows), answers for an old avatar dropped, one opening at a time, a video
// series handed to the short-video feed, and the series page (with its failure) for
// private media or a series with nothing to play here.

#include "features/series/series_row_controller.h"

#include "../../services/agent/agent_test_support.h"
#include "foundation/services.h"
#include "models/music_track.h"
#include "platform/kv/settings_box.h"
#include "repositories/reels_repository.h"
#include "services/cache/snap_cache.h"
#include "services/reels/private_series_media.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace series_row_test {
namespace {

using namespace qm;
using qm::series::SeriesRowController;

class SeriesRowTest : public qm::test::AgentBackendTest {
protected:
    void SetUp() override {
        AgentBackendTest::SetUp();
        run(platform::Platform::instance().settings().open());
        qputenv(ServerAddresses::kWebsiteEnvVar, server.baseUrl().toUtf8());
        forgetLastSeriesPage();
        setSeriesPageOpener([this](const QUrl &page) {
            opened << page.toString();
            return browserWorks;
        });
        ReelsRepository::setPlayerFactory({});
        repository = Services::instance().put(std::make_shared<ReelsRepository>(), {}, true);
    }
    void TearDown() override {
        Services::instance().remove<ReelsRepository>({}, true);
        repository.reset();
        setSeriesPageOpener({});
        forgetLastSeriesPage();
        qunsetenv(ServerAddresses::kWebsiteEnvVar);
        AgentBackendTest::TearDown();
    }
    static QVariantMap card(const QString &id, const QVariantMap &extra = {}) {
        QVariantMap c{{"id", id}, {"title", "Series " + id}, {"avatarId", "av-pia"}, {"coverUrl", "https://c/" + id}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            c.insert(it.key(), it.value());
        return c;
    }
    static QStringList idsOf(const QVariantList &cards) {
        QStringList out;
        for (const QVariant &v : cards)
            out << v.toMap().value("id").toString();
        return out;
    }
    QStringList opened;
    bool browserWorks = true;
    std::shared_ptr<ReelsRepository> repository;
};

TEST_F(SeriesRowTest, CachedPostersShowFirstAndTheWebsiteDecides) {
    EXPECT_EQ(SeriesRowController::cacheKeyOf("videos", ""), "series:browse:videos:*");
    EXPECT_EQ(SeriesRowController::cacheKeyOf("music", "av-1"), "series:browse:music:av-1");
    SnapCache::writeList("series:browse:videos:*", {card("old")});
    server.route("GET", "/api/series/browse")
        .json(200, QVariantMap{{"series", QVariantList{card("s1"), card("s2")}}})
        .json(500, QVariantMap{})
        .json(200, QVariantMap{{"series", QVariantList{}}});
    SeriesRowController row;
    row.show();
    EXPECT_EQ(idsOf(row.cards()), QStringList{"old"}) << "the cache shows before any answer";
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(qm::test::waitUntil([&] { return row.cards().size() == 2; }));
    EXPECT_EQ(idsOf(*SnapCache::readList("series:browse:videos:*")), QStringList({"s1", "s2"}));

    run(row.load());
    EXPECT_EQ(idsOf(row.cards()), QStringList({"s1", "s2"})) << "a failed browse keeps what shows";
    run(row.load());
    EXPECT_TRUE(row.cards().isEmpty()) << "an empty answer hides the row";
    EXPECT_FALSE(SnapCache::readList("series:browse:videos:*").has_value());
}

TEST_F(SeriesRowTest, APostersCoverLoadsFromItsCleanedAddress) {
    SnapCache::writeList(
        "series:browse:videos:*",
        {card("signed", {{"coverUrl", "https://storage.googleapis.com/b/p.jpg?GoogleAccessId=a&Signature=s"}}),
         card("plain", {{"coverUrl", "https://cdn.example/p.jpg"}})});
    server.route("GET", "/api/series/browse").json(500, QVariantMap{});
    SeriesRowController row;
    row.show();
    ASSERT_EQ(row.cards().size(), 2);
    EXPECT_EQ(row.cards()[0].toMap().value("posterUrl"), "https://storage.googleapis.com/b/p.jpg");
    EXPECT_EQ(row.cards()[1].toMap().value("posterUrl"), "https://cdn.example/p.jpg");
    ASSERT_TRUE(server.waitForRequests(1));
}

TEST_F(SeriesRowTest, AnAnswerForAnOldAvatarIsNotShown) {
    server.route("GET", "/api/series/browse")
        .json(200, QVariantMap{{"series", QVariantList{card("mine")}}})
        .json(200, QVariantMap{{"series", QVariantList{card("theirs")}}});
    SeriesRowController row;
    row.setAvatarId("av-a");
    row.show();
    row.setAvatarId("av-b");
    EXPECT_TRUE(row.cards().isEmpty()) << "a new avatar starts empty";
    ASSERT_TRUE(server.waitForRequests(2));
    ASSERT_TRUE(qm::test::waitUntil([&] { return !row.cards().isEmpty(); }));
    run(qm::delay(20));
    EXPECT_EQ(idsOf(row.cards()), QStringList{"theirs"});
    EXPECT_EQ(idsOf(*SnapCache::readList("series:browse:videos:av-a")), QStringList{"mine"})
        << "the old answer is still cached under its own key";
}

TEST_F(SeriesRowTest, AVideoSeriesPlaysInTheFeedAndAnUnplayableOneOpensItsPage) {
    server.route("GET", "/api/series/browse")
        .json(200, QVariantMap{{"series", QVariantList{card("s1", {{"avatarName", ""}}), card("s2"),
                                                       card("s3", {{"mediaPrivate", true}})}}});
    server.route("GET", "/api/studio/collections/s1")
        .json(200, QVariantMap{{"items",
                                QVariantList{
                                    QVariantMap{{"id", "e1"}, {"title", "One"}, {"videoUrl", "https://v/e1.mp4"}},
                                    QVariantMap{{"id", "e2"}, {"mediaPrivate", true}, {"videoUrl", "https://v/e2.mp4"}},
                                    QVariantMap{{"id", "e3"},
                                                {"title", "Three"},
                                                {"coverUrl", "https://c/e3"},
                                                {"videoUrl", "https://v/e3.mp4"}}}}});
    server.route("GET", "/api/studio/collections/s2")
        .json(200, QVariantMap{{"items", QVariantList{QVariantMap{{"id", "x"}, {"audioUrl", "https://a/x.mp3"}}}}});
    SeriesRowController row;
    QSignalSpy feeds(&row, &SeriesRowController::openFeed);
    QSignalSpy failures(&row, &SeriesRowController::failure);
    row.show();
    ASSERT_TRUE(qm::test::waitUntil([&] { return row.cards().size() == 3; }));

    row.open("s1");
    row.open("s2");
    EXPECT_EQ(row.openingId(), "s1") << "one opening at a time";
    ASSERT_TRUE(qm::test::waitUntil([&] { return feeds.size() == 1; }));
    EXPECT_TRUE(row.openingId().isEmpty());
    const QVariantList reels = repository->reels();
    ASSERT_EQ(reels.size(), 2);
    EXPECT_EQ(reels[0].toMap().value("thumbnail_url").toString(), "https://c/s1") << "the series' cover";
    EXPECT_EQ(reels[1].toMap().value("thumbnail_url").toString(), "https://c/e3");
    EXPECT_EQ(reels[0].toMap().value("creator").toMap().value("name").toString(), "av-pia");
    EXPECT_TRUE(repository->isCustomPlaylist());

    row.open("s2");
    ASSERT_TRUE(qm::test::waitUntil([&] { return row.openingId().isEmpty() && opened.size() == 1; }));
    EXPECT_TRUE(opened[0].endsWith("/series/s2")) << "a video series without videos opens its page";
    EXPECT_TRUE(failures.isEmpty());

    forgetLastSeriesPage();
    browserWorks = false;
    row.open("s3");
    ASSERT_TRUE(qm::test::waitUntil([&] { return failures.size() == 1; }));
    EXPECT_EQ(failures[0][0].toString(), "Series");
    EXPECT_EQ(failures[0][1].toString(), "Could not open this series. Please try again.");
    EXPECT_TRUE(server.requestsTo("/api/studio/collections/s3").isEmpty()) << "private media: straight to the page";
}

TEST(SeriesTracksTest, AudioEpisodesBecomeTracksWithTheSeriesFallbacks) {
    SeriesCard card = SeriesCard::fromJson({{"id", "s"},
                                            {"title", "Night Tales"},
                                            {"itemStore", "music"},
                                            {"avatarName", "Pia"},
                                            {"coverUrl", "https://c/s"}});
    const QList<SeriesEpisode> episodes = {
        SeriesEpisode::fromJson({{"id", "e1"}, {"audioUrl", "https://a/1.mp3"}, {"durationMs", 0}}),
        SeriesEpisode::fromJson({{"id", "e2"}, {"title", "Two"}, {"audioUrl", ""}}),
        SeriesEpisode::fromJson({{"id", "e3"},
                                 {"title", "Three"},
                                 {"audioUrl", "https://a/3.mp3"},
                                 {"durationMs", 1500},
                                 {"coverUrl", "https://c/e3"}}),
    };
    const QList<MusicTrack> tracks = SeriesRowController::tracksOf(card, episodes);
    ASSERT_EQ(tracks.size(), 2);
    EXPECT_EQ(tracks[0].title.value_or(""), "Night Tales") << "an untitled episode takes the series' title";
    EXPECT_FALSE(tracks[0].durationMs.has_value());
    EXPECT_EQ(tracks[0].artworkUrl.value_or(""), "https://c/s");
    EXPECT_EQ(tracks[1].durationMs.value_or(0), 1500);
    EXPECT_EQ(tracks[1].artworkUrl.value_or(""), "https://c/e3");
    EXPECT_EQ(tracks[1].storedArtist.value_or(""), "Pia");
    EXPECT_TRUE(tracks[1].isPublished);
    EXPECT_EQ(SeriesCard::fromJson(card.toJson()).toJson(), card.toJson());
}

} // namespace
} // namespace series_row_test
