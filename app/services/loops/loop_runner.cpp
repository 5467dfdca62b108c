#include "services/loops/loop_runner.h"

namespace qm {

void LoopRunner::registerRun(std::shared_ptr<CardRunHandle> run) {
    if (!run)
        return;
    const QString key = run->key.trimmed();
    m_runs.removeIf([&key](const std::shared_ptr<CardRunHandle> &r) { return r->key.trimmed() == key; });
    m_runs.append(std::move(run));
}

void LoopRunner::unregisterRun(const std::shared_ptr<CardRunHandle> &run) { m_runs.removeAll(run); }

bool LoopRunner::steerRun(const QString &conversationId, const QString &text) {
    const QString wanted = conversationId.trimmed();
    if (wanted.isEmpty() || text.trimmed().isEmpty())
        return false;
    // A copy: a steer may end the run, which unregisters it.
    const auto runs = m_runs;
    for (const auto &run : runs) {
        if (run->stopped || run->conversationId.trimmed() != wanted || !run->steer)
            continue;
        return run->steer(text);
    }
    return false;
}

bool LoopRunner::stop(const QString &key) {
    const QString wanted = key.trimmed();
    if (wanted.isEmpty())
        return false;
    const auto runs = m_runs;
    for (const auto &run : runs) {
        if (run->key.trimmed() != wanted)
            continue;
        run->stopped = true;
        if (run->stop)
            run->stop();
        return true;
    }
    return false;
}

} // namespace qm
