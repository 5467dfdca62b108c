#pragma once
// The places a tapped notification opens, as the notification service asks the
// screens for them. The service decides what a tap means (tap plan, types, routes) and
// when; this seam carries it out. The desktop frame installs its implementation
// (NotificationService::setNavigation); without one every request does nothing and
// every desktop page "fails", so the decisions still run and are logged.
//
// Desktop pages are the shell's destination keys: "journal", "agent", "reminders"
// (the activity page), "music", "videoStudio".

#include "services/app_links/link_navigator.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

#include <qcoro/qcorotask.h>

namespace qm {

class NotificationNavigation {
public:
    virtual ~NotificationNavigation() = default;

    // Switches the desktop shell to the page; false when the shell cannot be used.
    virtual bool showDesktopPage(const QString &page) = 0;

    // The agent chat (the chat controller registered, else nothing).
    virtual void loadConversation(const QString &conversationId) = 0;
    virtual void seedConversation(const QString &assistantText) = 0;
    virtual void focusThreadMessage(const QString &notificationId) = 0;
    virtual QCoro::Task<void> submitQuery(QString text) = 0;
    // The agent chat's history from the server, forced: through the chat controller when
    // it is registered, else the stored conversation list (at most 10). Never throws.
    virtual QCoro::Task<void> refreshChatHistory() = 0;
    // The agent chat drawer over the current screen; false when there is none.
    virtual bool showAgentDrawer(const QString &assistantMessage, const QString &conversationId,
                                 const QString &query) = 0;

    // The activity page: what to bring into focus (each id may be empty).
    virtual void focusActivity(const QString &cardId, const QString &eventId, const QString &reviewId) = 0;
    // Reloads the pending approvals; true when one carries the event or review id
    // (true at once when both are empty).
    virtual QCoro::Task<bool> reloadApprovals(QString eventId, QString reviewId) = 0;

    // The night report panel of the companion's thread is unfolded.
    virtual void unfoldNightPanel() = 0;
    // The music library's navigation arguments.
    virtual void handMusicArguments(const QVariantMap &arguments) = 0;
    // Plays a website music link inside the application; false when it is not one.
    virtual bool playMusicLink(const QUrl &link) = 0;

    // Full screens and named routes of the navigation stack; false when not shown.
    virtual bool navigate(const NavigationRequest &request) = 0;
    // A story chat of a character ("character") or scenario ("scenario").
    virtual bool openStory(const QString &kind, const QString &id, const QString &conversationId) = 0;
    // A snack bar at the top.
    virtual void showTopSnackbar(const QString &title, const QString &message, int milliseconds) = 0;
    // Opens an allowed address in the browser; false when it could not be opened.
    virtual bool openExternal(const QUrl &link) = 0;
    // Runs run once, after the next frame of the window has been drawn; on the next turn
    // of the event loop when no window is drawing.
    virtual void afterNextFrame(std::function<void()> run) = 0;
    // The home controller's current avatar when that controller is registered (without forcing
    // a reload); none when it is not or holds no avatar.
    virtual QCoro::Task<std::optional<QVariantMap>> homeCurrentAvatar() { co_return std::nullopt; }
    // The home controller's combined id ("<uid>_<avatar id>", or the bare uid) when that
    // controller is registered; none when it is not.
    virtual std::optional<QString> homeCombinedUserId() { return std::nullopt; }
};

} // namespace qm
