#include "services/agent/loop/loop_events.h"

#include <QCoreApplication>

namespace qm {

QString AgentEvent::toString() const {
    QString out = QStringLiteral("AgentEvent(") + type;
    if (name)
        out += QLatin1Char(' ') + *name;
    return out + QLatin1Char(')');
}

namespace {
// Set once a stop has answered the step; the body's late result is then dropped.
struct StepOutcome {
    std::optional<QVariantMap> stopResult;
};

QCoro::Task<void> driveStep(StepBody body, RunContext stepContext, Completer<QVariantMap> done,
                            std::shared_ptr<StepOutcome> outcome) {
    try {
        QVariantMap result = co_await body(stepContext);
        if (!outcome->stopResult)
            done.complete(result);
    } catch (...) {
        if (!outcome->stopResult)
            done.completeError(std::current_exception());
    }
}
} // namespace

QCoro::Task<QVariantMap> runStoppable(std::shared_ptr<LoopRun> run, RunContext ctx, QString label, StepBody body) {
    Q_UNUSED(label);
    if (run->stopped())
        co_return stoppedToolResult(false);
    auto step = StepCancelToken::create();
    run->toolToken = step;
    Completer<QVariantMap> done;
    std::weak_ptr<StepCancelToken> weakStep = step;
    auto outcome = std::make_shared<StepOutcome>();
    auto onStop = [done, weakStep, outcome]() mutable {
        if (done.isCompleted() || outcome->stopResult)
            return;
        // Decided now (who honours the stop is counted at this moment); the
        // waiting turn resumes from the event loop, not inside cancel().
        auto s = weakStep.lock();
        outcome->stopResult = stoppedToolResult(!s || s->honourCount() < 1);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, outcome]() mutable { done.complete(*outcome->stopResult); },
            Qt::QueuedConnection);
    };
    const auto stopId = step->onCancel(std::move(onStop));
    CancellationToken::ListenerId turnId = 0;
    if (run->cancel) {
        auto forward = [weakStep] {
            if (auto s = weakStep.lock())
                s->cancel();
        };
        turnId = run->cancel->onCancel(std::move(forward));
    }
    const RunContext stepContext = bindToolCancel(ctx, step);
    spawn(driveStep(std::move(body), stepContext, done, outcome));
    std::exception_ptr error;
    QVariantMap result;
    try {
        result = co_await done;
    } catch (...) {
        error = std::current_exception();
    }
    if (run->cancel)
        run->cancel->removeListener(turnId);
    step->removeListener(stopId);
    if (run->toolToken == step)
        run->toolToken.reset();
    if (error)
        std::rethrow_exception(error);
    co_return result;
}

} // namespace qm
