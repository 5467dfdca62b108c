#include "desktop/dock/agent_dock_controller.h"

#include "desktop/player/now_playing_controller.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "features/main/controller/search_agent_controller.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "services/desktop/desktop_tray_service.h"

#include <QJSEngine>
#include <QQmlEngine>

#include <exception>

namespace qm {

AgentDockController::AgentDockController(DesktopWindowService *window, DesktopShellController *shell, QObject *parent)
    : QObject(parent), m_window(window), m_shell(shell) {}

void AgentDockController::ensureRegistered() {
    if (isRegistered())
        return;
    Services::instance().put<AgentDockController>(deletedLater(new AgentDockController(nullptr, nullptr)));
}

AgentDockController &AgentDockController::to() { return *Services::instance().get<AgentDockController>(); }

bool AgentDockController::isRegistered() { return Services::instance().isRegistered<AgentDockController>(); }

AgentDockController *AgentDockController::create(QQmlEngine *, QJSEngine *) {
    ensureRegistered();
    AgentDockController *controller = &to();
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

DesktopWindowService &AgentDockController::window() const {
    return m_window ? *m_window : DesktopWindowService::instance();
}

DesktopShellController *AgentDockController::shell() const {
    if (m_shell)
        return m_shell;
    return DesktopShellController::isRegistered() ? &DesktopShellController::ensureRegistered() : nullptr;
}

QmWindowMode AgentDockController::restingMode() {
    try {
        if (NowPlayingController::isRegistered() && NowPlayingController::to().hasActiveAudio())
            return QmWindowMode::strip;
    } catch (const std::exception &) {
    }
    return QmWindowMode::bubble;
}

void AgentDockController::setUnread(bool on) {
    if (m_unread == on)
        return;
    m_unread = on;
    Q_EMIT unreadChanged();
}

bool AgentDockController::agentIsVisible() const {
    switch (window().mode()) {
    case QmWindowMode::dock:
        return true;
    case QmWindowMode::normal: {
        DesktopShellController *s = shell();
        return s && s->destination() == QmDest::agent;
    }
    default:
        return false;
    }
}

void AgentDockController::markUnread() {
    if (!agentIsVisible())
        setUnread(true);
}

// Watches the chat's answers once the chat controller exists: each time its
// streaming flag falls (an answer finished or stopped) the agent may be unread.
void AgentDockController::bindAgentSignals() {
    if (m_bound)
        return;
    const std::shared_ptr<SearchAgentController> chat = Services::instance().tryFind<SearchAgentController>();
    if (!chat)
        return;
    m_bound = true;
    m_wasStreaming = chat->isStreaming();
    QPointer<SearchAgentController> watched(chat.get());
    m_streamWatch = connect(chat.get(), &SearchAgentController::turnChanged, this, [this, watched] {
        if (!watched)
            return;
        const bool streaming = watched->isStreaming();
        const bool ended = m_wasStreaming && !streaming;
        m_wasStreaming = streaming;
        if (ended)
            markUnread();
    });
}

QCoro::Task<void> AgentDockController::open() {
    bindAgentSignals();
    if (DesktopShellController *s = shell())
        s->go(QmDest::agent);
    setUnread(false);
    if (window().mode() == QmWindowMode::normal) {
        window().showFromAnywhere();
        co_return;
    }
    if (DesktopShellController *s = shell())
        s->hideAgentSidebar();
    auto docking = window().morphTo(QmWindowMode::dock);
    co_await std::move(docking);
}

QCoro::Task<void> AgentDockController::expand() {
    if (DesktopShellController *s = shell()) {
        s->go(QmDest::agent);
        s->showAgentSidebar();
    }
    setUnread(false);
    auto showing = window().morphTo(QmWindowMode::normal);
    co_await std::move(showing);
}

QCoro::Task<void> AgentDockController::collapse() {
    bindAgentSignals();
    auto resting = window().morphTo(restingMode());
    co_await std::move(resting);
}

QCoro::Task<void> AgentDockController::toggle() {
    if (window().mode() == QmWindowMode::dock) {
        auto collapsing = collapse();
        co_await std::move(collapsing);
    } else {
        auto opening = open();
        co_await std::move(opening);
    }
}

void AgentDockController::run(const QString &operation) {
    auto logged = [](QCoro::Task<void> task, QString name) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            log::print(
                log::tagged(QStringLiteral("agent-dock"), name + QStringLiteral(" failed: ") + log::describe(failure)));
    };
    if (operation == QLatin1String("open"))
        spawn(logged(open(), operation));
    else if (operation == QLatin1String("expand"))
        spawn(logged(expand(), operation));
    else if (operation == QLatin1String("collapse"))
        spawn(logged(collapse(), operation));
    else if (operation == QLatin1String("toggle"))
        spawn(logged(toggle(), operation));
}

void AgentDockController::popUpTrayMenu() { DesktopTrayService::instance().popUpMenuAtCursor(); }

} // namespace qm
