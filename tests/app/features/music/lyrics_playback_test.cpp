// Lyrics following the app-wide player while it plays a generated song through
// libmpv with "null" output.
#include "features/main/view/music/player/synchronized_lyrics_state.h"

#include "app/features/music/music_library_fixture.h"
#include "app/services/music/audio_fixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class LyricsPlaybackTest : public test::MusicLibraryFixture {
protected:
    LyricsPlaybackTest() : MusicLibraryFixture(QStringLiteral("lyricsplay")) {}
};

} // namespace

TEST_F(LyricsPlaybackTest, TheMarkedLineFollowsTheSongBeingPlayed) {
    QTemporaryDir dir;
    ASSERT_TRUE(test::writeAudioFile(dir.filePath("song.mp3"), test::silentMp3(8)));
    put("users/" + uid + "/music/2026-04-30",
        {{"songs", QVariantList{QVariantMap{{"music_url", dir.filePath("song.mp3")},
                                            {"title", "Harbour"},
                                            {"music_id", "l1"},
                                            {"status", "completed"},
                                            {"avatarId", "av1"},
                                            {"created_at", "2026-04-30T10:00:00Z"}}}}});
    auto controller = MusicLibraryController::getOrCreate();
    ASSERT_TRUE(until([&] { return controller->avatarTracks().size() == 1 && controller->servicesReady(); }));

    SynchronizedLyricsState lyrics;
    LyricsData data;
    data.lines = {LyricsLine{0, "First", {}}, LyricsLine{1'000, "Second", {}}, LyricsLine{60'000, "Much later", {}}};
    lyrics.setLyrics(data);
    ASSERT_TRUE(lyrics.followPlayer());
    EXPECT_EQ(lyrics.currentIndex(), -1);

    run(controller->play(controller->avatarTracks().first(), false));
    BackgroundMusicService &player = BackgroundMusicService::instance();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            clock.advance(20);
            return player.isPlaying() && lyrics.currentIndex() == 1;
        },
        15'000))
        << player.positionMs() << " " << lyrics.currentIndex();
    EXPECT_GE(player.positionMs(), 1'000);
    EXPECT_EQ(lyrics.currentIndex(), 1) << "never past a line that starts later";
}
