#include "core/screen_requests.h"

#include <stdexcept>

namespace qm::screens {

namespace {

struct Installed {
    NoticeHandlers notices;
    std::function<void(const QString &)> startOver;
    std::function<void()> personReset;
    std::function<QString()> homeScreen;
    std::function<void()> nowPlaying;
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

} // namespace qm::screens
