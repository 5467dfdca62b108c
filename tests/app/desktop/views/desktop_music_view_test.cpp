// The desktop Music page: the table's columns by width, the generating pill's time,
// the home's shelves over the embedded store (no repeated titles, the recently played
// kept out of the others), and the page as the person sees it in light and dark, in
// place of the workspace's placeholder.
#include "desktop/shell/music_studio_popup_state.h"
#include "desktop/tokens/desktop_tokens.h"
#include "desktop/views/music/desktop_music_page.h"

#include "app/features/music/music_library_fixture.h"
#include "app/services/music/audio_fixtures.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/shell/desktop_slots.h"
#include "features/main/controller/home_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "foundation/services.h"
#include "platform/backend/social/music_routes.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "routes/app_navigator.h"
#include "services/music/library/music_history.h"
#include "services/music/library/playlist_service.h"
#include "services/music/music_recommendations.h"
#include "services/music/music_service.h"
#include "services/music/music_shelves.h"
#include "services/music/player/background_music_service.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/fake_http_server.h"
#include "support/ink_rows.h"
#include "support/picture_checks.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "support/test_accounts.h"

#include <QAccessible>
#include <QDir>

#include <QQmlListReference>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

using namespace qm;

TEST(MusicTableRulesTest, ColumnsDropOutWithTheWidth) {
    struct Case {
        double width;
        MusicTableColumns columns;
    };
    const QList<Case> cases = {
        {870, {true, true, true}},   {869, {true, false, true}},  {740, {true, false, true}},
        {739, {true, false, false}}, {670, {true, false, false}}, {669, {false, false, false}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopMusicPage::resolveColumns(c.width), c.columns) << c.width;
    EXPECT_EQ(DesktopMusicPage::titleRoom({true, true, true}, 870), 240);
}

namespace {

class MusicPageTest : public test::MusicLibraryFixture {
protected:
    MusicPageTest() : MusicLibraryFixture(QStringLiteral("page")) {}
    static QVariantMap song(const QString &id, const QString &title, int hour, const QVariantMap &extra = {}) {
        QVariantMap row{{"music_url", "music/u/" + id + ".mp3"},
                        {"title", title},
                        {"music_id", id},
                        {"status", "completed"},
                        {"avatarId", "av1"},
                        {"avatar_name", "Nova"},
                        {"duration", 185},
                        {"created_at", QStringLiteral("2026-04-30T%1:00:00Z").arg(hour, 2, 10, QLatin1Char('0'))}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            row.insert(it.key(), it.value());
        return row;
    }
};

QStringList shelfTitles(const QVariantList &shelves) {
    QStringList titles;
    for (const QVariant &s : shelves)
        titles << s.toMap().value("title").toString();
    return titles;
}

QStringList cardTitles(const QVariant &shelf) {
    QStringList titles;
    for (const QVariant &c : shelf.toMap().value("tracks").toList())
        titles << c.toMap().value("title").toString();
    return titles;
}

} // namespace

TEST_F(MusicPageTest, TheShelvesAreToldOnlyWhenTheyComeOutDifferent) {
    put("users/" + uid + "/music/2026-04-30",
        {{"songs", QVariantList{song("m1", "Rain Dance", 9, {{"mood", "Calm"}}), song("m2", "Sunrise", 10)}}});
    DesktopMusicPage page;
    MusicLibraryController &c = page.controller();
    ASSERT_TRUE(until([&] { return c.avatarTracks().size() == 2; }));
    ASSERT_TRUE(test::settle());
    ASSERT_EQ(cardTitles(page.shelves().last()), (QStringList{"Sunrise", "Rain Dance"}));
    QSignalSpy shelvesTold(&page, &DesktopMusicPage::shelvesChanged);
    QSignalSpy pageTold(&page, &DesktopMusicPage::changed);

    // A change of the library that leaves every shelf as it was: the page is told, the
    // shelves (and so their cards) are not.
    Q_EMIT c.libraryChanged();
    EXPECT_EQ(pageTold.size(), 1);
    EXPECT_EQ(shelvesTold.size(), 0);

    // A new track changes the recently added shelf.
    put("users/" + uid + "/music/2026-04-30",
        {{"songs", QVariantList{song("m1", "Rain Dance", 9, {{"mood", "Calm"}}), song("m2", "Sunrise", 10),
                                song("m3", "Tide", 11)}}});
    ASSERT_TRUE(until([&] { return shelvesTold.size() == 1; }));
    EXPECT_EQ(cardTitles(page.shelves().last()), (QStringList{"Tide", "Sunrise", "Rain Dance"}));

    // Away to a list and back: the home's shelves are read again, as they now are.
    page.select(MusicLibraryController::kAllTracks);
    EXPECT_EQ(page.body(), "table");
    put("users/" + uid + "/music/2026-04-30",
        {{"songs", QVariantList{song("m1", "Rain Dance", 9, {{"mood", "Calm"}}), song("m3", "Tide", 11)}}});
    ASSERT_TRUE(until([&] { return c.avatarTracks().size() == 2; }));
    const qsizetype before = shelvesTold.size();
    page.select(QString());
    EXPECT_EQ(page.body(), "home");
    EXPECT_GT(shelvesTold.size(), before);
    EXPECT_EQ(cardTitles(page.shelves().last()), (QStringList{"Tide", "Rain Dance"}));
}

TEST_F(MusicPageTest, ShelvesSkipRepeatedTitlesAndKeepRecentPlaysOutOfTheOthers) {
    put("users/" + uid + "/music/2026-04-30",
        {{"songs", QVariantList{song("m1", "Rain Dance", 9, {{"mood", "Calm"}}), song("m2", "rain dance ", 10),
                                song("m3", "Sunrise", 11, {{"mood", "Bright"}}), song("m4", "Tide", 12),
                                song("m5", "Unfinished", 13, {{"status", "failed"}})}}});
    put("users/" + uid + "/playlists/recently_played",
        {{"name", "Recently played"}, {"track_ids", QVariantList{"m3"}}, {"track_count", 1}});
    DesktopMusicPage page;
    MusicLibraryController &c = page.controller();
    ASSERT_TRUE(until([&] { return c.avatarTracks().size() == 5 && c.recentlyPlayedPlaylist(); }));
    const QVariantList shelves = page.shelves();
    ASSERT_EQ(shelfTitles(shelves), (QStringList{"Pick up where you left off", "Made for Nova", "Recently added"}));
    EXPECT_EQ(cardTitles(shelves.at(0)), (QStringList{"Sunrise"}));
    for (int i = 1; i < shelves.size(); ++i) {
        const QStringList titles = cardTitles(shelves.at(i));
        EXPECT_FALSE(titles.contains("Sunrise")) << i;
        EXPECT_FALSE(titles.contains("Unfinished")) << i;
        EXPECT_EQ(titles.filter("rain dance", Qt::CaseInsensitive).size(), 1) << i;
    }
    EXPECT_EQ(page.body(), "home");
    EXPECT_EQ(page.title(), "Home");

    // A search from the home searches the library and shows the table.
    page.setSearchText("tide");
    EXPECT_EQ(page.body(), "table");
    ASSERT_EQ(page.rows().size(), 1);
    const QVariantMap row = page.rows().first().toMap();
    EXPECT_EQ(row.value("title"), "Tide");
    EXPECT_EQ(row.value("time"), "3:05");
    EXPECT_EQ(row.value("plays"), "—");
    EXPECT_EQ(row.value("mood"), "");
    EXPECT_EQ(page.countsLine(), "1 track");
    page.setSearchText("nothing like it");
    EXPECT_EQ(page.body(), "empty");
    page.clearSearch();
    EXPECT_EQ(page.body(), "home");

    page.select(MusicLibraryController::kAllTracks);
    EXPECT_EQ(page.title(), "All tracks");
    const QVariantList rows = page.rows();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows.first().toMap().value("pill"), "Failed");
    EXPECT_FALSE(rows.first().toMap().value("ready").toBool());
    page.select(QStringLiteral("deleted_elsewhere"));
    EXPECT_EQ(page.title(), "Playlist");
    EXPECT_EQ(page.body(), "empty");
}

class MusicPageViewTest : public MusicPageTest {
protected:
    void SetUp() override {
        trending = {QVariantMap{{"music_id", "pub1"},
                                {"creator_id", "someone"},
                                {"music_title", "City Lights"},
                                {"music_url", "https://cdn.example/city.mp3"},
                                {"artist", "Mara"},
                                {"mood", "Bright"}}};
        MusicPageTest::SetUp();
        DesktopShellController::resetForTests();
        DesktopSlots::instance().resetForTests();
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        harness.addImportPath(kQmlImportPath);
        harness.setWindowSize(QSize(1180, 720));
    }
    void TearDown() override {
        test::await(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        MusicPageTest::TearDown();
    }
    QString shots() const { return qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()); }
    test::QmlHarness harness;
};

TEST_F(MusicPageViewTest, TheWorkspaceShowsTheMusicPageWithShelvesAndTheTable) {
    put("users/" + uid + "/music/2026-04-30",
        {{"songs", QVariantList{song("m1", "Rain Dance", 9, {{"mood", "Calm"}, {"play_count", 4}}),
                                song("m2", "Sunrise", 10, {{"mood", "Bright"}}),
                                song("m3", "Harbour Lights", 11, {{"genre", "Folk"}}),
                                song("m4", "Making it", 12,
                                     {{"status", "generating"},
                                      {"music_url", ""},
                                      {"stage", "composing"},
                                      {"created_at", clock.now().addSecs(-60).toString(Qt::ISODate)}}),
                                song("m5", "Broken", 8, {{"status", "failed"}, {"music_url", ""}})}}});
    DesktopShellController::ensureRegistered().goToKey("music");
    harness.loadInline("import QtQuick\nimport Quillmere\nDesktopWorkspaceView { width: 1180; height: 720 }");
    ASSERT_TRUE(until([&] { return harness.isVisible("desktopMusicView"); }));
    auto *page =
        qobject_cast<DesktopMusicPage *>(harness.find("desktopMusicView")->property("music").value<QObject *>());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(harness.isVisible("destinationPlaceholder"));
    ASSERT_TRUE(until([&] { return harness.isVisible("musicShelf_1"); }));
    EXPECT_EQ(harness.text("musicTitle"), "Home");
    EXPECT_EQ(harness.text("musicCounts"), "5 tracks  ·  4 plays");
    EXPECT_TRUE(harness.isVisible("musicCard_0_0"));
    // The audiobooks and podcasts row has its place on the home (no recent shelf: first).
    QQuickItem *audiobooks = harness.find("musicAudiobooks");
    ASSERT_NE(audiobooks, nullptr);
    EXPECT_EQ(audiobooks->property("heading").toString(), "Audiobooks & podcasts");
    EXPECT_EQ(audiobooks->property("posterHeight").toDouble(), 140);
    EXPECT_LE(audiobooks->mapToScene(QPointF(0, 0)).y(), harness.find("musicShelf_0")->mapToScene(QPointF(0, 0)).y());

    // "Create music", at the top of the lists: the studio in a 520-wide panel under its
    // own title bar, shown while the process-wide flag is set.
    EXPECT_TRUE(harness.find("musicSidebar")->isAncestorOf(harness.find("musicCreate")));
    EXPECT_FALSE(MusicStudioPopupState::instance().isOpen());
    harness.click("musicCreate");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicStudioTitleBar"); }));
    EXPECT_EQ(harness.text("musicStudioPopupTitle"), "Create music");
    EXPECT_EQ(harness.find("musicStudioClose")->property("tooltip").toString(), "Close  (Esc)");
    QQuickItem *bar = harness.find("musicStudioTitleBar");
    EXPECT_EQ(bar->width(), 520);
    EXPECT_EQ(bar->height(), 44);
    EXPECT_TRUE(MusicStudioPopupState::instance().isOpen());
    harness.click("musicStudioClose");
    ASSERT_TRUE(until([&] { return !harness.isVisible("musicStudioTitleBar"); }));
    EXPECT_FALSE(MusicStudioPopupState::instance().isOpen());
    // Any move of the shell closes it, even to the page already shown.
    harness.click("musicCreate");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicStudioTitleBar"); }));
    DesktopShellController::ensureRegistered().goToKey("music");
    ASSERT_TRUE(until([&] { return !harness.isVisible("musicStudioTitleBar"); }));
    EXPECT_FALSE(MusicStudioPopupState::instance().isOpen());

    auto &theme = AppThemeService::instance();
    for (bool light : {true, false}) {
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        const QImage shot = harness.screenshot(QString("%1/music-home-%2.png").arg(shots(), light ? "light" : "dark"));
        EXPECT_EQ(light, shot.pixelColor(600, 700).lightness() > 128);
    }

    harness.click("musicSidebarItem___all__");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRow_4"); }));
    EXPECT_EQ(harness.text("musicTitle"), "All tracks");
    EXPECT_EQ(harness.text("musicRowTitle_0"), "Making it");
    EXPECT_TRUE(harness.isVisible("musicRowPill_0"));
    EXPECT_EQ(page->rows().first().toMap().value("pill"), "Composing");
    EXPECT_EQ(page->rows().last().toMap().value("pill"), "Failed");
    EXPECT_EQ(harness.find("musicRowPill_4")->property("tip").toString(),
              "This track did not finish. Right-click to retry or clear.");
    EXPECT_EQ(harness.find("musicRowPill_0")->property("tip").toString(), "") << "no stage label and no time yet";
    // Pointing at the Failed pill shows why.
    QQuickItem *failedPill = harness.find("musicRowPill_4");
    QTest::mouseMove(harness.window(),
                     failedPill->mapToScene(QPointF(failedPill->width() / 2, failedPill->height() / 2)).toPoint());
    ASSERT_TRUE(until([&] { return harness.isVisible("musicPillTip_4"); }, 3000));
    EXPECT_EQ(harness.text("musicPillTip_4"), "This track did not finish. Right-click to retry or clear.");
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(QString("%1/music-pill-tip.png").arg(shots()));
    for (bool light : {true, false}) {
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        harness.screenshot(QString("%1/music-table-%2.png").arg(shots(), light ? "light" : "dark"));
    }

    harness.typeText("musicSearchInput", "harb");
    ASSERT_TRUE(until([&] { return !harness.exists("musicRow_1"); }));
    EXPECT_EQ(harness.text("musicRowTitle_0"), "Harbour Lights");
    EXPECT_TRUE(harness.isVisible("musicSearchClear"));
    harness.typeText("musicSearchInput", "zzz");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicEmpty"); }));
    harness.click("musicClearSearch");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRow_4"); }));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// The side list's words and counts, and the track table's numbers and titles, sit on
// their row's middle (within a pixel), selected or not, in both themes. The labels read have no descenders, so their
// glyphs span the height the line is centred by.
TEST_F(MusicPageViewTest, TheSideListsLabelsSitOnTheirRowsMiddle) {
    put("users/" + uid + "/music/2026-04-30",
        {{"songs", QVariantList{song("m1", "Rain Dance", 9), song("m2", "Sunrise", 10), song("m3", "Tide", 11)}}});
    DesktopShellController::ensureRegistered().goToKey("music");
    harness.loadInline("import QtQuick\nimport Quillmere\nDesktopWorkspaceView { width: 1180; height: 720 }");
    ASSERT_TRUE(until([&] { return harness.isVisible("desktopMusicView"); }));
    ASSERT_TRUE(until([&] { return harness.isVisible("musicSidebarItem___all__"); }));
    // All tracks chosen: its row selected, Home's not, and its count drawn.
    harness.click("musicSidebarItem___all__");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRow_2"); }));
    ASSERT_TRUE(until([&] {
        QQuickItem *count = harness.find("musicSidebarItem___all__")->findChild<QQuickItem *>("musicSidebarCount");
        return count && count->isVisible() && count->property("text").toString() == "3";
    }));
    auto &theme = AppThemeService::instance();
    for (const bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        const QImage shot =
            harness.screenshot(QString("%1/music-side-list-%2.png").arg(shots(), light ? "light" : "dark"));
        // The side list's rows (label and count) and a row of the track table (its title).
        for (const auto &[name, labelName] :
             {std::pair{"musicSidebarItem_home", "musicSidebarLabel"},
              std::pair{"musicSidebarItem___all__", "musicSidebarLabel"}, std::pair{"musicRow_0", "musicRowTitle_0"}}) {
            SCOPED_TRACE(name);
            QQuickItem *row = harness.find(name);
            ASSERT_NE(row, nullptr);
            QList<QQuickItem *> texts{row->findChild<QQuickItem *>(labelName)};
            ASSERT_NE(texts.first(), nullptr);
            if (QQuickItem *count = row->findChild<QQuickItem *>("musicSidebarCount"); count && count->isVisible())
                texts << count;
            // A track's row: its number, left of the title, too.
            if (QString(name) == "musicRow_0") {
                QQuickItem *number = row->findChild<QQuickItem *>("musicRowNumber_0");
                ASSERT_NE(number, nullptr);
                ASSERT_TRUE(number->isVisible());
                texts << number;
            }
            const QRectF box = qm::test::sceneRectOf(row);
            for (QQuickItem *text : texts) {
                SCOPED_TRACE(text->property("text").toString().toStdString());
                const std::optional<qm::test::InkRows> rows =
                    qm::test::inkRowsOf(shot, qm::test::sceneRectOf(text), box.adjusted(0, 2, 0, -2));
                ASSERT_TRUE(rows.has_value()) << "nothing of the text was drawn";
                EXPECT_GE(rows->bottom - rows->top + 1, 7);
                EXPECT_NEAR(rows->centre(), box.center().y(), 1.0)
                    << "glyph rows " << rows->top << ".." << rows->bottom << " in a row spanning " << box.top() << ".."
                    << box.bottom();
            }
        }
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicPageViewTest, APageTheStudioOpensShowsInsideThePopupAboveTheStudio) {
    test::await(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
    DesktopShellController::ensureRegistered().goToKey("music");
    harness.loadInline("import QtQuick\nimport Quillmere\nDesktopWorkspaceView { width: 1180; height: 720 }");
    ASSERT_TRUE(until([&] { return harness.isVisible("desktopMusicView"); }));
    const int appPages = AppNavigator::instance().depth();
    harness.click("musicCreate");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicStudioScreen"); }));
    // The panel's own navigator, the studio its only page.
    const auto pages = [&] { return harness.find("musicStudioNavigator")->property("depth").toInt(); };
    EXPECT_EQ(pages(), 1);
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(QString("%1/music-studio-popup.png").arg(shots()));

    // The avatar list, as the studio opens it: inside the panel, over the studio, with
    // the app's own pages (behind the scrim) untouched.
    const auto openAvatars = [&] {
        QMetaObject::invokeMethod(harness.find("musicStudioScreen"), "openPage", Q_ARG(QVariant, "AvatarsView"),
                                  Q_ARG(QVariant, QVariantMap{}));
    };
    openAvatars();
    ASSERT_TRUE(until([&] { return harness.isVisible("avatarsView") && !harness.isVisible("musicStudioScreen"); }));
    EXPECT_TRUE(harness.find("musicStudioNavigator")->isAncestorOf(harness.find("avatarsView")));
    EXPECT_EQ(pages(), 2);
    EXPECT_EQ(AppNavigator::instance().depth(), appPages);
    EXPECT_TRUE(harness.isVisible("musicStudioTitleBar"));
    // Drawn over the scrim: the page's title is where the panel is.
    QQuickItem *title = harness.find("avatarsTitle");
    ASSERT_TRUE(until([&] { return harness.isVisible("avatarsTitle"); }));
    QQuickItem *panel = harness.find("musicStudioNavigator");
    const QRectF panelArea = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
    EXPECT_TRUE(panelArea.contains(title->mapRectToScene(QRectF(0, 0, title->width(), title->height()))));
    EXPECT_EQ(harness.text("avatarsTitle"), "My Avatars");
    ASSERT_TRUE(harness.waitForRendering());
    const QImage shot = harness.screenshot(QString("%1/music-studio-avatars.png").arg(shots()));
    // Outside the panel the scrim darkens the page; inside, the avatar list's ground is not dimmed.
    const QPointF inside(panelArea.left() + 12, panelArea.bottom() - 40);
    EXPECT_GT(shot.pixelColor(inside.toPoint()).lightness(), shot.pixelColor(40, 700).lightness() + 40);
    QQuickItem *add = harness.find("avatarsAdd");
    // Inside its circle, clear of the plus.
    const QPointF addDisc = add->mapToScene(QPointF(add->width() * 0.2, add->height() * 0.2)) + QPointF(0.5, 0.5);
    EXPECT_EQ(shot.pixelColor(addDisc.toPoint()), add->property("color").value<QColor>()) << "the page itself is drawn";
    test::await(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::dark));
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(QString("%1/music-studio-avatars-dark.png").arg(shots()));

    // Its back returns to the studio.
    harness.click("avatarsBack");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicStudioScreen") && !harness.exists("avatarsView"); }));
    EXPECT_EQ(pages(), 1);

    // Closed with a page open, the pop-up opens again on the studio.
    openAvatars();
    ASSERT_TRUE(until([&] { return harness.isVisible("avatarsView"); }));
    harness.click("musicStudioClose");
    ASSERT_TRUE(until([&] { return !harness.isVisible("musicStudioTitleBar"); }));
    harness.click("musicCreate");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicStudioScreen"); }));
    EXPECT_EQ(pages(), 1);
    EXPECT_FALSE(harness.exists("avatarsView"));
    EXPECT_EQ(AppNavigator::instance().depth(), appPages);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicPageViewTest, TheRowMenuRenamesDeletesAndClearsAnUnfinishedTrack) {
    QTemporaryDir songs;
    const QString audio = songs.filePath("sunrise.mp3");
    ASSERT_TRUE(test::writeAudioFile(audio, test::silentMp3(40)));
    put("users/" + uid + "/music/2026-04-30",
        {{"songs", QVariantList{song("m1", "Rain Dance", 9, {{"isPublished", true}, {"globalMusicId", "g1"}}),
                                song("m2", "Sunrise", 10, {{"music_url", audio}}),
                                song("m3", "Stuck", 11,
                                     {{"status", "generating"},
                                      {"music_url", ""},
                                      {"created_at", clock.now().addSecs(-31 * 60).toString(Qt::ISODate)}})}}});
    DesktopShellController::ensureRegistered().goToKey("music");
    harness.loadInline("import QtQuick\nimport Quillmere\nItem { width: 1180; height: 720\n"
                       "  DesktopWorkspaceView { anchors.fill: parent }\n"
                       "  ToastHost { anchors.fill: parent } }");
    ASSERT_TRUE(until([&] { return harness.isVisible("desktopMusicView"); }));
    harness.click("musicSidebarItem___all__");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRow_2"); }));
    EXPECT_EQ(harness.text("musicRowTitle_0"), "Stuck");
    EXPECT_EQ(harness.text("musicRowTitle_1"), "Sunrise");
    // A table that is only looked at has made none of its dialogs; each is made when it
    // is first asked for (below).
    for (const char *part : {"musicRenameInput", "musicDeleteText", "musicVideoCreateNow", "musicRenameResultOk"})
        EXPECT_FALSE(harness.exists(part)) << part;
    auto hover = [&](const QString &name) {
        QQuickItem *item = harness.find(name);
        QTest::mouseMove(harness.window(), item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    };
    auto menuEntries = [&] {
        QStringList shown;
        for (const char *value : {"retry", "clear", "play", "queue", "rename", "cover", "share", "publish", "unpublish",
                                  "video", "delete"}) {
            if (harness.isVisible(QStringLiteral("musicTrackMenu_") + value))
                shown << value;
        }
        return shown;
    };
    // A menu entry is taken once the menu has been drawn.
    auto choose = [&](const QString &value) {
        ASSERT_TRUE(until([&] { return harness.isVisible("musicTrackMenu_" + value); }));
        ASSERT_TRUE(harness.waitForRendering());
        harness.click("musicTrackMenu_" + value);
    };
    auto page = [&]() -> DesktopMusicPage & {
        return *qobject_cast<DesktopMusicPage *>(
            harness.find("desktopMusicView")->property("music").value<QObject *>());
    };
    auto &theme = AppThemeService::instance();

    // A track stuck generating for 31 minutes: Failed, only Retry and Clear, not playable.
    EXPECT_EQ(harness.find("musicRowPill_0")->property("tip").toString(),
              "This track did not finish. Right-click to retry or clear.");
    hover("musicRow_0");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRowMenu_0"); }));
    EXPECT_FALSE(harness.isVisible("musicRowPlay_0"));
    EXPECT_FALSE(harness.find("musicRowQueue_0")->isEnabled());
    QQuickItem *stuck = harness.find("musicRow_0");
    QTest::mousePress(harness.window(), Qt::RightButton, Qt::NoModifier,
                      stuck->mapToScene(QPointF(300, stuck->height() / 2)).toPoint());
    QTest::mouseRelease(harness.window(), Qt::RightButton, Qt::NoModifier,
                        stuck->mapToScene(QPointF(300, stuck->height() / 2)).toPoint());
    ASSERT_TRUE(until([&] { return harness.isVisible("musicTrackMenu_clear"); }));
    EXPECT_EQ(menuEntries(), (QStringList{"retry", "clear"}));
    for (bool light : {true, false}) {
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        harness.screenshot(QString("%1/music-unfinished-menu-%2.png").arg(shots(), light ? "light" : "dark"));
    }
    test::await(theme.setBrightnessMode(AppBrightnessMode::light));
    choose("clear");
    ASSERT_TRUE(until([&] { return !harness.exists("musicRow_2"); }));
    EXPECT_EQ(harness.text("musicRowTitle_0"), "Sunrise");
    ASSERT_TRUE(until([&] {
        return harness.property("toastHost", "entry").toMap().value("message").toString() ==
               "Unfinished track removed.";
    }));
    EXPECT_EQ(harness.property("toastHost", "entry").toMap().value("title").toString(), "Cleared");
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(QString("%1/music-cleared-snackbar.png").arg(shots()));

    // The person's own unpublished track: everything.
    hover("musicRow_0");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRowMenu_0"); }));
    harness.click("musicRowMenu_0");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicTrackMenu_rename"); }));
    EXPECT_EQ(menuEntries(), (QStringList{"play", "queue", "rename", "cover", "share", "publish", "video", "delete"}));
    for (bool light : {true, false}) {
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        harness.screenshot(QString("%1/music-row-menu-%2.png").arg(shots(), light ? "light" : "dark"));
    }
    choose("rename");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRenameInput"); }));
    EXPECT_EQ(harness.find("musicRenameInput")->property("text").toString(), "Sunrise");
    harness.find("musicRenameInput")->setProperty("text", QString());
    harness.typeText("musicRenameInput", "  Harbour Dawn ");
    for (bool light : {true, false}) {
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        harness.screenshot(QString("%1/music-rename-%2.png").arg(shots(), light ? "light" : "dark"));
    }
    harness.click("musicRenameSave");
    ASSERT_TRUE(until([&] { return harness.text("musicRowTitle_0") == "Harbour Dawn"; }));
    const auto stored = [&] {
        return run(platform::Platform::instance().documents().get(
                       platform::DocumentStore::doc("users/" + uid + "/music/2026-04-30")))
            .data.value("songs")
            .toList();
    };
    EXPECT_EQ(stored().at(1).toMap().value("title"), "Harbour Dawn");
    EXPECT_FALSE(harness.isVisible("musicRenameInput"));
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRenameResultText"); }));
    EXPECT_EQ(harness.text("musicRenameResultTitle"), "Renamed");
    EXPECT_EQ(harness.text("musicRenameResultText"), "This track is now \u201cHarbour Dawn\u201d.");
    ASSERT_TRUE(harness.waitForRendering());
    harness.click("musicRenameResultOk");
    ASSERT_TRUE(until([&] { return !harness.isVisible("musicRenameResultText"); }));

    // Published: no renaming; sharing copies the link; deleting says it comes off Quillmere.
    hover("musicRow_1");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRowMenu_1"); }));
    harness.click("musicRowMenu_1");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicTrackMenu_share"); }));
    EXPECT_EQ(menuEntries(), (QStringList{"play", "queue", "share", "unpublish", "video", "delete"}));
    QString sharedText;
    MusicLibraryController::setShareHandler([&](const QString &text, const QString &) { sharedText = text; });
    choose("share");
    ASSERT_TRUE(until([&] { return !sharedText.isEmpty(); }));
    MusicLibraryController::setShareHandler({});
    EXPECT_TRUE(sharedText.startsWith("Check out \"Rain Dance\" by Nova on Quillmere!")) << sharedText.toStdString();
    // Unpublishing asks first; Cancel keeps it public.
    hover("musicRow_1");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRowMenu_1"); }));
    harness.click("musicRowMenu_1");
    choose("unpublish");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicUnpublishQuestion"); }));
    EXPECT_EQ(harness.text("musicUnpublishQuestion"), "Remove \u201cRain Dance\u201d from public?");
    {
        // "Unpublish" is filled red, as a step that takes the song from the public is.
        QQuickItem *fill = harness.find("musicUnpublishConfirm")->findChild<QQuickItem *>("buttonFill");
        ASSERT_TRUE(fill);
        EXPECT_EQ(fill->property("color").value<QColor>(), DesktopTokens::danger());
    }
    for (bool light : {true, false}) {
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        harness.screenshot(QString("%1/music-unpublish-%2.png").arg(shots(), light ? "light" : "dark"));
    }
    harness.click("musicUnpublishCancel");
    ASSERT_TRUE(until([&] { return !harness.isVisible("musicUnpublishQuestion"); }));
    EXPECT_EQ(page().rowMenu(1).size(), 6) << "still published";
    hover("musicRow_1");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRowMenu_1"); }));
    harness.click("musicRowMenu_1");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicTrackMenu_delete"); }));
    choose("delete");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicDeleteText"); }));
    EXPECT_EQ(harness.text("musicDeleteText"),
              "Delete \u201cRain Dance\u201d? It is published, so it also comes off Quillmere. This cannot be undone.");
    for (bool light : {true, false}) {
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        harness.screenshot(QString("%1/music-delete-%2.png").arg(shots(), light ? "light" : "dark"));
    }
    harness.click("musicDeleteConfirm");
    ASSERT_TRUE(until([&] { return !harness.exists("musicRow_1"); }));
    EXPECT_EQ(harness.text("musicRowTitle_0"), "Harbour Dawn");
    ASSERT_TRUE(until([&] { return stored().size() == 1; }));
    EXPECT_EQ(stored().first().toMap().value("music_id"), "m2");

    // The music video choice names the track; Create Now without a trim dialog says so.
    hover("musicRow_0");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRowMenu_0"); }));
    harness.click("musicRowMenu_0");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicTrackMenu_video"); }));
    choose("video");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicVideoCreateNow"); }));
    EXPECT_EQ(harness.text("musicVideoOptionsTrack"), "Harbour Dawn");
    // Queueing is the teal button with a list glyph, creating now the purple one with a play glyph.
    EXPECT_EQ(harness.property("musicVideoQueue", "icon").toString(), QString("\uf03a"));
    EXPECT_EQ(harness.property("musicVideoCreateNow", "icon").toString(), QString("\uf04b"));
    {
        auto firstStop = [&](const char *name) {
            auto *gradient = harness.find(name)->property("fillGradient").value<QObject *>();
            EXPECT_NE(gradient, nullptr) << name;
            if (!gradient)
                return QColor();
            QQmlListReference stops(gradient, "stops");
            return stops.count() > 0 ? stops.at(0)->property("color").value<QColor>() : QColor();
        };
        EXPECT_EQ(firstStop("musicVideoQueue"), QColor("#14B8A6"));
        EXPECT_EQ(firstStop("musicVideoCreateNow"), QColor("#8B5CF6"));
    }
    for (bool light : {true, false}) {
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        harness.screenshot(QString("%1/music-video-options-%2.png").arg(shots(), light ? "light" : "dark"));
    }
    harness.click("musicVideoCreateNow");
    EXPECT_FALSE(harness.isVisible("musicVideoCreateNow"));
    // The trim dialog opens on the first 30 s of the song; the backend then says why no
    // video can be made here.
    ASSERT_TRUE(until([&] { return harness.isVisible("musicTrimTitle"); }))
        << harness.property("toastHost", "entry").toMap().value("message").toString().toStdString();
    ASSERT_TRUE(until([&] { return harness.text("musicTrimEnd") == "0:30"; }, 10000));
    EXPECT_EQ(harness.text("musicTrimStart"), "0:00");
    for (bool light : {true, false}) {
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        harness.screenshot(QString("%1/music-video-trim-%2.png").arg(shots(), light ? "light" : "dark"));
    }
    backend.route("POST", "/video/generate-music-video")
        .json(404, QVariantMap{{"detail", QVariantMap{{"message", platform::MusicRoutes::kMusicVideoNotServed}}}});
    ASSERT_TRUE(harness.waitForRendering());
    harness.click("musicTrimGenerate");
    ASSERT_TRUE(until([&] {
        return harness.property("toastHost", "entry").toMap().value("message").toString() ==
               platform::MusicRoutes::kMusicVideoNotServed;
    }));
    EXPECT_FALSE(harness.isVisible("musicTrimTitle"));
    const QVariantMap asked = backend.requestsTo("/video/generate-music-video").first().jsonMap();
    EXPECT_EQ(asked.value("trim_start_ms").toLongLong(), 0);
    EXPECT_EQ(asked.value("trim_end_ms").toLongLong(), 30000);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST(MusicTableRulesTest, MenusOfferWhatTheTrackAllows) {
    auto values = [](const QVariantList &entries) {
        QStringList out;
        for (const QVariant &e : entries)
            out << e.toMap().value("value").toString();
        return out;
    };
    MusicTrack ready;
    ready.name = QStringLiteral("Song");
    ready.url = QStringLiteral("music/u/s.mp3");
    ready.musicId = QStringLiteral("s1");
    MusicTrack failed = ready;
    failed.status = QStringLiteral("failed");
    MusicTrack stalled = ready;
    stalled.status = QStringLiteral("generating");
    stalled.createdAt = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    MusicTrack published = ready;
    published.isPublished = true;
    struct Case {
        MusicTrack track;
        bool owned;
        QStringList entries;
    };
    const QList<Case> cases{
        {failed, true, {"retry", "clear"}},
        {stalled, false, {"retry", "clear"}},
        {ready, true, {"play", "queue", "rename", "share", "publish", "video", "delete"}},
        {published, true, {"play", "queue", "share", "unpublish", "video", "delete"}},
        {ready, false, {"play", "queue", "share", "publish", "video"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(values(DesktopMusicPage::menuFor(c.track, c.owned)), c.entries) << c.entries.join(",").toStdString();
    // With the cover dialogs installed, the own unpublished track offers them too.
    MusicLibraryController::setCoverRegenOpener([](const MusicTrack &) {});
    EXPECT_EQ(values(DesktopMusicPage::menuFor(ready, true)),
              (QStringList{"play", "queue", "rename", "cover", "share", "publish", "video", "delete"}));
    EXPECT_EQ(values(DesktopMusicPage::menuFor(published, true)),
              (QStringList{"play", "queue", "share", "unpublish", "video", "delete"}));
    MusicLibraryController::setCoverRegenOpener({});
    EXPECT_EQ(DesktopMusicPage::noticeColor("error"), "#E6B42318");
}

TEST_F(MusicPageViewTest, TheFirstClickOnARowsPlayButtonPlaysTheRow) {
    QTemporaryDir songs;
    const QString audio = songs.filePath("sunrise.mp3");
    ASSERT_TRUE(test::writeAudioFile(audio, test::silentMp3(40)));
    put("users/" + uid + "/music/2026-04-30",
        {{"songs", QVariantList{song("m1", "Rain Dance", 9), song("m2", "Sunrise", 10, {{"music_url", audio}})}}});
    DesktopShellController::ensureRegistered().goToKey("music");
    harness.loadInline("import QtQuick\nimport Quillmere\nDesktopWorkspaceView { width: 1180; height: 720 }");
    ASSERT_TRUE(until([&] { return harness.isVisible("desktopMusicView"); }));
    harness.click("musicSidebarItem___all__");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRow_1"); }));
    ASSERT_EQ(harness.text("musicRowTitle_0"), "Sunrise");
    // The pointer comes onto the row, then onto its play button, as a hand moves a mouse.
    QQuickItem *row = harness.find("musicRow_0");
    QTest::mouseMove(harness.window(), row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRowPlay_0"); }));
    QQuickItem *button = harness.find("musicRowPlay_0");
    const QPoint onButton = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    QTest::mouseMove(harness.window(), onButton);
    ASSERT_TRUE(test::settle());
    ASSERT_TRUE(harness.waitForRendering());
    ASSERT_TRUE(harness.isVisible("musicRowPlay_0")) << "the play button stays under the pointer";
    QTest::mouseClick(harness.window(), Qt::LeftButton, Qt::NoModifier, onButton);
    ASSERT_TRUE(until([&] {
        const auto current = BackgroundMusicService::instance().currentTrack();
        return current && current->title == QString("Sunrise");
    }));
    // Away from the pointer, the row playing here shows the equaliser in place of its number.
    QTest::mouseMove(harness.window(), QPoint(1100, 700));
    ASSERT_TRUE(until([&] { return BackgroundMusicService::instance().isPlaying(); }));
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRowEqualiser_0"); }));
    EXPECT_EQ(harness.find("musicRowEqualiser_0")->property("text").toString(), QString(QChar(0xe473)));
    EXPECT_EQ(harness.find("musicRowEqualiser_0")->property("color").value<QColor>(),
              DesktopTokens::instance().accent());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// The page by the keys alone: Tab reaches the search field, a shelf's tile (its ring
// and play badge shown) and, in the table, a row and its actions; Enter plays the tile
// or the row, the menu key opens the row's menu on its first entry, Escape closes it
// and the keys are back on the row.
TEST_F(MusicPageViewTest, TheKeysReachTheSearchATileAndARowAndPlayThem) {
    QTemporaryDir songs;
    const QString audio = songs.filePath("sunrise.mp3");
    ASSERT_TRUE(test::writeAudioFile(audio, test::silentMp3(40)));
    put("users/" + uid + "/music/2026-04-30",
        {{"songs", QVariantList{song("m1", "Rain Dance", 9, {{"music_url", audio}}),
                                song("m2", "Sunrise", 10, {{"music_url", audio}})}}});
    DesktopShellController::ensureRegistered().goToKey("music");
    harness.loadInline("import QtQuick\nimport Quillmere\nDesktopWorkspaceView { width: 1180; height: 720 }");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicCard_0_0"); }));
    auto *page =
        qobject_cast<DesktopMusicPage *>(harness.find("desktopMusicView")->property("music").value<QObject *>());
    ASSERT_NE(page, nullptr);
    auto tabTo = [&](QQuickItem *target, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        for (int i = 0; i < 80 && !target->hasActiveFocus(); ++i) {
            QTest::keyClick(harness.window(), Qt::Key_Tab, modifiers);
            harness.waitForRendering(500);
        }
        return target->hasActiveFocus();
    };
    auto ringShown = [](QQuickItem *item) {
        for (QQuickItem *ring : item->findChildren<QQuickItem *>("focusRing"))
            if (test::QmlHarness::isEffectivelyVisible(ring))
                return true;
        return false;
    };
    auto named = [](QQuickItem *item) {
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(item);
        return reader ? reader->text(QAccessible::Name) : QString();
    };

    // The search field takes Tab, and typing there searches.
    QQuickItem *search = harness.find("musicSearchInput");
    ASSERT_TRUE(tabTo(search)) << "Tab reaches the search";
    EXPECT_TRUE(harness.property("musicSearch", "focused").toBool()) << "the field draws its focused border";
    EXPECT_EQ(named(search), "Search title, artist, mood, lyrics…");

    // A shelf's tile: named by its title, ringed, its play badge shown; Enter plays it.
    QQuickItem *tile = harness.find("musicCard_0_0");
    QQuickItem *art = tile->findChild<QQuickItem *>("musicTileArt");
    ASSERT_NE(art, nullptr);
    ASSERT_TRUE(tabTo(art)) << "Tab reaches the first tile";
    EXPECT_TRUE(ringShown(art));
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(tile->findChild<QQuickItem *>("musicTileBadge")));
    const QString tileTitle = tile->property("track").toMap().value("title").toString();
    EXPECT_EQ(named(art), tileTitle);
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(QString("%1/music-tile-focus.png").arg(shots()));
    QTest::keyClick(harness.window(), Qt::Key_Return);
    ASSERT_TRUE(until([&] {
        const auto current = BackgroundMusicService::instance().currentTrack();
        return current && current->title == tileTitle;
    }));

    // The last shelf, below the fold, scrolls into view when the keys come to it.
    QQuickItem *shelves = harness.find("musicShelves");
    const int lastShelf = int(page->shelves().size()) - 1;
    ASSERT_GE(lastShelf, 1);
    QQuickItem *lastTile = harness.find(QStringLiteral("musicCard_%1_0").arg(lastShelf));
    QQuickItem *lastArt = lastTile->findChild<QQuickItem *>("musicTileArt");
    auto tileShown = [&] {
        const QRectF box = lastArt->mapRectToItem(shelves, QRectF(0, 0, lastArt->width(), lastArt->height()));
        return box.top() >= -0.5 && box.bottom() <= shelves->height() + 0.5;
    };
    ASSERT_FALSE(tileShown()) << "the last shelf starts below the fold";
    ASSERT_TRUE(tabTo(lastArt));
    ASSERT_TRUE(until(tileShown)) << "the home scrolls to the shelf";

    // All tracks, chosen by the keys.
    QQuickItem *allTracks = harness.find("musicSidebarItem___all__");
    ASSERT_TRUE(tabTo(allTracks, Qt::ShiftModifier)) << "Shift+Tab goes back to the lists";
    QTest::keyClick(harness.window(), Qt::Key_Space);
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRow_1"); }));
    ASSERT_EQ(harness.text("musicRowTitle_1"), "Rain Dance");

    // The second row: named, ringed, its actions shown and reached next; Enter plays it.
    QQuickItem *row = harness.find("musicRow_1");
    // What takes the keys for the row (the row's item may be made again as the rows change).
    auto rowKeysFocused = [&] {
        QQuickItem *keys = harness.tryFind("musicRowKeys_1");
        return keys && keys->hasActiveFocus() && row->isAncestorOf(keys);
    };
    QQuickItem *rowKeys = harness.find("musicRowKeys_1");
    ASSERT_TRUE(tabTo(rowKeys));
    EXPECT_EQ(named(rowKeys), "Rain Dance");
    EXPECT_TRUE(ringShown(row));
    ASSERT_TRUE(until([&] { return harness.exists("musicRowActions_1"); }));
    EXPECT_TRUE(until([&] { return harness.property("musicRowActions_1", "opacity").toReal() == 1.0; }));
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(QString("%1/music-row-focus.png").arg(shots()));
    QTest::keyClick(harness.window(), Qt::Key_Tab);
    ASSERT_TRUE(harness.find("musicRowQueue_1")->hasActiveFocus()) << "the row's actions come next";
    EXPECT_TRUE(until([&] { return harness.property("musicRowActions_1", "opacity").toReal() == 1.0; }));
    EXPECT_TRUE(ringShown(harness.find("musicRowQueue_1")));
    QTest::keyClick(harness.window(), Qt::Key_Tab);
    ASSERT_TRUE(harness.find("musicRowMenu_1")->hasActiveFocus());
    QTest::keyClick(harness.window(), Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(harness.window(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(rowKeys->hasActiveFocus());
    // Up and Down go between the rows, and no further than the last.
    QTest::keyClick(harness.window(), Qt::Key_Up);
    EXPECT_TRUE(harness.find("musicRowKeys_0")->hasActiveFocus()) << "Up";
    QTest::keyClick(harness.window(), Qt::Key_Down);
    EXPECT_TRUE(rowKeys->hasActiveFocus()) << "Down";
    QTest::keyClick(harness.window(), Qt::Key_Down);
    ASSERT_TRUE(rowKeys->hasActiveFocus()) << "Down on the last row stays there";
    QTest::keyClick(harness.window(), Qt::Key_Return);
    ASSERT_TRUE(until([&] {
        const auto current = BackgroundMusicService::instance().currentTrack();
        return current && current->title == QString("Rain Dance");
    }));

    // The menu key opens the row's menu with the keys on its first entry; Down goes on;
    // Escape closes it and the keys are on the row again.
    ASSERT_TRUE(until([&] {
        row = harness.find("musicRow_1");
        return rowKeysFocused();
    })) << "a played row keeps the keys, not "
        << (harness.window()->activeFocusItem() ? harness.window()->activeFocusItem()->metaObject()->className()
                                                : "none")
        << " "
        << (harness.window()->activeFocusItem() ? qPrintable(harness.window()->activeFocusItem()->objectName()) : "");
    QTest::keyClick(harness.window(), Qt::Key_Menu);
    // The row's entries, in the order the menu shows them.
    QList<QQuickItem *> entries;
    ASSERT_TRUE(until([&] {
        entries.clear();
        for (const char *value : {"play", "queue", "rename"})
            if (QQuickItem *entry = harness.tryFind(QStringLiteral("musicTrackMenu_") + value);
                entry && test::QmlHarness::isEffectivelyVisible(entry))
                entries << entry;
        return entries.size() >= 2;
    })) << harness.warnings().join("\n").toStdString();
    ASSERT_GE(entries.size(), 2);
    ASSERT_TRUE(until([&] { return entries.first()->hasActiveFocus(); }));
    EXPECT_TRUE(ringShown(entries.first()));
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(QString("%1/music-row-menu-focus.png").arg(shots()));
    QTest::keyClick(harness.window(), Qt::Key_Down);
    EXPECT_TRUE(entries.at(1)->hasActiveFocus());
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return !test::QmlHarness::isEffectivelyVisible(entries.first()); }));
    ASSERT_TRUE(until(rowKeysFocused)) << "the keys are back on the row, not on " << harness.window()->activeFocusItem()
                                       << " " << harness.warnings().join("\n").toStdString();
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// A row's menu holds the keys while it is open, whether the menu key or a click on
// the row's "More" opened it: Tab, Shift+Tab, Down and Up go round its entries (past the
// last to the first, before the first to the last), never to the page behind; each
// entry is a named button with a ring. Escape closes the menu and gives the keys back
// to the row they came from.
TEST_F(MusicPageViewTest, TheRowMenuHoldsTheKeysUntilEscapeGivesThemBackToTheRow) {
    put("users/" + uid + "/music/2026-04-30",
        {{"songs", QVariantList{song("m1", "Rain Dance", 9), song("m2", "Sunrise", 10)}}});
    DesktopShellController::ensureRegistered().goToKey("music");
    // In the desktop frame, as the person meets it.
    harness.loadInline("import QtQuick\nimport Quillmere\nDesktopRoot { width: 1180; height: 720\n"
                       "  DesktopWorkspaceView { anchors.fill: parent } }");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicSidebarItem___all__"); }));
    harness.click("musicSidebarItem___all__");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRowKeys_1"); }));
    auto holder = [&] { return harness.window()->activeFocusItem(); };
    auto ringShown = [](QQuickItem *item) {
        for (QQuickItem *ring : item->findChildren<QQuickItem *>("focusRing"))
            if (test::QmlHarness::isEffectivelyVisible(ring))
                return true;
        return false;
    };
    for (const bool byClick : {true, false}) {
        SCOPED_TRACE(byClick ? "opened by a click on More" : "opened by the menu key");
        QQuickItem *rowKeys = harness.find("musicRowKeys_1");
        rowKeys->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(rowKeys->hasActiveFocus());
        if (byClick) {
            ASSERT_TRUE(until([&] { return harness.isVisible("musicRowMenu_1"); }));
            harness.click("musicRowMenu_1");
        } else {
            QTest::keyClick(harness.window(), Qt::Key_Menu);
        }
        ASSERT_TRUE(until([&] {
            QQuickItem *play = harness.tryFind("musicTrackMenu_play");
            return play && test::QmlHarness::isEffectivelyVisible(play);
        }));
        // The entries shown, top to bottom, and whether the menu is still open.
        QQuickItem *column = harness.find("musicTrackMenu_play")->parentItem();
        QList<QQuickItem *> entries;
        for (QQuickItem *item : column->childItems())
            if (item->objectName().startsWith("musicTrackMenu_") && test::QmlHarness::isEffectivelyVisible(item))
                entries << item;
        auto open = [&] { return test::QmlHarness::isEffectivelyVisible(column); };
        std::sort(entries.begin(), entries.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
        ASSERT_GE(entries.size(), 3);
        ASSERT_TRUE(until([&] { return entries.first()->hasActiveFocus(); }))
            << "the keys start on the first entry, not on "
            << (holder() ? holder()->metaObject()->className() : "nothing") << " "
            << (holder() ? qPrintable(holder()->objectName()) : "");
        for (QQuickItem *entry : entries) {
            QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(entry);
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(reader->role(), QAccessible::Button) << entry->objectName().toStdString();
            EXPECT_FALSE(reader->text(QAccessible::Name).trimmed().isEmpty()) << entry->objectName().toStdString();
        }
        struct Way {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int by;
        };
        for (const Way &way : {Way{Qt::Key_Tab, Qt::NoModifier, 1}, Way{Qt::Key_Tab, Qt::ShiftModifier, -1},
                               Way{Qt::Key_Down, Qt::NoModifier, 1}, Way{Qt::Key_Up, Qt::NoModifier, -1}}) {
            SCOPED_TRACE(testing::Message() << "key " << way.key << " modifiers " << int(way.modifiers));
            entries.first()->forceActiveFocus(Qt::TabFocusReason);
            int at = 0;
            // Twice round.
            for (int i = 0; i < 2 * int(entries.size()); ++i) {
                QTest::keyClick(harness.window(), way.key, way.modifiers);
                at = (at + way.by + int(entries.size())) % int(entries.size());
                ASSERT_EQ(holder(), entries.at(at))
                    << "the keys left the menu for " << (holder() ? holder()->metaObject()->className() : "nothing")
                    << " " << (holder() ? qPrintable(holder()->objectName()) : "");
                ASSERT_TRUE(open());
            }
        }
        entries.at(1)->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(until([&] { return ringShown(entries.at(1)); }));
        EXPECT_GE(test::ringPixelsAround(harness, entries.at(1), column), test::leastRingPixels(entries.at(1)))
            << "the ring is seen round the entry";
        ASSERT_TRUE(harness.waitForRendering());
        harness.screenshot(QString("%1/music-row-menu-tab-%2.png").arg(shots(), byClick ? "click" : "key"));
        QTest::keyClick(harness.window(), Qt::Key_Escape);
        ASSERT_TRUE(until([&] { return !open(); }));
        if (!byClick) {
            ASSERT_TRUE(until([&] {
                QQuickItem *keys = harness.tryFind("musicRowKeys_1");
                return keys && keys->hasActiveFocus();
            })) << "the keys are back on the row";
        } else {
            QQuickItem *row = harness.find("musicRow_1");
            ASSERT_TRUE(until([&] { return holder() && row->isAncestorOf(holder()); }))
                << "the keys are back on the row, not on "
                << (holder() ? holder()->metaObject()->className() : "nothing");
        }
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// "Create music" by the keys: Enter opens the studio pop-up with the keys inside it,
// Tab stays within it, Escape closes it and the keys are on "Create music" again.
// A shelf longer than the page is wide, by the keys: Tab from "Play all" meets every
// tile of the row in order, each scrolled into sight as it comes, and Shift+Tab from
// the stop after the row meets the same tiles in reverse, back to "Play all".
TEST_F(MusicPageViewTest, TabAndShiftTabMeetAShelfsTilesInOrderBothWays) {
    QVariantList many;
    for (int n = 0; n < MusicShelves::kShelfCount; ++n)
        many << song(QStringLiteral("m%1").arg(n), QStringLiteral("Tide %1").arg(n), n % 24);
    put("users/" + uid + "/music/2026-04-30", {{"songs", many}});
    harness.loadInline("import QtQuick\nimport Quillmere\nDesktopMusicView { width: 1180; height: 720 }");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicCard_0_0"); }));
    auto *page =
        qobject_cast<DesktopMusicPage *>(harness.find("desktopMusicView")->property("music").value<QObject *>());
    ASSERT_NE(page, nullptr);
    // The longest shelf.
    int longest = 0;
    for (int i = 0; i < page->shelves().size(); ++i)
        if (page->shelves().at(i).toMap().value("tracks").toList().size() >
            page->shelves().at(longest).toMap().value("tracks").toList().size())
            longest = i;
    const QVariantList tracks = page->shelves().at(longest).toMap().value("tracks").toList();
    const int tiles = int(tracks.size());
    ASSERT_GT(tiles, 8) << "a row longer than the page is wide";
    QQuickItem *shelf = harness.find(QStringLiteral("musicShelf_%1").arg(longest));
    QQuickItem *playAll = harness.find(QStringLiteral("musicShelfPlayAll_%1").arg(longest));
    ASSERT_TRUE(shelf && playAll);
    const auto name = [](QQuickItem *item) {
        QAccessibleInterface *reader = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        return reader ? reader->text(QAccessible::Name) : QString();
    };
    // The names met by the keys inside the shelf going one way, from `from`.
    const auto walk = [&](QQuickItem *from, Qt::KeyboardModifiers modifiers) {
        QStringList names;
        from->forceActiveFocus(Qt::TabFocusReason);
        if (shelf->isAncestorOf(from))
            names << name(from);
        for (int i = 0; i < 2 * tiles + 4; ++i) {
            QTest::keyClick(harness.window(), Qt::Key_Tab, modifiers);
            QQuickItem *at = harness.window()->activeFocusItem();
            if (!at || !shelf->isAncestorOf(at))
                break;
            names << name(at);
            // Within the shelf as the page shows it now (the home scrolls to the shelf).
            const QRectF room = shelf->mapRectToScene(QRectF(0, 0, shelf->width(), shelf->height()));
            const QRectF box = at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
            EXPECT_TRUE(room.adjusted(-1, -1, 1, 1).contains(box))
                << names.last().toStdString() << " in sight, at " << box.x() << " to " << box.right();
            if (at->objectName() == QLatin1String("musicTileArt")) {
                bool ringed = false;
                for (QQuickItem *ring : at->findChildren<QQuickItem *>("focusRing"))
                    ringed = ringed || test::QmlHarness::isEffectivelyVisible(ring);
                EXPECT_TRUE(ringed) << names.last().toStdString() << " ringed";
            }
        }
        return names;
    };
    QStringList expected{"Play all"};
    for (const QVariant &track : tracks)
        expected << track.toMap().value("title").toString();
    const QStringList forward = walk(playAll, Qt::NoModifier);
    EXPECT_EQ(forward, expected);
    // The first stop after the row, where Tab left it.
    QQuickItem *after = harness.window()->activeFocusItem();
    ASSERT_TRUE(after && !shelf->isAncestorOf(after));
    // One step back is the row's last tile, ringed and in sight.
    QTest::keyClick(harness.window(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(name(harness.window()->activeFocusItem()), expected.last());
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(QString("%1/music-shelf-keys-last-tile.png").arg(shots()));
    QStringList backward = walk(after, Qt::ShiftModifier);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}

TEST_F(MusicPageViewTest, TheStudioPopUpOpensAndClosesByTheKeysAndGivesThemBack) {
    DesktopShellController::ensureRegistered().goToKey("music");
    harness.loadInline("import QtQuick\nimport Quillmere\nDesktopWorkspaceView { width: 1180; height: 720 }");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicCreate"); }));
    QQuickItem *create = harness.find("musicCreate");
    for (int i = 0; i < 40 && !create->hasActiveFocus(); ++i)
        QTest::keyClick(harness.window(), Qt::Key_Tab);
    ASSERT_TRUE(create->hasActiveFocus());
    ASSERT_TRUE(until([&] {
        for (QQuickItem *ring : create->findChildren<QQuickItem *>("focusRing"))
            if (test::QmlHarness::isEffectivelyVisible(ring))
                return true;
        return false;
    }));
    QTest::keyClick(harness.window(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return harness.isVisible("musicStudioTitleBar"); }));
    QQuickItem *bar = harness.find("musicStudioTitleBar");
    QQuickItem *panel = bar->parentItem();
    ASSERT_NE(panel, nullptr);
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(harness.window(), Qt::Key_Tab);
        QQuickItem *holder = harness.window()->activeFocusItem();
        ASSERT_NE(holder, nullptr);
        EXPECT_TRUE(panel->isAncestorOf(holder) || holder == panel)
            << "Tab stays in the pop-up: " << holder->metaObject()->className();
    }
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(QString("%1/music-studio-popup-keys.png").arg(shots()));
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return !harness.isVisible("musicStudioTitleBar"); }));
    EXPECT_FALSE(MusicStudioPopupState::instance().isOpen());
    ASSERT_TRUE(until([&] { return create->hasActiveFocus(); })) << "the keys are back on Create music";
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicPageViewTest, ShelfTilesPlayFromTheArtworkAndPillsTakeTheirStatusColours) {
    put("users/" + uid + "/music/2026-04-30",
        {{"songs",
          QVariantList{song("m1", "   ", 9, {{"artist", "Nova"}, {"avatar_name", ""}}), song("m2", "Sunrise", 10),
                       song("m3", "Making it", 11,
                            {{"status", "generating"},
                             {"music_url", ""},
                             {"stage", "finishing"},
                             {"created_at", clock.now().addSecs(-60).toString(Qt::ISODate)}}),
                       song("m4", "Broken", 8, {{"status", "failed"}, {"music_url", ""}})}}});
    DesktopShellController::ensureRegistered().goToKey("music");
    harness.loadInline("import QtQuick\nimport Quillmere\nDesktopWorkspaceView { width: 1180; height: 720 }");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicCard_0_0"); }));
    auto *page =
        qobject_cast<DesktopMusicPage *>(harness.find("desktopMusicView")->property("music").value<QObject *>());
    ASSERT_NE(page, nullptr);
    // A track whose title is only spaces shows as "Untitled".
    QStringList titles;
    for (const QVariant &shelf : page->shelves())
        titles << cardTitles(shelf);
    EXPECT_TRUE(titles.contains("Untitled")) << titles.join(",").toStdString();
    EXPECT_FALSE(titles.contains("   "));

    QQuickItem *tile = harness.find("musicCard_0_0");
    auto child = [&](QQuickItem *parent, const QString &name) -> QQuickItem * {
        for (QQuickItem *item : parent->findChildren<QQuickItem *>(name))
            return item;
        return nullptr;
    };
    QQuickItem *badge = child(tile, "musicTileBadge");
    ASSERT_NE(badge, nullptr);
    EXPECT_FALSE(test::QmlHarness::isEffectivelyVisible(badge));
    EXPECT_EQ(child(tile, "musicTileBadgeIcon")->property("size").toReal(), 22);
    EXPECT_EQ(badge->width(), 38);
    // Without stored artwork the tile looks for the picture inside the audio file.
    QObject *artState = nullptr;
    for (QObject *o : tile->findChildren<QObject *>("musicTileArtState"))
        artState = o;
    ASSERT_NE(artState, nullptr);
    const QVariantMap firstCard = page->shelves()[0].toMap().value("tracks").toList().value(0).toMap();
    EXPECT_EQ(artState->property("fileUrl").toString(), firstCard.value("fileUrl").toString());
    EXPECT_FALSE(firstCard.value("fileUrl").toString().isEmpty());
    QQuickItem *title = child(tile, "musicTileTitle");
    // Artwork, 8 units, the title, and the artist line right under it.
    EXPECT_EQ(title->y(), child(tile, "musicTileArtwork")->height() + 8);
    EXPECT_EQ(child(tile, "musicTileArtist")->y(), title->y() + title->height());
    // The artist line is a caption, in the caption's own (tertiary) colour.
    EXPECT_EQ(child(tile, "musicTileArtist")->property("color").value<QColor>(),
              DesktopTokens::instance().textTertiary());
    QTest::mouseMove(harness.window(), title->mapToScene(QPointF(10, title->height() / 2)).toPoint());
    ASSERT_TRUE(until([&] { return test::QmlHarness::isEffectivelyVisible(badge); }));
    for (bool light : {true, false}) {
        test::await(
            AppThemeService::instance().setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        harness.screenshot(QString("%1/music-tile-hover-%2.png").arg(shots(), light ? "light" : "dark"));
    }
    test::await(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
    // The title does not play; the artwork does (the shelf becomes the queue).
    harness.click(title);
    clock.advance(100);
    EXPECT_TRUE(BackgroundMusicService::instance().playlist().isEmpty());
    harness.click(child(tile, "musicTileArt"));
    ASSERT_TRUE(until([&] { return !BackgroundMusicService::instance().playlist().isEmpty(); }));
    QTest::mouseMove(harness.window(), QPoint(1100, 700));
    ASSERT_TRUE(until([&] { return !test::QmlHarness::isEffectivelyVisible(badge); }));

    harness.click("musicSidebarItem___all__");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRowPill_0"); }));
    auto colourOf = [&](const QString &name) { return harness.find(name)->property("statusColor").value<QColor>(); };
    EXPECT_EQ(harness.find("musicRowPill_0")->property("label").toString(), "Mastering");
    EXPECT_EQ(colourOf("musicRowPill_0"), QColor(0x5A, 0x64, 0x72));
    EXPECT_EQ(colourOf("musicRowPill_3"), QColor(0xE5, 0x48, 0x4D));
    test::await(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::dark));
    ASSERT_TRUE(until([&] { return colourOf("musicRowPill_0") == QColor(0x9B, 0xA6, 0xB4); }));
    EXPECT_EQ(colourOf("musicRowPill_3"), QColor(0xE5, 0x48, 0x4D)) << "the failed red is the same in the dark";
    EXPECT_FALSE(harness.isVisible("musicRowPill_1")) << "a finished track shows no pill";
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(QString("%1/music-pills-dark.png").arg(shots()));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

namespace {

// The rows the table has made, as the objects the view holds (a reused row counts once).
int madeRows(QQuickItem *list) {
    int made = 0;
    QList<QQuickItem *> queue{list};
    while (!queue.isEmpty()) {
        QQuickItem *item = queue.takeLast();
        static const QRegularExpression row(QStringLiteral("^musicRow_[0-9]+$"));
        if (row.match(item->objectName()).hasMatch())
            ++made;
        queue << item->childItems();
    }
    return made;
}

} // namespace

// A library of 1,200 tracks: the table makes only the rows around what it shows and
// reads the others as they scroll in; the counts and the search take in the whole
// library; a track changed far below the screen shows its new title once scrolled to.
TEST_F(MusicPageViewTest, ALongLibraryIsReadAsItScrollsAndCountedAndSearchedWhole) {
    constexpr int kTracks = 1200;
    const QDateTime first(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC);
    auto songAt = [&](int n, const QString &title) {
        return QVariantMap{{"music_url", QStringLiteral("music/u/%1.mp3").arg(n)},
                           {"title", title},
                           {"music_id", QStringLiteral("m%1").arg(n)},
                           {"status", "completed"},
                           {"avatarId", "av1"},
                           {"duration", 185},
                           {"play_count", n % 3},
                           {"created_at", first.addSecs(qint64(n) * 60).toString(Qt::ISODate)}};
    };
    auto dayDocument = [&](int doc, const QHash<int, QString> &titles) {
        QVariantList songs;
        for (int n = doc * 100; n < doc * 100 + 100; ++n)
            songs << songAt(n, titles.value(n, QStringLiteral("Tide %1").arg(n)));
        return QVariantMap{{"songs", songs}};
    };
    for (int doc = 0; doc < kTracks / 100; ++doc)
        put(QStringLiteral("users/%1/music/2025-%2").arg(uid).arg(doc, 4, 10, QLatin1Char('0')),
            dayDocument(doc, {{7, QStringLiteral("Lantern Harbour")}}));
    int plays = 0;
    for (int n = 0; n < kTracks; ++n)
        plays += n % 3;

    DesktopShellController::ensureRegistered().goToKey("music");
    harness.loadInline("import QtQuick\nimport Quillmere\nDesktopWorkspaceView { width: 1180; height: 720 }");
    ASSERT_TRUE(until([&] { return harness.isVisible("desktopMusicView"); }));
    auto *page =
        qobject_cast<DesktopMusicPage *>(harness.find("desktopMusicView")->property("music").value<QObject *>());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(until([&] { return page->controller().avatarTracks().size() == kTracks; }, 20000));
    harness.click("musicSidebarItem___all__");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRow_0"); }));
    EXPECT_EQ(harness.text("musicCounts"), QStringLiteral("%1 tracks  ·  %2 plays").arg(kTracks).arg(plays));
    EXPECT_EQ(harness.text("musicRowTitle_0"), QStringLiteral("Tide %1").arg(kTracks - 1)) << "newest first";
    QQuickItem *list = harness.find("musicTableRows");
    EXPECT_EQ(list->property("count").toInt(), kTracks);
    const int madeAtTop = madeRows(list);
    EXPECT_GT(madeAtTop, 5);
    EXPECT_LT(madeAtTop, 60) << "rows far below the screen are not made";
    EXPECT_FALSE(harness.exists(QStringLiteral("musicRow_%1").arg(kTracks - 1)));

    // Track 5, far below the screen, is renamed from its row's menu (the row was never
    // drawn); the name is written to its day document and the list takes it.
    const int farRow = kTracks - 1 - 5;
    ASSERT_EQ(page->rowTitle(farRow), QStringLiteral("Tide 5"));
    QSignalSpy renamed(page, &DesktopMusicPage::renamed);
    page->renameRow(farRow, QStringLiteral("Renamed Far Below"));
    ASSERT_TRUE(until([&] { return !renamed.isEmpty(); }, 10000));
    EXPECT_EQ(renamed.first().at(1).toString(), QString()) << renamed.first().at(1).toString().toStdString();
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRenameResultTitle"); }));
    EXPECT_EQ(harness.text("musicRenameResultTitle"), "Renamed");
    harness.click("musicRenameResultOk");
    ASSERT_TRUE(until([&] { return !harness.isVisible("musicRenameResultTitle"); }));
    const QVariantList stored = test::await(platform::Platform::instance().documents().get(platform::DocumentStore::doc(
                                                QStringLiteral("users/%1/music/2025-0000").arg(uid))))
                                    .data.value("songs")
                                    .toList();
    ASSERT_EQ(stored.size(), 100);
    EXPECT_EQ(stored.at(5).toMap().value("title"), "Renamed Far Below");
    list->setProperty("contentY", list->property("contentHeight").toDouble() - list->height());
    ASSERT_TRUE(until([&] { return harness.exists(QStringLiteral("musicRowTitle_%1").arg(farRow)); }));
    EXPECT_EQ(harness.text(QStringLiteral("musicRowTitle_%1").arg(farRow)), "Renamed Far Below");
    EXPECT_EQ(harness.text(QStringLiteral("musicRowTitle_%1").arg(farRow - 1)), QStringLiteral("Tide 6"));
    EXPECT_FALSE(harness.exists("musicRow_0")) << "rows scrolled far away are handed on";
    EXPECT_LT(madeRows(list), 60);
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(QString("%1/music-long-table-end.png").arg(shots()));

    // The search runs over every track, the ones never drawn included.
    harness.typeText("musicSearchInput", "lantern");
    ASSERT_TRUE(until([&] { return harness.text("musicCounts").startsWith("1 track"); }));
    ASSERT_TRUE(until([&] { return harness.exists("musicRowTitle_0"); }));
    EXPECT_EQ(harness.text("musicRowTitle_0"), "Lantern Harbour");
    EXPECT_FALSE(harness.exists("musicRow_1"));
    harness.click("musicSearchClear");
    ASSERT_TRUE(until([&] { return harness.text("musicCounts").startsWith(QString::number(kTracks) + " tracks"); }));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicPageViewTest, TenThousandTracksMakeOnlyTheShelvesAndRowsOnScreen) {
    constexpr int kTracks = 10000;
    const QDateTime first(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC);
    for (int doc = 0; doc < kTracks / 100; ++doc) {
        QVariantList songs;
        for (int n = doc * 100; n < doc * 100 + 100; ++n)
            songs << QVariantMap{{"music_url", QStringLiteral("music/u/%1.mp3").arg(n)},
                                 {"title", QStringLiteral("Tide %1").arg(n)},
                                 {"music_id", QStringLiteral("m%1").arg(n)},
                                 {"status", "completed"},
                                 {"avatarId", "av1"},
                                 {"mood", n % 2 ? "Calm" : "Bright"},
                                 {"duration", 185},
                                 {"play_count", n % 3},
                                 {"created_at", first.addSecs(qint64(n) * 60).toString(Qt::ISODate)}};
        put(QStringLiteral("users/%1/music/2025-%2").arg(uid).arg(doc, 4, 10, QLatin1Char('0')), {{"songs", songs}});
    }
    harness.loadInline("import QtQuick\nimport Quillmere\nDesktopMusicView { width: 1180; height: 720 }");
    auto *page =
        qobject_cast<DesktopMusicPage *>(harness.find("desktopMusicView")->property("music").value<QObject *>());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(until([&] { return page->controller().avatarTracks().size() == kTracks; }, 30000));
    ASSERT_TRUE(until([&] { return page->body() == "home"; }));

    // The home shows a few shelves of cards, however many tracks are stored.
    const QVariantList shelves = page->shelves();
    ASSERT_FALSE(shelves.isEmpty());
    for (const QVariant &shelf : shelves) {
        const int cards = int(shelf.toMap().value("tracks").toList().size());
        EXPECT_GT(cards, 0);
        EXPECT_LE(cards, MusicShelves::kShelfCount) << shelf.toMap().value("title").toString().toStdString();
    }

    // The table counts every track and makes rows only where the person looks.
    page->select(MusicLibraryController::kAllTracks);
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRow_0"); }));
    auto *rows = qobject_cast<QAbstractItemModel *>(page->rowsModel());
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->rowCount(), kTracks);
    QQuickItem *list = harness.find("musicTableRows");
    EXPECT_EQ(list->property("count").toInt(), kTracks);
    EXPECT_EQ(harness.text("musicRowTitle_0"), QStringLiteral("Tide %1").arg(kTracks - 1));
    const int madeAtTop = madeRows(list);
    EXPECT_GT(madeAtTop, 5);
    EXPECT_LT(madeAtTop, 60) << "rows below the screen are not made";
    const int middle = kTracks / 2;
    list->setProperty("contentY", middle * 46.0);
    ASSERT_TRUE(until([&] { return harness.exists(QStringLiteral("musicRowTitle_%1").arg(middle)); }));
    EXPECT_EQ(harness.text(QStringLiteral("musicRowTitle_%1").arg(middle)),
              QStringLiteral("Tide %1").arg(kTracks - 1 - middle));
    EXPECT_FALSE(harness.exists("musicRow_0")) << "rows scrolled away are handed on";
    EXPECT_LT(madeRows(list), 60);
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(QString("%1/music-ten-thousand-middle.png").arg(shots()));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}
