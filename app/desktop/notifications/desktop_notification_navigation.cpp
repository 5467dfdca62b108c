#include "desktop/notifications/desktop_notification_navigation.h"

#include "desktop/shell/desktop_destinations.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "features/loops/controller/loops_controller.h"
#include "features/loops/view/page/activity_page_model.h"
#include "features/main/controller/home_controller.h"
#include "features/main/controller/search_agent_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "services/agent/conversations/agent_chat_list_service.h"
#include "services/app_links/app_link_service.h"
#include "services/music/library/music_play_link.h"
#include "widgets/toast/qm_toast.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QQuickWindow>

#include <memory>

namespace qm {

namespace {

std::function<void()> &nightUnfolder() {
    static std::function<void()> unfold;
    return unfold;
}

std::shared_ptr<SearchAgentController> agentChat() { return Services::instance().tryFind<SearchAgentController>(); }

QCoro::Task<void> refreshQuietly(std::shared_ptr<SearchAgentController> chat) {
    std::exception_ptr failure;
    try {
        if (chat) {
            auto loading = chat->loadChatHistory(true);
            co_await std::move(loading);
        } else {
            auto listing = AgentChatListService::loadConversations(true, 10);
            const QList<AgentChatConversation> listed = co_await std::move(listing);
            Q_UNUSED(listed);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        log::print(QStringLiteral("📬 [BG-TASK] Chat history force-refresh failed: ") + log::describe(failure));
}

QCoro::Task<void> loadQuietly(std::shared_ptr<SearchAgentController> chat, QString id) {
    auto loading = chat->loadConversation(id);
    const bool loaded = co_await std::move(loading);
    Q_UNUSED(loaded);
}

QCoro::Task<void> handArgumentsQuietly(std::shared_ptr<MusicLibraryController> library, QVariantMap arguments) {
    std::exception_ptr failure;
    try {
        auto handing = library->handleNavigationArguments(arguments);
        co_await std::move(handing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        log::print(QStringLiteral("📬 [NAVIGATION] desktop music args skipped: ") + log::describe(failure));
}

QCoro::Task<void> startMusic(MusicPlayRequest request) {
    auto starting = MusicPlayLink::start(std::move(request));
    const bool started = co_await std::move(starting);
    Q_UNUSED(started);
}

} // namespace

void DesktopNotificationNavigation::setNightUnfolder(std::function<void()> unfold) {
    nightUnfolder() = std::move(unfold);
}

bool DesktopNotificationNavigation::showDesktopPage(const QString &page) {
    const std::optional<QmDest> dest = destinationFromKey(page);
    if (!dest || !DesktopShellController::isRegistered())
        return false;
    DesktopShellController::ensureRegistered().go(*dest);
    return true;
}

void DesktopNotificationNavigation::loadConversation(const QString &conversationId) {
    if (const auto chat = agentChat())
        spawn(loadQuietly(chat, conversationId));
}

void DesktopNotificationNavigation::seedConversation(const QString &assistantText) {
    if (const auto chat = agentChat())
        chat->seedConversationWithInitialMessages(assistantText, QString());
}

void DesktopNotificationNavigation::focusThreadMessage(const QString &notificationId) {
    if (const auto chat = agentChat())
        chat->setFocusNotificationId(notificationId);
}

QCoro::Task<void> DesktopNotificationNavigation::submitQuery(QString text) {
    const auto chat = agentChat();
    if (!chat)
        co_return;
    auto submitting = chat->submitQuery(text);
    co_await std::move(submitting);
}

QCoro::Task<void> DesktopNotificationNavigation::refreshChatHistory() {
    auto refreshing = refreshQuietly(agentChat());
    co_await std::move(refreshing);
}

std::optional<QString> DesktopNotificationNavigation::homeCombinedUserId() {
    const auto home = Services::instance().tryFind<HomeController>();
    if (!home)
        return std::nullopt;
    return home->getCombinedUserId();
}

QCoro::Task<std::optional<QVariantMap>> DesktopNotificationNavigation::homeCurrentAvatar() {
    const auto home = Services::instance().tryFind<HomeController>();
    if (!home)
        co_return std::nullopt;
    auto reading = home->getCurrentAvatar(false);
    const std::optional<QVariantMap> avatar = co_await std::move(reading);
    co_return avatar;
}

bool DesktopNotificationNavigation::showAgentDrawer(const QString &assistantMessage, const QString &conversationId,
                                                    const QString &query) {
    // The desktop's drawer is the agent page.
    if (!showDesktopPage(QStringLiteral("agent")))
        return false;
    const auto chat = agentChat();
    if (!chat)
        return true;
    if (!conversationId.isEmpty())
        spawn(loadQuietly(chat, conversationId));
    else if (!assistantMessage.trimmed().isEmpty() || !query.trimmed().isEmpty())
        chat->seedConversationWithInitialMessages(assistantMessage.trimmed(), QString());
    if (!query.trimmed().isEmpty())
        spawn(chat->submitQuery(query.trimmed()));
    return true;
}

void DesktopNotificationNavigation::focusActivity(const QString &cardId, const QString &eventId,
                                                  const QString &reviewId) {
    ActivityPageModel::sharedController()->focusApproval(eventId, cardId, reviewId);
}

bool DesktopNotificationNavigation::hasApprovalTarget(const SearchAgentController &chat, const QString &eventId,
                                                      const QString &reviewId) {
    if (eventId.isEmpty() && reviewId.isEmpty())
        return true;
    for (const QVariantMap &item : chat.pendingActionRequired()) {
        if (!eventId.isEmpty() && item.value(QStringLiteral("eventId")).toString() == eventId)
            return true;
        if (!reviewId.isEmpty() && item.value(QStringLiteral("reviewId")).toString() == reviewId)
            return true;
    }
    return false;
}

QCoro::Task<bool> DesktopNotificationNavigation::reloadApprovals(QString eventId, QString reviewId) {
    auto &services = Services::instance();
    std::shared_ptr<SearchAgentController> chat = services.tryFind<SearchAgentController>();
    if (!chat) // registered for the process, as the agent page registers it
        chat = services.put(std::make_shared<SearchAgentController>());
    auto loading = chat->loadPendingActionRequired();
    co_await std::move(loading);
    co_return hasApprovalTarget(*chat, eventId, reviewId);
}

void DesktopNotificationNavigation::unfoldNightPanel() {
    if (nightUnfolder())
        nightUnfolder()();
}

void DesktopNotificationNavigation::handMusicArguments(const QVariantMap &arguments) {
    // The library's controller lives for the process once made; the track the
    // notification names is shown and played from it.
    spawn(handArgumentsQuietly(MusicLibraryController::getOrCreate(), arguments));
}

bool DesktopNotificationNavigation::playMusicLink(const QUrl &link) {
    std::optional<MusicPlayRequest> request = MusicPlayLink::parse(link);
    if (!request)
        return false;
    spawn(startMusic(std::move(*request)));
    return true;
}

bool DesktopNotificationNavigation::navigate(const NavigationRequest &request) {
    LinkNavigator *navigator = AppLinkService::instance().navigator();
    return navigator && navigator->navigate(request);
}

bool DesktopNotificationNavigation::openStory(const QString &kind, const QString &id, const QString &conversationId) {
    // The story screen reads the character or scene by its id and, when given, goes on
    // with that conversation.
    NavigationRequest request;
    request.target = QStringLiteral("StoryScreen");
    request.arguments.insert(
        kind == QLatin1String("character") ? QStringLiteral("characterId") : QStringLiteral("scenarioId"), id);
    if (!conversationId.isEmpty())
        request.arguments.insert(QStringLiteral("conversationId"), conversationId);
    return navigate(request);
}

void DesktopNotificationNavigation::showTopSnackbar(const QString &title, const QString &message, int milliseconds) {
    QmToast::instance().showTopSnackbar(message, title, QColor(), milliseconds);
}

bool DesktopNotificationNavigation::openExternal(const QUrl &link) { return QDesktopServices::openUrl(link); }

void DesktopNotificationNavigation::afterNextFrame(std::function<void()> run) {
    QQuickWindow *window = nullptr;
    for (QWindow *candidate : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(candidate);
        if (quick && quick->isExposed()) {
            window = quick;
            break;
        }
    }
    if (!window) {
        Timer::singleShot(0, QCoreApplication::instance(), std::move(run));
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [connection, run = std::move(run)] {
            QObject::disconnect(*connection);
            run();
        },
        Qt::QueuedConnection);
    window->update();
}

} // namespace qm
