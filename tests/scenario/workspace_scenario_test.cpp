// The pages that came to the workspace this wave, in the real program: after sign-up
// each rail destination among them opens its own page, never the "not available"
// placeholder: Explore, the Media Library, Videos, the Feed, Music, Places, Meditate,
// Analytics, Settings and the profile, and the Scheduler opened as its notification
// opens it
// (the fixture and its helpers: main_road_fixture.h).
#include "main_road_fixture.h"

// Its own namespace: the scenario files build as one unit.
namespace workspace_scenario {

using qm::test::Script;
using qm::test::signUpAndFirstRun;

class WorkspaceScenario : public qm::test::scenario::ScenarioTest {};

TEST_F(WorkspaceScenario, EachNewDestinationOpensItsOwnPage) {
    Script s = signUpAndFirstRun();
    s.see("#composer_field").shot("05-workspace");
    const std::pair<const char *, const char *> pages[] = {
        {"dashboard", "#desktopExploreView"}, {"mediaLibrary", "#mediaLibraryScreen"},
        {"videos", "#videosHomeScreen"},      {"feed", "#desktopFeedView"},
        {"music", "#desktopMusicView"},       {"places", "#mapScreen"},
        {"meditation", "#meditationScreen"},  {"analytics", "#analyticsDashboardScreen"},
        {"settings", "#settingsView"}};
    int shot = 6;
    for (const auto &[key, page] : pages) {
        s.see(QStringLiteral("#railItem_%1").arg(key), 30000).click(QStringLiteral("#railItem_%1").arg(key));
        s.see(page, 30000).idle(600).shot(QStringLiteral("%1-%2").arg(shot++, 2, 10, QChar('0')).arg(key));
        s.gone("is not available in this version yet", 2000);
    }
    // The person's own profile opens from the account chip under the rail.
    s.click("#accountChip")
        .see("#profileScreen", 30000)
        .idle(600)
        .shot(QStringLiteral("%1-profile").arg(shot++, 2, 10, QChar('0')));
    s.gone("is not available in this version yet", 2000);
    // The analytics on this computer, and the posting calendar (opened, as a scheduled
    // post's notification opens it) with today's empty day.
    s.click("#railItem_analytics").see("No analytics data yet", 20000);
    s.open("ScheduledPostsScreen").see("Scheduled Posts", 20000).see("#schedulerEmptyText", 20000);
    s.gone("is not available in this version yet", 2000)
        .idle(600)
        .shot(QStringLiteral("%1-scheduler").arg(shot++, 2, 10, QChar('0')));
    const Outcome tour = play(QStringLiteral("workspace-tour"), s);
    EXPECT_PLAYED(tour);
}

} // namespace workspace_scenario
