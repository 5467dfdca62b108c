#include "agent_browser_card.h"

#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "services/browser/agent_chrome.h"

namespace qm {

AgentBrowserCardModel::AgentBrowserCardModel(QObject *parent) : QObject(parent) { spawn(probeAsync()); }

AgentBrowserCardModel::~AgentBrowserCardModel() { *m_alive = false; }

QString AgentBrowserCardModel::statusFor(std::optional<bool> running) {
    if (!running)
        return QString::fromUtf8(kChecking);
    return QString::fromUtf8(*running ? kReady : kClosed);
}

QString AgentBrowserCardModel::buttonFor(std::optional<bool> running, bool starting) {
    if (starting)
        return QStringLiteral("Starting…");
    return running.value_or(false) ? QStringLiteral("Open") : QStringLiteral("Start");
}

QCoro::Task<void> AgentBrowserCardModel::probeAsync() {
    const std::shared_ptr<bool> alive = m_alive;
    auto asking = AgentChrome::instance().isRunning();
    const bool running = co_await std::move(asking);
    if (!*alive)
        co_return;
    m_running = running;
    Q_EMIT changed();
}

void AgentBrowserCardModel::open() {
    if (!m_starting)
        spawn(openAsync());
}

QCoro::Task<void> AgentBrowserCardModel::openAsync() {
    const std::shared_ptr<bool> alive = m_alive;
    m_starting = true;
    Q_EMIT changed();
    try {
        auto starting = AgentChrome::instance().ensureRunning();
        co_await std::move(starting);
    } catch (const std::exception &e) {
        // A profile folder that cannot be made private: the card stays closed.
        log::debug(QStringLiteral("agent-browser-card"), QString::fromUtf8(e.what()));
    }
    if (!*alive)
        co_return;
    m_starting = false;
    Q_EMIT changed();
    auto probing = probeAsync();
    co_await std::move(probing);
}

} // namespace qm
