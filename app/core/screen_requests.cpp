#include "core/screen_requests.h"

#include <map>
#include <stdexcept>
#include <utility>

namespace qm::screens {

namespace {

// Handlers kept under tokens; a handler may remove itself or another while it runs.
class TokenHandlers {
public:
    int add(std::function<void(const QString &)> handler) {
        m_handlers.emplace(++m_lastToken, std::move(handler));
        return m_lastToken;
    }
    void remove(int token) { m_handlers.erase(token); }
    // Calls a copy, skipping the ones removed meanwhile.
    void call(const QString &value) {
        const auto handlers = m_handlers;
        for (const auto &[token, handler] : handlers) {
            if (m_handlers.count(token) && handler)
                handler(value);
        }
    }

private:
    std::map<int, std::function<void(const QString &)>> m_handlers;
    int m_lastToken = 0;
};

struct Installed {
    NoticeHandlers notices;
    std::function<void(const QString &)> startOver;
    std::function<void()> personReset;
    std::function<QString()> homeScreen;
    std::function<void()> nowPlaying;
    std::function<void()> decodedImageClear;
    int decodedImageClears = 0;
    ReminderToast reminderToast;
    AgentConversationOpener agentConversation;
    TokenHandlers lifecycle;
    TokenHandlers conversations;
    QString lifecycleState = QStringLiteral("resumed");
};

// Function-local, so handlers installed while the library loads find it built.
Installed &installed() {
    static Installed handlers;
    return handlers;
}

} // namespace

void installDecodedImageClear(std::function<void()> handler) { installed().decodedImageClear = std::move(handler); }

void clearDecodedImages() {
    ++installed().decodedImageClears;
    if (const auto &clear = installed().decodedImageClear)
        clear();
}

int decodedImageClears() { return installed().decodedImageClears; }

void installNotices(NoticeHandlers handlers) { installed().notices = std::move(handlers); }

void showErrorToast(const QString &message) {
    if (const auto &show = installed().notices.error)
        show(message);
}

void showKeptErrorToast(const QString &message) {
    if (const auto &show = installed().notices.keptError)
        show(message);
    else
        showErrorToast(message);
}

void showActionToast(const QString &label, const QString &message, std::function<void()> action, int durationMs) {
    if (const auto &show = installed().notices.action)
        show(label, message, std::move(action), durationMs);
    else
        showErrorToast(message);
}

void showInfoToast(const QString &message) {
    if (const auto &show = installed().notices.info)
        show(message);
}

void showSuccessToast(const QString &message) {
    if (const auto &show = installed().notices.success)
        show(message);
    else
        showInfoToast(message);
}

void showSnackbar(const QString &message, const QString &title, const QColor &background) {
    if (const auto &show = installed().notices.snackbar)
        show(message, title, background);
}

void showSnackbar(const QString &message, const QString &title, const QColor &background, int durationMs) {
    if (const auto &show = installed().notices.timedSnackbar)
        show(message, title, background, durationMs);
    else
        showSnackbar(message, title, background);
}

void showInkedSnackbar(const QString &message, const QString &title, const QColor &background, const QColor &ink) {
    if (const auto &show = installed().notices.inkedSnackbar)
        show(message, title, background, ink);
    else
        showSnackbar(message, title, background);
}

void showInkedSnackbar(const QString &message, const QString &title, const QColor &background, const QColor &ink,
                       int durationMs) {
    if (const auto &show = installed().notices.timedInkedSnackbar)
        show(message, title, background, ink, durationMs);
    else
        showSnackbar(message, title, background, durationMs);
}

void showBusySnackbar(const QString &message, int durationMs) {
    if (const auto &show = installed().notices.busySnackbar)
        show(message, durationMs);
    else
        showSnackbar(message, QString(), QColor(), durationMs);
}

void showTopSnackbar(const QString &message, const QString &title, const QColor &background, int durationMs) {
    if (const auto &show = installed().notices.topSnackbar)
        show(message, title, background, durationMs);
    else
        showSnackbar(message, title, background);
}

std::function<void(const QString &screen)> installStartOver(std::function<void(const QString &screen)> handler) {
    return std::exchange(installed().startOver, std::move(handler));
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
    return installed().lifecycle.add(std::move(handler));
}

void removeLifecycleHandler(int token) { installed().lifecycle.remove(token); }

void reportLifecycle(const QString &state) {
    Installed &all = installed();
    if (state == all.lifecycleState)
        return;
    all.lifecycleState = state;
    all.lifecycle.call(state);
}

QString lifecycleState() { return installed().lifecycleState; }

int installConversationHandler(std::function<void(const QString &conversationId)> handler) {
    return installed().conversations.add(std::move(handler));
}

void removeConversationHandler(int token) { installed().conversations.remove(token); }

void reportConversationChanged(const QString &conversationId) { installed().conversations.call(conversationId); }

void installAgentConversationOpener(AgentConversationOpener handler) {
    installed().agentConversation = std::move(handler);
}

QCoro::Task<void> openAgentConversation(QString conversationId, QString title) {
    const AgentConversationOpener handler = installed().agentConversation;
    if (!handler)
        throw std::runtime_error("no agent chat is installed");
    co_await handler(std::move(conversationId), std::move(title));
}

} // namespace qm::screens
