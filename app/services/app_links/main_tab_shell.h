#pragma once
// The tab shell's process-wide entry points: focusing a tab and the dashboard's
// intent. Until a tab shell is on screen (it installs its focus function with
// setOnScreen), focusTab answers false and currentTab none.

#include <QString>

#include <functional>
#include <optional>

#include "services/app_links/tab_intent.h"

namespace qm {

class MainTabShell {
public:
    using FocusFunction = std::function<bool(const QString &tab)>;

    static MainTabShell &instance();

    // Called by the tab shell on screen (nullptr/empty when it leaves).
    void setOnScreen(FocusFunction focus, std::function<QString()> currentTab);

    static bool focusTab(const QString &tab);
    static std::optional<QString> currentTab();
    static TabIntent &dashboardIntent();

private:
    FocusFunction m_focus;
    std::function<QString()> m_currentTab;
    TabIntent m_dashboardIntent;
};

} // namespace qm
