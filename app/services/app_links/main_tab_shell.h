#pragma once
// The phone-layout tab shell's process-wide entry points: focusing a tab, which tab
// shows, the journal's and the dashboard's requests. The tabs, in order:
// "dashboard", "videos" ("reels" and "loops" too), "journal", "music", "profile".
// The desktop program does not mount the tab shell (its workspace takes the
// place, and nothing in it calls setOnScreen): switchTo and focusTab answer false,
// currentTab and visibleTabForLastScreen none and isActive false, and the callers
// take their own routes. A phone-layout frame that mounted one would install its
// focus function, its current tab and, when it tracks a route of its own, the pop
// back to that route and whether the route is on top.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "services/app_links/journal_tab_request.h"
#include "services/app_links/tab_intent.h"

namespace qm {

class MainTabShell {
public:
    using FocusFunction = std::function<bool(const QString &tab)>;

    static MainTabShell &instance();

    // Called by the tab shell on screen (nullptr/empty when it leaves). popToShell and
    // routeOnTop only for a shell that tracks its own route.
    void setOnScreen(FocusFunction focus, std::function<QString()> currentTab, std::function<void()> popToShell = {},
                     std::function<bool()> routeOnTop = {});

    static const QStringList &tabs();
    // The index of a tab name; an unknown name gives the journal's.
    static int indexOfTab(const QString &name);
    // Selects the tab (and, for the journal, its inner tab when its page exists);
    // false when no tab shell is mounted.
    static bool switchTo(const QString &tab, std::optional<int> journalTab = std::nullopt);
    static bool focusTab(const QString &tab);
    // The routes above a shell that tracks its own route popped, then focusTab, then for the journal with
    // focusJournalComposer a journal request (the inner tab, 0 when none, with the composer focused).
    static bool focusTab(const QString &tab, bool focusJournalComposer, std::optional<int> journalTab);
    static std::optional<QString> currentTab();
    // The tab to note as the last screen: none without a mounted shell, or while
    // another route covers a shell that tracks its own.
    static std::optional<QString> visibleTabForLastScreen();
    static bool isActive();
    static TabIntent &dashboardIntent();
    static JournalTabRequest &journalTabRequest();

private:
    FocusFunction m_focus;
    std::function<QString()> m_currentTab;
    std::function<void()> m_popToShell;
    std::function<bool()> m_routeOnTop;
    TabIntent m_dashboardIntent;
    JournalTabRequest m_journalTabRequest;
};

} // namespace qm
