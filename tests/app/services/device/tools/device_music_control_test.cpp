#include "services/device/tools/device_music_control.h"

#include "app/services/device/tools/device_tools_test_support.h"
#include "app/services/music/audio_fixtures.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/music/music_service.h"
#include "services/music/player/background_music_service.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// The real player (libmpv without a sound device) and the person's library in the
// embedded document store, driven through the device tools.
class DeviceMusicControlTest : public test::DeviceToolsTest {
protected:
    void SetUp() override {
        qputenv("QUILLMERE_AUDIO_OUTPUT", "null");
        // The player saves its queue, repeat and shuffle as the tools change them: in the
        // case's own preferences, which go with the platform at its end, so that no later
        // case or suite starts its player with them.
        platform::Platform::instance().setPreferences(
            std::make_shared<platform::FilePreferencesStore>(dir.filePath(QStringLiteral("prefs"))));
        DeviceToolsTest::SetUp();
        BackgroundMusicService::instance().reset();
        MusicService::clearCache();
        QVariantList songs;
        for (const QString &id : QStringList{"m1", "m2", "m3"}) {
            const QString path = folder.filePath(id + ".wav");
            ASSERT_TRUE(test::writeSilentWav(path, 6));
            songs << QVariantMap{{"music_url", path},
                                 {"title", "Song " + id},
                                 {"music_id", id},
                                 {"artist", "Ada"},
                                 {"status", "completed"}};
        }
        songs << QVariantMap{{"music_url", ""}, {"status", "generating"}, {"music_id", "m4"}};
        run(platform::Platform::instance().documents().set(platform::DocumentReference("users/" + uid() + "/music/d1"),
                                                           {{"songs", songs}}));
    }
    void TearDown() override {
        BackgroundMusicService::instance().reset();
        MusicService::clearCache();
        DeviceToolsTest::TearDown();
        qunsetenv("QUILLMERE_AUDIO_OUTPUT");
    }
    QVariantMap music(const QVariantMap &args) { return call("music_control", args).result.result; }
    QStringList queueIds() const {
        QStringList ids;
        for (const MusicTrack &track : BackgroundMusicService::instance().playlist())
            ids << track.musicId.value_or(track.path);
        return ids;
    }
    bool playing() {
        return test::waitUntil([] { return BackgroundMusicService::instance().isPlaying(); }, 5000);
    }

    QTemporaryDir folder;
};

TEST_F(DeviceMusicControlTest, NothingLoadedReportsTheBarePlayer) {
    EXPECT_EQ(music({{"action", "status"}}),
              (QVariantMap{
                  {"ok", true}, {"action", "status"}, {"isPlaying", false}, {"shuffle", false}, {"repeat", "none"}}));
    EXPECT_EQ(music({{"action", "play"}}).value("error"),
              "Nothing is loaded to play. Name a track from the library (trackId) to start one.");
    const QVariantMap seek = music({{"action", "seek"}, {"positionMs", 100}});
    EXPECT_EQ(seek.value("ok"), false);
    EXPECT_EQ(seek.value("action"), "seek");
    EXPECT_EQ(music({{"action", "dance"}}).value("error"),
              "Unknown music action \"dance\". Use play, pause, resume, toggle, next, prev, seek, mode or status.");
}

TEST_F(DeviceMusicControlTest, PlayStartsATrackOfTheLibraryWithItsQueue) {
    const QVariantMap started =
        music({{"action", "  PLAY "}, {"trackId", "m2"}, {"ids", QVariantList{"m3", "x", "m3", "m1"}}});
    EXPECT_EQ(started.value("ok"), true);
    EXPECT_EQ(started.value("action"), "play");
    EXPECT_EQ(started.value("trackId"), "m2");
    EXPECT_EQ(started.value("title"), "Song m2");
    EXPECT_EQ(started.value("artist"), "Ada");
    EXPECT_EQ(queueIds(), QStringList({"m2", "m3", "m1"}));
    ASSERT_TRUE(playing());

    EXPECT_EQ(music({{"action", "pause"}}).value("isPlaying"), false);
    ASSERT_TRUE(test::waitUntil([] { return !BackgroundMusicService::instance().isPlaying(); }));
    EXPECT_EQ(music({{"action", "resume"}}).value("action"), "resume");
    ASSERT_TRUE(playing());

    const QVariantMap sought = music({{"action", "seek"}, {"positionMs", 2500.7}});
    EXPECT_EQ(sought.value("ok"), true);
    EXPECT_GE(sought.value("positionMs").toLongLong(), 2500);
    EXPECT_EQ(music({{"action", "seek"}, {"positionMs", -1}}).value("ok"), false);

    EXPECT_EQ(music({{"action", "next"}}).value("trackId"), "m3");
    EXPECT_EQ(music({{"action", "previous"}}).value("action"), "prev");
    EXPECT_EQ(BackgroundMusicService::instance().currentTrack()->musicId, QString("m2"));
}

TEST_F(DeviceMusicControlTest, PlayingTheLoadedTrackAtAPositionSeeksWithoutReloading) {
    music({{"action", "play"}, {"trackId", "m1"}});
    ASSERT_TRUE(playing());
    const QList<MusicTrack> queue = BackgroundMusicService::instance().playlist();
    const QVariantMap again = music({{"action", "play"}, {"trackId", "m1"}, {"positionMs", 3000}});
    EXPECT_EQ(again.value("trackId"), "m1");
    EXPECT_GE(again.value("positionMs").toLongLong(), 3000);
    EXPECT_EQ(BackgroundMusicService::instance().playlist(), queue);
    // The whole library is the queue when no ids are given.
    EXPECT_EQ(queueIds(), QStringList({"m1", "m2", "m3"}));
}

TEST_F(DeviceMusicControlTest, ModesAreSetOnlyFromTheRightKindOfValue) {
    EXPECT_EQ(
        music({{"action", "mode"}, {"repeat", "all"}, {"shuffle", "true"}}),
        (QVariantMap{{"ok", true}, {"action", "mode"}, {"isPlaying", false}, {"shuffle", false}, {"repeat", "all"}}));
    EXPECT_EQ(music({{"action", "mode"}, {"repeat", "ALL"}, {"shuffle", true}}).value("shuffle"), true);
    EXPECT_EQ(BackgroundMusicService::instance().repeatMode(), RepeatMode::all);
    EXPECT_EQ(music({{"action", "mode"}, {"repeat", "none"}}).value("repeat"), "none");
}

TEST_F(DeviceMusicControlTest, ATrackThisComputerDoesNotHaveIsNamedInTheAnswer) {
    const QVariantMap missing =
        music({{"action", "play"}, {"trackId", "elsewhere-1"}, {"url", "https://example.com/song.mp3"}});
    EXPECT_EQ(missing.value("ok"), false);
    EXPECT_EQ(missing.value("trackId"), "elsewhere-1");
    EXPECT_TRUE(missing.value("error").toString().startsWith("That track is not in this computer's library yet."));

    const auto malformed = call("music_control", {{"action", "play"}, {"trackId", 42}});
    EXPECT_FALSE(malformed.result.ok);
}

TEST(DeviceMusicControlRules, OnlyTheProductsOwnAudioIsPlayedFromALink) {
    EXPECT_TRUE(DeviceMusicControl::isQuillmereAudio(QUrl("https://quillmere.app/audio/a.mp3")));
    EXPECT_TRUE(DeviceMusicControl::isQuillmereAudio(QUrl("https://cdn.quillmere.app/a.mp3")));
    EXPECT_FALSE(DeviceMusicControl::isQuillmereAudio(QUrl("http://quillmere.app/a.mp3")));
    EXPECT_FALSE(DeviceMusicControl::isQuillmereAudio(QUrl("https://user@quillmere.app/a.mp3")));
    EXPECT_FALSE(DeviceMusicControl::isQuillmereAudio(QUrl("https://evilquillmere.app/a.mp3")));
    EXPECT_FALSE(DeviceMusicControl::isQuillmereAudio(QUrl("https://storage.googleapis.com/other/a.mp3")));
}

} // namespace
