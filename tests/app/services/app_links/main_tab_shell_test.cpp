// The phone-layout tab shell's operations as the desktop program answers them (no
// tab shell mounted), and as a mounted one would.
#include "services/app_links/main_tab_shell.h"

#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/session/app_state_service.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

namespace {

using qm::MainTabShell;

TEST(MainTabShellTest, TabNamesAndTheirIndexes) {
    struct Case {
        const char *name;
        int index;
    };
    for (const Case &c : {Case{"dashboard", 0}, Case{"videos", 1}, Case{"reels", 1}, Case{"loops", 1},
                          Case{"journal", 2}, Case{"music", 3}, Case{"profile", 4}, Case{"settings", 2}})
        EXPECT_EQ(MainTabShell::indexOfTab(c.name), c.index) << c.name;
}

TEST(MainTabShellTest, OnTheDesktopNothingIsMountedAndCallersFallBack) {
    MainTabShell::instance().setOnScreen(nullptr, nullptr);
    auto &requests = MainTabShell::journalTabRequest();
    const int before = requests.value();
    EXPECT_FALSE(MainTabShell::switchTo("journal", 1));
    EXPECT_FALSE(MainTabShell::focusTab("journal", true, 1));
    EXPECT_EQ(requests.value(), before); // no journal request sent
    EXPECT_FALSE(MainTabShell::isActive());
    EXPECT_FALSE(MainTabShell::currentTab().has_value());
    EXPECT_FALSE(MainTabShell::visibleTabForLastScreen().has_value());
}

// The next start returns to the tab a mounted shell shows: a screen opening under
// another tab is not noted, one opening over a covered shell is, and without a shell
// every screen is.
TEST(MainTabShellTest, TheLastScreenNotedIsTheTabAMountedShellShows) {
    // Preferences of the case's own: the screen a case (or a round before) noted last is
    // not there to read.
    qm::test::FreshPlatform fresh;
    qm::AppStateService::resetForTests();
    auto stored = [] { return qm::platform::Platform::instance().preferences().getString("last_active_screen"); };
    QString shown = "music";
    bool onTop = true;
    MainTabShell::instance().setOnScreen([&](const QString &tab) { return !(shown = tab).isEmpty(); },
                                         [&] { return shown; }, [] {}, [&] { return onTop; });
    qm::AppStateService::saveLastScreen("videos");
    EXPECT_NE(stored(), std::optional<QString>("videos")) << "the shell shows music";
    qm::AppStateService::saveLastScreen("music");
    EXPECT_EQ(stored(), std::optional<QString>("music"));
    onTop = false;
    qm::AppStateService::saveLastScreen("profile");
    EXPECT_EQ(stored(), std::optional<QString>("profile")) << "another route covers the shell";
    MainTabShell::instance().setOnScreen(nullptr, nullptr);
    qm::AppStateService::saveLastScreen("videos");
    EXPECT_EQ(stored(), std::optional<QString>("videos"));
    qm::AppStateService::resetForTests();
}

// A shell that tracks its own route: focusing a tab pops what covers it first, and no
// tab counts as the last screen while another route is on top.
TEST(MainTabShellTest, AShellTrackingItsRouteIsUncoveredBeforeATabIsFocused) {
    QStringList calls;
    bool onTop = false;
    QString shown = "journal";
    MainTabShell::instance().setOnScreen(
        [&](const QString &tab) {
            calls << "focus " + tab;
            shown = tab;
            return true;
        },
        [&] { return shown; },
        [&] {
            calls << "pop";
            onTop = true;
        },
        [&] { return onTop; });
    EXPECT_FALSE(MainTabShell::visibleTabForLastScreen().has_value()) << "covered by another route";
    EXPECT_TRUE(MainTabShell::focusTab("music"));
    EXPECT_EQ(calls, (QStringList{"pop", "focus music"}));
    EXPECT_EQ(MainTabShell::visibleTabForLastScreen(), QString("music"));
    calls.clear();
    EXPECT_TRUE(MainTabShell::switchTo("profile"));
    EXPECT_EQ(calls, QStringList{"focus profile"}) << "switching alone pops nothing";
    MainTabShell::instance().setOnScreen(nullptr, nullptr);
}

TEST(MainTabShellTest, AMountedShellSwitchesAndTheJournalHearsEveryRequest) {
    QString shown;
    MainTabShell::instance().setOnScreen(
        [&](const QString &tab) {
            shown = tab;
            return true;
        },
        [&] { return shown; });
    auto &requests = MainTabShell::journalTabRequest();
    int notices = 0;
    auto watch = QObject::connect(&requests, &qm::JournalTabRequest::valueChanged, [&] { ++notices; });
    EXPECT_TRUE(MainTabShell::switchTo("loops"));
    EXPECT_EQ(shown, "videos");
    EXPECT_TRUE(MainTabShell::focusTab("journal", true, std::nullopt));
    EXPECT_EQ(requests.journalTab(), 0);
    EXPECT_TRUE(requests.focusComposer());
    requests.request(1);
    requests.request(1);
    EXPECT_EQ(notices, 3); // a repeated request is heard again
    QObject::disconnect(watch);
    MainTabShell::instance().setOnScreen(nullptr, nullptr);
}

} // namespace
