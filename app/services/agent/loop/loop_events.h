#pragma once
// What an agent turn reports: its events (text, reasoning, tool start and
// result, steering, compaction, and exactly one ending), its live sinks for
// streamed output, the per-run record that the outside may touch while the turn
// runs, and the stoppable tool step.

#include "foundation/async.h"
#include "foundation/run_context.h"
#include "services/agent/tools/delegate_steps.h"
#include "services/device/tool_cancel.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct AgentEvent {
    QString type;
    std::optional<QString> content;
    std::optional<QString> name;
    std::optional<QVariantMap> data;

    static AgentEvent text(const QString &content) { return {QStringLiteral("text"), content, {}, {}}; }
    static AgentEvent reasoning(const QString &content) { return {QStringLiteral("reasoning"), content, {}, {}}; }
    static AgentEvent toolStart(const QString &name, const QVariantMap &arguments) {
        return {QStringLiteral("tool_start"), {}, name, arguments};
    }
    static AgentEvent toolResult(const QString &name, const QVariantMap &result) {
        return {QStringLiteral("tool_result"), {}, name, result};
    }
    static AgentEvent steer(const QString &content) { return {QStringLiteral("steer"), content, {}, {}}; }
    static AgentEvent compacted(int count) {
        return {QStringLiteral("compacted"), QStringLiteral("Condensed %1 earlier steps").arg(count), {}, {}};
    }
    static AgentEvent needsApproval(const QVariantMap &request) {
        return {QStringLiteral("needs_approval"), {}, {}, request};
    }
    static AgentEvent stopped(const QString &content) { return {QStringLiteral("stopped"), content, {}, {}}; }
    static AgentEvent error(const QString &content) { return {QStringLiteral("error"), content, {}, {}}; }
    static AgentEvent done(const QString &content) { return {QStringLiteral("done"), content, {}, {}}; }
    // Corrections typed too late for the turn, handed back just before its ending.
    static AgentEvent steersUndelivered(const QStringList &steers) {
        return {QStringLiteral("steers_undelivered"),
                steers.join(QLatin1Char('\n')),
                {},
                QVariantMap{{QStringLiteral("steers"), steers}}};
    }

    bool isEnding() const {
        return type == QLatin1String("done") || type == QLatin1String("error") || type == QLatin1String("stopped");
    }
    // "AgentEvent(<type>[ <name>])"
    QString toString() const;
    bool operator==(const AgentEvent &) const = default;
};

// One caller-owned sink of streamed values. A closed sink takes nothing more.
template <class T>
class LoopSink {
public:
    explicit LoopSink(std::function<void(const T &)> receive) : m_receive(std::move(receive)) {}
    void close() { m_closed = true; }
    bool isClosed() const { return m_closed; }
    void add(const T &value) {
        if (!m_closed && m_receive)
            m_receive(value);
    }

private:
    std::function<void(const T &)> m_receive;
    bool m_closed = false;
};

struct LoopSinks {
    std::shared_ptr<LoopSink<QString>> text;
    std::shared_ptr<LoopSink<QString>> reasoning;
    std::shared_ptr<LoopSink<QString>> progress;
    std::shared_ptr<LoopSink<DelegateStep>> steps;
};

// The record of one running turn.
struct LoopRun {
    LoopRun(int generation, std::shared_ptr<CancellationToken> cancel, LoopSinks sinks)
        : generation(generation), cancel(std::move(cancel)), sinks(std::move(sinks)) {}

    int generation = 0;
    std::shared_ptr<CancellationToken> cancel;
    LoopSinks sinks;
    QStringList steers;
    std::shared_ptr<CancellationToken> modelCallToken;
    std::shared_ptr<StepCancelToken> toolToken;
    bool over = false;

    bool stopped() const { return cancel && cancel->isCancelled(); }

    // Delivers a value to one sink, unless the run is over or the sink is absent
    // or closed.
    template <class T>
    void put(const std::shared_ptr<LoopSink<T>> &sink, const T &value) {
        if (over || !sink || sink->isClosed())
            return;
        sink->add(value);
    }
};

// The body of a tool step: gets the step's run context (its cancel token is the
// step token) and gives the step's result map.
using StepBody = std::function<QCoro::Task<QVariantMap>(RunContext stepContext)>;

// Runs one tool step so that a stop answers it at once: the stopped result
// ("may_still_finish" when nothing in the step hooked itself onto the stop),
// while a tool that cannot be interrupted finishes in the background with its
// result dropped. An error thrown by the body passes on to the caller.
QCoro::Task<QVariantMap> runStoppable(std::shared_ptr<LoopRun> run, RunContext ctx, QString label, StepBody body);

} // namespace qm
