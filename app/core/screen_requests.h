#pragma once
// What services ask of the screens without depending on them: a short notice for the
// person (a toast or a snack bar), a fresh start on a named screen, and forgetting
// what the screens keep for the signed-in person. The screen side installs the
// handlers when the library loads (the toast service, the root navigator, the
// start-up bindings); a request that nobody handles does nothing.

#include <QColor>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

namespace qm::screens {

// ---- notices ----
struct NoticeHandlers {
    std::function<void(const QString &message)> error;
    std::function<void(const QString &message)> info;
    std::function<void(const QString &message, const QString &title, const QColor &background)> snackbar;
    // A short snack bar along the top of the window, for durationMs.
    std::function<void(const QString &message, const QString &title, const QColor &background, int durationMs)>
        topSnackbar;
    // The bottom snack bar for durationMs.
    std::function<void(const QString &message, const QString &title, const QColor &background, int durationMs)>
        timedSnackbar;
    // A snack bar with a small spinner before the message, for work under way.
    std::function<void(const QString &message, int durationMs)> busySnackbar;
    // A toast in the success style; without one installed, the information toast.
    std::function<void(const QString &message)> success;
    // The bottom snack bar whose title and message are drawn in ink.
    std::function<void(const QString &message, const QString &title, const QColor &background, const QColor &ink)>
        inkedSnackbar;
    // The inked bottom snack bar for durationMs.
    std::function<void(const QString &message, const QString &title, const QColor &background, const QColor &ink,
                       int durationMs)>
        timedInkedSnackbar;
    // An error toast that waits until the window has a place to show it (a notice found
    // while the program starts is not lost); without one installed, the error toast.
    std::function<void(const QString &message)> keptError;
    // A toast with an action the person may tap (label), for durationMs.
    std::function<void(const QString &label, const QString &message, std::function<void()> action, int durationMs)>
        action;
};
void installNotices(NoticeHandlers handlers);
void showErrorToast(const QString &message);
// As showErrorToast, but kept until the window can show it.
void showKeptErrorToast(const QString &message);
// A toast with an action (label) for durationMs; without one installed, the error toast alone.
void showActionToast(const QString &label, const QString &message, std::function<void()> action, int durationMs);
void showInfoToast(const QString &message);
void showSuccessToast(const QString &message);
void showSnackbar(const QString &message, const QString &title, const QColor &background);
// For durationMs; without a timed snack bar installed, the ordinary one.
void showSnackbar(const QString &message, const QString &title, const QColor &background, int durationMs);
// Title and message in ink; without an inked snack bar installed, the ordinary one.
void showInkedSnackbar(const QString &message, const QString &title, const QColor &background, const QColor &ink);
// For durationMs; without a timed inked snack bar installed, the timed ordinary one.
void showInkedSnackbar(const QString &message, const QString &title, const QColor &background, const QColor &ink,
                       int durationMs);
// With a small spinner before the message; without one installed, the ordinary snack bar.
void showBusySnackbar(const QString &message, int durationMs);
// Along the top; without a top snack bar installed, the ordinary one.
void showTopSnackbar(const QString &message, const QString &title, const QColor &background, int durationMs);

// ---- navigation ----
// Replaces every page with screen after running the start-up bindings; the handler
// throws when the screen cannot be shown. Gives the handler it replaces (the navigator's
// own, installed at start), so that one put in for a while can be put back.
std::function<void(const QString &screen)> installStartOver(std::function<void(const QString &screen)> handler);
// Throws when nobody handles it or the screen cannot be shown.
void startOverAt(const QString &screen);

// The screen of the desktop workspace, where signed-in people go home to; the desktop
// frame installs it (and makes sure its shell is ready when asked).
void installHomeScreen(std::function<QString()> provider);
QString homeScreen();

// ---- the person's state on the screens ----
// Deletes the screens' person-bound controllers (and the services among them, in
// their order) and resets what the screens keep for the person.
void installPersonReset(std::function<void()> handler);
void resetPersonState();

// ---- decoded pictures ----
// Forgets every picture the screens keep decoded, so that a picture at an unchanged
// address is fetched and decoded again (the person's avatar changed its look). The
// desktop installs the handler; the count of requests is kept for those who check.
void installDecodedImageClear(std::function<void()> handler);
void clearDecodedImages();
int decodedImageClears();

// ---- the player ----
// Opens the now-playing view of the desktop shell (when a track is current).
void installNowPlaying(std::function<void()> handler);
void openNowPlaying();

// ---- reminders ----
// Shows a card's due reminder as a desktop toast with its "Done" and "In 1 hour"
// buttons; the desktop installs it. The task fails when the toast could not be shown
// (and at once when nobody handles it), so the scheduler can give the occurrence back.
using ReminderToast = std::function<QCoro::Task<void>(QString body, QString cardId, QString title)>;
void installReminderToast(ReminderToast handler);
QCoro::Task<void> showReminderToast(QString body, QString cardId, QString title);

// ---- the window's lifecycle ----
// The desktop window says whether the person has it in front ("resumed"), turned to
// another window while it stays shown ("inactive"), or hid or minimised it
// ("hidden"). Screens that follow it install a handler and keep its token to remove
// it; a report of the state already reported reaches nobody.
int installLifecycleHandler(std::function<void(const QString &state)> handler);
void removeLifecycleHandler(int token);
void reportLifecycle(const QString &state);
// The last state reported; "resumed" before the window said anything.
QString lifecycleState();

// ---- conversations ----
// A conversation of the person changed outside the open chat (a card's run of this
// computer wrote its progress there): lists of conversations read theirs again.
int installConversationHandler(std::function<void(const QString &conversationId)> handler);
void removeConversationHandler(int token);
void reportConversationChanged(const QString &conversationId);

// ---- the agent chat ----
// Brings the agent chat forward showing one of the person's conversations (its stored
// id, and a title to show while it loads); the desktop frame installs it. The task
// fails when nobody handles it or the conversation could not be opened.
using AgentConversationOpener = std::function<QCoro::Task<void>(QString conversationId, QString title)>;
void installAgentConversationOpener(AgentConversationOpener handler);
QCoro::Task<void> openAgentConversation(QString conversationId, QString title);

} // namespace qm::screens
