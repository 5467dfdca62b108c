// Series from a scripted website, the private series media rules, the series page
// opener (once per 10 s, a failed launch reported), and list snapshots per account.

#include "services/reels/private_series_media.h"
#include "services/reels/series_browse.h"

#include "../agent/agent_test_support.h"
#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "services/cache/snap_cache.h"

#include <gtest/gtest.h>

namespace series_test {
namespace {

using namespace qm;

class SeriesTest : public qm::test::AgentBackendTest {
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
    }
    void TearDown() override {
        setSeriesPageOpener({});
        forgetLastSeriesPage();
        qunsetenv(ServerAddresses::kWebsiteEnvVar);
        AgentBackendTest::TearDown();
    }
    QStringList opened;
    bool browserWorks = true;
};

TEST(SeriesRecordsTest, TextIsTrimmedAndCountsAcceptNumbersOrIntegerText) {
    const SeriesCard card = SeriesCard::fromJson({{"id", "  s1 "},
                                                  {"title", " Tides\n"},
                                                  {"avatarName", 7},
                                                  {"itemStore", " music "},
                                                  {"format", "  "},
                                                  {"itemCount", "12"},
                                                  {"seasonCount", 2.9},
                                                  {"updatedAt", "   "}});
    EXPECT_EQ(card.id, "s1");
    EXPECT_EQ(card.title, "Tides");
    EXPECT_EQ(card.avatarName, "") << "a number is no text";
    EXPECT_EQ(card.itemStore, "music");
    EXPECT_EQ(card.format, "audiobook");
    EXPECT_EQ(card.itemCount, 12);
    EXPECT_EQ(card.seasonCount, 2);
    EXPECT_FALSE(card.updatedAt.has_value());
    const struct {
        QVariant value;
        qint64 itemCount;
    } counts[] = {{QVariant(), 0},      {QVariant("x12"), 0}, {QVariant("12.5"), 0},
                  {QVariant(" 8 "), 8}, {QVariant(3.7), 3},   {QVariant(true), 0}};
    for (const auto &c : counts)
        EXPECT_EQ(SeriesCard::fromJson({{"id", "s"}, {"itemCount", c.value}}).itemCount, c.itemCount)
            << c.value.toString().toStdString();
    EXPECT_EQ(SeriesCard::fromJson({{"id", "s"}, {"seasonCount", "0"}}).seasonCount, 1);
    EXPECT_EQ(SeriesEpisode::fromJson({{"id", " e "}, {"videoUrl", " https://v/1.mp4 "}}).videoUrl, "https://v/1.mp4");
}

TEST_F(SeriesTest, BrowseAndEpisodesReadTheWebsiteWithoutTheToken) {
    server.route("GET", "/api/series/browse")
        .json(200, QVariantMap{{"series", QVariantList{QVariantMap{{"id", "s1"},
                                                                   {"title", "Tides"},
                                                                   {"itemStore", "music"},
                                                                   {"seasonCount", 0},
                                                                   {"mediaPrivate", "true"}},
                                                       QVariantMap{{"title", "no id"}}, "junk",
                                                       QVariantMap{{"id", "s2"}, {"mediaPrivate", true}}}}})
        .json(200, QVariantMap{})
        .json(500, QVariantMap{});
    const QList<SeriesCard> got = run(SeriesBrowseService::browse(QString("av 1"), "videos"));
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].format, "audiobook");
    EXPECT_EQ(got[0].seasonCount, 1);
    EXPECT_FALSE(got[0].mediaPrivate) << "the text \"true\" is not private";
    EXPECT_EQ(got[1].format, "show");
    EXPECT_EQ(visibleSeries(got, false).size(), 1);
    EXPECT_EQ(visibleSeries(got, true).size(), 2);
    EXPECT_TRUE(run(SeriesBrowseService::browse(std::nullopt, "")).isEmpty());
    const auto asked = server.requestsTo("/api/series/browse");
    EXPECT_EQ(asked[0].query, "store=videos&avatarId=av%201&limit=24");
    EXPECT_EQ(asked[1].query, "limit=24");
    EXPECT_TRUE(asked[0].header("authorization").isEmpty());
    try {
        run(SeriesBrowseService::browse(std::nullopt, "music"));
        ADD_FAILURE() << "a 500 fails";
    } catch (const SeriesError &e) {
        EXPECT_STREQ(e.what(), "Series browse failed: 500");
    }

    server.route("GET", "/api/studio/collections/a/b")
        .json(200, QVariantMap{{"items", QVariantList{QVariantMap{{"id", "e2"}}, QVariantMap{{"id", ""}},
                                                      QVariantMap{{"id", "e1"}, {"durationMs", 1200.5}}}}});
    const QList<SeriesEpisode> episodes = run(SeriesBrowseService::episodes("a/b"));
    ASSERT_EQ(episodes.size(), 2);
    EXPECT_EQ(episodes[0].id, "e2");
    EXPECT_EQ(episodes[1].durationMs, 1200);
    EXPECT_EQ(server.requestsTo("/api/studio/collections/a/b")[0].target,
              "/api/studio/collections/a%2Fb?season=1&limit=50");
}

TEST_F(SeriesTest, PrivateSeriesMediaOpensItsPageOnceAndReportsAFailedLaunch) {
    EXPECT_FALSE(isPlayableCatalogueVideo({{"mediaPrivate", true}, {"videoUrl", "https://v"}}));
    EXPECT_TRUE(isPlayableCatalogueVideo({{"mediaPrivate", "true"}, {"video_url", "https://v"}}));
    EXPECT_FALSE(isPlayableCatalogueVideo({{"videoUrl", "  "}}));
    EXPECT_TRUE(isPlayableCatalogueMusic({{"musicUrl", "https://m"}}));
    EXPECT_EQ(seriesPageUri("  abc ", " e1 ").toString(), "https://quillmere.app/series/abc?e=e1");
    EXPECT_EQ(seriesPageUri("abc", "  ").toString(), "https://quillmere.app/series/abc");
    EXPECT_FALSE(privateSeriesUri({{"mediaPrivate", true}}, "x")) << "no series named";

    const QVariantMap item{{"mediaPrivate", true}, {"collectionId", "c1"}};
    EXPECT_EQ(openSeriesForPrivateMedia(item, "v1"), SeriesOpen::opened);
    EXPECT_EQ(openSeriesForPrivateMedia(item, "v1"), SeriesOpen::opened);
    EXPECT_EQ(opened.size(), 1) << "the same page within 10 s opens once";
    clock.advance(10'000);
    EXPECT_EQ(openSeriesForPrivateMedia(item, "v1"), SeriesOpen::opened);
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(openSeriesForPrivateMedia({{"videoUrl", "https://v"}}, "v2"), SeriesOpen::notHandled);

    browserWorks = false;
    EXPECT_EQ(openSeriesPage("c2"), SeriesOpen::failed) << "a browser that did not start is reported";
    EXPECT_EQ(openSeriesPage("c2"), SeriesOpen::failed) << "and tried again on the next tap";
    EXPECT_EQ(openSeriesPage("  "), SeriesOpen::notHandled);

    browserWorks = true;
    run(platform::Platform::instance().documents().set(platform::DocumentStore::doc("videos/pv"),
                                                       {{"mediaPrivate", true}, {"collectionId", "c9"}}));
    EXPECT_EQ(run(openSeriesIfPrivate("videos", "pv")), SeriesOpen::opened);
    EXPECT_EQ(opened.last(), "https://quillmere.app/series/c9?e=pv");
    EXPECT_EQ(run(openSeriesIfPrivate("videos", "")), SeriesOpen::notHandled);
}

TEST_F(SeriesTest, ListSnapshotsBelongToTheirAccount) {
    SnapCache::writeList("series:browse:videos", {QVariantMap{{"id", "s1"}}, QVariantMap{{"id", "s2"}}});
    ASSERT_TRUE(SnapCache::readList("series:browse:videos"));
    EXPECT_EQ(SnapCache::readList("series:browse:videos")->size(), 2);
    SnapCache::write("broken", {{"items", "not a list"}});
    EXPECT_FALSE(SnapCache::readList("broken"));
    signOutIfSignedIn();
    EXPECT_FALSE(SnapCache::readList("series:browse:videos")) << "signed out reads under \"anon\"";
    signIn();
    SnapCache::remove("series:browse:videos");
    EXPECT_FALSE(SnapCache::readList("series:browse:videos"));
}

TEST_F(SeriesTest, AnUnreadableSnapshotIsLoggedWithItsKeyAndGivesNothing) {
    QStringList lines;
    log::setDebugEnabled(true);
    log::setPrintSink([&lines](const QString &line) { lines << line; });
    platform::SettingsBox &box = platform::Platform::instance().settings();
    SnapCache::write("cards", {{"items", QVariantList{QVariantMap{{"id", "s1"}}}}});
    const QString full = SnapCache::fullKey("cards");
    ASSERT_TRUE(box.get(full).toString().contains("\"savedAt\""));
    struct Case {
        QVariant stored;
        const char *reason;
    };
    for (const Case &c : {Case{QVariant(42), "not text"}, Case{QVariant(QStringLiteral("{\"data\": ")), "JSON"}}) {
        lines.clear();
        box.put(full, c.stored);
        EXPECT_FALSE(SnapCache::read("cards")) << c.reason;
        ASSERT_EQ(lines.size(), 1) << c.reason;
        EXPECT_TRUE(lines[0].startsWith("SnapCache read failed for cards: ")) << lines[0].toStdString();
    }
    lines.clear();
    box.put(full, QStringLiteral("[1, 2]"));
    EXPECT_FALSE(SnapCache::read("cards")) << "JSON that is no snapshot gives nothing";
    EXPECT_TRUE(lines.isEmpty());
    SnapCache::remove("cards");
    log::setPrintSink({});
    log::setDebugEnabled(false);
}

} // namespace
} // namespace series_test
