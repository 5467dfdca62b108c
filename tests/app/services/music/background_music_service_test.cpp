#include "services/music/player/background_music_service.h"

#include "app/services/music/audio_fixtures.h"
#include "app/services/music/scripted_player.h"
#include "core/screen_requests.h"
#include "platform/kv/preferences_store.h"
#include "services/music/library/music_history.h"
#include "services/music/music_service.h"
#include "support/store_test.h"

#include <QSet>
#include <QUrl>

#include <gtest/gtest.h>

using namespace qm;

namespace {

using PlayerTest = test::ScriptedPlayerTest;
using test::ScriptedEngine;
using test::track;

// The snack bars the player asks the screens for, as "title|message".
class PlayerSnacks {
public:
    PlayerSnacks() {
        screens::installNotices(
            {nullptr, nullptr,
             [this](const QString &message, const QString &title, const QColor &) { shown << title + "|" + message; }});
    }
    ~PlayerSnacks() { screens::installNotices({}); }
    QStringList shown;
};

} // namespace

TEST_F(PlayerTest, PlayingATrackQueuesAndLoadsIt) {
    run(player().playTrack(track("a")));
    EXPECT_EQ(engine->opened, QStringList{"https://cdn.example/a.mp3"});
    EXPECT_EQ(queueIds(), QStringList{"a"});
    EXPECT_TRUE(player().isPlaying());
    EXPECT_FALSE(player().isLoading());
    EXPECT_EQ(player().durationMs(), 60'000);
    // Played again: the known address starts at once, without a second queue entry.
    run(player().playTrack(track("a")));
    EXPECT_EQ(queueIds(), QStringList{"a"});
    EXPECT_EQ(engine->opened.size(), 2);
    player().setVolume(1.7);
    EXPECT_EQ(player().volume(), 1.0);
    EXPECT_EQ(engine->lastVolume, 1.0);
}

TEST_F(PlayerTest, TheEngineIsMadeWhenSomethingFirstPlaysWithTheVolumeSetBefore) {
    int made = 0;
    BackgroundMusicService::setEngineFactory([&]() -> std::unique_ptr<PlayerEngine> {
        ++made;
        auto fresh = std::make_unique<test::ScriptedEngine>();
        engine = fresh.get();
        return fresh;
    });
    player().reset();
    run(player().onInit());
    player().setVolume(0.4);
    EXPECT_EQ(made, 0); // started and set up, but nothing has played
    run(player().playTrack(track("a")));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(engine->lastVolume, 0.4);
    EXPECT_EQ(engine->opened, QStringList{"https://cdn.example/a.mp3"});
}

TEST_F(PlayerTest, ANewerCommandSupersedesALoadUnderWay) {
    engine->holdOpens = true;
    spawn(player().playTrack(track("a")));
    ASSERT_TRUE(test::waitUntil([this] { return engine->held.size() == 1; }));
    spawn(player().playTrack(track("b")));
    ASSERT_TRUE(test::waitUntil([this] { return engine->held.size() == 2; }));
    engine->releaseAll();
    ASSERT_TRUE(test::waitUntil([this] { return !player().isLoading(); }));
    EXPECT_EQ(player().currentTrack()->musicId, "b");
    EXPECT_EQ(player().currentIndex(), 1);
}

TEST_F(PlayerTest, ABurstOfNextPressesLoadsOnlyTheLast) {
    run(player().setPlaylist({track("a"), track("b"), track("c"), track("d")}, 0));
    engine->holdOpens = true;
    engine->opened.clear();
    spawn(player().playNext());
    ASSERT_TRUE(test::waitUntil([this] { return engine->held.size() == 1; }));
    // Still loading b: these two wait 180 ms, and only the last goes on.
    spawn(player().playNext());
    spawn(player().playNext());
    clock.advance(BackgroundMusicService::kDebounceMs);
    engine->releaseAll();
    ASSERT_TRUE(test::waitUntil([this] {
        engine->releaseAll();
        return !player().isLoading();
    }));
    EXPECT_EQ(engine->opened, (QStringList{"https://cdn.example/b.mp3", "https://cdn.example/d.mp3"}));
    EXPECT_EQ(player().currentTrack()->musicId, "d");
}

TEST_F(PlayerTest, AFailureTheUserChoseStaysSelected) {
    engine->failing = {"https://cdn.example/a.mp3"};
    run(player().setPlaylist({track("a"), track("b")}, 0));
    EXPECT_EQ(engine->opened.size(), 2); // two attempts, 200 ms apart
    EXPECT_EQ(player().currentIndex(), 0);
    EXPECT_EQ(player().currentTrack()->musicId, "a");
    EXPECT_FALSE(player().isLoading());
}

TEST_F(PlayerTest, APlaybackErrorStopsThePlayerAndSaysWhyOnce) {
    PlayerSnacks snacks;
    run(player().setPlaylist({track("a"), track("b")}, 0));
    ASSERT_TRUE(player().isPlaying());
    engine->fail("audio output initialization failed");
    EXPECT_FALSE(player().isPlaying());
    EXPECT_FALSE(player().isLoading());
    EXPECT_EQ(snacks.shown, QStringList{"Error|Couldn't play Song a: audio output initialization failed"});
    // It stays on the track that failed, and pressing play tries it again.
    EXPECT_EQ(player().currentTrack()->musicId, "a");
    EXPECT_EQ(engine->opened.size(), 1);
    run(player().togglePlayPause());
    EXPECT_TRUE(player().isPlaying());
    EXPECT_EQ(engine->opened.size(), 2);
    EXPECT_EQ(snacks.shown.size(), 1);
}

TEST_F(PlayerTest, OrdinaryEndsSayNothing) {
    PlayerSnacks snacks;
    run(player().setPlaylist({track("a"), track("b")}, 0));
    run(player().playNext()); // pressed next
    ASSERT_EQ(player().currentTrack()->musicId, "b");
    ASSERT_TRUE(player().isPlaying());
    engine->finish(); // the last track plays to its end
    EXPECT_FALSE(player().isPlaying());
    run(player().stopAndClear());
    EXPECT_TRUE(snacks.shown.isEmpty());
}

TEST_F(PlayerTest, AnErrorOfTheSourceBeingReplacedIsNotReported) {
    PlayerSnacks snacks;
    run(player().playTrack(track("a")));
    engine->holdOpens = true;
    spawn(player().playTrack(track("b")));
    ASSERT_TRUE(test::waitUntil([this] { return engine->held.size() == 1; }));
    engine->fail("audio output initialization failed"); // a ends while b loads
    EXPECT_TRUE(player().isPlaying());
    engine->releaseAll();
    ASSERT_TRUE(test::waitUntil([this] { return !player().isLoading(); }));
    EXPECT_TRUE(player().isPlaying());
    EXPECT_EQ(player().currentTrack()->musicId, "b");
    EXPECT_TRUE(snacks.shown.isEmpty());
}

TEST_F(PlayerTest, ALoadFailureTheUserChoseStopsThePlayerAndIsReportedOnce) {
    PlayerSnacks snacks;
    engine->failing = {"https://cdn.example/a.mp3"};
    run(player().setPlaylist({track("a"), track("b")}, 0));
    EXPECT_EQ(engine->opened.size(), 2); // both attempts failed
    EXPECT_FALSE(player().isPlaying());
    EXPECT_EQ(snacks.shown, QStringList{"Error|Couldn't play Song a: cannot open https://cdn.example/a.mp3"});
}

TEST_F(PlayerTest, SkippedFailuresAreReportedOnlyWhenThePlayerGivesUp) {
    PlayerSnacks snacks;
    engine->failing = {"https://cdn.example/b.mp3", "https://cdn.example/c.mp3", "https://cdn.example/d.mp3"};
    run(player().setPlaylist({track("a"), track("b"), track("c"), track("d"), track("e")}, 0));
    engine->finish();
    ASSERT_TRUE(test::waitUntil([this] {
        clock.runDue();
        clock.advance(BackgroundMusicService::kRetryDelayMs);
        return engine->opened.size() >= 7 && !player().isLoading();
    }));
    clock.advance(5'000);
    EXPECT_FALSE(player().isPlaying());
    EXPECT_EQ(snacks.shown, QStringList{"Error|Couldn't play Song d: cannot open https://cdn.example/d.mp3"});
}

TEST_F(PlayerTest, AutomaticSkipsStopAfterThreeFailuresInARow) {
    engine->failing = {"https://cdn.example/b.mp3", "https://cdn.example/c.mp3", "https://cdn.example/d.mp3"};
    run(player().setPlaylist({track("a"), track("b"), track("c"), track("d"), track("e")}, 0));
    engine->finish(); // a ends; the chain that follows began on its own
    ASSERT_TRUE(test::waitUntil([this] {
        clock.runDue();
        clock.advance(BackgroundMusicService::kRetryDelayMs);
        return engine->opened.size() >= 7 && !player().isLoading();
    }));
    clock.advance(5'000);
    EXPECT_EQ(engine->opened.count("https://cdn.example/d.mp3"), 2);
    EXPECT_EQ(engine->opened.count("https://cdn.example/e.mp3"), 0);
    EXPECT_EQ(player().currentTrack()->musicId, "d");
}

TEST_F(PlayerTest, RepeatShuffleAndPrevious) {
    run(player().setPlaylist({track("a"), track("b"), track("c")}, 0));
    player().toggleRepeatMode();
    EXPECT_EQ(player().repeatMode(), RepeatMode::single);
    engine->finish();
    EXPECT_TRUE(player().isPlaying());
    EXPECT_EQ(player().currentTrack()->musicId, "a");
    player().toggleRepeatMode();
    EXPECT_EQ(player().repeatMode(), RepeatMode::all);
    engine->finish();
    ASSERT_TRUE(test::waitUntil([this] { return player().currentTrack()->musicId == QString("b"); }));
    player().toggleRepeatMode();
    EXPECT_EQ(player().repeatMode(), RepeatMode::none);

    // Past 3 s, previous restarts the track; at 3 s or less it goes back.
    engine->report(3'500);
    run(player().playPrevious());
    EXPECT_EQ(player().currentTrack()->musicId, "b");
    EXPECT_EQ(engine->positionMs(), 0);
    run(player().playPrevious());
    EXPECT_EQ(player().currentTrack()->musicId, "a");
    run(player().playPrevious());
    EXPECT_EQ(player().currentTrack()->musicId, "c"); // the first goes to the last

    player().toggleShuffle();
    for (int i = 0; i < 10; ++i) {
        const int before = player().currentIndex();
        run(player().playNext());
        EXPECT_NE(player().currentIndex(), before);
    }
    // The end of the last track with repeat off pauses.
    run(player().setPlaylist({track("x")}, 0));
    engine->finish();
    EXPECT_FALSE(player().isPlaying());
}

TEST_F(PlayerTest, APlayCountsOnceAtHalfItsLengthOrTenSeconds) {
    const QString uid = signIn("ada@example.com");
    run(platform::Platform::instance().documents().set(
        platform::DocumentReference("users/" + uid + "/music/d1"),
        {{"songs", QVariantList{QVariantMap{{"music_id", "a"}, {"music_url", "x"}, {"playCount", 4}}}}}));
    MusicTrack short12 = track("a");
    short12.documentId = "d1";
    engine->nextDurationMs = 12'000;
    run(player().playTrack(short12));
    engine->report(5'999);
    clock.advance(300);
    engine->report(6'000);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto doc = run(
            platform::Platform::instance().documents().get(platform::DocumentReference("users/" + uid + "/music/d1")));
        return doc.data.value("songs").toList().first().toMap().value("play_count") == QVariant(qint64(5));
    }));
    const auto history = run(platform::Platform::instance().documents().get(
        platform::DocumentReference("users/" + uid + "/music_history/a")));
    EXPECT_TRUE(history.exists);
    EXPECT_EQ(history.data.value("title"), "Song a");
    // Once per listen: more positions count nothing more.
    clock.advance(300);
    engine->report(9'000);
    clock.advance(1'000);
    const auto doc =
        run(platform::Platform::instance().documents().get(platform::DocumentReference("users/" + uid + "/music/d1")));
    EXPECT_EQ(doc.data.value("songs").toList().first().toMap().value("play_count"), QVariant(qint64(5)));

    // A long track counts after 10 s.
    engine->nextDurationMs = 300'000;
    run(player().playTrack(track("b")));
    engine->report(9'999);
    EXPECT_TRUE(run(platform::Platform::instance().documents().get(
                        platform::DocumentReference("users/" + uid + "/music_history/b")))
                    .exists == false);
    clock.advance(300);
    engine->report(10'000);
    ASSERT_TRUE(test::waitUntil([&] {
        return run(platform::Platform::instance().documents().get(
                       platform::DocumentReference("users/" + uid + "/music_history/b")))
            .exists;
    }));
}

TEST_F(PlayerTest, TheStateSurvivesARestartAndAnEmptiedPlayerStaysEmpty) {
    run(player().setPlaylist({track("a"), track("b"), track("c")}, 1));
    player().toggleShuffle();
    clock.advance(BackgroundMusicService::kSaveDelayMs);
    platform::PreferencesStore &prefs = platform::Platform::instance().preferences();
    EXPECT_TRUE(prefs.getString("current_track").has_value());
    EXPECT_EQ(prefs.getInt("current_index"), 1);

    player().reset();
    run(player().onInit());
    EXPECT_EQ(queueIds(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(player().currentTrack()->musicId, "b");
    EXPECT_TRUE(player().shuffleEnabled());
    EXPECT_FALSE(player().isPlaying());
    // The addresses of the restored queue are resolved ahead.
    clock.advance(1'000);
    EXPECT_TRUE(player().cachedAddress("https://cdn.example/c.mp3").has_value());
    // The first play finds the engine idle and plays the restored track.
    run(player().togglePlayPause());
    EXPECT_EQ(engine->opened, QStringList{"https://cdn.example/b.mp3"});

    run(player().stopAndClear());
    EXPECT_FALSE(prefs.getString("current_track").has_value());
    player().reset();
    run(player().onInit());
    EXPECT_FALSE(player().currentTrack().has_value());
    EXPECT_TRUE(player().playlist().isEmpty());
}

TEST_F(PlayerTest, BrokenSavedStateIsSkippedKeyByKey) {
    platform::PreferencesStore &prefs = platform::Platform::instance().preferences();
    prefs.setString("current_track", "{\"name\": 5}");
    prefs.setString("playlist", "[1, {\"name\": \"Ok\", \"url\": \"u\", \"path\": \"p\"}]");
    prefs.setInt("repeat_mode", 7);
    player().reset();
    run(player().onInit());
    EXPECT_FALSE(player().currentTrack().has_value());
    ASSERT_EQ(player().playlist().size(), 1);
    EXPECT_EQ(player().playlist().first().name, "Ok");
    EXPECT_EQ(player().repeatMode(), RepeatMode::all);
    prefs.setString("playlist", "not json");
    prefs.setInt("repeat_mode", -1);
    player().reset();
    run(player().onInit());
    EXPECT_TRUE(player().playlist().isEmpty());
    EXPECT_EQ(player().repeatMode(), RepeatMode::none);
}

TEST_F(PlayerTest, LyricsArriveShortlyAfterALoad) {
    ASSERT_TRUE(test::writeTaggedMp3(dir.filePath("sung.mp3"), 1, QString("[00:01.00]Hello\n[00:02.00]there"), {}));
    const QString address = QUrl::fromLocalFile(dir.filePath("sung.mp3")).toString();
    run(player().setPlaylist({track("s", address)}, 0));
    EXPECT_FALSE(player().currentTrack()->hasLyrics);
    clock.advance(BackgroundMusicService::kLyricsDelayMs);
    ASSERT_TRUE(test::waitUntil([this] { return player().currentTrack()->hasLyrics; }));
    EXPECT_EQ(player().currentTrack()->lyricsLrc, "[0:01.00] Hello there");
}

TEST_F(PlayerTest, LoadThenSeekWaitsForTheEngine) {
    std::function<QCoro::Task<void>()> load = [this]() -> QCoro::Task<void> {
        auto setting = player().setPlaylist({track("a"), track("b")}, 1);
        co_await std::move(setting);
    };
    run(player().loadThenSeek(track("b"), 4'000, load));
    EXPECT_EQ(engine->positionMs(), 4'000);
    EXPECT_EQ(player().currentTrack()->musicId, "b");
}

// The real engine: libmpv without a sound device, on a file made here.
class RealPlayerTest : public test::StoreTest {
protected:
    void SetUp() override {
        qputenv("QUILLMERE_AUDIO_OUTPUT", "null");
        MusicService::resetForTests();
        BackgroundMusicService::instance().reset();
        run(BackgroundMusicService::instance().onInit());
    }
    void TearDown() override {
        BackgroundMusicService::instance().reset();
        MusicService::resetForTests();
        StoreTest::TearDown();
        qunsetenv("QUILLMERE_AUDIO_OUTPUT");
    }
};

TEST_F(RealPlayerTest, AGeneratedFilePlaysToItsEndAndTheQueueMovesOn) {
    PlayerSnacks snacks;
    ASSERT_TRUE(test::writeSilentWav(dir.filePath("one.wav"), 1));
    ASSERT_TRUE(test::writeAudioFile(dir.filePath("two.mp3"), test::silentMp3(2)));
    BackgroundMusicService &player = BackgroundMusicService::instance();
    run(player.setPlaylist({track("one", dir.filePath("one.wav")), track("two", dir.filePath("two.mp3"))}, 0));
    ASSERT_TRUE(test::waitUntil([&] { return player.isPlaying(); }));
    ASSERT_TRUE(test::waitUntil([&] { return player.currentTrack()->musicId == QString("two"); }, 10'000));
    ASSERT_TRUE(test::waitUntil([&] { return player.isPlaying(); }));
    // The engine learns an mp3's length from its stream, a moment after playing starts.
    EXPECT_TRUE(test::waitUntil([&] { return player.durationMs().value_or(0) >= 1'500; }));
    ASSERT_TRUE(test::waitUntil([&] { return !player.isPlaying(); }, 10'000));
    EXPECT_EQ(player.currentIndex(), 1);
    EXPECT_TRUE(snacks.shown.isEmpty());
}

// libmpv opens the audio output only once the file is open, so an output that cannot
// be opened ends a track that had loaded.
TEST_F(RealPlayerTest, AnAudioOutputThatCannotOpenStopsThePlayerWithItsReason) {
    qputenv("QUILLMERE_AUDIO_OUTPUT", "no-such-output");
    PlayerSnacks snacks;
    ASSERT_TRUE(test::writeSilentWav(dir.filePath("one.wav"), 2));
    BackgroundMusicService &player = BackgroundMusicService::instance();
    run(player.setPlaylist({track("one", dir.filePath("one.wav")), track("two", dir.filePath("one.wav"))}, 0));
    ASSERT_TRUE(test::waitUntil([&] { return !snacks.shown.isEmpty(); }, 10'000));
    EXPECT_EQ(snacks.shown, QStringList{"Error|Couldn't play Song one: audio output initialization failed"});
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.isLoading());
    EXPECT_EQ(player.currentIndex(), 0);
    EXPECT_EQ(player.processingState(), ProcessingState::idle);
}

TEST_F(RealPlayerTest, AFileThatIsNotAudioIsReportedAndNothingPlays) {
    PlayerSnacks snacks;
    ASSERT_TRUE(test::writeAudioFile(dir.filePath("notes.mp3"), QByteArray("just some words\n").repeated(64)));
    BackgroundMusicService &player = BackgroundMusicService::instance();
    run(player.playTrack(track("notes", dir.filePath("notes.mp3"))));
    EXPECT_EQ(snacks.shown, QStringList{"Error|Couldn't play Song notes: unrecognized file format"});
    EXPECT_FALSE(player.isPlaying());
}
