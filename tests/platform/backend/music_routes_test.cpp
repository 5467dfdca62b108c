// The embedded backend's music endpoints over a real socket: the songs published on
// this computer as recommendations, and the generators that are not here answering
// at once with what the program shows.

#include "foundation/values.h"
#include "loop_cards_test_support.h"
#include "platform/backend/social/music_routes.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

using qm::platform::MusicRoutes;

class MusicRoutesTest : public qm::test::LoopCardsFixture {
protected:
    // The "music" collection is shared by everyone on this computer: each test starts
    // without the songs of the one before.
    void SetUp() override {
        LoopCardsFixture::SetUp();
        auto &documents = qm::platform::Platform::instance().documents();
        const auto stored = run(documents.query(qm::platform::DocumentStore::collection("music")));
        for (const auto &doc : stored.documents)
            run(documents.remove(qm::platform::DocumentStore::doc("music/" + doc.id)));
    }
    void put(const QString &id, const QVariantMap &data) {
        run(qm::platform::Platform::instance().documents().set(qm::platform::DocumentStore::doc("music/" + id), data));
    }
    static QVariantMap song(const QString &title, qint64 views, const QDateTime &created) {
        return {{"title", title},       {"musicUrl", "https://cdn.example.com/" + title + ".mp3"},
                {"creatorId", "u-1"},   {"avatarId", "av-1"},
                {"avatarName", "Nova"}, {"style", "lofi"},
                {"mood", "calm"},       {"durationMs", 181000},
                {"viewCount", views},   {"createdAt", created},
                {"isPublished", true}};
    }
    QStringList idsOf(const qm::test::HttpAnswer &answer) {
        QStringList ids;
        for (const QVariant &item : answer.json().value("music").toList())
            ids << item.toMap().value("music_id").toString();
        return ids;
    }
};

TEST_F(MusicRoutesTest, PublishedSongsComeMostViewedFirstThenNewestWithinTheLimit) {
    const QDateTime day = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    put("m-old-popular", song("Old", 40, day));
    put("m-new-popular", song("New", 40, day.addDays(3)));
    put("m-top", song("Top", 90, day.addDays(-10)));
    put("m-quiet", song("Quiet", 0, day.addDays(5)));
    QVariantMap unpublished = song("Draft", 500, day);
    unpublished.insert("isPublished", false);
    put("m-draft", unpublished);
    QVariantMap hidden = song("Episode", 500, day);
    hidden.insert("mediaPrivate", true);
    put("m-private", hidden);
    QVariantMap silent = song("Silent", 500, day);
    silent.insert("musicUrl", "  ");
    put("m-silent", silent);

    const auto all = send("GET", "/api/music/recommendations/av-1?limit=20&offset=0");
    ASSERT_EQ(all.status, 200) << all.body.toStdString();
    EXPECT_EQ(idsOf(all), (QStringList{"m-top", "m-new-popular", "m-old-popular", "m-quiet"}));
    EXPECT_EQ(all.json().value("recommendation_type"), "published_here");
    EXPECT_EQ(all.json().value("user_profile_used"), QVariant(false));

    const QVariantMap top = all.json().value("music").toList().first().toMap();
    EXPECT_EQ(top.value("music_title"), "Top");
    EXPECT_EQ(top.value("music_url"), "https://cdn.example.com/Top.mp3");
    EXPECT_EQ(top.value("creator_id"), "u-1");
    EXPECT_EQ(top.value("avatar_id"), "av-1");
    EXPECT_EQ(top.value("avatar_name"), "Nova");
    EXPECT_EQ(top.value("style"), "lofi");
    EXPECT_EQ(top.value("mood"), "calm");
    EXPECT_EQ(top.value("duration_ms").toLongLong(), 181000);
    EXPECT_EQ(top.value("has_lyrics"), QVariant(false));
    EXPECT_EQ(qm::toDateTime(top.value("created_at")), day.addDays(-10));
    EXPECT_FALSE(top.contains("artwork_url")) << "an address that was never stored is left out";

    EXPECT_EQ(idsOf(send("GET", "/api/music/recommendations/av-1?limit=2")), (QStringList{"m-top", "m-new-popular"}));
    EXPECT_EQ(idsOf(send("GET", "/api/music/recommendations/av-1?limit=zero")).size(), 4)
        << "an unreadable limit falls back to the default";
}

TEST_F(MusicRoutesTest, LyricsArtworkAndMissingCountsAreRead) {
    QVariantMap withLyrics{{"title", "Sung"},
                           {"musicUrl", "https://cdn.example.com/sung.mp3"},
                           {"lyricsLrc", "[00:01.00]hello"},
                           {"artworkUrl", "https://cdn.example.com/sung.png"},
                           {"isPublished", true}};
    put("m-sung", withLyrics);
    const auto answer = send("GET", "/api/music/recommendations/av-9");
    ASSERT_EQ(answer.status, 200);
    const QVariantList music = answer.json().value("music").toList();
    ASSERT_EQ(music.size(), 1);
    const QVariantMap entry = music.first().toMap();
    EXPECT_EQ(entry.value("has_lyrics"), QVariant(true));
    EXPECT_EQ(entry.value("artwork_url"), "https://cdn.example.com/sung.png");
    EXPECT_EQ(entry.value("view_count").toLongLong(), 0);
    EXPECT_EQ(entry.value("duration_ms").toLongLong(), 0);
    EXPECT_FALSE(entry.contains("avatar_id"));
}

TEST_F(MusicRoutesTest, NothingPublishedIsAnEmptyList) {
    const auto answer = send("GET", "/api/music/recommendations/av-1");
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.json().value("music").toList().isEmpty());
    EXPECT_TRUE(answer.json().contains("music"));
}

TEST_F(MusicRoutesTest, TheGeneratorsAnswerAtOnceWithTheirReason) {
    const auto cover = post("/api/music/generate-cover", {{"prompt", "Album cover"}, {"music_id", "m-1"}});
    EXPECT_EQ(cover.status, 404);
    EXPECT_EQ(cover.json().value("detail"), MusicRoutes::kCoverNotServed);

    const auto journal = post("/n8n/execute/journal-music", {{"user_id", uid()}, {"journal_data", QVariantMap()}});
    EXPECT_EQ(journal.status, 404);
    EXPECT_EQ(journal.json().value("detail"), MusicRoutes::kJournalMusicNotServed);

    const auto video = post("/video/generate-music-video", {{"music_url", "https://cdn.example.com/a.mp3"}});
    EXPECT_EQ(video.status, 404);
    EXPECT_EQ(video.json().value("detail").toMap().value("message"), MusicRoutes::kMusicVideoNotServed);
}

TEST_F(MusicRoutesTest, WrongMethodsAndMissingTokensAreRefused) {
    EXPECT_EQ(send("POST", "/api/music/recommendations/av-1").status, 405);
    EXPECT_EQ(send("GET", "/api/music/generate-cover").status, 405);
    EXPECT_EQ(send("GET", "/api/music/recommendations/av-1", {}, QByteArray()).status, 401);
    EXPECT_EQ(send("POST", "/video/generate-music-video", "{}", QByteArray()).status, 401);
    const auto bare = send("GET", "/api/music/recommendations/");
    EXPECT_EQ(bare.status, 404) << "no avatar is not a recommendations call";
}

} // namespace
