#include "services/companion/companion_turn.h"

#include "foundation/clock.h"
#include "foundation/services.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/tools/local_tool_catalogue.h"
#include "services/agent/tools/local_tools.h"
#include "services/device/device_tools.h"

#include <stdexcept>

namespace qm {

namespace {

std::shared_ptr<LocalToolDispatcher> &chosenDispatcher() {
    static std::shared_ptr<LocalToolDispatcher> chosen;
    return chosen;
}

} // namespace

void CompanionTurn::setDispatcher(std::shared_ptr<LocalToolDispatcher> dispatcher) {
    chosenDispatcher() = std::move(dispatcher);
}

std::shared_ptr<LocalToolDispatcher> CompanionTurn::dispatcher() {
    if (chosenDispatcher())
        return chosenDispatcher();
    return Services::instance().tryFind<LocalToolDispatcher>();
}

QSet<QString> CompanionTurn::exclusions(const QSet<QString> &allowed, const LocalToolDispatcher *dispatcher) {
    QSet<QString> out;
    for (const LocalTool &tool : kLocalTools()) {
        if (!allowed.contains(tool.name))
            out.insert(tool.name);
    }
    if (dispatcher) {
        for (const LocalTool &tool : dispatcher->catalogue()) {
            if (!allowed.contains(tool.name))
                out.insert(tool.name);
        }
    }
    return out;
}

QCoro::Task<void> CompanionTurn::run(CompanionTurnSpec spec, std::function<void(const AgentEvent &)> onEvent) {
    const std::shared_ptr<LocalToolDispatcher> tools = dispatcher();
    if (!tools)
        throw std::runtime_error("The agent's tools are not ready on this computer yet.");
    auto device = std::make_shared<DeviceTools>(spec.attended);
    auto loop =
        std::make_shared<LocalAgentLoop>(device, tools, exclusions(spec.allowedTools, tools.get()), spec.maxSteps);
    auto transcript = std::make_shared<QVariantList>(QVariantList{
        QVariantMap{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), spec.system}},
        QVariantMap{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), spec.user}}});
    RunContext ctx;
    const std::shared_ptr<CancellationToken> cancel = ctx.cancel;
    auto timedOut = std::make_shared<bool>(false);
    auto watchdog = std::make_shared<Timer>();
    QObject::connect(watchdog.get(), &Timer::timeout, [timedOut, cancel]() {
        *timedOut = true;
        cancel->cancel(QStringLiteral("the turn went quiet"));
    });
    const qint64 idle = spec.idleLimitMs;
    watchdog->start(idle);
    LoopRunOptions options;
    options.allowProseCompletion = true;
    AgentEventListener listener = [watchdog, timedOut, idle, onEvent](const AgentEvent &event) {
        if (*timedOut)
            return;
        watchdog->start(idle);
        if (onEvent)
            onEvent(event);
    };
    std::exception_ptr failure;
    try {
        auto running = loop->run(transcript, ctx, options, listener);
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    watchdog->stop();
    loop->dispose();
    if (*timedOut)
        throw std::runtime_error("no event for " + std::to_string(idle / 1000) + " s");
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace qm
