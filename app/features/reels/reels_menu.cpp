#include "features/reels/reels_menu.h"

#include "features/journal/journal_screen_controller.h"
#include "services/app_links/main_tab_shell.h"
#include "widgets/menu/common_top_menu.h"

namespace qm::reels {

QVariantMap reelsMenuDestination(int item) {
    if (item == CommonTopMenu::Feed) {
        if (MainTabShell::switchTo(QStringLiteral("journal"), 1))
            return {{QStringLiteral("handled"), true}};
        return {{QStringLiteral("replace"), QStringLiteral("JournalView")},
                {QStringLiteral("arguments"), QVariantMap{{QStringLiteral("initialTab"), 1}}}};
    }
    return JournalScreenController::menuDestination(item);
}

} // namespace qm::reels
