// Where the shared top menu's entries lead from the screens of the tab shell: the feed
// through the tab shell when one is on screen, else in the screen's place; every other
// entry to its page.
#include "widgets/menu/menu_destinations.h"

#include "services/app_links/main_tab_shell.h"
#include "widgets/menu/common_top_menu.h"

#include <QString>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

using qm::CommonTopMenu;
using qm::MainTabShell;

TEST(MenuDestinationsTest, WithoutATabShellTheFeedTakesTheScreensPlaceOnTheJournalsFeedTab) {
    MainTabShell::instance().setOnScreen(nullptr, nullptr);
    const QVariantMap feed = qm::menuDestinationFor(CommonTopMenu::Feed);
    EXPECT_EQ(feed.value("replace").toString(), "JournalView");
    EXPECT_EQ(feed.value("arguments").toMap(), (QVariantMap{{"initialTab", 1}}));
    EXPECT_EQ(feed.value("transition").toString(), "none") << "it takes the place at once";
    EXPECT_FALSE(feed.contains("screen")) << "the journal is not pushed over the screen";
    EXPECT_TRUE(qm::menuPageFor(CommonTopMenu::Feed).isEmpty()) << "the feed is no page of its own";
}

TEST(MenuDestinationsTest, AMountedTabShellShowsTheFeedAndNothingIsOpened) {
    QString shown;
    MainTabShell::instance().setOnScreen(
        [&](const QString &tab) {
            shown = tab;
            return true;
        },
        [&] { return shown; });
    auto &requests = MainTabShell::journalTabRequest();
    requests.request(0);
    EXPECT_EQ(qm::menuDestinationFor(CommonTopMenu::Feed), (QVariantMap{{"handled", true}}));
    EXPECT_EQ(shown, "journal");
    EXPECT_EQ(requests.journalTab(), 1) << "the journal was asked for its feed tab";
    // Another entry is a page pushed over the screen, with the tab shell left alone.
    shown.clear();
    EXPECT_EQ(qm::menuDestinationFor(CommonTopMenu::Settings),
              (QVariantMap{{"screen", "SettingsView"}, {"name", "SettingsView"}, {"arguments", QVariantMap()}}));
    EXPECT_TRUE(shown.isEmpty());
    MainTabShell::instance().setOnScreen(nullptr, nullptr);
}

TEST(MenuDestinationsTest, EveryEntryButTheFeedIsAPageAndOtherValuesLeadNowhere) {
    MainTabShell::instance().setOnScreen(nullptr, nullptr);
    for (int item = CommonTopMenu::Messages; item <= CommonTopMenu::Settings; ++item) {
        const QVariantMap page = qm::menuDestinationFor(item);
        EXPECT_FALSE(page.value("screen").toString().isEmpty()) << CommonTopMenu::itemName(item).toStdString();
        EXPECT_EQ(page, qm::menuPageFor(item)) << CommonTopMenu::itemName(item).toStdString();
    }
    EXPECT_EQ(qm::menuPageFor(CommonTopMenu::MusicStudio).value("arguments").toMap(), (QVariantMap{{"popup", false}}))
        << "the studio opens as its full page";
    EXPECT_EQ(qm::menuPageFor(CommonTopMenu::CharacterScenarioLibrary).value("arguments").toMap(),
              (QVariantMap{{"initialTab", 0}}));
    EXPECT_TRUE(qm::menuDestinationFor(CommonTopMenu::kNoItem).isEmpty());
    EXPECT_TRUE(qm::menuDestinationFor(99).isEmpty());
}

} // namespace
