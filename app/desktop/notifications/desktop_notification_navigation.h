#pragma once
// Where a tapped notification leads on the desktop: the shell's pages, the agent chat
// controller, the activity page's focus, the music library, the root navigator for
// full screens and the drawer, the toasts, and the browser for allowed links.

#include "services/notification/notification_navigation.h"

#include <functional>

namespace qm {

class SearchAgentController;

class DesktopNotificationNavigation final : public NotificationNavigation {
public:
    // How the night report panel of the companion's thread is unfolded (the panel
    // installs it; without it nothing unfolds).
    static void setNightUnfolder(std::function<void()> unfold);

    bool showDesktopPage(const QString &page) override;
    void loadConversation(const QString &conversationId) override;
    void seedConversation(const QString &assistantText) override;
    void focusThreadMessage(const QString &notificationId) override;
    QCoro::Task<void> submitQuery(QString text) override;
    QCoro::Task<void> refreshChatHistory() override;
    bool showAgentDrawer(const QString &assistantMessage, const QString &conversationId, const QString &query) override;
    void focusActivity(const QString &cardId, const QString &eventId, const QString &reviewId) override;
    QCoro::Task<bool> reloadApprovals(QString eventId, QString reviewId) override;
    // True when both ids are empty, or when a pending item of the chat carries the event id or the review id.
    QCoro::Task<std::optional<QVariantMap>> homeCurrentAvatar() override;
    std::optional<QString> homeCombinedUserId() override;
    static bool hasApprovalTarget(const SearchAgentController &chat, const QString &eventId, const QString &reviewId);
    void unfoldNightPanel() override;
    void handMusicArguments(const QVariantMap &arguments) override;
    bool playMusicLink(const QUrl &link) override;
    bool navigate(const NavigationRequest &request) override;
    bool openStory(const QString &kind, const QString &id, const QString &conversationId) override;
    void showTopSnackbar(const QString &title, const QString &message, int milliseconds) override;
    bool openExternal(const QUrl &link) override;
    // On the window on screen: after its next frame has been swapped in (one is asked
    // for); with no window on screen, on the next turn of the event loop.
    void afterNextFrame(std::function<void()> run) override;
};

} // namespace qm
