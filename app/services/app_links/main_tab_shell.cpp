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
    return focusTab(name);
}

bool MainTabShell::focusTab(const QString &tab, bool focusJournalComposer, std::optional<int> journalTab) {
    if (!isActive())
        return false;
    const bool shown = focusTab(tab);
    if (shown && tabs().at(indexOfTab(tab)) == QLatin1String("journal") && focusJournalComposer)
        journalTabRequest().request(journalTab.value_or(0), true);
    return shown;
}

} // namespace qm
