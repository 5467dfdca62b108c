// A track's artwork, found in order: the bytes it carries, the picture already read
// from its audio (cache only), its artwork address, then once the picture inside its
// audio file, at most 15 s (the trim dialog's enhanced tile: once, without a limit of its
// own); a tone with an ID3 cover is served on loopback.
#include "features/main/view/music/player/music_artwork_state.h"

#include "app/features/music/music_library_fixture.h"
#include "app/services/music/audio_fixtures.h"
#include "features/main/view/music/music_library_controller.h"
#include "services/music/music_service.h"
#include "services/music/player/background_music_service.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QFile>
#include <QTemporaryDir>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class MusicArtworkTest : public test::StoreTest {
protected:
    void SetUp() override {
        MusicService::resetForTests();
        cover = test::fakePng(1200);
        ASSERT_TRUE(test::writeTaggedMp3(dir.filePath("tone.mp3"), 2, {}, cover));
        QFile audio(dir.filePath("tone.mp3"));
        ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
        server.route("GET", "/tone.mp3").respond(200, audio.readAll());
        server.route("GET", "/slow.mp3").silent();
        song = server.baseUrl() + "/tone.mp3";
    }
    void TearDown() override {
        MusicService::resetForTests();
        StoreTest::TearDown();
    }
    bool settled(MusicArtworkState &art) {
        return test::waitUntil(
            [&] {
                clock.runDue();
                return !art.loading();
            },
            5000);
    }
    QByteArray cover;
    test::FakeHttpServer server;
    QString song;
};

} // namespace

TEST_F(MusicArtworkTest, TheSourcesAreTakenInOrder) {
    {
        // Bytes the track carries win over everything.
        MusicArtworkState art;
        art.setEmbeddedArt(QByteArray("own bytes"));
        art.setArtworkUrl("https://img.example.com/a.jpg");
        art.setFileUrl(song);
        ASSERT_TRUE(settled(art));
        EXPECT_EQ(art.source(), MusicArtworkState::dataUrl("own bytes"));
    }
    {
        // The bytes can be handed over as a property, as a view does.
        MusicArtworkState art;
        QSignalSpy inputs(&art, &MusicArtworkState::inputsChanged);
        ASSERT_TRUE(art.setProperty("embeddedArt", QByteArray("tag bytes")));
        EXPECT_EQ(inputs.size(), 1);
        art.setArtworkUrl("https://img.example.com/a.jpg");
        ASSERT_TRUE(settled(art));
        EXPECT_EQ(art.source(), MusicArtworkState::dataUrl("tag bytes"));
        EXPECT_EQ(art.property("embeddedArt").toByteArray(), "tag bytes");
    }
    {
        // Nothing cached yet: the artwork address, without touching the audio.
        MusicArtworkState art;
        art.setArtworkUrl("https://img.example.com/a.jpg");
        art.setFileUrl(song);
        ASSERT_TRUE(settled(art));
        EXPECT_EQ(art.source(), "https://img.example.com/a.jpg");
        EXPECT_TRUE(server.requestsTo("/tone.mp3").isEmpty());
    }
    {
        // No address: the picture inside the audio file, read once.
        MusicArtworkState art;
        art.setFileUrl(song);
        ASSERT_TRUE(settled(art));
        EXPECT_EQ(art.source(), MusicArtworkState::dataUrl(cover));
        EXPECT_TRUE(art.embeddedFetchTried());
    }
    {
        // Now that it is cached, the audio's own picture comes before the address.
        MusicArtworkState art;
        art.setArtworkUrl("https://img.example.com/a.jpg");
        art.setFileUrl(song);
        ASSERT_TRUE(settled(art));
        EXPECT_EQ(art.source(), MusicArtworkState::dataUrl(cover));
    }
    {
        // Nothing at all and nothing playing: the note.
        MusicArtworkState art;
        ASSERT_TRUE(settled(art));
        EXPECT_EQ(art.source(), "");
    }
}

TEST_F(MusicArtworkTest, AnEmbeddedFetchPastFifteenSecondsLeavesTheNoteUntilTheInputsChange) {
    MusicArtworkState art;
    art.setFileUrl(server.baseUrl() + "/slow.mp3");
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsTo("/slow.mp3").size() == 1; }));
    EXPECT_TRUE(art.loading());
    clock.advance(MusicArtworkState::kEmbeddedFetchLimitMs - 1);
    EXPECT_TRUE(art.loading());
    clock.advance(1);
    ASSERT_TRUE(settled(art));
    EXPECT_EQ(art.source(), "");
    art.setFileUrl(song);
    EXPECT_FALSE(art.embeddedFetchTried()) << "new inputs try again";
    ASSERT_TRUE(settled(art));
    EXPECT_EQ(art.source(), MusicArtworkState::dataUrl(cover));
}

TEST_F(MusicArtworkTest, TheEnhancedTileWaitsForTheAudioPictureAndResolvesOnce) {
    {
        // The bytes it carries come first.
        MusicArtworkState art;
        art.setEnhanced(true);
        art.setEmbeddedArt(QByteArray("own bytes"));
        art.setArtworkUrl("https://img.example.com/a.jpg");
        ASSERT_TRUE(settled(art));
        EXPECT_EQ(art.source(), MusicArtworkState::dataUrl("own bytes"));
        // Resolved once: later inputs do not start again.
        art.setEmbeddedArt(QByteArray("other bytes"));
        ASSERT_TRUE(test::settle());
        EXPECT_FALSE(art.loading());
        EXPECT_EQ(art.source(), MusicArtworkState::dataUrl("own bytes"));
    }
    {
        // The audio's picture has no limit of its own: past 15 s it is still awaited.
        MusicArtworkState art;
        art.setEnhanced(true);
        art.setFileUrl(server.baseUrl() + "/slow.mp3");
        ASSERT_TRUE(test::waitUntil([&] { return server.requestsTo("/slow.mp3").size() == 1; }));
        clock.advance(MusicArtworkState::kEmbeddedFetchLimitMs + 1);
        ASSERT_TRUE(test::settle());
        EXPECT_TRUE(art.loading());
        EXPECT_TRUE(art.embeddedFetchTried());
    }
    {
        // Nothing to read from: no picture.
        MusicArtworkState art;
        art.setEnhanced(true);
        ASSERT_TRUE(settled(art));
        EXPECT_EQ(art.source(), "");
    }
}

namespace {

// The library's current avatar holds a song whose audio carries a cover.
class MusicArtworkStandInTest : public test::MusicLibraryFixture {
protected:
    MusicArtworkStandInTest() : MusicLibraryFixture(QStringLiteral("artwork")) {}
    QByteArray cover = test::fakePng(900);
    test::FakeHttpServer files;
    QTemporaryDir tmp;
};

} // namespace

TEST_F(MusicArtworkStandInTest, WithoutAnAudioAddressTheAvatarsTrackWithTheSameArtworkStandsIn) {
    ASSERT_TRUE(test::writeTaggedMp3(tmp.filePath("tone.mp3"), 2, {}, cover));
    QFile audio(tmp.filePath("tone.mp3"));
    ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
    files.route("GET", "/tone.mp3").respond(200, audio.readAll());
    put("users/" + uid + "/music/2026-04-30",
        {{"songs", QVariantList{QVariantMap{{"music_url", files.baseUrl() + "/tone.mp3"},
                                            {"title", "Harbour Tone"},
                                            {"music_id", "a1"},
                                            {"status", "completed"},
                                            {"avatarId", "av1"},
                                            {"image_url", ""},
                                            {"created_at", "2026-04-30T10:00:00Z"}}}}});
    auto library = MusicLibraryController::getOrCreate();
    ASSERT_TRUE(until([&] { return library->avatarTracks().size() == 1; }, 10000));
    ASSERT_EQ(library->avatarTracks().first().artworkUrl, QString());
    ASSERT_FALSE(BackgroundMusicService::instance().currentTrack()) << "nothing plays";

    MusicArtworkState art;
    ASSERT_TRUE(until([&] { return !art.loading(); }, 10000));
    EXPECT_EQ(art.source(), MusicArtworkState::dataUrl(cover));

    // An artwork address no avatar track has: nothing plays, so no picture.
    MusicArtworkState other;
    other.setArtworkUrl("   ");
    ASSERT_TRUE(until([&] { return !other.loading(); }, 10000));
    EXPECT_EQ(other.source(), "");
}
