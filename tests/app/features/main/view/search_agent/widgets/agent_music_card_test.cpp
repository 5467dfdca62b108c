// The chat's card for a song the agent made: reading a song item (takes, lengths, the
// take to show, ids, the published flag), the clock and the duration cache (tables);
// the card's shown take, titles and published state; then the card as the person sees
// it: a song served on loopback plays on the app-wide player (libmpv, no sound device),
// the bar follows it and a tap seeks; the placeholder; publishing through the library
// with the marks handed to the chat, "Still saving…" for a take not in the library yet,
// and sharing onto the clipboard.

#include "app/features/main/view/search_agent/widgets/media_cards_view_fixture.h"

#include "app/services/music/audio_fixtures.h"
#include "core/api_client.h"
#include "features/main/view/search_agent/widgets/media/agent_music_card.h"
#include "services/music/music_service.h"
#include "services/music/player/background_music_service.h"
#include "support/fake_http_server.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QScreen>
#include <QTest>

#include <qcoro/qcorosignal.h>

using namespace qm;

namespace {

// Holds the library's hand-off to the player until the test lets it go.
class HeldHandOff : public QObject {
    Q_OBJECT
signals:
    void released();
};

QByteArray squarePng(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor("#5B3FA8"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

MediaAttachment song(const QVariantMap &context, const QString &url = "https://e.com/own.mp3") {
    MediaAttachment a;
    a.type = "music";
    a.url = url;
    a.context = context;
    return a;
}

TEST(MusicItemReaders, TakesDurationsAndTheTakeToShow) {
    struct Case {
        const char *name;
        QVariantMap context;
        QStringList takes;
        int index;
    };
    for (const Case &c :
         {Case{"takesList", {{"takes", QVariantList{" a ", "", 5, "b"}}, {"takeIndex", 7}}, {"a", "b"}, 1},
          Case{"negativeIndex", {{"takes", QVariantList{"a", "b", "c"}}, {"takeIndex", -2}}, {"a", "b", "c"}, 0},
          Case{"noList", {{"takes", "a"}}, {"https://e.com/own.mp3"}, 0},
          Case{"blankTakes", {{"takes", QVariantList{" "}}}, {"https://e.com/own.mp3"}, 0}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(musicTakesOf(song(c.context)), c.takes);
        EXPECT_EQ(musicTakeIndexOf(song(c.context)), c.index);
    }
    EXPECT_EQ(musicTakesOf(song({}, "  ")), QStringList());
    EXPECT_EQ(musicTakeIndexOf(song({}, "")), 0);

    MediaAttachment withLength = song({{"takes", QVariantList{"a", "b"}}});
    withLength.duration = 95;
    EXPECT_EQ(musicDurationsOf(withLength), (QList<std::optional<qint64>>{95, std::nullopt}));
    EXPECT_EQ(musicDurationsOf(song({{"takes", QVariantList{"a", "b", "c"}}, {"durations", QVariantList{61.9, "x"}}})),
              (QList<std::optional<qint64>>{61, std::nullopt, std::nullopt}));
}

TEST(MusicItemReaders, IdsAndThePublishedFlag) {
    MediaAttachment a = song({{"music_id", " m2 "}, {"execution_id", ""}});
    a.metadata = QVariantMap{{"music_id", "m3"}, {"executionId", "e4"}};
    EXPECT_EQ(musicIdOf(a), "m2");
    EXPECT_EQ(musicExecutionIdOf(a), "e4");
    a.executionId = "e3";
    EXPECT_EQ(musicExecutionIdOf(a), "e3");
    a.context = QVariantMap{{"musicId", "m1"}, {"executionId", "e1"}};
    EXPECT_EQ(musicIdOf(a), "m1");
    EXPECT_EQ(musicExecutionIdOf(a), "e1");
    EXPECT_FALSE(musicPublishedOf(song({{"published", "true"}})));
    EXPECT_TRUE(musicPublishedOf(song({{"is_published", true}})));
    EXPECT_EQ(musicCtxStrings(song({{"titles", QVariantList{"A", 3, "C"}}}), "titles"), (QStringList{"A", "", "C"}));
    EXPECT_EQ(musicCtxString(song({{"style", "  "}}), "style"), std::nullopt);
}

TEST(MusicCardRules, ClockTrackNumberAndEditor) {
    EXPECT_EQ(musicClock(7), "0:07");
    EXPECT_EQ(musicClock(185), "3:05");
    EXPECT_EQ(musicClock(61 * 60 + 40), "61:40");
    EXPECT_EQ(musicClock(-3), "0:00");
    EXPECT_EQ(musicTrackIndexInGeneration("agent_music_1_track_3", 0), 2);
    EXPECT_EQ(musicTrackIndexInGeneration("agent_music_1_track_x", 4), 4);
    qputenv(EnvConfig::kWebsiteUrlEnvVar, "https://site.example");
    EXPECT_EQ(musicEditorAddress(" gen/1 "), "https://site.example/ai?fromSceneList=gen%2F1");
    EXPECT_EQ(musicEditorAddress(" "), "");
    qunsetenv(EnvConfig::kWebsiteUrlEnvVar);
}

TEST(MusicCardRules, TheDurationCacheIsEmptiedPastTwoHundred) {
    MusicTakeDurations::clear();
    for (int i = 0; i < 201; ++i)
        MusicTakeDurations::remember(QString::number(i), 1000);
    EXPECT_EQ(MusicTakeDurations::size(), 201);
    MusicTakeDurations::remember("5", 2000); // one it holds already
    EXPECT_EQ(MusicTakeDurations::size(), 1);
    EXPECT_EQ(MusicTakeDurations::known("5"), 2000);
    MusicTakeDurations::remember("z", 0);
    MusicTakeDurations::remember("", 1000);
    EXPECT_EQ(MusicTakeDurations::size(), 1);
    MusicTakeDurations::clear();
}

// The card's state with a library that measures nothing.
class MusicCardState : public ::testing::Test {
protected:
    void SetUp() override { AgentMusicCardState::setLibrary({}); }
    void TearDown() override { AgentMusicCardState::resetLibrary(); }
};

TEST_F(MusicCardState, ThePublishedFlagCountsForTheFirstTakeOnly) {
    AgentMusicCardState state;
    state.setAttachment(song({{"takes", QVariantList{"https://e.com/1.mp3", "https://e.com/2.mp3"}},
                              {"published", true},
                              {"musicId", "m1"}})
                            .toJson());
    EXPECT_TRUE(state.published());
    EXPECT_EQ(state.chip(), "1 / 2");
    EXPECT_EQ(state.displayTitle(), "Generated track (take 1)");
    state.pick(1);
    EXPECT_FALSE(state.published());
    // A blank music id for the second take: none is known there.
    EXPECT_EQ(state.shownMusicId(), "");
    state.pick(0);
    EXPECT_EQ(state.shownMusicId(), "m1");

    state.setAttachment(song({{"takes", QVariantList{"https://e.com/1.mp3", "https://e.com/2.mp3"}},
                              {"musicIds", QVariantList{"m1", "m2"}},
                              {"publishedIds", QVariantList{"m2"}},
                              {"published", true}})
                            .toJson());
    EXPECT_FALSE(state.published());
    state.pick(1);
    EXPECT_TRUE(state.published());
}

TEST_F(MusicCardState, ASingleTakeHasNoCounterAndTheTrackForThePlayerCarriesItsValues) {
    AgentMusicCardState state;
    MediaAttachment a = song({{"style", "lofi"}, {"musicId", "m1"}, {"executionId", "e1"}});
    a.title = " Rain ";
    a.duration = 42;
    a.thumbnailUrl = "https://e.com/c.png";
    state.setAttachment(a.toJson());
    EXPECT_EQ(state.chip(), "");
    EXPECT_EQ(state.displayTitle(), "Rain");
    const MusicTrack t = state.trackForPlayer();
    EXPECT_EQ(t.url, "https://e.com/own.mp3");
    EXPECT_EQ(t.path, t.url);
    EXPECT_EQ(t.durationMs, 42000);
    EXPECT_EQ(t.musicId, "m1");
    EXPECT_EQ(t.executionId, "e1");
    EXPECT_EQ(t.artworkUrl, "https://e.com/c.png");
    EXPECT_EQ(t.style, "lofi");
    EXPECT_EQ(t.storedArtist, "Quillmere");
    EXPECT_EQ(t.status, "completed");
    EXPECT_FALSE(t.isPublished);
}

class AgentMusicCardViewTest : public test::MediaCardsViewTest {
protected:
    void SetUp() override {
        test::MediaCardsViewTest::SetUp();
        qputenv("QUILLMERE_AUDIO_OUTPUT", "null");
        MusicService::resetForTests();
        BackgroundMusicService::instance().reset();
        run(BackgroundMusicService::instance().onInit());
        MusicTakeDurations::clear();
        server.route("GET", "/one.wav").respond(200, test::silentWav(4000), {{"Content-Type", "audio/wav"}});
        server.route("GET", "/two.wav").respond(200, test::silentWav(3000), {{"Content-Type", "audio/wav"}});
    }
    void TearDown() override {
        test::MediaCardsViewTest::TearDown();
        AgentMusicCardState::resetLibrary();
        BackgroundMusicService::instance().reset();
        MusicService::resetForTests();
        qunsetenv("QUILLMERE_AUDIO_OUTPUT");
    }
    QByteArray cardOf(const MediaAttachment &a, const QByteArray &extra = {}) {
        return "AgentMusicCard { objectName: 'card'; x: 16; y: 16; width: 380; attachment: (" +
               QJsonDocument::fromVariant(a.toJson()).toJson(QJsonDocument::Compact) + "); " + extra + " }";
    }
    bool trayOpen() {
        QQuickItem *tray = harness().find("music_tray");
        return tray->height() > 0 && tray->height() == tray->childItems().first()->height();
    }
    QString at(const char *path) { return server.baseUrl() + path; }
    test::FakeHttpServer server;
};

} // namespace

TEST_F(AgentMusicCardViewTest, ATakePlaysOnTheAppWidePlayerAndTheBarFollowsIt) {
    // The library hands the take to the app-wide player as its controller does.
    MusicCardLibrary library;
    library.play = [](MusicTrack track) -> QCoro::Task<void> {
        auto setting = BackgroundMusicService::instance().setPlaylist({track}, 0);
        co_await std::move(setting);
    };
    AgentMusicCardState::setLibrary(library);
    MediaAttachment a = song({{"takes", QVariantList{at("/one.wav"), at("/two.wav")}},
                              {"durations", QVariantList{4, 3}},
                              {"titles", QVariantList{"Rain on glass", "Rain, slower"}}},
                             at("/one.wav"));
    a.title = "Rain";
    auto &h = show(cardOf(a), 420, 620);
    EXPECT_EQ(h.text("music_title"), "Rain on glass");
    EXPECT_EQ(h.property("music_chip", "label").toString(), "1 / 2");
    EXPECT_EQ(h.text("music_total"), "0:04");
    EXPECT_EQ(h.text("music_position"), "0:00");
    EXPECT_EQ(h.text("music_cover_equaliser"), QString::fromUtf8("\ue473")); // no cover: the equaliser
    EXPECT_TRUE(shows("music_cover_equaliser"));
    shoot("agent-music");

    h.click("music_play");
    BackgroundMusicService &player = BackgroundMusicService::instance();
    ASSERT_TRUE(h.waitUntil([&] { return player.isPlaying() && player.currentTrack(); }, 10000));
    EXPECT_EQ(player.currentTrack()->url, at("/one.wav"));
    EXPECT_EQ(player.currentTrack()->title, "Rain (take 1)");
    ASSERT_TRUE(h.waitUntil([&] { return player.positionMs() > 300; }, 10000));
    ASSERT_TRUE(h.waitUntil([&] { return h.text("music_play_icon") == QString::fromUtf8("\uf04c"); }));
    EXPECT_GT(h.find("music_progress_fill")->width(), 0.0);
    // A tap at the very start seeks to 0.
    QQuickItem *track = h.find("music_progress_track");
    QTest::mouseClick(h.window(), Qt::LeftButton, Qt::NoModifier,
                      track->mapToScene(QPointF(0, track->height() / 2)).toPoint());
    EXPECT_TRUE(h.waitUntil([&] { return player.positionMs() < 300; }, 5000));

    // Another take pauses this one; its own bar starts at 0.
    h.click("music_next");
    EXPECT_EQ(h.property("music_chip", "label").toString(), "2 / 2");
    EXPECT_EQ(h.text("music_title"), "Rain, slower");
    ASSERT_TRUE(h.waitUntil([&] { return !player.isPlaying(); }, 5000));
    EXPECT_EQ(h.text("music_position"), "0:00");
    EXPECT_EQ(h.text("music_total"), "0:03");
    EXPECT_EQ(h.text("music_play_icon"), QString::fromUtf8("\uf04b"));
}

// The card is at most 340 logical pixels wide, also in a window drawn at twice the
// design size.
// The cover is decoded at the screen's width (not the card's) and cut to the square
// stage. While the take is being handed to the player only the play button waits:
// a tap on the cover hands it over once more, and the spinner lasts until both end.
TEST_F(AgentMusicCardViewTest, TheCoverIsDecodedAtTheScreensWidthAndStaysLiveWhileStarting) {
    server.route("GET", "/cover.png").respond(200, squarePng(1200), {{"Content-Type", "image/png"}});
    HeldHandOff gate;
    int handedOver = 0;
    MusicCardLibrary library;
    library.play = [&](MusicTrack) -> QCoro::Task<void> {
        ++handedOver;
        co_await qCoro(&gate, &HeldHandOff::released);
    };
    AgentMusicCardState::setLibrary(library);
    MediaAttachment a = song({}, at("/one.wav"));
    a.thumbnailUrl = at("/cover.png");
    auto &h = show(cardOf(a), 420, 620);
    ASSERT_TRUE(h.waitUntil([&] { return h.property("music_cover", "ready").toBool(); }, 10000));
    const QScreen *screen = h.window()->screen();
    const int wide = decodeWidthFor(screen->devicePixelRatio(), screen->size().width());
    ASSERT_GT(wide, decodeWidthFor(screen->devicePixelRatio(), 340)) << "the screen is wider than the card";
    EXPECT_EQ(h.property("music_cover", "decodeWidth").toInt(), wide);
    EXPECT_EQ(h.property("music_cover", "coverHeight").toInt(), wide); // the stage is square
    EXPECT_FALSE(shows("music_cover_equaliser"));
    shoot("agent-music-cover");

    h.click("music_play");
    ASSERT_TRUE(h.waitUntil([&] { return handedOver == 1; }));
    EXPECT_TRUE(shows("music_play_loading"));
    h.click("music_play"); // the play button waits
    QCoreApplication::processEvents();
    EXPECT_EQ(handedOver, 1);
    QQuickItem *stage = h.find("music_stage");
    QTest::mouseClick(h.window(), Qt::LeftButton, Qt::NoModifier, stage->mapToScene(QPointF(20, 20)).toPoint());
    ASSERT_TRUE(h.waitUntil([&] { return handedOver == 2; }));
    EXPECT_TRUE(shows("music_play_loading"));
    Q_EMIT gate.released();
    ASSERT_TRUE(h.waitUntil([&] { return !shows("music_play_loading"); }));
    EXPECT_TRUE(shows("music_play_icon"));
}

TEST_F(AgentMusicCardViewTest, TheCardIsAtMost340LogicalPixelsWide) {
    auto &h = show("Item { anchors.fill: parent; Component.onCompleted: QmScale.screenWidth = 2 * QmScale.designWidth; "
                   "Component.onDestruction: QmScale.screenWidth = QmScale.designWidth; " +
                       cardOf(song({}, ""), "pending: true") + " }",
                   760, 900);
    ASSERT_TRUE(h.waitForRendering());
    EXPECT_DOUBLE_EQ(h.find("music_stage")->width(), 340);
}

TEST_F(AgentMusicCardViewTest, ThePlaceholderSaysASongIsBeingMade) {
    auto &h = show(cardOf(song({}, ""), "pending: true"));
    EXPECT_EQ(h.text("music_composing_line"), QString::fromUtf8("Composing your track\u2026"));
    // Without a cover: the violet fill, whose large equaliser gives way to the composing one.
    EXPECT_TRUE(shows("music_cover_fallback"));
    EXPECT_FALSE(shows("music_cover_equaliser"));
    EXPECT_EQ(h.text("music_composing_equaliser"), QString::fromUtf8("\ue473"));
    EXPECT_EQ(h.property("music_chip", "label").toString(), "Generating");
    EXPECT_FALSE(shows("music_progress"));
    EXPECT_FALSE(shows("music_title"));
    EXPECT_FALSE(shows("music_play"));
    h.click("music_bar");
    EXPECT_FALSE(shows("music_tray"));
    shoot("agent-music-pending");
}

TEST_F(AgentMusicCardViewTest, PublishingGoesThroughTheLibraryAndSharingCopiesTheLink) {
    QList<std::pair<QString, bool>> published;
    std::optional<MusicTrack> inLibrary;
    MusicCardLibrary library;
    library.resolve = [&](std::optional<QString>, std::optional<QString> music,
                          int) -> QCoro::Task<std::optional<MusicTrack>> {
        std::optional<MusicTrack> found = inLibrary;
        if (found && music)
            found->musicId = *music;
        co_return found;
    };
    bool libraryAgrees = false;
    library.publish = [&](MusicTrack track, bool on) -> QCoro::Task<bool> {
        published.append({track.musicId.value_or(QString()), on});
        co_return libraryAgrees;
    };
    AgentMusicCardState::setLibrary(library);
    MediaAttachment a = song({{"musicId", "m1"}, {"executionId", "agent_music_7"}}, at("/one.wav"));
    a.title = "Rain";
    auto &h = show(cardOf(a), 420, 760);
    h.click("music_bar");
    ASSERT_TRUE(h.waitUntil([&] { return trayOpen(); }, 3000));
    EXPECT_TRUE(shows("music_download"));
    EXPECT_TRUE(shows("music_edit"));
    EXPECT_FALSE(shows("music_share"));

    // Not in the library yet: it says so and nothing is published.
    h.click("music_publish");
    ASSERT_TRUE(h.waitUntil([&] { return shows("thread_notice"); }));
    EXPECT_EQ(h.text("thread_notice_text"), QString::fromUtf8(AgentMusicCardState::kStillSaving));
    EXPECT_FALSE(h.findObject("musicSaveAction")->property("noticeIsError").toBool()) << "a plain snack bar";
    EXPECT_TRUE(published.isEmpty());
    EXPECT_TRUE(shows("music_publish"));
    // It stays 4 s on the program's clock.
    clock.advance(3900);
    EXPECT_TRUE(shows("thread_notice"));
    clock.advance(200);
    EXPECT_TRUE(h.waitUntil([&] { return !shows("thread_notice"); }));

    // The library could not publish it (or the person cancelled): nothing is marked.
    inLibrary = MusicTrack{};
    h.click("music_publish");
    ASSERT_TRUE(
        h.waitUntil([&] { return published.size() == 1 && !h.find("music_publish")->property("busy").toBool(); }));
    EXPECT_TRUE(shows("music_publish"));
    EXPECT_FALSE(shows("music_share"));

    libraryAgrees = true;
    h.click("music_publish");
    ASSERT_TRUE(h.waitUntil([&] { return shows("music_unpublish"); }));
    EXPECT_EQ(published, (QList<std::pair<QString, bool>>{{"m1", true}, {"m1", true}}));
    ASSERT_TRUE(shows("music_share"));
    ASSERT_TRUE(h.waitUntil([&] { return trayOpen(); }, 3000)); // the tray has grown to the new row
    h.click("music_share");
    ASSERT_TRUE(h.waitUntil([&] { return QGuiApplication::clipboard()->text().contains("made on Quillmere"); }));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QString::fromUtf8("Rain \u2014 made on Quillmere\n")));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("m1"));
    ASSERT_TRUE(h.waitUntil([&] { return trayOpen(); }, 3000));
    shoot("agent-music-published");

    h.click("music_unpublish");
    ASSERT_TRUE(h.waitUntil([&] { return shows("music_publish"); }));
    EXPECT_EQ(published.last(), (std::pair<QString, bool>{"m1", false}));
}

TEST_F(AgentMusicCardViewTest, WithoutAPublisherPublishIsDimmed) {
    // The program's own library publishes through the music library; a library
    // without a publisher leaves the button dimmed.
    AgentMusicCardState::setPublisher(nullptr);
    MediaAttachment a = song({{"musicId", "m1"}}, at("/one.wav"));
    auto &h = show(cardOf(a), 420, 760);
    h.click("music_bar");
    ASSERT_TRUE(h.waitUntil([&] { return trayOpen(); }, 3000));
    ASSERT_TRUE(shows("music_publish"));
    EXPECT_FALSE(h.find("music_publish")->property("hasAction").toBool());
    // No song generation: no fields and no Regenerate.
    EXPECT_FALSE(shows("music_regenerate"));
    EXPECT_FALSE(shows("music_field_title"));
}

TEST_F(AgentMusicCardViewTest, AnUnknownLengthIsMeasuredOnceATakeIsPicked) {
    MediaAttachment a = song({{"takes", QVariantList{at("/one.wav"), at("/two.wav")}}}, at("/one.wav"));
    auto &h = show(cardOf(a), 420, 620);
    EXPECT_EQ(h.text("music_total"), "0:00"); // not measured when first shown
    h.click("music_next");
    ASSERT_TRUE(h.waitUntil([&] { return h.text("music_total") == "0:03"; }, 15000));
    EXPECT_EQ(MusicTakeDurations::known(at("/two.wav")).value_or(0) / 1000, 3);
    EXPECT_FALSE(MusicTakeDurations::known(at("/one.wav")));
}

#include "agent_music_card_test.moc"
