#include "services/music/library/music_history.h"
#include "services/music/library/playlist_service.h"

#include "platform/documents/sqlite_document_store.h"
#include "support/forwarding_document_store.h"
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

// A store that refuses the next transaction once told to.
class OneRefusedTransaction final : public test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    QCoro::Task<void> runTransaction(platform::TransactionFunction fn, platform::TransactionOptions o) override {
        if (std::exchange(refuseNext, false))
            throw platform::DocumentStoreError::unavailable("store unavailable");
        co_await ForwardingDocumentStore::runTransaction(std::move(fn), o);
    }
    bool refuseNext = false;
};

class HistoryTest : public test::StoreTest {
protected:
    HistoryTest() : StoreTest(QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC)) {}
    void SetUp() override {
        PlaylistService::resetForTests();
        MusicHistory::instance().resetForTests();
        // An account of the case's own: its history and playlists start empty.
        uid = signIn(QStringLiteral("history_%1@example.com").arg(test::currentTestName().toLower()));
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

TEST_F(HistoryTest, ADeletedTrackLeavesEveryPlaylistThatHeldIt) {
    run(playlists.createPlaylist("Walks"));
    run(playlists.createPlaylist("Mix"));
    run(playlists.createPlaylist("Other"));
    run(playlists.addTrackToPlaylist("walks", "gone"));
    for (const char *id : {"a", "gone", "b"})
        run(playlists.addTrackToPlaylist("mix", id));
    run(playlists.addTrackToPlaylist("other", "c"));
    for (const char *id : {"a", "gone"}) {
        platform::WriteBatch batch = platform::Platform::instance().documents().batch();
        PlaylistService::putRecentlyPlayed(batch, uid, run(playlists.recentlyPlayedIds()), id);
        run(batch.commit());
    }
    const QVariant otherWritten = doc("users/" + uid + "/playlists/other").data.value("updated_at");
    clock.advance(60'000);

    QStringList changed = run(playlists.removeTrackFromAllPlaylists("gone"));
    changed.sort();
    EXPECT_EQ(changed, (QStringList{"mix", "recently_played", "walks"}));
    struct Expected {
        const char *id;
        QStringList ids;
    };
    for (const Expected &expected : {Expected{"walks", {}}, Expected{"mix", {"a", "b"}},
                                     Expected{"recently_played", {"a"}}, Expected{"other", {"c"}}}) {
        SCOPED_TRACE(expected.id);
        const auto stored = doc("users/" + uid + "/playlists/" + expected.id);
        EXPECT_EQ(stored.data.value("track_ids").toStringList(), expected.ids);
        EXPECT_EQ(stored.data.value("track_count").toLongLong(), expected.ids.size());
    }
    // A playlist that never held the track is not rewritten.
    EXPECT_EQ(doc("users/" + uid + "/playlists/other").data.value("updated_at"), otherWritten);

    // What the playlists' screens read: Walks now counts nothing.
    QList<MusicPlaylist> seen;
    StreamSubscription sub = playlists.watchPlaylists()(
        StreamHandlers<QList<MusicPlaylist>>{[&seen](const QList<MusicPlaylist> &l) { seen = l; }, {}, {}});
    ASSERT_TRUE(test::waitUntil([&] {
        clock.runDue();
        return seen.size() == 3;
    }));
    for (const MusicPlaylist &playlist : seen) {
        if (playlist.id == "walks") {
            EXPECT_EQ(playlist.trackCount, 0);
        }
    }
    sub.cancel();

    // Again, or without an id: nothing holds it, nothing is written.
    EXPECT_TRUE(run(playlists.removeTrackFromAllPlaylists("gone")).isEmpty());
    EXPECT_TRUE(run(playlists.removeTrackFromAllPlaylists("  ")).isEmpty());
    run(platform::Platform::instance().auth().signOut());
    EXPECT_THROW(run(playlists.removeTrackFromAllPlaylists("a")), PlaylistError);
}

TEST_F(HistoryTest, APlaylistThatCannotBeWrittenLeavesTheOthersCleanedAndIsReported) {
    auto store =
        std::make_shared<OneRefusedTransaction>(std::make_shared<platform::SqliteDocumentStore>(dir.filePath("docs")));
    platform::Platform::instance().setDocuments(store);
    for (const char *name : {"Alpha", "Beta"}) {
        const MusicPlaylist made = run(playlists.createPlaylist(name));
        run(playlists.addTrackToPlaylist(made.id, "gone"));
        run(playlists.addTrackToPlaylist(made.id, "kept"));
    }
    store->refuseNext = true;
    EXPECT_THROW(run(playlists.removeTrackFromAllPlaylists("gone")), platform::DocumentStoreError);
    QStringList left;
    for (const char *id : {"alpha", "beta"}) {
        const QStringList ids = doc("users/" + uid + "/playlists/" + id).data.value("track_ids").toStringList();
        EXPECT_TRUE(ids.contains("kept")) << id;
        if (ids.contains("gone"))
            left << id;
    }
    EXPECT_EQ(left.size(), 1); // the refused one; the other was still cleaned
    // Run again, the one left is cleaned too.
    EXPECT_EQ(run(playlists.removeTrackFromAllPlaylists("gone")), left);
}

TEST_F(HistoryTest, NobodySignedInReadsAndWritesNothing) {
    run(platform::Platform::instance().auth().signOut());
    EXPECT_FALSE(run(playlists.recentlyPlayedIds()).has_value());
    EXPECT_THROW(run(playlists.createPlaylist("x")), PlaylistError);
    run(MusicHistory::instance().loadFirst());
    EXPECT_TRUE(MusicHistory::instance().entries().isEmpty());
}
