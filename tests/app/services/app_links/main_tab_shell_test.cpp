// The phone-layout tab shell's operations as the desktop program answers them (no
// tab shell mounted), and as a mounted one would.
#include "services/app_links/main_tab_shell.h"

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
