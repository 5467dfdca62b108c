// The desktop Music page: the table's columns by width, the generating pill's time,
// the home's shelves over the embedded store (no repeated titles, the recently played
// kept out of the others), and the page as the person sees it in light and dark, in
// place of the workspace's placeholder.
#include "desktop/views/music/desktop_music_page.h"

#include "app/features/music/music_library_fixture.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/shell/desktop_slots.h"
#include "features/main/controller/home_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/music/background_music_service.h"
#include "services/music/music_history.h"
#include "services/music/music_recommendations.h"
#include "services/music/music_service.h"
#include "services/music/playlist_service.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/fake_http_server.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "support/test_accounts.h"

#include <QDir>

#include <QQuickItem>
#include <QTest>
#include <functional>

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

TEST(MusicTableRulesTest, TheGeneratingTimeReadsInMinutes) {
    EXPECT_EQ(DesktopMusicPage::etaLabel(60), "about a minute");
    EXPECT_EQ(DesktopMusicPage::etaLabel(61), "about 2 min");
    EXPECT_EQ(DesktopMusicPage::etaLabel(600), "about 10 min");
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

TEST_F(MusicPageViewTest, TheRowMenuRenamesAndDeletesTheOwnTrack) {
    put("users/" + uid + "/music/2026-04-30",
        {{"songs", QVariantList{song("m1", "Rain Dance", 9), song("m2", "Sunrise", 10)}}});
    DesktopShellController::ensureRegistered().goToKey("music");
    harness.loadInline("import QtQuick\nimport Quillmere\nDesktopWorkspaceView { width: 1180; height: 720 }");
    ASSERT_TRUE(until([&] { return harness.isVisible("desktopMusicView"); }));
    harness.click("musicSidebarItem___all__");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRow_1"); }));
    EXPECT_EQ(harness.text("musicRowTitle_0"), "Sunrise");
    ASSERT_TRUE(harness.isVisible("musicRowMenu_0"));

    harness.click("musicRowMenu_0");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicTrackMenuRename"); }));
    auto &theme = AppThemeService::instance();
    for (bool light : {true, false}) {
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        harness.screenshot(QString("%1/music-row-menu-%2.png").arg(shots(), light ? "light" : "dark"));
    }
    harness.click("musicTrackMenuRename");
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

    harness.click("musicRowMenu_1");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicTrackMenuDelete"); }));
    harness.click("musicTrackMenuDelete");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicDeleteText"); }));
    EXPECT_TRUE(harness.text("musicDeleteText").contains("Rain Dance"));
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
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}
