#include "shell/root_link_navigator.h"

#include "desktop/shell/desktop_shell_controller.h"
#include "features/main/controller/journal_feed_controller.h"
#include "features/main/controller/search_agent_controller.h"
#include "foundation/services.h"
#include "routes/app_navigator.h"

#include <QDesktopServices>

#include <algorithm>

namespace qm {

namespace {

// The desktop frame is up: its workspace is on the navigation stack and its shell
// controller exists.
bool desktopFrameUp() {
    if (!DesktopShellController::isRegistered())
        return false;
    const QVariantList pages = AppNavigator::instance().pages();
    return std::any_of(pages.cbegin(), pages.cend(), [](const QVariant &page) {
        return page.toMap().value(QStringLiteral("screen")).toString() == QLatin1String("DesktopWorkspace");
    });
}

} // namespace

bool RootLinkNavigator::isReady() const { return AppNavigator::instance().depth() > 0; }

bool RootLinkNavigator::navigate(const NavigationRequest &request) {
    // The desktop frame has no journal tab: the journal is its journal page, and the
    // frame stays on the stack.
    if (request.target == QLatin1String("JournalView") && desktopFrameUp()) {
        DesktopShellController::ensureRegistered().go(QmDest::journal);
        return true;
    }
    // The night report opens once: a second link while it is the top screen opens
    // nothing, and the night shown stays.
    if (request.target == QLatin1String("WhileYouSleptScreen") &&
        AppNavigator::instance().currentPage().value(QStringLiteral("screen")).toString() == request.target)
        return true;
    // The screens of one feed post read the feed's controller.
    if (request.target == QLatin1String("JournalEntryDetailView") ||
        request.target == QLatin1String("FeedVideoPlayerScreen")) {
        JournalFeedController::ensureRegistered(JournalFeedController::Registration::ordinary);
    }
    return AppNavigator::instance().open(request);
}

void RootLinkNavigator::prepare(const QString &screen) { AppNavigator::instance().prepare(screen); }

bool RootLinkNavigator::showAssistantDrawer() {
    if (!desktopFrameUp())
        return false;
    DesktopShellController::ensureRegistered().go(QmDest::agent);
    return true;
}

bool RootLinkNavigator::openAgentDrawer() {
    if (!isReady())
        return false;
    // The chat outlives the page that opened it: registered for the process.
    Services &services = Services::instance();
    if (!services.tryFind<SearchAgentController>())
        services.put(std::make_shared<SearchAgentController>());
    AppNavigator::instance().openAgentChat();
    return true;
}

bool RootLinkNavigator::openExternal(const QUrl &link) { return QDesktopServices::openUrl(link); }

bool RootLinkNavigator::openInAppBrowser(const QUrl &link) { return QDesktopServices::openUrl(link); }

} // namespace qm
