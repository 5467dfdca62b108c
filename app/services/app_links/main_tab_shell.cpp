#include "services/app_links/main_tab_shell.h"

#include "foundation/services.h"
#include "services/session/app_state_service.h"

namespace qm {

MainTabShell &MainTabShell::instance() { return StaticService<MainTabShell>::instance(); }

void MainTabShell::setOnScreen(FocusFunction focus, std::function<QString()> currentTab,
                               std::function<void()> popToShell, std::function<bool()> routeOnTop) {
    m_focus = std::move(focus);
    m_currentTab = std::move(currentTab);
    m_popToShell = std::move(popToShell);
    m_routeOnTop = std::move(routeOnTop);
    // The last-screen writer asks a mounted shell which tab it shows.
    if (m_focus)
        AppStateService::shownTab = [] { return visibleTabForLastScreen(); };
    else
        AppStateService::shownTab = nullptr;
}

std::optional<QString> MainTabShell::visibleTabForLastScreen() {
    auto &shell = instance();
    if (!shell.m_focus || !shell.m_currentTab)
        return std::nullopt;
    if (shell.m_routeOnTop && !shell.m_routeOnTop())
        return std::nullopt;
    return shell.m_currentTab();
}

bool MainTabShell::focusTab(const QString &tab) { return focusTab(tab, false, std::nullopt); }

std::optional<QString> MainTabShell::currentTab() {
    auto &shell = instance();
    if (!shell.m_currentTab)
        return std::nullopt;
    return shell.m_currentTab();
}

TabIntent &MainTabShell::dashboardIntent() { return instance().m_dashboardIntent; }

JournalTabRequest &MainTabShell::journalTabRequest() { return instance().m_journalTabRequest; }

const QStringList &MainTabShell::tabs() {
    static const QStringList names{QStringLiteral("dashboard"), QStringLiteral("videos"), QStringLiteral("journal"),
                                   QStringLiteral("music"), QStringLiteral("profile")};
    return names;
}

int MainTabShell::indexOfTab(const QString &name) {
    if (name == QLatin1String("reels") || name == QLatin1String("loops"))
        return 1;
    const int index = int(tabs().indexOf(name));
    return index >= 0 ? index : 2;
}

bool MainTabShell::isActive() { return bool(instance().m_focus); }

bool MainTabShell::switchTo(const QString &tab, std::optional<int> journalTab) {
    if (!isActive())
        return false;
    const QString name = tabs().at(indexOfTab(tab));
    if (name == QLatin1String("journal") && journalTab)
        journalTabRequest().request(*journalTab);
    return instance().m_focus(name);
}

bool MainTabShell::focusTab(const QString &tab, bool focusJournalComposer, std::optional<int> journalTab) {
    if (!isActive())
        return false;
    // Whatever covers the shell goes first; a failure there leaves the routes as they are.
    if (const auto &pop = instance().m_popToShell) {
        try {
            pop();
        } catch (const std::exception &) {
        }
    }
    const bool shown = switchTo(tab, journalTab);
    if (shown && tabs().at(indexOfTab(tab)) == QLatin1String("journal") && focusJournalComposer)
        journalTabRequest().request(journalTab.value_or(0), true);
    return shown;
}

} // namespace qm
