#include "core/screen_requests.h"

#include <map>
#include <stdexcept>

namespace qm::screens {

namespace {

struct Installed {
    NoticeHandlers notices;
    std::function<void(const QString &)> startOver;
    std::function<void()> personReset;
    std::function<QString()> homeScreen;
    std::function<void()> nowPlaying;
    ReminderToast reminderToast;
    std::map<int, std::function<void(const QString &)>> lifecycle;
    int lastLifecycleToken = 0;
    QString lifecycleState = QStringLiteral("resumed");
};

// Function-local, so handlers installed while the library loads find it built.
Installed &installed() {
    static Installed handlers;
    return handlers;
}

} // namespace

void installNotices(NoticeHandlers handlers) { installed().notices = std::move(handlers); }

void showErrorToast(const QString &message) {
    if (const auto &show = installed().notices.error)
        show(message);
}

void showInfoToast(const QString &message) {
    if (const auto &show = installed().notices.info)
        show(message);
}

void showSnackbar(const QString &message, const QString &title, const QColor &background) {
    if (const auto &show = installed().notices.snackbar)
        show(message, title, background);
}

void installStartOver(std::function<void(const QString &screen)> handler) {
    installed().startOver = std::move(handler);
}

void startOverAt(const QString &screen) {
    const auto &handler = installed().startOver;
    if (!handler)
        throw std::runtime_error("no navigator is installed");
    handler(screen);
}

void installReminderToast(ReminderToast handler) { installed().reminderToast = std::move(handler); }

QCoro::Task<void> showReminderToast(QString body, QString cardId, QString title) {
    const ReminderToast handler = installed().reminderToast;
    if (!handler)
        throw std::runtime_error("no desktop toasts are installed");
    co_await handler(std::move(body), std::move(cardId), std::move(title));
}

void installHomeScreen(std::function<QString()> provider) { installed().homeScreen = std::move(provider); }

QString homeScreen() {
    if (const auto &provider = installed().homeScreen)
        return provider();
    return QStringLiteral("DesktopWorkspace");
}

void installPersonReset(std::function<void()> handler) { installed().personReset = std::move(handler); }

void resetPersonState() {
    if (const auto &reset = installed().personReset)
        reset();
}

void installNowPlaying(std::function<void()> handler) { installed().nowPlaying = std::move(handler); }

void openNowPlaying() {
    if (const auto &open = installed().nowPlaying)
        open();
}

int installLifecycleHandler(std::function<void(const QString &state)> handler) {
    const int token = ++installed().lastLifecycleToken;
    installed().lifecycle.emplace(token, std::move(handler));
    return token;
}

void removeLifecycleHandler(int token) { installed().lifecycle.erase(token); }

void reportLifecycle(const QString &state) {
    Installed &all = installed();
    if (state == all.lifecycleState)
        return;
    all.lifecycleState = state;
    // A handler may remove itself or another while it runs: call a copy, skipping the
    // ones gone meanwhile.
    const auto handlers = all.lifecycle;
    for (const auto &[token, handler] : handlers) {
        if (all.lifecycle.count(token) && handler)
            handler(state);
    }
}

QString lifecycleState() { return installed().lifecycleState; }

} // namespace qm::screens
