#include "services/agent/runs/live_turns.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "services/agent/delegation/sub_agents.h"
#include "services/agent/profiles/agent_remote_control.h"

#include <QSysInfo>

namespace qm {

namespace {

// The agent chat's remote-control gateway: its hook while a chat runs here, and
// this computer's name.
RemoteControlHooks defaultHooks() {
    RemoteControlHooks hooks;
    hooks.deviceName = [] { return AgentRemoteControl::deviceName(); };
    hooks.handle = [](QString action, QString chat, QString message, QString scope) {
        return AgentRemoteControl::handle(action, chat, message, scope);
    };
    return hooks;
}

QCoro::Task<void> askHook(RemoteControlHooks hooks, QString chat, Completer<void> answered) {
    try {
        if (hooks.handle) {
            auto ask = hooks.handle(QString::fromUtf8("stop"), chat, QString(), QString::fromUtf8("turn"));
            co_await std::move(ask);
        }
    } catch (...) {
        // The hook's failure changes nothing about the answer.
    }
    answered.complete();
}

QVariantMap frameAnswer(bool handled, const QString &stopped, const QString &reason, const QString &runId,
                        const QString &device, bool withStopped) {
    QVariantMap out{{QStringLiteral("handled"), handled}};
    if (withStopped)
        out.insert(QStringLiteral("stopped"), stopped);
    if (!reason.isEmpty())
        out.insert(QStringLiteral("reason"), reason);
    out.insert(QStringLiteral("run_id"), runId);
    out.insert(QStringLiteral("device"), device);
    return out;
}

} // namespace

void stopLiveTurn(LiveTurnRecord &turn, const QString &reason) {
    Q_UNUSED(reason);
    if (turn.stopped)
        return;
    turn.stopped = true;
    LiveTurns::instance().noteStopped(turn.runId);
    if (turn.cancel)
        turn.cancel->cancel(QStringLiteral("stopped"));
    stopDelegated(DelegatedWork{turn.chatId, turn.startedAt, turn.taskIds, turn.jobIds});
}

LiveTurns::LiveTurns() : m_hooks(defaultHooks()) {}

LiveTurns &LiveTurns::instance() {
    return StaticService<LiveTurns>::instance([] { return new LiveTurns(); });
}

std::shared_ptr<DeskRunHandle> LiveTurns::handleFor(const std::shared_ptr<LiveTurnRecord> &turn, bool runIdGiven,
                                                    std::function<bool()> stopStep) {
    auto handle = std::make_shared<DeskRunHandle>();
    handle->runId = turn->runId;
    handle->chatId = turn->chatId;
    handle->runIdGiven = runIdGiven;
    std::weak_ptr<LiveTurnRecord> weak = turn;
    handle->stop = [weak] {
        if (auto t = weak.lock())
            stopLiveTurn(*t, QStringLiteral("stop"));
    };
    handle->stopStep = [stopStep = std::move(stopStep)]() -> bool { return stopStep ? stopStep() : false; };
    return handle;
}

std::shared_ptr<DeskRunHandle> LiveTurns::registerHandle(std::shared_ptr<DeskRunHandle> handle) {
    if (!handle)
        return handle;
    for (auto &entry : m_order) {
        if (entry->runId == handle->runId) {
            entry = handle;
            return handle;
        }
    }
    m_order.append(handle);
    return handle;
}

void LiveTurns::unregister(const std::shared_ptr<DeskRunHandle> &handle) {
    if (!handle)
        return;
    for (qsizetype i = 0; i < m_order.size(); ++i) {
        if (m_order.at(i)->runId == handle->runId) {
            if (m_order.at(i) == handle)
                m_order.removeAt(i);
            return;
        }
    }
}

std::shared_ptr<DeskRunHandle> LiveTurns::live(const QString &runId) const {
    const QString id = runId.trimmed();
    for (const auto &handle : m_order) {
        if (handle->runId == id)
            return handle;
    }
    return nullptr;
}

bool LiveTurns::isLive(const QString &runId) const { return live(runId) != nullptr; }

std::shared_ptr<DeskRunHandle> LiveTurns::liveForChat(const QString &chatId) const {
    if (canonicalChatId(chatId).isEmpty())
        return nullptr;
    for (const auto &handle : m_order) {
        if (sameCanonicalChat(handle->chatId, chatId))
            return handle;
    }
    return nullptr;
}

bool LiveTurns::wasStopped(const QString &runId) const { return m_stopped.contains(runId.trimmed()); }

void LiveTurns::noteStopped(const QString &runId) {
    const QString id = runId.trimmed();
    if (id.isEmpty() || m_stopped.contains(id))
        return;
    m_stopped.append(id);
    while (m_stopped.size() > kStoppedMemory)
        m_stopped.removeFirst();
}

bool LiveTurns::stop(const QString &runId, const QString &reason) {
    const auto handle = live(runId);
    if (!handle)
        return false;
    log::debug(QStringLiteral("agent"), QStringLiteral("stopping run %1 (%2)").arg(handle->runId, reason));
    if (handle->stop)
        handle->stop();
    return true;
}

bool LiveTurns::stopStep(const QString &runId) {
    const auto handle = live(runId);
    if (!handle || !handle->stopStep)
        return false;
    return handle->stopStep();
}

QString LiveTurns::deviceName() const { return m_hooks.deviceName ? m_hooks.deviceName() : QString(); }

void LiveTurns::setRemoteControl(RemoteControlHooks hooks) {
    if (!hooks.deviceName)
        hooks.deviceName = defaultHooks().deviceName;
    m_hooks = std::move(hooks);
}

void LiveTurns::resetForTests() {
    m_order.clear();
    m_stopped.clear();
    m_hooks = defaultHooks();
}

QCoro::Task<QVariantMap> LiveTurns::stopFromFrame(QString conversationId, QString runId, QString scope) {
    const QString id = runId.trimmed();
    const QString device = deviceName();
    std::shared_ptr<DeskRunHandle> handle = live(id);
    if (!handle && !wasStopped(id)) {
        auto byChat = liveForChat(conversationId);
        if (byChat && !byChat->runIdGiven)
            handle = byChat;
    }
    if (!handle || wasStopped(handle->runId)) {
        const QString reason = wasStopped(handle ? handle->runId : id) ? QString::fromUtf8("already-stopped")
                                                                       : QString::fromUtf8("not-running");
        co_return frameAnswer(false, QString(), reason, id, device, false);
    }
    if (scope == QLatin1String("tool")) {
        const bool stopped = stopStep(handle->runId);
        co_return frameAnswer(stopped, stopped ? QString::fromUtf8("tool") : QString(),
                              stopped ? QString() : QString::fromUtf8("no-step-running"), id, device, true);
    }
    const QString chat = handle->chatId.trimmed().isEmpty() ? conversationId : handle->chatId;
    const bool askChat = !chat.trimmed().isEmpty();
    Completer<void> answered;
    if (askChat)
        spawn(askHook(m_hooks, chat, answered));
    const QString stoppedRun = handle->runId;
    stop(stoppedRun, QString::fromUtf8("remote"));
    if (askChat && !answered.isCompleted()) {
        Completer<void> waitEnd = answered;
        std::function<void()> onTimeout = [waitEnd]() mutable { waitEnd.complete(); };
        const Clock::TimerId timer = Clock::instance().schedule(kHookWaitMs, std::move(onTimeout));
        co_await answered;
        Clock::instance().cancel(timer);
    }
    co_return frameAnswer(true, QString::fromUtf8("turn"), QString(), id, device, true);
}

} // namespace qm
