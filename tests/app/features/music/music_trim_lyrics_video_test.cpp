// The pieces that follow a track in time: the trim dialog's clip (its first
// selection, handles, box, presets, loop and result) on a scripted engine and on
// libmpv with "null" output over a generated song; the synchronized lyrics (display
// cleaning, the line at a position, redraws only on a change); and the music video
// following the song (seeks only past 300 ms of drift, plays only while shown and
// playing, a new address starts over).
#include "features/main/view/music/player/synchronized_lyrics_state.h"
#include "features/main/view/music/studio/music_trim_state.h"
#include "features/main/view/music/studio/music_video_sync.h"

#include "app/services/music/audio_fixtures.h"
#include "app/services/music/scripted_player.h"
#include "services/music/player/player_engine.h"
#include "support/await.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace qm;

namespace {

struct TrimOnScript {
    test::ScriptedEngine *engine = nullptr;
    MusicTrimState trim;
    explicit TrimOnScript(qint64 durationMs) {
        trim.setEngineFactory([this, durationMs] {
            auto e = std::make_unique<test::ScriptedEngine>();
            e->nextDurationMs = durationMs;
            engine = e.get();
            return std::unique_ptr<PlayerEngine>(std::move(e));
        });
        MusicTrack t;
        t.name = "song.mp3";
        t.url = "music/u/song.mp3";
        t.musicId = "s1";
        trim.openTrack(t);
        EXPECT_TRUE(test::waitUntil([&] { return !trim.loading(); }));
    }
    QStringList selectedChips() const {
        QStringList labels;
        for (const QVariant &chip : trim.presets()) {
            if (chip.toMap().value("selected").toBool())
                labels << chip.toMap().value("label").toString();
        }
        return labels;
    }
};

} // namespace

TEST(MusicTrimTest, TheDialogOpensOnTheFirstThirtySecondsOrTheWholeShortTrack) {
    struct Case {
        qint64 durationMs;
        qint64 endMs;
        QStringList chips;
        bool canGenerate;
    };
    const QList<Case> cases = {
        {180'000, 30'000, {"30s"}, true},
        {20'000, 20'000, {"Full Song"}, true},
        {30'000, 30'000, {"30s", "Full Song"}, true},
        {5'000, 5'000, {"Full Song"}, false},
    };
    for (const Case &c : cases) {
        TrimOnScript t(c.durationMs);
        EXPECT_EQ(t.trim.startMs(), 0) << c.durationMs;
        EXPECT_EQ(t.trim.endMs(), c.endMs) << c.durationMs;
        EXPECT_EQ(t.selectedChips(), c.chips) << c.durationMs;
        EXPECT_EQ(t.trim.canGenerate(), c.canGenerate) << c.durationMs;
        EXPECT_EQ(t.trim.result().isEmpty(), !c.canGenerate) << c.durationMs;
    }
    TrimOnScript three(180'000);
    EXPECT_EQ(three.trim.durationLabel(), "Duration: 0:30");
    EXPECT_EQ(three.trim.presets().first().toMap().value("label"), "Min (10s)");
}

TEST(MusicTrimTest, PresetsHandlesAndTheBoxKeepTheClipInsideTheTrack) {
    TrimOnScript t(20'000);
    t.trim.setDurationPreset(60);
    EXPECT_EQ(std::make_pair(t.trim.startMs(), t.trim.endMs()), std::make_pair(qint64(0), qint64(20'000)));
    t.trim.setDurationPreset(30);
    EXPECT_EQ(t.trim.endMs(), 20'000);
    // 15 s from a start of 10 s would pass the end: the start moves back.
    t.trim.updateStartTrim(0.5);
    EXPECT_EQ(t.trim.startMs(), 10'000);
    t.trim.setDurationPreset(15);
    EXPECT_EQ(std::make_pair(t.trim.startMs(), t.trim.endMs()), std::make_pair(qint64(5'000), qint64(20'000)));

    TrimOnScript long_(100'000);
    const double width = 500;
    // The end handle stops at 10 s of clip and never moves the start.
    long_.trim.dragEnd(-400, width);
    EXPECT_EQ(std::make_pair(long_.trim.startMs(), long_.trim.endMs()), std::make_pair(qint64(0), qint64(10'000)));
    long_.trim.dragEnd(-100, width);
    EXPECT_EQ(std::make_pair(long_.trim.startMs(), long_.trim.endMs()), std::make_pair(qint64(0), qint64(10'000)));
    // The box keeps its length against either end.
    long_.trim.setDurationPreset(30);
    long_.trim.dragBox(1000, width);
    EXPECT_EQ(std::make_pair(long_.trim.startMs(), long_.trim.endMs()),
              std::make_pair(qint64(70'000), qint64(100'000)));
    long_.trim.dragBox(-1000, width);
    EXPECT_EQ(std::make_pair(long_.trim.startMs(), long_.trim.endMs()), std::make_pair(qint64(0), qint64(30'000)));
    // The start handle stops 10 s before the end.
    long_.trim.dragStart(1000, width);
    EXPECT_EQ(long_.trim.startMs(), 20'000);
    long_.trim.setDurationPreset(-1);
    EXPECT_EQ(long_.selectedChips(), QStringList{"Full Song"});
    long_.trim.setDurationPreset(10);
    EXPECT_EQ(long_.selectedChips(), QStringList{"Min (10s)"});
}

TEST(MusicTrimTest, PlaybackLoopsWithinTheClipAndTheResultCarriesTheBrief) {
    TrimOnScript t(180'000);
    test::ScriptedEngine &engine = *t.engine;
    t.trim.updateStartTrim(10'000.0 / 180'000.0);
    t.trim.setDurationPreset(30);
    EXPECT_EQ(std::make_pair(t.trim.startMs(), t.trim.endMs()), std::make_pair(qint64(10'000), qint64(40'000)));
    t.trim.togglePlayPause();
    EXPECT_TRUE(t.trim.playing());
    EXPECT_EQ(engine.positionMs(), 10'000) << "play starts at the clip's start";
    engine.report(39'999);
    EXPECT_EQ(engine.positionMs(), 39'999);
    engine.report(40'000);
    EXPECT_EQ(engine.positionMs(), 10'000) << "exactly the end goes back to the start";
    // Moving the end before the playhead jumps back too.
    engine.report(35'000);
    t.trim.updateEndTrim(30'000.0 / 180'000.0);
    EXPECT_EQ(engine.positionMs(), 10'000);
    // Moving the start past the playhead jumps to the new start.
    engine.report(12'000);
    t.trim.updateStartTrim(15'000.0 / 180'000.0);
    EXPECT_EQ(engine.positionMs(), 15'000);
    t.trim.togglePlayPause();
    EXPECT_FALSE(t.trim.playing());
    engine.report(4'000);
    t.trim.skipBack();
    EXPECT_EQ(engine.positionMs(), 0);
    engine.report(175'000);
    t.trim.skipForward();
    EXPECT_EQ(engine.positionMs(), 180'000);

    t.trim.setBrief("   ");
    EXPECT_EQ(t.trim.result().value("creative_brief"), "");
    t.trim.setBrief(QString(600, QLatin1Char('x')));
    EXPECT_EQ(t.trim.brief().size(), 500);
    t.trim.setBrief("  neon city  ");
    const QVariantMap result = t.trim.result();
    EXPECT_EQ(result.value("start_ms").toLongLong(), 15'000);
    EXPECT_EQ(result.value("end_ms").toLongLong(), 30'000);
    EXPECT_EQ(result.value("duration_ms").toLongLong(), 15'000);
    EXPECT_EQ(result.value("creative_brief"), "neon city");
    t.trim.close();
    EXPECT_EQ(t.trim.engine(), nullptr);
    EXPECT_FALSE(t.trim.isOpen());
}

TEST(MusicTrimTest, AFileThatCannotBeOpenedShowsTheReason) {
    MusicTrimState trim;
    trim.setEngineFactory([] {
        auto e = std::make_unique<test::ScriptedEngine>();
        e->failing.insert("music/u/broken.mp3");
        return std::unique_ptr<PlayerEngine>(std::move(e));
    });
    MusicTrack t;
    t.name = "broken.mp3";
    t.url = "music/u/broken.mp3";
    trim.openTrack(t);
    ASSERT_TRUE(test::waitUntil([&] { return !trim.loading(); }));
    EXPECT_EQ(trim.error(), "Error loading audio: cannot open music/u/broken.mp3");
    EXPECT_FALSE(trim.canGenerate());
}

TEST(MusicTrimTest, DurationsReadAsMinutesAndSeconds) {
    const std::pair<qint64, const char *> cases[] = {
        {7'000, "0:07"}, {125'000, "2:05"}, {3'729'000, "1:02:09"}, {59'999, "0:59"}, {0, "0:00"}};
    for (const auto &[ms, text] : cases)
        EXPECT_EQ(MusicTrimState::formatDuration(ms), QString::fromUtf8(text)) << ms;
}

TEST(MusicTrimTest, TheDialogPlaysAGeneratedSongThroughItsOwnEngine) {
    qputenv("QUILLMERE_AUDIO_OUTPUT", "null");
    QTemporaryDir dir;
    const QString file = dir.filePath("tone.mp3");
    ASSERT_TRUE(test::writeAudioFile(file, test::silentMp3(40)));
    MusicTrimState trim;
    MusicTrack t;
    t.name = "tone.mp3";
    t.url = file;
    trim.openTrack(t);
    ASSERT_TRUE(test::waitUntil([&] { return !trim.loading(); }, 10000));
    ASSERT_TRUE(trim.error().isEmpty()) << trim.error().toStdString();
    EXPECT_NEAR(trim.durationMs(), 40'000, 1'000);
    EXPECT_EQ(trim.startMs(), 0);
    EXPECT_EQ(trim.endMs(), 30'000);
    // Start 2 s before the end of a clip near the end of the file: it comes round.
    trim.setDurationPreset(10);
    trim.updateStartTrim(0.5);
    trim.togglePlayPause();
    ASSERT_TRUE(test::waitUntil([&] { return trim.playing(); }, 5000));
    trim.engine()->seek(trim.endMs() - 300);
    ASSERT_TRUE(test::waitUntil(
        [&] { return trim.positionMs() >= trim.startMs() && trim.positionMs() < trim.startMs() + 2'000; }, 8000))
        << trim.positionMs();
    trim.close();
    qunsetenv("QUILLMERE_AUDIO_OUTPUT");
}

// ---- lyrics

TEST(SynchronizedLyricsTest, LinesAreCleanedForDisplay) {
    const std::pair<const char *, const char *> cases[] = {
        {"[Chorus] (oh) We're HOME, again!", "Were home again!"},
        {"[Intro]", ""},
        {"Hello (world", "Hello world"},
        {"  \u201CQuoted\u201D;  words.  ", "Quoted words"},
        {"ALL CAPS LINE", "All caps line"},
        {"a]b)c", "Abc"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(SynchronizedLyricsState::cleanForDisplay(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(SynchronizedLyricsTest, TheCurrentLineFollowsThePositionAndChangesOnlyWhenItMoves) {
    SynchronizedLyricsState lyrics;
    lyrics.setFollowPlayer(false);
    auto timed = [](const QList<std::pair<qint64, QString>> &lines) {
        LyricsData data;
        for (const auto &[ms, text] : lines)
            data.lines << LyricsLine{ms, text, {}};
        return data;
    };
    lyrics.setLyrics(timed({{0, "First line"}, {2'000, "[Bridge]"}, {5'000, "SECOND line"}, {10'000, "Third line"}}));
    EXPECT_EQ(lyrics.lines(), (QStringList{"First line", "Second line", "Third line"}));
    EXPECT_EQ(lyrics.currentIndex(), -1);
    EXPECT_TRUE(lyrics.available());
    QSignalSpy spy(&lyrics, &SynchronizedLyricsState::currentIndexChanged);
    const std::pair<qint64, int> positions[] = {{4'999, 0}, {4'000, 0}, {5'000, 1}, {12'000, 2}, {60'000, 2}};
    for (const auto &[ms, index] : positions) {
        lyrics.setPosition(ms);
        EXPECT_EQ(lyrics.currentIndex(), index) << ms;
    }
    EXPECT_EQ(spy.count(), 3) << "0, then 1, then 2";
    lyrics.setLyrics(timed({{3'000, "Late start"}}));
    EXPECT_EQ(lyrics.currentIndex(), -1);
    lyrics.setPosition(1'000);
    EXPECT_EQ(lyrics.currentIndex(), -1);
    lyrics.setLyrics(timed({{1'000, "[Intro]"}, {2'000, "(ooh)"}}));
    EXPECT_FALSE(lyrics.available());
}

// ---- music video

namespace {

class ScriptedVideo final : public MusicVideoController {
public:
    explicit ScriptedVideo(QStringList *log, bool fail) : m_log(log), m_fail(fail) {}
    QCoro::Task<void> initialize(QString url) override {
        *m_log << "open " + url;
        co_await gate;
        if (m_fail)
            throw std::runtime_error("no decoder");
    }
    qint64 positionMs() const override { return position; }
    void seek(qint64 ms) override {
        position = ms;
        *m_log << "seek " + QString::number(ms);
    }
    void play() override { *m_log << "play"; }
    void pause() override { *m_log << "pause"; }
    void setVolume(double v) override { *m_log << "volume " + QString::number(v); }
    void setLooping(bool l) override { *m_log << (l ? "loop" : "once"); }
    Completer<void> gate;
    qint64 position = 0;

private:
    QStringList *m_log;
    bool m_fail;
};

} // namespace

TEST(MusicVideoSyncTest, TheVideoFollowsTheSongOnlyPastThreeHundredMilliseconds) {
    QStringList log;
    ScriptedVideo *video = nullptr;
    MusicVideoSync sync;
    sync.setControllerFactory([&] {
        auto v = std::make_unique<ScriptedVideo>(&log, false);
        video = v.get();
        return std::unique_ptr<MusicVideoController>(std::move(v));
    });
    EXPECT_EQ(sync.display(), "none");
    sync.setActive(true);
    EXPECT_EQ(video, nullptr) << "no address, no video";
    sync.setVideoUrl("https://cdn.example/v.mp4");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(sync.display(), "loading");
    sync.setAudioPlaying(true);
    video->gate.complete();
    ASSERT_TRUE(test::waitUntil([&] { return sync.initialised(); }));
    EXPECT_EQ(sync.display(), "video");
    EXPECT_EQ(log, (QStringList{"open https://cdn.example/v.mp4", "volume 0", "loop", "play"}));
    log.clear();
    video->position = 61'000;
    sync.setAudioPosition(61'200);
    EXPECT_TRUE(log.isEmpty());
    sync.setAudioPosition(61'400);
    EXPECT_EQ(log, QStringList{"seek 61400"});
    video->position = 61'400;
    sync.setAudioPosition(61'099);
    EXPECT_EQ(log.last(), "seek 61099");
    // Paused song: the video pauses and stops following.
    log.clear();
    sync.setAudioPlaying(false);
    sync.setAudioPosition(90'000);
    EXPECT_EQ(log, QStringList{"pause"});
    sync.setAudioPlaying(true);
    sync.setAudioPosition(90'000);
    EXPECT_EQ(log, (QStringList{"pause", "play", "seek 90000"}));
    // Another view shown: paused.
    sync.setActive(false);
    EXPECT_EQ(log.last(), "pause");
}

TEST(MusicVideoSyncTest, AFailedVideoStaysFailedUntilTheAddressChanges) {
    QStringList log;
    bool fail = true;
    ScriptedVideo *video = nullptr;
    MusicVideoSync sync;
    sync.setControllerFactory([&] {
        auto v = std::make_unique<ScriptedVideo>(&log, fail);
        video = v.get();
        return std::unique_ptr<MusicVideoController>(std::move(v));
    });
    sync.setVideoUrl("https://cdn.example/bad.mp4");
    EXPECT_EQ(video, nullptr) << "not shown: not opened";
    EXPECT_EQ(sync.display(), "loading");
    sync.setActive(true);
    ASSERT_NE(video, nullptr);
    video->gate.complete();
    ASSERT_TRUE(test::waitUntil([&] { return sync.failed(); }));
    EXPECT_EQ(sync.display(), "failed");
    EXPECT_EQ(sync.errorText(), "Failed to load video");
    sync.setActive(false);
    sync.setActive(true);
    EXPECT_EQ(log.count("open https://cdn.example/bad.mp4"), 1) << "no retry for the same address";
    fail = false;
    sync.setVideoUrl("https://cdn.example/good.mp4");
    ASSERT_EQ(log.last(), "open https://cdn.example/good.mp4");
    video->gate.complete();
    ASSERT_TRUE(test::waitUntil([&] { return sync.initialised(); }));
    EXPECT_FALSE(sync.failed());
}

// The program's video player: an H.264 file made with ffmpeg opens muted, plays while
// shown with the song playing, and is moved to the song's position.
TEST(MusicVideoSyncTest, AGeneratedVideoOpensAndFollowsTheSong) {
    QTemporaryDir dir;
    const QString file = dir.filePath("clip.mp4");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=size=160x120:rate=25", "-t", "6", "-c:v", "libx264", "-pix_fmt", "yuv420p", file});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    MusicVideoSync sync;
    sync.setVideoUrl(QUrl::fromLocalFile(file).toString());
    sync.setActive(true);
    sync.setAudioPlaying(true);
    ASSERT_TRUE(test::waitUntil([&] { return sync.initialised() || sync.failed(); }, 15000));
    ASSERT_FALSE(sync.failed()) << sync.errorText().toStdString();
    EXPECT_EQ(sync.display(), "video");
    ASSERT_TRUE(sync.syncing());
    sync.setAudioPosition(3'000);
    EXPECT_TRUE(test::waitUntil([&] { return std::llabs(sync.controller()->positionMs() - 3'000) < 1'000; }, 5000))
        << sync.controller()->positionMs();
    sync.setAudioPlaying(false);
    EXPECT_FALSE(sync.syncing());
}
