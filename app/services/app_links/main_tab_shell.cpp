#include "services/app_links/main_tab_shell.h"

#include "foundation/services.h"

namespace qm {

MainTabShell &MainTabShell::instance() { return StaticService<MainTabShell>::instance(); }

void MainTabShell::setOnScreen(FocusFunction focus, std::function<QString()> currentTab) {
    m_focus = std::move(focus);
    m_currentTab = std::move(currentTab);
}

bool MainTabShell::focusTab(const QString &tab) {
    auto &shell = instance();
    return shell.m_focus ? shell.m_focus(tab) : false;
}

std::optional<QString> MainTabShell::currentTab() {
    auto &shell = instance();
    if (!shell.m_currentTab)
        return std::nullopt;
    return shell.m_currentTab();
}

TabIntent &MainTabShell::dashboardIntent() { return instance().m_dashboardIntent; }

} // namespace qm
