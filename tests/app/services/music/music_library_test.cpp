#include "services/music/music_service.h"

#include "services/music/stored_songs.h"

#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/documents/document_values.h"
#include "platform/kv/settings_box.h"
#include "support/small_filesystem.h"
#include "support/store_test.h"
#include "support/test_accounts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>

using namespace qm;

namespace {

QVariantMap song(const QString &id, const QString &created, const QVariantMap &extra = {}) {
    QVariantMap row{{"music_url", "music/u/" + id + ".mp3"},
                    {"title", "Song " + id},
                    {"music_id", id},
                    {"status", "completed"},
                    {"created_at", created}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

// How many separate copies of storage the tracks' texts take, each text counted by where
// its characters are held.
qsizetype storageCopies(const QList<MusicTrack> &tracks, const std::function<QString(const MusicTrack &)> &field) {
    QSet<const QChar *> places;
    for (const MusicTrack &track : tracks)
        places.insert(field(track).constData());
    return places.size();
}

QStringList idsOf(const QList<MusicTrack> &tracks) {
    QStringList ids;
    for (const MusicTrack &track : tracks)
        ids << track.musicId.value_or(track.name);
    return ids;
}

class MusicLibraryTest : public test::StoreTest {
protected:
    MusicLibraryTest() : StoreTest(QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC)) {}
    void SetUp() override {
        MusicService::resetForTests();
        run(platform::Platform::instance().settings().open());
        // An account of its own per test: the store keeps what earlier tests wrote.
        uid = signIn(QStringLiteral("ada_%1@example.com").arg(test::currentTestName().toLower()));
    }
    void TearDown() override {
        MusicService::resetForTests();
        StoreTest::TearDown();
    }
    void store(const QString &documentId, const QVariantList &songs) {
        run(platform::Platform::instance().documents().set(
            platform::DocumentReference("users/" + uid + "/music/" + documentId), {{"songs", songs}}));
    }
    QString uid;
};

} // namespace

TEST_F(MusicLibraryTest, StoredSongsAreReadFromEitherSpelling) {
    const QList<MusicTrack> tracks = MusicService::parseSongsArray(
        {{"songs",
          QVariantList{
              "not a song",
              QVariantMap{{"music_url", "https://cdn.example/a/my_new-song.mp3"},
                          {"title", "   "},
                          {"image", QVariantMap{{"x", 1}}},
                          {"play_count", "7"},
                          {"avatarId", "av1"},
                          {"avatar_name", "Nova"},
                          {"duration", 185},
                          {"last_played", "2026-04-30T10:00:00Z"},
                          {"tags", QVariantList{"a", 3}}},
              QVariantMap{{"music_url", ""}, {"status", "completed"}},
              QVariantMap{{"status", "generating"}, {"track_index", 4}},
              QVariantMap{{"status", "failed"}},
              QVariantMap{{"music_url", "music/u/x.mp3"}, {"cover_url", "https://img"}, {"viewCount", 2}},
          }}},
        "doc1");
    ASSERT_EQ(tracks.size(), 4);
    EXPECT_EQ(tracks.at(0).name, "my new song");
    EXPECT_FALSE(tracks.at(0).artworkUrl.has_value());
    EXPECT_EQ(tracks.at(0).playCount, 7);
    EXPECT_EQ(tracks.at(0).avatarId, "av1");
    EXPECT_EQ(tracks.at(0).storedAvatarName, "Nova");
    EXPECT_EQ(tracks.at(0).durationMs, 185000);
    EXPECT_EQ(tracks.at(0).tags, (QStringList{"a", "3"}));
    EXPECT_EQ(tracks.at(0).documentId, "doc1");
    EXPECT_EQ(tracks.at(0).contentType, "audio/mpeg");
    EXPECT_EQ(tracks.at(0).lastPlayed, QDateTime(QDate(2026, 4, 30), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(tracks.at(1).name, "Generating Track 4...");
    EXPECT_EQ(tracks.at(2).name, "Generating Track 5..."); // its position plus one
    EXPECT_EQ(tracks.at(3).artworkUrl, "https://img");
    EXPECT_EQ(tracks.at(3).playCount, 2);
    EXPECT_TRUE(MusicService::parseSongsArray({{"songs", "nope"}}, "d").isEmpty());
}

TEST_F(MusicLibraryTest, OneBadlyStoredSongDoesNotHideTheLibrary) {
    store("d1", {song("m1", "2026-04-01T00:00:00Z"), song("m2", "2026-04-02T00:00:00Z", {{"title", 42}}),
                 song("m3", "2026-04-03T00:00:00Z", {{"track_index", "two"}})});
    EXPECT_EQ(idsOf(run(MusicService::listUserMusic(20))), QStringList{"m1"});
}

TEST_F(MusicLibraryTest, TheListingIsSortedCachedAndPagedBackwards) {
    store("d1", {song("old", "2026-01-01T00:00:00Z"), song("new", "2026-04-01T00:00:00Z"),
                 song("gen", "2025-01-01T00:00:00Z", {{"status", "generating"}, {"music_url", ""}})});
    store("d2", {song("mid", "2026-02-01T00:00:00Z")});
    EXPECT_EQ(idsOf(run(MusicService::listUserMusic(20))), (QStringList{"gen", "new", "mid", "old"}));
    // From the memory copy now: a change in the store is not seen until forced.
    store("d3", {song("newest", "2026-04-20T00:00:00Z")});
    EXPECT_EQ(run(MusicService::listUserMusic(2)).size(), 2);
    EXPECT_EQ(idsOf(run(MusicService::listUserMusic(10, false, QString("2026-03-01T00:00:00Z")))),
              (QStringList{"gen", "mid", "old"}));
    EXPECT_EQ(run(MusicService::listUserMusic(10, false, QString("not a date"))).size(), 4);
    EXPECT_EQ(run(MusicService::listUserMusic(10, true)).first().musicId, "gen");
    EXPECT_EQ(run(MusicService::listUserMusic(10)).size(), 5);
    // After a day the copy is stale and the store is read again.
    store("d4", {song("later", "2026-04-21T00:00:00Z")});
    clock.advance(MusicService::kCacheValidMs);
    EXPECT_EQ(run(MusicService::listUserMusic(10)).size(), 6);
}

TEST(MusicTrackOrderTest, GeneratingComeFirstThenNewestWithTiesInTheirOrder) {
    auto track = [](const QString &id, std::optional<QDateTime> created, const QString &status = "completed") {
        MusicTrack t;
        t.musicId = id;
        t.status = status;
        t.createdAt = created;
        return t;
    };
    const QDateTime day(QDate(2026, 4, 1), QTime(9, 0), Qt::UTC);
    QList<MusicTrack> tracks{track("old", day.addYears(-3)),
                             track("tieA", day),
                             track("undated", std::nullopt),
                             track("genOld", day.addYears(-5), "generating"),
                             track("tieB", day),
                             track("newest", day.addDays(2)),
                             track("before1970", QDateTime(QDate(1969, 6, 1), QTime(0, 0), Qt::UTC)),
                             track("genNew", day.addDays(1), "generating")};
    MusicService::sortTracks(tracks);
    EXPECT_EQ(idsOf(tracks),
              (QStringList{"genNew", "genOld", "newest", "tieA", "tieB", "old", "undated", "before1970"}));
    // A list already in order is left as it is, shared with its other holders.
    const QList<MusicTrack> held = tracks;
    MusicService::sortTracks(tracks);
    EXPECT_TRUE(tracks.isSharedWith(held));
}

TEST(MusicTrackOrderTest, EveryShapeOfListSortsAsAStableSortOfTheWhole) {
    // What the order has always been: generating first, then newest first, a missing date
    // as 1970 and an unreadable one after all, equal keys in the order they came.
    const auto reference = [](QList<MusicTrack> tracks) {
        const auto key = [](const MusicTrack &t) {
            if (!t.createdAt)
                return qint64(0);
            return t.createdAt->isValid() ? t.createdAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        };
        std::stable_sort(tracks.begin(), tracks.end(), [&](const MusicTrack &a, const MusicTrack &b) {
            if (a.isGenerating() != b.isGenerating())
                return a.isGenerating();
            return key(a) > key(b);
        });
        return tracks;
    };
    const QDateTime day(QDate(2026, 4, 1), QTime(9, 0), Qt::UTC);
    int made = 0;
    const auto track = [&](std::optional<QDateTime> created, const QString &status = "completed") {
        MusicTrack t;
        t.musicId = QString("t%1").arg(made++);
        t.status = status;
        t.createdAt = created;
        return t;
    };
    // Days stored oldest first, each day's songs as they were made, some at the same minute.
    const auto stored = [&](int days, int perDay, bool generatingLast) {
        QList<MusicTrack> tracks;
        for (int d = 0; d < days; ++d) {
            for (int s = 0; s < perDay; ++s)
                tracks << track(day.addDays(d).addSecs(60 * (s / 2)));
        }
        if (generatingLast) {
            tracks << track(day.addDays(days), "generating");
            tracks << track(day.addDays(days), "generating");
        }
        return tracks;
    };
    std::mt19937 random(7);
    const auto shuffled = [&](int count) {
        QList<MusicTrack> tracks;
        for (int i = 0; i < count; ++i) {
            const int pick = int(random() % 10);
            if (pick == 0)
                tracks << track(std::nullopt);
            else if (pick == 1)
                tracks << track(QDateTime());
            else if (pick == 2)
                tracks << track(day.addDays(int(random() % 3)), "generating");
            else if (pick == 3)
                tracks << track(QDateTime(QDate(1969, 6, 1), QTime(0, 0), Qt::UTC));
            else
                tracks << track(day.addDays(int(random() % 5)));
        }
        return tracks;
    };
    struct Case {
        const char *name;
        QList<MusicTrack> tracks;
    };
    QList<MusicTrack> oldGeneration = stored(4, 5, false);
    oldGeneration.insert(3, track(day.addDays(-30), "generating"));
    QList<MusicTrack> twoStretches = stored(3, 4, false);
    twoStretches << stored(2, 3, false);
    QList<MusicTrack> undatedAmong = stored(2, 3, false);
    undatedAmong.insert(0, track(std::nullopt));
    undatedAmong.insert(0, track(std::nullopt));
    undatedAmong.insert(4, track(QDateTime()));
    QList<MusicTrack> allEqual;
    for (int i = 0; i < 6; ++i)
        allEqual << track(day);
    const Case cases[] = {
        {"a stored library", stored(30, 7, false)},
        {"a stored library with songs being made", stored(10, 4, true)},
        {"an old song still generating", oldGeneration},
        {"two stored stretches", twoStretches},
        {"undated and unreadable dates", undatedAmong},
        {"all at one time", allEqual},
        {"one track", stored(1, 1, false)},
        {"nothing", {}},
        {"mixed", shuffled(300)},
        {"mixed again", shuffled(57)},
    };
    for (const Case &c : cases) {
        QList<MusicTrack> tracks = c.tracks;
        MusicService::sortTracks(tracks);
        EXPECT_EQ(idsOf(tracks), idsOf(reference(c.tracks))) << c.name;
    }
}

TEST_F(MusicLibraryTest, AnAccountChangeEmptiesTheCachesBeforeAnyRead) {
    store("d1", {song("m1", "2026-04-01T00:00:00Z")});
    run(MusicService::listUserMusic(10));
    run(MusicService::saveCachedTracksToDisk());
    EXPECT_TRUE(MusicService::hasPersistedTracks());
    const QString batch = MusicService::addOptimisticPlaceholders({}, {}, false, {}, {}, {});
    EXPECT_FALSE(batch.isEmpty());
    run(platform::Platform::instance().auth().signOut());
    signIn("grace@example.com");
    EXPECT_TRUE(run(MusicService::listUserMusic(10)).isEmpty());
    EXPECT_TRUE(MusicService::executionScopedTracks.isEmpty());
    EXPECT_FALSE(platform::Platform::instance().settings().containsKey(MusicService::diskTrackCountKey(uid)));
    EXPECT_TRUE(QFile::exists(MusicService::tracksCacheDir(uid) + "/tracks_cache.json"));
}

TEST_F(MusicLibraryTest, TheDiskCopyComesBackForTheSameAccount) {
    store("d1", {song("m1", "2026-04-01T00:00:00Z"), song("m2", "2026-04-02T00:00:00Z")});
    run(MusicService::listUserMusic(10));
    run(MusicService::saveCachedTracksToDisk());
    MusicService::clearCache();
    MusicService::cacheUserId = uid;
    run(MusicService::loadCachedTracksFromDisk());
    ASSERT_TRUE(MusicService::cachedTracks.has_value());
    EXPECT_EQ(idsOf(*MusicService::cachedTracks), (QStringList{"m2", "m1"}));
    EXPECT_TRUE(MusicService::cacheLoaded);
    EXPECT_TRUE(MusicService::hasCachedTracks());
    // A broken file is ignored and loses nothing held.
    QFile broken(MusicService::tracksCacheDir(uid) + "/tracks_cache.json");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{not json");
    broken.close();
    MusicService::cacheLoaded = false;
    run(MusicService::loadCachedTracksFromDisk());
    EXPECT_EQ(MusicService::cachedTracks->size(), 2);
}

TEST_F(MusicLibraryTest, TheDiskCopyHoldsTextsItsSongsShareOnce) {
    QVariantList songs;
    for (int n = 0; n < 40; ++n)
        songs << song(QStringLiteral("m%1").arg(n),
                      QStringLiteral("2026-04-01T00:%1:00Z").arg(n, 2, 10, QLatin1Char('0')),
                      {{"mood", n % 2 ? "Calm" : "Dark"}, {"tags", QVariantList{"chill"}}});
    store("d1", songs);
    run(MusicService::listUserMusic(100));
    run(MusicService::saveCachedTracksToDisk());
    MusicService::clearCache();
    MusicService::cacheUserId = uid;
    run(MusicService::loadCachedTracksFromDisk());
    ASSERT_TRUE(MusicService::cachedTracks.has_value());
    const QList<MusicTrack> tracks = *MusicService::cachedTracks;
    ASSERT_EQ(tracks.size(), 40);
    EXPECT_EQ(tracks.first().musicId, "m39");
    EXPECT_EQ(tracks.first().mood, "Calm");
    EXPECT_EQ(tracks.at(1).mood, "Dark");
    EXPECT_EQ(storageCopies(tracks, [](const MusicTrack &t) { return *t.status; }), 1);
    EXPECT_EQ(storageCopies(tracks, [](const MusicTrack &t) { return *t.mood; }), 2);
    EXPECT_EQ(storageCopies(tracks, [](const MusicTrack &t) { return t.tags.value(0); }), 1);
    EXPECT_EQ(storageCopies(tracks, [](const MusicTrack &t) { return t.url; }), 40);
}

TEST_F(MusicLibraryTest, ALargeDiskCopyReadsBackAsTheSameTracks) {
    for (int d = 0; d < 3; ++d) {
        QVariantList songs;
        for (int n = 0; n < 200; ++n) {
            const QString id = QStringLiteral("m%1_%2").arg(d).arg(n);
            QVariantMap extra{{"title", QStringLiteral("\"Quoted\" \\ back\nline Ünïcødé ♪ %1").arg(id)},
                              {"lyrics_plain", QStringLiteral("la la %1").arg(n)},
                              {"tags", QVariantList{"chill", QStringLiteral("t%1").arg(n % 5)}},
                              {"play_count", n % 7},
                              {"mood", n % 2 ? "Calm" : "Dark"}};
            if (n % 50 == 0) {
                extra.insert("status", "generating");
                extra.insert("music_url", "");
                extra.insert("stage", "composing");
            }
            if (n % 3 == 0) {
                extra.insert("isPublished", true);
                extra.insert("globalMusicId", "g" + id);
            }
            songs << song(id,
                          QStringLiteral("2026-04-%1T%2:00:00Z")
                              .arg(1 + d, 2, 10, QLatin1Char('0'))
                              .arg(n % 24, 2, 10, QLatin1Char('0')),
                          extra);
        }
        store(QStringLiteral("d%1").arg(d), songs);
    }
    run(MusicService::listUserMusic(10));
    ASSERT_TRUE(MusicService::cachedTracks.has_value());
    const QList<MusicTrack> before = *MusicService::cachedTracks;
    ASSERT_EQ(before.size(), 600);
    run(MusicService::saveCachedTracksToDisk());
    MusicService::clearCache();
    MusicService::cacheUserId = uid;
    run(MusicService::loadCachedTracksFromDisk());
    ASSERT_TRUE(MusicService::cachedTracks.has_value());
    const QList<MusicTrack> after = *MusicService::cachedTracks;
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i)
        ASSERT_EQ(after.at(i).toJson(), before.at(i).toJson()) << "track " << i;
    EXPECT_TRUE(after.first().isGenerating());
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const MusicTrack &t) { return t.isPublished; }));
}

TEST_F(MusicLibraryTest, OfTwoDiskWritesStartedOneAfterTheOtherTheNewerListStays) {
    QVariantList songs;
    for (int n = 0; n < 1000; ++n)
        songs << song(QStringLiteral("old%1").arg(n), "2026-04-01T00:00:00Z");
    store("d1", songs);
    run(MusicService::listUserMusic(10));
    ASSERT_EQ(MusicService::cachedTracks->size(), 1000);
    // The first write is under way on a worker when the newer list's write starts.
    QCoro::Task<void> older = MusicService::saveCachedTracksToDisk();
    MusicService::cachedTracks =
        MusicService::parseSongsArray({{"songs", QVariantList{song("new", "2026-04-03T00:00:00Z")}}}, "d2");
    run(MusicService::saveCachedTracksToDisk());
    run(std::move(older));
    MusicService::clearCache();
    MusicService::cacheUserId = uid;
    run(MusicService::loadCachedTracksFromDisk());
    ASSERT_TRUE(MusicService::cachedTracks.has_value());
    EXPECT_EQ(idsOf(*MusicService::cachedTracks), QStringList{"new"});
}

TEST_F(MusicLibraryTest, TheDiskCopyIsReadOffTheScreensThreadAndGivesWayToTheStoresList) {
    store("d1", {song("m1", "2026-04-01T00:00:00Z"), song("m2", "2026-04-02T00:00:00Z")});
    run(MusicService::listUserMusic(10));
    run(MusicService::saveCachedTracksToDisk());
    MusicService::clearCache();
    MusicService::cacheUserId = uid;
    // The read is under way on a worker when the store's newer list arrives.
    QCoro::Task<void> reading = MusicService::loadCachedTracksFromDisk();
    EXPECT_FALSE(MusicService::cacheLoaded) << "nothing is taken before the worker is done";
    QList<MusicTrack> live =
        MusicService::parseSongsArray({{"songs", QVariantList{song("m3", "2026-04-03T00:00:00Z")}}}, "d2");
    MusicService::cachedTracks = live;
    MusicService::cacheLoaded = true;
    run(std::move(reading));
    ASSERT_TRUE(MusicService::cachedTracks.has_value());
    EXPECT_EQ(idsOf(*MusicService::cachedTracks), QStringList{"m3"});

    // Without a list first, the copy is taken whole.
    MusicService::clearCache();
    MusicService::cacheUserId = uid;
    run(MusicService::loadCachedTracksFromDisk());
    ASSERT_TRUE(MusicService::cachedTracks.has_value());
    EXPECT_EQ(idsOf(*MusicService::cachedTracks), (QStringList{"m2", "m1"}));
}

TEST_F(MusicLibraryTest, TheLiveLibraryFollowsTheStore) {
    store("d1", {song("m1", "2026-04-01T00:00:00Z")});
    QList<QList<MusicTrack>> lists;
    StreamSubscription sub = MusicService::watchUserMusic()(
        StreamHandlers<QList<MusicTrack>>{[&lists](const QList<MusicTrack> &l) { lists << l; }, {}, {}});
    ASSERT_TRUE(test::waitUntil([&] {
        clock.runDue();
        return !lists.isEmpty() && !lists.last().isEmpty();
    }));
    store("d2", {song("m2", "2026-04-02T00:00:00Z")});
    ASSERT_TRUE(test::waitUntil([&] {
        clock.runDue();
        return lists.last().size() == 2;
    }));
    EXPECT_EQ(idsOf(lists.last()), (QStringList{"m2", "m1"}));
    EXPECT_EQ(MusicService::cachedTracks->size(), 2);
    sub.cancel();
}

TEST_F(MusicLibraryTest, PlaceholdersShowAndGiveWayToTheStoredTracks) {
    store("d1", {song("m1", "2026-04-01T00:00:00Z")});
    run(MusicService::listUserMusic(10));
    QList<QList<MusicTrack>> pushed;
    QObject listening;
    QObject::connect(&MusicLibraryUpdates::instance(), &MusicLibraryUpdates::optimisticUpdates, &listening,
                     [&pushed](const QList<MusicTrack> &tracks) { pushed << tracks; });
    const QString key = MusicService::addOptimisticPlaceholders("av1", "Nova", false, "calm", "lofi", QString("Dawn"));
    ASSERT_FALSE(pushed.isEmpty());
    const QList<MusicTrack> merged = MusicService::mergedLibrarySnapshot();
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged.at(0).name, "Dawn (Generating...)");
    EXPECT_EQ(merged.at(1).title, "Dawn (Ver. 2)");
    EXPECT_EQ(merged.at(1).musicId, key + "_1");
    // The generation answered with its ids; the stored tracks arrive one at a time and
    // still retire the batch.
    MusicService::attachGenerationIds(key, "exec-9", {"m9a", "m9b"});
    store("d2", {song("m9a", "2026-05-01T11:00:00Z", {{"execution_id", "exec-9"}})});
    EXPECT_EQ(idsOf(run(MusicService::listUserMusic(10, true))), (QStringList{"m9a", "m1"}));
    EXPECT_TRUE(MusicService::executionScopedTracks.isEmpty());
    // Unrelated new tracks do not retire a batch whose ids are known.
    const QString other = MusicService::addOptimisticPlaceholders({}, {}, true, {}, {}, {});
    MusicService::attachGenerationIds(other, "exec-10", {});
    store("d3", {song("x1", "2026-05-01T11:30:00Z"), song("x2", "2026-05-01T11:31:00Z")});
    run(MusicService::listUserMusic(10, true));
    EXPECT_TRUE(MusicService::executionScopedTracks.contains(other));
    EXPECT_EQ(MusicService::executionScopedTracks.value(other).first().name, "Generating Instrumental...");
}

TEST_F(MusicLibraryTest, BatchesWithoutIdsAreRetiredByCount) {
    QList<MusicTrack> stored;
    for (int i = 0; i < 10; ++i) {
        MusicTrack track;
        track.url = "u" + QString::number(i);
        track.musicId = "s" + QString::number(i);
        stored << track;
    }
    MusicService::cachedTracks = stored;
    MusicService::mergeExecutionScopedTracks(stored);
    MusicService::addOptimisticPlaceholders({}, {}, false, {}, {}, {});
    MusicTrack eleventh;
    eleventh.url = "u10";
    stored << eleventh;
    MusicService::mergeExecutionScopedTracks(stored);
    EXPECT_EQ(MusicService::executionScopedTracks.size(), 1);
    MusicTrack twelfth;
    twelfth.url = "u11";
    stored << twelfth;
    stored << twelfth;
    MusicService::mergeExecutionScopedTracks(stored);
    EXPECT_TRUE(MusicService::executionScopedTracks.isEmpty());
}

TEST_F(MusicLibraryTest, StalePlaceholdersTimeOutAndExecutionsFail) {
    const QString key = MusicService::addOptimisticPlaceholders({}, {}, false, {}, {}, QString("Dawn"));
    clock.advance(MusicService::kPlaceholderTimeoutMs + 1);
    const QList<MusicTrack> timedOut = MusicService::executionScopedTracks.value(key);
    ASSERT_EQ(timedOut.size(), 2);
    EXPECT_EQ(timedOut.at(0).name, "Dawn (Failed...)");
    EXPECT_EQ(timedOut.at(0).title, "Generation timed out");
    EXPECT_TRUE(timedOut.at(0).isFailed());

    MusicService::upsertExecutionPlaceholders(" exec-1 ", false, QString("ambient"));
    EXPECT_EQ(MusicService::executionScopedTracks.value("exec-1").at(1).name, "Track 2 (Generating...)");
    MusicService::markExecutionPlaceholdersFailed("  ", "exec-1");
    const QList<MusicTrack> failed = MusicService::executionScopedTracks.value("exec-1");
    EXPECT_EQ(failed.at(0).name, "Track 1 (Failed)");
    EXPECT_EQ(failed.at(1).name, "Track 2 (Ver. 2) (Failed)");
    EXPECT_EQ(failed.at(1).title, "Music generation failed");
    MusicTrack done;
    done.name = "Done";
    done.url = "music/u/done.mp3";
    MusicService::completeExecutionTracks("exec-1", {done});
    const MusicTrack completed = MusicService::executionScopedTracks.value("exec-1").first();
    EXPECT_EQ(completed.status, "completed");
    EXPECT_EQ(completed.executionId, "exec-1");
    EXPECT_EQ(completed.trackIndex, 0);
    MusicService::discardOptimisticPlaceholders("exec-1");
    EXPECT_TRUE(MusicService::executionScopedTracks.contains("exec-1"));
}

TEST_F(MusicLibraryTest, UnfinishedRowsAreRemovedFromTheStore) {
    store("d1", {song("m1", "2026-04-01T00:00:00Z"),
                 QVariantMap{{"status", "failed"}, {"execution_id", "e1"}, {"music_id", "f1"}},
                 QVariantMap{{"status", "failed"}, {"execution_id", "e2"}, {"music_id", "f2"}}});
    run(platform::Platform::instance().documents().set(platform::DocumentReference("users/" + uid + "/music_tracks/f1"),
                                                       {{"x", 1}}));
    MusicTrack failed;
    failed.executionId = "e1";
    failed.documentId = "d1";
    EXPECT_EQ(run(MusicService::removeUnfinishedRows(failed)), 1);
    EXPECT_FALSE(run(platform::Platform::instance().documents().get(
                         platform::DocumentReference("users/" + uid + "/music_tracks/f1")))
                     .exists);
    EXPECT_EQ(run(MusicService::cleanupFailedPlaceholdersFromFirestore()), 1);
    const auto doc =
        run(platform::Platform::instance().documents().get(platform::DocumentReference("users/" + uid + "/music/d1")));
    EXPECT_EQ(doc.data.value("songs").toList().size(), 1);
    MusicTrack optimistic;
    optimistic.executionId = "optimistic_1";
    EXPECT_EQ(run(MusicService::removeUnfinishedRows(optimistic)), 1);
}

namespace {

// A library document's data as the store keeps it: values in their stored kinds, then the
// stored form.
QByteArray storedFormOf(const QVariantMap &data) {
    return platform::docstore::encodeData(platform::docstore::normalize(data, QString()).toMap());
}

} // namespace

TEST(MusicLibraryDocumentsTest, ALargeLibraryParsesToTheSameTracksInTheSameOrder) {
    for (const auto &[documents, forms] : {std::pair{3, false}, std::pair{40, false}, std::pair{40, true}}) {
        SCOPED_TRACE(std::to_string(documents) + (forms ? " stored forms" : " decoded"));
        QList<platform::DocumentSnapshot> snapshots;
        QList<QByteArray> storedForms;
        QStringList expected;
        QStringList expectedNames;
        for (int d = 0; d < documents; ++d) {
            platform::DocumentSnapshot snapshot;
            snapshot.id = QStringLiteral("2025-%1").arg(d, 4, 10, QLatin1Char('0'));
            QVariantList songs;
            for (int n = 0; n < 100; ++n) {
                const QString id = QStringLiteral("m%1_%2").arg(d).arg(n);
                // Every seventh song is stored badly and is left out; every tenth has no
                // title and is named from its file.
                QVariantMap extra;
                if (n % 7 == 3)
                    extra.insert("title", 42);
                else if (n % 10 == 5)
                    extra.insert("title", QVariant());
                songs << song(id, QStringLiteral("2025-03-%1T00:00:00Z").arg(1 + n % 28, 2, 10, QLatin1Char('0')),
                              extra);
                if (n % 7 != 3) {
                    expected << id;
                    expectedNames << (n % 10 == 5 ? QString(id).replace('_', ' ') : "Song " + id);
                }
            }
            snapshot.data = {{"songs", songs}};
            if (forms)
                storedForms << storedFormOf(std::exchange(snapshot.data, {}));
            snapshots << snapshot;
        }
        const QList<MusicTrack> tracks =
            forms ? music::parseLibraryDays(snapshots, storedForms) : MusicService::parseLibraryDocuments(snapshots);
        EXPECT_EQ(idsOf(tracks), expected);
        QStringList names;
        QStringList documentIds;
        for (const MusicTrack &track : tracks) {
            names << track.name;
            documentIds << track.documentId.value_or(QString());
        }
        EXPECT_EQ(names, expectedNames);
        ASSERT_EQ(documentIds.size(), expected.size());
        EXPECT_EQ(documentIds.first(), "2025-0000");
        EXPECT_EQ(documentIds.last(), snapshots.last().id);
        EXPECT_TRUE(std::is_sorted(documentIds.begin(), documentIds.end()));
    }
    EXPECT_TRUE(MusicService::parseLibraryDocuments({}).isEmpty());
}

TEST(MusicLibraryDocumentsTest, TextsManySongsHoldAlikeAreHeldOnceHoweverLargeTheLibrary) {
    static const QStringList moods = {"Calm", "Bright", "Dark"};
    for (const auto &[documents, forms] :
         {std::pair{3, false}, std::pair{3, true}, std::pair{30, false}, std::pair{30, true}}) {
        SCOPED_TRACE(std::to_string(documents) + (forms ? " stored forms" : " decoded"));
        QList<platform::DocumentSnapshot> snapshots;
        QList<QByteArray> storedForms;
        for (int d = 0; d < documents; ++d) {
            platform::DocumentSnapshot snapshot;
            snapshot.id = QStringLiteral("2025-%1").arg(d, 4, 10, QLatin1Char('0'));
            QVariantList songs;
            for (int n = 0; n < 100; ++n)
                songs << song(QStringLiteral("m%1_%2").arg(d).arg(n), "2025-03-01T00:00:00Z",
                              {{"avatarId", QString("av") + QChar('1')},
                               {"avatar_name", QString("Ad") + QChar('a')},
                               {"mood", QString(moods.at(n % 3))},
                               {"style", QString("lo") + QString("fi")},
                               {"tags", QVariantList{QString("chi") + "ll", QString("nig") + "ht"}}});
            snapshot.data = {{"songs", songs}};
            if (forms)
                storedForms << storedFormOf(std::exchange(snapshot.data, {}));
            snapshots << snapshot;
        }
        const QList<MusicTrack> tracks = music::parseLibraryDays(snapshots, storedForms);
        ASSERT_EQ(tracks.size(), documents * 100);
        for (qsizetype i = 0; i < tracks.size(); ++i) {
            const MusicTrack &track = tracks.at(i);
            ASSERT_EQ(track.status, "completed");
            ASSERT_EQ(track.avatarId, "av1");
            ASSERT_EQ(track.storedAvatarName, "Ada");
            ASSERT_EQ(track.style, "lofi");
            ASSERT_EQ(track.tags, (QStringList{"chill", "night"}));
        }
        // Every song still has its own title and mood as stored; the repeated texts take
        // one copy each whether the library holds 300 songs or 3,000.
        QStringList moodsSeen;
        for (const MusicTrack &track : tracks)
            moodsSeen << track.mood.value_or(QString());
        moodsSeen.removeDuplicates();
        moodsSeen.sort();
        EXPECT_EQ(moodsSeen, (QStringList{"Bright", "Calm", "Dark"}));
        EXPECT_EQ(storageCopies(tracks, [](const MusicTrack &t) { return *t.status; }), 1);
        EXPECT_EQ(storageCopies(tracks, [](const MusicTrack &t) { return *t.avatarId; }), 1);
        EXPECT_EQ(storageCopies(tracks, [](const MusicTrack &t) { return *t.storedAvatarName; }), 1);
        EXPECT_EQ(storageCopies(tracks, [](const MusicTrack &t) { return *t.style; }), 1);
        EXPECT_EQ(storageCopies(tracks, [](const MusicTrack &t) { return *t.mood; }), 3);
        EXPECT_EQ(storageCopies(tracks, [](const MusicTrack &t) { return t.tags.at(1); }), 1);
        QSet<const QString *> tagLists;
        for (const MusicTrack &track : tracks)
            tagLists.insert(track.tags.constData());
        EXPECT_EQ(tagLists.size(), 1) << "one list of tags for all";
        EXPECT_EQ(storageCopies(tracks, [](const MusicTrack &t) { return *t.title; }), tracks.size());
    }
}

TEST(MusicLibraryDocumentsTest, ASongOfALargeLibraryHoldsOnlyItsRecordAndItsOwnTexts) {
    // What each stored song adds is its fixed record and the texts only it has (its
    // title, address and id): a value other songs hold alike, its day's document id among
    // them, is one block the tracks point to, however many songs the library holds.
    const auto blocks = [](const QList<MusicTrack> &tracks, MusicTrack::Text MusicTrack::*field) {
        QSet<const QString *> seen;
        for (const MusicTrack &track : tracks) {
            if ((track.*field).has_value())
                seen.insert(&*(track.*field));
        }
        return seen.size();
    };
    static const QStringList moods = {"Calm", "Bright", "Dark"};
    for (const auto &[documents, forms] :
         {std::pair{2, false}, std::pair{2, true}, std::pair{20, false}, std::pair{20, true}}) {
        SCOPED_TRACE(std::to_string(documents) + (forms ? " stored forms" : " decoded"));
        QList<platform::DocumentSnapshot> snapshots;
        QList<QByteArray> storedForms;
        for (int d = 0; d < documents; ++d) {
            platform::DocumentSnapshot snapshot;
            snapshot.id = QStringLiteral("2025-%1").arg(d, 4, 10, QLatin1Char('0'));
            QVariantList songs;
            for (int n = 0; n < 100; ++n)
                songs << song(QStringLiteral("m%1_%2").arg(d).arg(n), "2025-03-01T00:00:00Z",
                              {{"avatarId", "av1"},
                               {"avatar_name", "Ada"},
                               {"mood", moods.at(n % 3)},
                               {"style", "lofi"},
                               {"genre", n % 2 ? "ambient" : "jazz"}});
            snapshot.data = {{"songs", songs}};
            if (forms)
                storedForms << storedFormOf(std::exchange(snapshot.data, {}));
            snapshots << snapshot;
        }
        const QList<MusicTrack> tracks = music::parseLibraryDays(snapshots, storedForms);
        ASSERT_EQ(tracks.size(), documents * 100);
        EXPECT_EQ(blocks(tracks, &MusicTrack::status), 1);
        EXPECT_EQ(blocks(tracks, &MusicTrack::avatarId), 1);
        EXPECT_EQ(blocks(tracks, &MusicTrack::storedAvatarName), 1);
        EXPECT_EQ(blocks(tracks, &MusicTrack::style), 1);
        EXPECT_EQ(blocks(tracks, &MusicTrack::mood), 3);
        EXPECT_EQ(blocks(tracks, &MusicTrack::genre), 2);
        EXPECT_EQ(blocks(tracks, &MusicTrack::documentId), documents);
        EXPECT_EQ(blocks(tracks, &MusicTrack::title), tracks.size());
        EXPECT_EQ(blocks(tracks, &MusicTrack::lyricsLrc), 0);
        EXPECT_EQ(tracks.at(150 % tracks.size()).genre, "jazz");
        EXPECT_EQ(tracks.last().documentId, snapshots.last().id);
    }
}

TEST(MusicLibraryDocumentsTest, ADayReadStraightFromItsStoredFormGivesTheTracksOfItsDecodedData) {
    const QString broken = QString::fromUtf8("It\xc3\xa2\xe2\x82\xac\xe2\x84\xa2s late");
    const QDateTime noon(QDate(2026, 4, 1), QTime(12, 0), Qt::UTC);
    QVariantList usual;
    for (int n = 0; n < 12; ++n)
        usual << song(QStringLiteral("m%1").arg(n),
                      QStringLiteral("2026-03-%1T09:00:00Z").arg(n + 1, 2, 10, QChar('0')),
                      {{"avatarId", "av1"},
                       {"avatar_name", "Ada"},
                       {"mood", n % 2 ? "Calm" : "Dark"},
                       {"style", "lofi"},
                       {"tags", QVariantList{"chill", "night"}},
                       {"lyrics", QStringLiteral("a line about the river %1 ").arg(n).repeated(6)},
                       {"play_count", n % 5}});
    struct Case {
        const char *what;
        QVariantMap data;
        int tracks; // how many tracks the day gives
    };
    const QList<Case> cases = {
        {"a usual day", {{"songs", usual}}, 12},
        {"every spelling and alternative",
         {{"songs",
           QVariantList{
               QVariantMap{{"music_url", "https://cdn.example/a/my_new-song.mp3"},
                           {"title", "   "},
                           {"image", QVariantMap{{"x", 1}}},
                           {"play_count", "7"},
                           {"avatarId", "av1"},
                           {"avatarName", "Nova"},
                           {"creatorId", "c1"},
                           {"duration", 185},
                           {"lastPlayed", "2026-04-30T10:00:00Z"},
                           {"tags", QVariantList{"a", 3, true, QVariant()}}},
               QVariantMap{{"music_url", ""}, {"status", "completed"}},
               QVariantMap{{"status", "generating"}, {"track_index", 4}, {"stage", "composing"}, {"eta_seconds", 61.5}},
               QVariantMap{{"status", "failed"}, {"error_message", "no credits"}},
               QVariantMap{{"music_url", "music/u/x.mp3"}, {"cover_url", "https://img"}, {"viewCount", 2}},
               QVariantMap{{"music_url", "music/u/y.mp3"}, {"image", "https://img/y"}, {"view_count", 2.9}},
           }}},
         5},
        {"songs stored badly among good ones",
         {{"songs",
           QVariantList{song("b1", "2026-03-01T00:00:00Z", {{"title", 42}}),
                        song("b2", "2026-03-02T00:00:00Z", {{"track_index", "two"}}),
                        song("b3", "2026-03-03T00:00:00Z", {{"tags", "x"}}),
                        song("b4", "2026-03-04T00:00:00Z", {{"status", 5}}),
                        song("b5", "2026-03-05T00:00:00Z", {{"music_url", QVariantList{"a"}}}),
                        song("b6", "2026-03-06T00:00:00Z", {{"avatar_id", 3}}), song("g1", "2026-03-07T00:00:00Z"),
                        song("b7", "2026-03-08T00:00:00Z", {{"track_index", 2.5}}),
                        song("g2", "2026-03-09T00:00:00Z", {{"avatar_id", QVariant()}, {"avatarId", "av2"}})}}},
         2},
        {"things that are not songs",
         {{"songs", QVariantList{"not a song", 3, QVariant(), QVariantList{song("x", "2026-03-01T00:00:00Z")},
                                 QVariantMap{{"status", "generating"}}, true}}},
         1},
        {"a list that is not one", {{"songs", "nope"}}, 0},
        {"a map for the list", {{"songs", QVariantMap{{"0", song("x", "2026-03-01T00:00:00Z")}}}}, 0},
        {"no list at all", {{"date", "2026-03-01"}}, 0},
        {"texts repaired",
         {{"songs", QVariantList{song("r1", "2026-03-01T00:00:00Z",
                                      {{"title", broken},
                                       {"artist", QString::fromUtf8("Ada\xc2\x85 Lovelace")},
                                       {"stage_label", QString(QChar(0xFFFD)) + "Mixing"}})}}},
         1},
        {"values of every kind",
         {{"songs",
           QVariantList{
               song("k1", "2026-03-01T00:00:00Z",
                    {{"created_at", noon},
                     {"updated_at", "not a time"},
                     {"publishedAt", noon.addDays(1)},
                     {"isPublished", true},
                     {"has_lyrics", "true"},
                     {"has_word_lyrics", true},
                     {"duration", 185.5},
                     {"play_count", "0x10"},
                     {"last_played", QVariant()},
                     {"lastPlayed", noon.addDays(2)},
                     {"eta_seconds", "12"},
                     {"image", QByteArray("\x89PNG")},
                     {"lyrics_lrc", "[00:01.00] la"},
                     {"lyrics_json", "[]"},
                     {"video_url", "https://v"},
                     {"globalMusicId", "g1"},
                     {"execution_id", "e1"},
                     {"type", "song"},
                     {"genre", ""},
                     {"energy", "high"},
                     {"prompt", "a song"},
                     {"style_tags", "lofi, calm"}}),
               song(
                   "k2", "2026-03-02T00:00:00Z",
                   {{"duration", "3.25"}, {"play_count", QVariant()}, {"playCount", 9}, {"created_at", QVariant()}})}}},
         2},
        {"fields around the list",
         {{"a_first", QVariantList{QVariantMap{{"songs", "inner"}}, 1}},
          {"songs", QVariantList{song("f1", "2026-03-01T00:00:00Z")}},
          {"zz_last", QVariantMap{{"songs", QVariantList{song("f2", "2026-03-02T00:00:00Z")}}}}},
         1},
        {"texts beyond the first plane and empty ones",
         {{"songs",
           QVariantList{song("u1", "2026-03-01T00:00:00Z",
                             {{"title", QStringLiteral("Ni\u00f1a \U0001F3B6")}, {"mood", ""}, {"artist", ""}})}}},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray form = storedFormOf(c.data);
        const qint64 before = MusicService::songsParsed();
        const QList<MusicTrack> decoded = MusicService::parseSongsArray(platform::docstore::decodeData(form), "day");
        const qint64 parsedDecoded = MusicService::songsParsed() - before;
        const QList<MusicTrack> direct = music::tracksOfStoredDay(form, "day");
        EXPECT_EQ(MusicService::songsParsed() - before - parsedDecoded, parsedDecoded);
        EXPECT_EQ(decoded.size(), c.tracks);
        ASSERT_EQ(direct.size(), decoded.size());
        for (qsizetype i = 0; i < direct.size(); ++i) {
            EXPECT_TRUE(direct.at(i) == decoded.at(i))
                << i << ": " << qPrintable(json::encode(direct.at(i).toJson())) << "\n"
                << qPrintable(json::encode(decoded.at(i).toJson()));
            EXPECT_EQ(direct.at(i).documentId, "day");
        }
    }
    // The repairs and kinds were applied, not merely the same on both sides.
    const QList<MusicTrack> repaired = music::tracksOfStoredDay(storedFormOf(cases.at(7).data), "day");
    ASSERT_EQ(repaired.size(), 1);
    EXPECT_EQ(repaired.first().title, "It's late");
    EXPECT_EQ(repaired.first().stageLabel, "Mixing");
    const QList<MusicTrack> kinds = music::tracksOfStoredDay(storedFormOf(cases.at(8).data), "day");
    ASSERT_EQ(kinds.size(), 2);
    EXPECT_EQ(kinds.at(0).createdAt, noon);
    EXPECT_EQ(kinds.at(0).durationMs, 185500);
    EXPECT_EQ(kinds.at(0).playCount, 16);
    EXPECT_EQ(kinds.at(0).lastPlayed, noon.addDays(2));
    EXPECT_FALSE(kinds.at(0).hasLyrics);
    EXPECT_EQ(kinds.at(1).playCount, 9);
    EXPECT_EQ(kinds.at(1).durationMs, 3250);
    // A damaged form gives no tracks rather than a part of the day.
    EXPECT_TRUE(music::tracksOfStoredDay(storedFormOf(cases.at(0).data).chopped(5), "day").isEmpty());
}

namespace {

platform::DocumentSnapshot libraryDocument(const QString &id, const QVariantList &songs) {
    platform::DocumentSnapshot snapshot;
    snapshot.id = id;
    snapshot.exists = true;
    snapshot.data = {{"songs", songs}};
    return snapshot;
}

QStringList namesOf(const QList<MusicTrack> &tracks) {
    QStringList names;
    for (const MusicTrack &track : tracks)
        names << track.musicId.value_or(QString()) + "=" + track.name;
    return names;
}

} // namespace

TEST(MusicLibraryDocumentsTest, ANewResultParsesOnlyItsChangedDocumentsAndOrdersAsAFullParse) {
    // Four documents whose songs share creation times across documents (ties are kept
    // in document, then stored, order) and one generating song.
    const auto songsOf = [](int d, const QString &tag) {
        QVariantList songs;
        for (int n = 0; n < 6; ++n) {
            QVariantMap extra{{"title", QStringLiteral("%1 %2-%3").arg(tag).arg(d).arg(n)}};
            if (d == 2 && n == 4)
                extra.insert("status", "generating");
            songs << song(QStringLiteral("m%1_%2").arg(d).arg(n),
                          QStringLiteral("2025-03-0%1T00:00:00Z").arg(1 + (n * 5 + d) % 3), extra);
        }
        return songs;
    };
    QList<platform::DocumentSnapshot> base;
    for (int d = 0; d < 4; ++d)
        base << libraryDocument(QStringLiteral("2025-000%1").arg(d), songsOf(d, "old"));
    const auto changeOf = [](platform::DocumentChange::Type type, const platform::DocumentSnapshot &document) {
        platform::DocumentChange change;
        change.type = type;
        change.document = document;
        return change;
    };
    platform::QuerySnapshot first;
    first.documents = base;
    for (const auto &document : base)
        first.docChanges << changeOf(platform::DocumentChange::Type::Added, document);
    const qint64 beforeFirst = MusicService::songsParsed();
    const QList<MusicTrack> previous = MusicService::updateLibraryTracks({}, first);
    EXPECT_EQ(MusicService::songsParsed() - beforeFirst, 24);
    QList<MusicTrack> whole = MusicService::parseLibraryDocuments(base);
    MusicService::sortTracks(whole);
    EXPECT_EQ(namesOf(previous), namesOf(whole));

    using Type = platform::DocumentChange::Type;
    struct Case {
        const char *what;
        QList<int> kept;                    // documents of base left as they were
        QList<std::pair<int, Type>> change; // documents given anew, with how they changed
        int parsed;
    };
    const QList<Case> cases = {
        {"one document changed", {0, 1, 3}, {{2, Type::Modified}}, 6},
        {"a document added", {0, 1, 2, 3}, {{4, Type::Added}}, 6},
        {"a document removed", {0, 2, 3}, {}, 0},
        {"two changed, one removed", {2}, {{0, Type::Modified}, {3, Type::Modified}}, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        platform::QuerySnapshot next;
        for (int d = 0; d < 5; ++d) {
            if (c.kept.contains(d)) {
                next.documents << base.at(d);
                continue;
            }
            for (const auto &[changed, type] : c.change) {
                if (changed != d)
                    continue;
                // New titles and creation times: the changed songs move in the order.
                QVariantList songs = songsOf(d, "new");
                QVariantMap moved = songs.at(1).toMap();
                moved.insert("created_at", "2026-01-01T00:00:00Z");
                songs[1] = moved;
                const auto document = libraryDocument(QStringLiteral("2025-000%1").arg(d), songs);
                next.documents << document;
                next.docChanges << changeOf(type, document);
            }
        }
        for (int d = 0; d < 4; ++d) {
            if (!c.kept.contains(d) &&
                std::none_of(c.change.begin(), c.change.end(), [d](const auto &change) { return change.first == d; }))
                next.docChanges << changeOf(Type::Removed, base.at(d));
        }
        const qint64 before = MusicService::songsParsed();
        const QList<MusicTrack> tracks = MusicService::updateLibraryTracks(previous, next);
        EXPECT_EQ(MusicService::songsParsed() - before, c.parsed);
        QList<MusicTrack> full = MusicService::parseLibraryDocuments(next.documents);
        MusicService::sortTracks(full);
        EXPECT_EQ(namesOf(tracks), namesOf(full));
        EXPECT_EQ(tracks.first().musicId, "m2_4"); // the generating song
    }
}

TEST_F(MusicLibraryTest, ALiveChangeOfOneSongParsesOnlyItsDocument) {
    for (int d = 1; d <= 3; ++d) {
        QVariantList songs;
        for (int n = 0; n < 5; ++n)
            songs << song(QStringLiteral("m%1_%2").arg(d).arg(n),
                          QStringLiteral("2026-04-0%1T0%2:00:00Z").arg(d).arg(n));
        store(QStringLiteral("d%1").arg(d), songs);
    }
    QList<QList<MusicTrack>> lists;
    StreamSubscription sub = MusicService::watchUserMusic()(
        StreamHandlers<QList<MusicTrack>>{[&lists](const QList<MusicTrack> &l) { lists << l; }, {}, {}});
    ASSERT_TRUE(test::waitUntil([&] {
        clock.runDue();
        return !lists.isEmpty() && lists.last().size() == 15;
    }));
    const qint64 before = MusicService::songsParsed();
    // One song of the middle document is renamed and made the newest.
    QVariantList songs;
    for (int n = 0; n < 5; ++n)
        songs << song(QStringLiteral("m2_%1").arg(n), QStringLiteral("2026-04-02T0%1:00:00Z").arg(n),
                      n == 2 ? QVariantMap{{"title", "Renamed"}, {"created_at", "2026-04-05T00:00:00Z"}}
                             : QVariantMap{});
    store("d2", songs);
    ASSERT_TRUE(test::waitUntil([&] {
        clock.runDue();
        return lists.last().size() == 15 && lists.last().first().name == "Renamed";
    }));
    EXPECT_EQ(MusicService::songsParsed() - before, 5);
    EXPECT_EQ(idsOf(lists.last()), (QStringList{"m2_2", "m3_4", "m3_3", "m3_2", "m3_1", "m3_0", "m2_4", "m2_3", "m2_1",
                                                "m2_0", "m1_4", "m1_3", "m1_2", "m1_1", "m1_0"}));
    EXPECT_EQ(lists.last().first().documentId, "d2");
    sub.cancel();
}

// The disk copy of the track list on a full disk: the last copy stays whole, its count
// is not moved on, and the next write after room is back takes the new list.
TEST_F(MusicLibraryTest, ATrackListTheFullDiskRefusedLeavesTheLastCopyWhole) {
    test::SmallFilesystem disk;
    if (!disk.usable())
        GTEST_SKIP() << disk.reason().toStdString();
    const QString folder = MusicService::tracksCacheDir(uid);
    QProcess bind;
    bind.start(QStringLiteral("mount"), {QStringLiteral("--bind"), disk.path(), folder});
    ASSERT_TRUE(bind.waitForFinished(10000) && bind.exitCode() == 0) << bind.readAllStandardError().toStdString();
    struct Unbind {
        QString folder;
        ~Unbind() { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder}); }
    } unbind{folder};
    const QString file = folder + QStringLiteral("/tracks_cache.json");
    const auto count = [&] {
        return platform::Platform::instance().settings().get(MusicService::diskTrackCountKey(uid)).toLongLong();
    };

    store("d1", {song("m1", "2026-04-01T00:00:00Z"), song("m2", "2026-04-02T00:00:00Z")});
    run(MusicService::listUserMusic(10));
    run(MusicService::saveCachedTracksToDisk());
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray old = written.readAll();
    written.close();
    ASSERT_TRUE(old.contains("m2"));
    EXPECT_EQ(count(), 2);

    disk.fill();
    // A longer list than the disk takes.
    QVariantList many;
    for (int n = 0; n < 200; ++n)
        many << song(QStringLiteral("big%1").arg(n), QStringLiteral("2026-04-03T00:00:00Z"));
    MusicService::cachedTracks = MusicService::parseSongsArray({{"songs", many}}, QStringLiteral("d2"));
    run(MusicService::saveCachedTracksToDisk());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), old) << "the last copy stays byte for byte";
    written.close();
    EXPECT_EQ(count(), 2) << "a copy that was not written is not counted";
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList{".filler", "tracks_cache.json"}));

    disk.release();
    run(MusicService::saveCachedTracksToDisk());
    EXPECT_EQ(count(), 200);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("big199"));
}
