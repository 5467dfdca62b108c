#include "widgets/menu/menu_destinations.h"

#include "services/app_links/main_tab_shell.h"
#include "widgets/menu/common_top_menu.h"

namespace qm {

QVariantMap menuPageFor(int item) {
    auto page = [](const char *screen, const char *name = nullptr, QVariantMap arguments = {}) {
        const QString s = QString::fromLatin1(screen);
        return QVariantMap{{QStringLiteral("screen"), s},
                           {QStringLiteral("name"), name ? QString::fromLatin1(name) : s},
                           {QStringLiteral("arguments"), arguments}};
    };
    using M = CommonTopMenu;
    switch (item) {
    case M::Messages:
        return page("LogView");
    case M::VideoReviews:
        return page("VideoReviewsScreen");
    case M::Meditations:
        return page("MeditationScreen", "/meditation");
    case M::Recordings:
        return page("RecordingsScreen", "/recordings");
    case M::Places:
        return page("MapScreen", "/map");
    case M::Reminders:
        return page("TodayScreen");
    case M::NotificationHistory:
        return page("NotificationHistoryScreen");
    case M::Connections:
        return page("ConnectionsScreen");
    case M::PostCreator:
        return page("JournalPostCreatorScreen");
    case M::MusicStudio:
        // The full page, not the studio's pop-up form.
        return page("MusicStudioScreen", "/music-studio", {{QStringLiteral("popup"), false}});
    case M::CharacterScenarioLibrary:
        return page("CharactersScenariosLibraryView", nullptr, {{QStringLiteral("initialTab"), 0}});
    case M::Scheduler:
        return page("ScheduledPostsScreen");
    case M::PostAnalytics:
        return page("AnalyticsDashboardScreen");
    case M::LifeModel:
        return page("LifeModelScreen");
    case M::Settings:
        return page("SettingsView");
    default:
        return {};
    }
}

QVariantMap menuDestinationFor(int item) {
    if (item == CommonTopMenu::Feed) {
        if (MainTabShell::switchTo(QStringLiteral("journal"), 1))
            return {{QStringLiteral("handled"), true}};
        // The journal takes the screen's place at once, with no transition.
        return {{QStringLiteral("replace"), QStringLiteral("JournalView")},
                {QStringLiteral("arguments"), QVariantMap{{QStringLiteral("initialTab"), 1}}},
                {QStringLiteral("transition"), QStringLiteral("none")}};
    }
    return menuPageFor(item);
}

} // namespace qm
