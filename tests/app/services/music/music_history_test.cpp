#include "services/music/music_history.h"
#include "services/music/playlist_service.h"

#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

MusicTrack played(const QString &id, const QString &title = {}) {
    MusicTrack track;
    track.name = "name " + id;
    track.title = title.isEmpty() ? "Song " + id : title;
    track.url = "https://cdn.example/" + id + ".mp3";
    track.path = "music/u/" + id + ".mp3";
    track.musicId = id;
    track.durationMs = 1000;
    return track;
}

class HistoryTest : public test::StoreTest {
protected:
    HistoryTest() : StoreTest(QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC)) {}
    void SetUp() override {
        PlaylistService::resetForTests();
        MusicHistory::instance().resetForTests();
        uid = signIn("ada@example.com");
    }
    void TearDown() override {
        MusicHistory::instance().resetForTests();
        PlaylistService::resetForTests();
        StoreTest::TearDown();
    }
    platform::DocumentSnapshot doc(const QString &path) {
        return run(platform::Platform::instance().documents().get(platform::DocumentReference(path)));
    }
    QStringList entryIds() const {
        QStringList ids;
        for (const MusicHistoryEntry &entry : MusicHistory::instance().entries())
            ids << entry.id;
        return ids;
    }
    QString uid;
    PlaylistService playlists;
};

} // namespace

TEST_F(HistoryTest, APlayIsWrittenWithTheRecentlyPlayedList) {
    MusicHistory &history = MusicHistory::instance();
    run(history.loadFirst());
    run(history.record(played("a")));
    clock.advance(1000);
    run(history.record(played("b")));
    clock.advance(1000);
    run(history.record(played("a")));
    EXPECT_EQ(entryIds(), (QStringList{"a", "b"}));
    const auto stored = doc("users/" + uid + "/music_history/a");
    EXPECT_EQ(stored.data.value("title"), "Song a");
    EXPECT_EQ(stored.data.value("music_url"), "https://cdn.example/a.mp3");
    EXPECT_EQ(stored.data.value("duration_ms"), 1000);
    const auto recent = doc("users/" + uid + "/playlists/recently_played");
    EXPECT_EQ(recent.data.value("track_ids").toStringList(), (QStringList{"a", "b"}));
    EXPECT_EQ(recent.data.value("name"), "Recently played");
    EXPECT_EQ(recent.data.value("is_system"), true);
    EXPECT_EQ(run(playlists.recentlyPlayedIds()), (QStringList{"a", "b"}));

    MusicTrack nested = played("x");
    nested.musicId = "bad/id";
    EXPECT_FALSE(MusicHistory::idFor(nested).has_value());
    run(history.record(nested));
    EXPECT_EQ(entryIds().size(), 2);
}

TEST_F(HistoryTest, TheRecentlyPlayedListKeepsTheNewestFifty) {
    for (int i = 0; i < 51; ++i) {
        platform::WriteBatch batch = platform::Platform::instance().documents().batch();
        const std::optional<QStringList> current = run(playlists.recentlyPlayedIds());
        PlaylistService::putRecentlyPlayed(batch, uid, current, QString("t%1").arg(i));
        run(batch.commit());
    }
    const QStringList ids = *run(playlists.recentlyPlayedIds());
    EXPECT_EQ(ids.size(), 50);
    EXPECT_EQ(ids.first(), "t50");
    EXPECT_FALSE(ids.contains("t0"));
}

TEST_F(HistoryTest, PagesAreReadNewestFirst) {
    for (int i = 0; i < 27; ++i) {
        run(platform::Platform::instance().documents().set(
            platform::DocumentReference("users/" + uid + "/music_history/h" + QString::number(i)),
            {{"title", "T" + QString::number(i)}, {"played_at", clock.now().addSecs(i)}}));
    }
    MusicHistory &history = MusicHistory::instance();
    run(history.loadFirst());
    EXPECT_EQ(history.entries().size(), 20);
    EXPECT_EQ(history.entries().first().id, "h26");
    EXPECT_TRUE(history.hasMore());
    run(history.loadMore());
    EXPECT_EQ(history.entries().size(), 27);
    EXPECT_FALSE(history.hasMore());
    run(history.loadMore());
    EXPECT_EQ(history.entries().size(), 27);
    history.noteFront(QString("h3"));
    ASSERT_TRUE(test::waitUntil([&] {
        clock.runDue();
        return history.entries().first().id == "h3";
    }));
    const MusicTrack track = history.entries().first().toTrack();
    EXPECT_EQ(track.name, "T3");
    EXPECT_EQ(track.path, "h3"); // no web address was stored
    EXPECT_EQ(track.status, "completed");
}

TEST_F(HistoryTest, PlaylistsAreMadeOnceAndChangedInTransactions) {
    const MusicPlaylist trip = run(playlists.createPlaylist("Road Trip"));
    EXPECT_EQ(trip.id, "road_trip");
    try {
        run(playlists.createPlaylist("ROAD trip!"));
        FAIL() << "a second playlist of the same id was made";
    } catch (const PlaylistError &error) {
        EXPECT_STREQ(error.what(), "A playlist with this name already exists");
    }
    EXPECT_THROW(run(playlists.createPlaylist("Recently Played")), PlaylistError);
    EXPECT_THROW(run(playlists.createPlaylist("!!!")), PlaylistError);
    EXPECT_EQ(PlaylistService::sanitizeDocumentId(QString(80, 'x')).size(), 50);
    EXPECT_EQ(PlaylistService::sanitizeDocumentId("  Café  Mix "), "caf_mix");

    run(playlists.addTrackToPlaylist("road_trip", "m1"));
    run(playlists.addTrackToPlaylist("road_trip", "m2"));
    run(playlists.addTrackToPlaylist("road_trip", "m1"));
    auto stored = doc("users/" + uid + "/playlists/road_trip");
    EXPECT_EQ(stored.data.value("track_ids").toStringList(), (QStringList{"m1", "m2"}));
    EXPECT_EQ(stored.data.value("track_count"), 2);
    run(playlists.removeTrackFromPlaylist("road_trip", "m1"));
    EXPECT_EQ(doc("users/" + uid + "/playlists/road_trip").data.value("track_ids").toStringList(), QStringList{"m2"});
    EXPECT_THROW(run(playlists.addTrackToPlaylist("missing", "m1")), PlaylistError);

    QList<QList<MusicPlaylist>> seen;
    StreamSubscription sub = playlists.watchPlaylists()(
        StreamHandlers<QList<MusicPlaylist>>{[&seen](const QList<MusicPlaylist> &l) { seen << l; }, {}, {}});
    ASSERT_TRUE(test::waitUntil([&] {
        clock.runDue();
        return !seen.isEmpty();
    }));
    ASSERT_EQ(seen.last().size(), 1);
    EXPECT_EQ(seen.last().first().name, "Road Trip");
    sub.cancel();
}

TEST_F(HistoryTest, NobodySignedInReadsAndWritesNothing) {
    run(platform::Platform::instance().auth().signOut());
    EXPECT_FALSE(run(playlists.recentlyPlayedIds()).has_value());
    EXPECT_THROW(run(playlists.createPlaylist("x")), PlaylistError);
    run(MusicHistory::instance().loadFirst());
    EXPECT_TRUE(MusicHistory::instance().entries().isEmpty());
}
