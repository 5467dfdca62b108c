// The trim dialog, the lyrics view, the music video's placeholders and the studio
// pop-up as the person sees them, in light and dark. The trim dialog plays a
// generated song through libmpv with "null" output; the studio's "Create Music"
// reaches the embedded backend, which does not make songs here.
#include "features/main/view/music/library/hero_palette.h"
#include "features/main/view/music/player/music_artwork_state.h"
#include "features/main/view/music/player/synchronized_lyrics_state.h"
#include "features/main/view/music/studio/music_studio_state.h"
#include "features/main/view/music/studio/music_trim_state.h"

#include "app/features/music/music_library_fixture.h"
#include "app/services/music/audio_fixtures.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "desktop/player/now_playing_controller.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/tokens/desktop_tokens.h"
#include "features/main/view/music/music_library_controller.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/backend/social/music_routes.h"
#include "routes/app_navigator.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class MusicScreensViewTest : public test::MusicLibraryFixture {
protected:
    MusicScreensViewTest() : MusicLibraryFixture(QStringLiteral("screens")) {}
    void SetUp() override {
        MusicLibraryFixture::SetUp();
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        harness.addImportPath(kQmlImportPath);
    }
    void TearDown() override {
        test::await(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        MusicLibraryFixture::TearDown();
    }
    void shoot(const QString &name) {
        auto &theme = AppThemeService::instance();
        for (bool light : {true, false}) {
            test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
            // Colour changes animate for 250 ms.
            test::waitUntil([] { return false; }, 350);
            ASSERT_TRUE(harness.waitForRendering());
            harness.screenshot(QString("%1/%2-%3.png").arg(shots(), name, light ? "light" : "dark"));
        }
    }
    void load(const QByteArray &body, QSize size) {
        harness.setWindowSize(size);
        harness.loadInline("import QtQuick\nimport QtQuick.Controls\nimport Quillmere\n"
                           "ApplicationWindow { width: " +
                           QByteArray::number(size.width()) + "; height: " + QByteArray::number(size.height()) +
                           "; visible: true; color: QmDt.windowBg\n" + body + "\n}");
    }
    QString shots() const { return qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()); }
    test::QmlHarness harness;
};

} // namespace

TEST_F(MusicScreensViewTest, TheTrimDialogOpensOnTheFirstThirtySecondsOfAGeneratedSong) {
    QTemporaryDir dir;
    const QString file = dir.filePath("tone.mp3");
    ASSERT_TRUE(test::writeAudioFile(file, test::silentMp3(180)));
    load("MusicTrimDialog { id: trim; objectName: \"trim\" }", QSize(640, 760));
    auto *trim = qobject_cast<MusicTrimState *>(harness.findObject("trim")->property("trim").value<QObject *>());
    ASSERT_NE(trim, nullptr);
    MusicTrack t;
    t.name = "tone.mp3";
    t.title = "Harbour Tone";
    t.url = file;
    t.musicId = "m1";
    // The track's own picture, larger than the tile.
    QImage cover(300, 200, QImage::Format_RGB32);
    cover.fill(QColor(0x20, 0x60, 0xC0));
    QByteArray coverBytes;
    QBuffer coverBuffer(&coverBytes);
    coverBuffer.open(QIODevice::WriteOnly);
    cover.save(&coverBuffer, "PNG");
    t.embeddedArt = coverBytes;
    trim->openTrack(t);
    QMetaObject::invokeMethod(harness.findObject("trim"), "open");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicTrimEditor"); }, 10000));
    {
        // The tile shows the track's own bytes at their natural size.
        ASSERT_TRUE(until([&] { return harness.isVisible("musicTrimArtworkPicture"); }, 5000));
        QQuickItem *picture = harness.find("musicTrimArtworkPicture");
        EXPECT_EQ(picture->property("radius").toReal(), 11) << "drawn through the tile's rounded corners";
        EXPECT_EQ(picture->property("source").toUrl().toString(), MusicArtworkState::dataUrl(coverBytes));
        EXPECT_EQ(picture->property("pictureSize").toSize(), QSize(300, 200));
        EXPECT_EQ(harness.find("musicTrimArtwork")->property("sharedTag").toString(), "track_art_m1");
        EXPECT_FALSE(harness.isVisible("musicTrimArtworkNote"));
        EXPECT_EQ(harness.text("musicTrimArtist"), "Unknown Artist");
    }
    EXPECT_EQ(harness.text("musicTrimTitle"), "Trim Audio");
    EXPECT_EQ(harness.text("musicTrimTrack"), "Harbour Tone");
    EXPECT_EQ(harness.text("musicTrimStart"), "0:00");
    EXPECT_EQ(harness.text("musicTrimEnd"), "0:30");
    EXPECT_EQ(harness.text("musicTrimDuration"), "Duration: 0:30");
    EXPECT_EQ(harness.find("musicTrimGenerate")->property("label").toString(), "Generate Video");
    EXPECT_NE(harness.find("musicTrimGenerate")->property("fillGradient").value<QObject *>(), nullptr)
        << "Generate Video stands on a blue gradient";
    EXPECT_EQ(harness.find("musicTrimHeaderIcon")->property("text").toString(), QString(QChar(0xe473)))
        << "the header's equaliser";
    {
        // The dialog keeps within 85 % of the window; its body scrolls instead.
        QQuickItem *generate = harness.find("musicTrimGenerate");
        const double bottom = generate->mapToScene(QPointF(0, generate->height())).y();
        EXPECT_LE(bottom, 760.0);
        EXPECT_LE(harness.find("musicTrimBody")->height(), 0.85 * 760);
    }
    EXPECT_TRUE(harness.find("musicTrimPreset_2")->property("selected").toBool()) << "30s";
    shoot("music-trim");
    harness.click("musicTrimPreset_0");
    EXPECT_EQ(harness.text("musicTrimDuration"), "Duration: 0:10");
    harness.click("musicTrimPlay");
    ASSERT_TRUE(until([&] { return trim->playing(); }, 5000));
    harness.click("musicTrimCancel");
    ASSERT_TRUE(until([&] { return !trim->isOpen(); }));
    EXPECT_EQ(trim->engine(), nullptr);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicScreensViewTest, TheHeroTakesItsColoursAndPictureFromTheTracksOwnBytes) {
    HeroPalette::clearCacheForTests();
    QImage red(120, 120, QImage::Format_RGB32);
    red.fill(QColor(0xC0, 0x30, 0x40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    load("MusicLibHero { objectName: \"hero\"; width: 400 }", QSize(420, 320));
    QQuickItem *hero = harness.find("hero");
    ASSERT_NE(hero, nullptr);
    // A track without an artwork address whose audio is not read here: only its bytes can colour the hero.
    hero->setProperty("section", QVariantMap{{"heading", "Best of Nova"},
                                             {"trackTitle", "Harbour Tone"},
                                             {"url", "music/u/own-bytes.mp3"},
                                             {"baseColor", QColor(0xff, 0x57, 0x22)},
                                             {"embeddedArt", bytes}});
    auto *palette = hero->findChild<HeroPaletteState *>();
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(until([&] { return palette->resolved() && palette->hasDominant(); }, 5000));
    const QColor dominant = palette->dominant();
    EXPECT_LT(std::abs(dominant.red() - 0xC0) + std::abs(dominant.green() - 0x30) + std::abs(dominant.blue() - 0x40),
              30)
        << dominant.name().toStdString();
    EXPECT_EQ(hero->property("primary").value<QColor>(), dominant);
    auto *art = hero->findChild<QQuickItem *>("musicArtwork");
    ASSERT_NE(art, nullptr);
    auto *resolver = qobject_cast<MusicArtworkState *>(art->property("resolver").value<QObject *>());
    ASSERT_NE(resolver, nullptr);
    ASSERT_TRUE(until([&] { return !resolver->loading(); }));
    EXPECT_EQ(resolver->source(), MusicArtworkState::dataUrl(bytes));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicScreensViewTest, AHeroWhosePictureHoldsNoColourShowsItsMoodColour) {
    HeroPalette::clearCacheForTests();
    const auto pngOf = [](const QColor &fill) {
        QImage image(120, 120, QImage::Format_ARGB32);
        image.fill(fill);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    load("MusicLibHero { objectName: \"hero\"; width: 400 }", QSize(420, 320));
    QQuickItem *hero = harness.find("hero");
    ASSERT_NE(hero, nullptr);
    const QColor mood(0x22, 0x88, 0x55);
    hero->setProperty("section", QVariantMap{{"heading", "Best of Nova"},
                                             {"trackTitle", "Harbour Tone"},
                                             {"url", "music/u/red.mp3"},
                                             {"baseColor", mood},
                                             {"embeddedArt", pngOf(QColor(0xC0, 0x30, 0x40))}});
    auto *palette = hero->findChild<HeroPaletteState *>();
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(until([&] { return palette->resolved() && palette->hasDominant(); }, 5000));
    EXPECT_NE(hero->property("primary").value<QColor>(), mood);

    // The next featured track's picture is all transparent: no colour to take, so the red goes too.
    hero->setProperty("section", QVariantMap{{"heading", "Best of Nova"},
                                             {"trackTitle", "Glass Harbour"},
                                             {"url", "music/u/clear.mp3"},
                                             {"baseColor", mood},
                                             {"embeddedArt", pngOf(Qt::transparent)}});
    ASSERT_TRUE(until([&] { return palette->imageKey() == "music/u/clear.mp3" && !palette->hasDominant(); }, 5000));
    EXPECT_FALSE(palette->hasAccent());
    EXPECT_EQ(hero->property("primary").value<QColor>(), mood);
    const QColor secondary = hero->property("secondary").value<QColor>();
    EXPECT_EQ(QColor(secondary.rgb()), mood);
    EXPECT_NEAR(secondary.alphaF(), 0.7, 0.01);
    EXPECT_TRUE(harness.isVisible("musicHeroShadow"));
    shoot("hero-no-colour");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicScreensViewTest, LyricsMarkTheLineBeingSungAndTheVideoSaysWhatItLacks) {
    load("Row { anchors.fill: parent\n"
         "  SynchronizedLyricsView { id: lyrics; objectName: \"lyrics\"; width: 360; height: parent.height; fadeColor: "
         "QmDt.windowBg }\n"
         "  MusicVideoPlayer { objectName: \"video\"; width: 360; height: parent.height; active: true } }",
         QSize(720, 480));
    EXPECT_TRUE(harness.isVisible("lyricsUnavailable"));
    EXPECT_EQ(harness.text("musicVideoTitle"), "No video available");
    EXPECT_EQ(harness.text("musicVideoSubtitle"), "This track doesn't have a music video");
    auto *lyrics =
        qobject_cast<SynchronizedLyricsState *>(harness.find("lyrics")->property("lyrics").value<QObject *>());
    ASSERT_NE(lyrics, nullptr);
    lyrics->setFollowPlayer(false);
    LyricsData data;
    data.lines = {LyricsLine{0, "[Verse] Down by the HARBOUR,", {}}, LyricsLine{4'000, "(oh) lights on the water", {}},
                  LyricsLine{8'000, "[Chorus]", {}}, LyricsLine{9'000, "we sail home again!", {}}};
    lyrics->setLyrics(data);
    lyrics->setPosition(5'000);
    ASSERT_TRUE(until([&] { return harness.isVisible("lyricsLine_2"); }));
    EXPECT_FALSE(harness.isVisible("lyricsUnavailable"));
    EXPECT_EQ(harness.text("lyricsLine_0"), "Down by the harbour");
    EXPECT_EQ(harness.text("lyricsLine_1"), "Lights on the water");
    EXPECT_EQ(harness.text("lyricsLine_2"), "We sail home again!");
    ASSERT_TRUE(until([&] {
        return harness.find("lyricsLine_1")->opacity() == 1.0 && harness.find("lyricsLine_0")->opacity() < 0.4;
    }));
    shoot("music-lyrics-video");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicScreensViewTest, TheStudioPopupFailsWithItsReasonAndKeepsTheForm) {
    platform::EmbeddedBackend embedded(platform::EmbeddedBackendOptions{});
    qputenv(ApiClient::kBaseUrlEnvVar, embedded.baseUrl().toUtf8());
    DesktopShellController::resetForTests();
    load("MusicStudioPopup { id: popup; objectName: \"popup\" }\nComponent.onCompleted: popup.open()", QSize(720, 760));
    ASSERT_TRUE(until([&] { return harness.isVisible("musicStudioHeading"); }));
    EXPECT_EQ(harness.text("musicStudioHeading"), "Create Music from Story");
    auto *studio =
        qobject_cast<MusicStudioState *>(harness.find("musicStudioScreen")->property("studio").value<QObject *>());
    ASSERT_NE(studio, nullptr);
    ASSERT_TRUE(until([&] { return !studio->avatarLoading(); }));
    harness.typeText("musicStudioTitleInput", "Harbour");
    studio->setDescription("lights on the water");
    EXPECT_TRUE(harness.isVisible("musicStudioBackground"))
        << "the form lies on the themed background in the pop-up too";
    EXPECT_FALSE(harness.isVisible("musicStudioAppBar")) << "the pop-up has its own title and close";
    shoot("music-studio");
    harness.click("musicStudioCreate");
    ASSERT_TRUE(until([&] { return !studio->submitting() && studio->songTitle() == "Harbour"; }, 10000));
    EXPECT_FALSE(harness.isVisible("musicStudioHeading")) << "the pop-up closed for the Music page";
    EXPECT_EQ(DesktopShellController::ensureRegistered().destinationKeyText(), "music");
    EXPECT_EQ(studio->description(), "lights on the water");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicScreensViewTest, TheStudioRouteOpensTheStudioAsAPageWithItsArguments) {
    EXPECT_EQ(AppNavigator::screenView("MusicStudioScreen"), "features/main/view/music/studio/MusicStudioScreen.qml");
    load("RoutePage { anchors.fill: parent; page: ({ name: \"/music-studio\", screen: \"MusicStudioScreen\", "
         "arguments: { popup: false, customContext: \"the sea at night\", journalTitle: \"Harbour\" } }) }",
         QSize(720, 900));
    ASSERT_TRUE(until([&] { return harness.isVisible("musicStudioHeading"); }));
    EXPECT_TRUE(harness.isVisible("musicStudioBack"));
    EXPECT_EQ(harness.text("musicStudioTitleBar"), "Music Studio");
    auto *studio =
        qobject_cast<MusicStudioState *>(harness.find("musicStudioScreen")->property("studio").value<QObject *>());
    ASSERT_NE(studio, nullptr);
    EXPECT_EQ(studio->description(), "the sea at night");
    EXPECT_EQ(studio->songTitle(), "Harbour");
    EXPECT_EQ(harness.find("musicStudioLibrary")->property("tooltip").toString(), "Music Library");
    ASSERT_TRUE(until([&] { return !studio->avatarLoading(); }));
    // Once the avatar is known its button stands at the right: with no picture, the person icon.
    EXPECT_TRUE(harness.isVisible("musicStudioAvatar"));
    EXPECT_EQ(harness.find("musicStudioAvatar")->width(), 36);
    EXPECT_TRUE(harness.isVisible("musicStudioAvatarPerson"));
    EXPECT_TRUE(harness.isVisible("musicStudioBackground")) << "the page sits on the themed background";
    shoot("music-studio-page");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// On a short window the form scrolls under the page's bar, which stays where it is.
TEST_F(MusicScreensViewTest, TheStudioPagesBarStaysWhileTheFormScrolls) {
    load("RoutePage { anchors.fill: parent; page: ({ name: \"/music-studio\", screen: \"MusicStudioScreen\" }) }",
         QSize(720, 420));
    ASSERT_TRUE(until([&] { return harness.isVisible("musicStudioHeading"); }));
    QQuickItem *form = harness.find("musicStudioForm");
    QQuickItem *bar = harness.find("musicStudioAppBar");
    QQuickItem *heading = harness.find("musicStudioHeading");
    ASSERT_TRUE(form && bar && heading);
    ASSERT_GT(form->property("contentHeight").toDouble(), form->height()) << "the form is taller than the window";
    const QPointF barAt = bar->mapToScene({0, 0});
    const QPointF headingAt = heading->mapToScene({0, 0});
    EXPECT_GE(form->mapToScene({0, 0}).y(), barAt.y() + bar->height()) << "the form starts below the bar";
    form->setProperty("contentY", form->property("contentHeight").toDouble() - form->height());
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_LT(heading->mapToScene({0, 0}).y(), headingAt.y()) << "the form scrolled";
    EXPECT_EQ(bar->mapToScene({0, 0}), barAt);
    EXPECT_TRUE(harness.isVisible("musicStudioBack"));
    shoot("music-studio-page-scrolled");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicScreensViewTest, WhileThePlayerIsExpandedTheFullPlayerTakesTheStudiosPlace) {
    QTemporaryDir dir;
    const QString file = dir.filePath("tone.mp3");
    ASSERT_TRUE(test::writeAudioFile(file, test::silentMp3(60)));
    load("MusicStudioScreen { anchors.fill: parent }", QSize(720, 760));
    ASSERT_TRUE(until([&] { return harness.isVisible("musicStudioHeading"); }));
    auto controller = MusicLibraryController::getOrCreate();
    const MusicTrack t = test::playableTone(file);
    // The first play expands the player: the full player opens and the form goes.
    run(controller->play(t));
    ASSERT_TRUE(until([&] { return !harness.isVisible("musicStudioForm"); }));
    EXPECT_TRUE(controller->isPlayerExpanded());
    EXPECT_TRUE(NowPlayingController::to().isFullPlayerOpen());
    // Closing the full player gives the form back and the player is no longer expanded.
    NowPlayingController::to().collapseFullPlayer();
    ASSERT_TRUE(until([&] { return harness.isVisible("musicStudioForm"); }));
    EXPECT_FALSE(controller->isPlayerExpanded());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicScreensViewTest, ArtworkShowsTheAudiosOwnCoverOrTheNote) {
    QImage picture(300, 300, QImage::Format_RGB32);
    picture.fill(QColor(0x2a, 0x9d, 0x8f));
    QPainter(&picture).fillRect(QRect(60, 60, 180, 180), QColor(0xe9, 0xc4, 0x6a));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    QTemporaryDir dir;
    ASSERT_TRUE(test::writeTaggedMp3(dir.filePath("tone.mp3"), 2, {}, png));
    QFile audio(dir.filePath("tone.mp3"));
    ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
    backend.route("GET", "/tone.mp3").respond(200, audio.readAll());
    load("Row { x: 20; y: 20; spacing: 20\n"
         "  MusicArtwork { objectName: \"withCover\"; edge: 120; fileUrl: \"" +
             (backend.baseUrl() + "/tone.mp3").toUtf8() +
             "\" }\n"
             "  MusicArtwork { objectName: \"withNothing\"; edge: 120 } }",
         QSize(300, 160));
    ASSERT_TRUE(until([&] { return harness.isVisible("musicArtworkPicture"); }));
    auto *withCover = harness.find("withCover");
    auto *resolver = qobject_cast<MusicArtworkState *>(withCover->property("resolver").value<QObject *>());
    ASSERT_NE(resolver, nullptr);
    EXPECT_EQ(resolver->source(), MusicArtworkState::dataUrl(png));
    EXPECT_EQ(resolver->decodeEdge(), 120) << "a ratio of 1 offscreen";
    ASSERT_TRUE(until([&] {
        const QList<QQuickItem *> notes = harness.findAll("musicArtworkNote");
        return notes.size() == 2 && !test::QmlHarness::isEffectivelyVisible(notes.at(0)) &&
               test::QmlHarness::isEffectivelyVisible(notes.at(1)) && notes.at(1)->opacity() == 1.0;
    }));
    ASSERT_TRUE(until([&] { return harness.find("musicArtworkPicture")->opacity() == 1.0; }));
    {
        // Without a picture the ground is the card colour with 6 % black laid over it.
        const QColor card = DesktopTokens::instance().property("panelBg").value<QColor>();
        const QColor expected = QColor::fromRgbF(card.redF() * 0.94, card.greenF() * 0.94, card.blueF() * 0.94);
        ASSERT_TRUE(until([&] {
            const QColor ground = harness.find("withNothing")->property("color").value<QColor>();
            return std::abs(ground.red() - expected.red()) <= 2 && std::abs(ground.green() - expected.green()) <= 2 &&
                   std::abs(ground.blue() - expected.blue()) <= 2;
        })) << harness.find("withNothing")->property("color").value<QColor>().name().toStdString();
    }
    shoot("music-artwork");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicScreensViewTest, TheMusicPageOpensTheStudioAndAFailedStartLeavesNoPlaceholder) {
    platform::EmbeddedBackend embedded(platform::EmbeddedBackendOptions{});
    qputenv(ApiClient::kBaseUrlEnvVar, embedded.baseUrl().toUtf8());
    DesktopShellController::resetForTests();
    put("users/" + uid + "/music/2026-04-30",
        {{"songs", QVariantList{QVariantMap{{"music_url", "music/u/m1.mp3"},
                                            {"title", "Rain Dance"},
                                            {"music_id", "m1"},
                                            {"status", "completed"},
                                            {"avatarId", "av1"},
                                            {"created_at", "2026-04-30T10:00:00Z"}}}}});
    DesktopShellController::ensureRegistered().goToKey("music");
    harness.setWindowSize(QSize(1180, 760));
    harness.loadInline("import QtQuick\nimport Quillmere\nDesktopWorkspaceView { width: 1180; height: 760 }");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicCreate"); }));
    harness.click("musicCreate");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicStudioHeading"); }));
    auto *studio =
        qobject_cast<MusicStudioState *>(harness.find("musicStudioScreen")->property("studio").value<QObject *>());
    ASSERT_NE(studio, nullptr);
    studio->setDescription("rain on the roof");
    harness.click("musicStudioInstrumental");
    EXPECT_TRUE(studio->instrumental());
    shoot("music-studio-popup");
    auto controller = MusicLibraryController::getOrCreate();
    int placeholdersShown = 0;
    QObject::connect(controller.get(), &MusicLibraryController::libraryChanged, studio, [&] {
        for (const MusicTrack &t : controller->avatarTracks())
            placeholdersShown += t.isGenerating() ? 1 : 0;
    });
    harness.click("musicStudioCreate");
    {
        // While the start runs the button shows a spinner instead of its text and takes no press.
        QQuickItem *create = harness.find("musicStudioCreate");
        EXPECT_TRUE(studio->submitting());
        EXPECT_EQ(create->property("label").toString(), "");
        EXPECT_TRUE(create->property("busy").toBool());
        EXPECT_FALSE(create->isEnabled());
        EXPECT_EQ(create->property("accessibleName").toString(), "Create Music");
    }
    ASSERT_TRUE(until([&] { return !studio->submitting() && studio->description() == "rain on the roof"; }, 10000));
    EXPECT_FALSE(harness.isVisible("musicStudioHeading"));
    EXPECT_GE(placeholdersShown, 2) << "the two placeholders showed at once";
    EXPECT_TRUE(studio->instrumental()) << "the form came back";
    for (const MusicTrack &t : controller->avatarTracks())
        EXPECT_FALSE(t.isGenerating()) << "and went again";
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}
