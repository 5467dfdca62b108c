#pragma once
// The local tool catalogue as the agent loop sees it, and the interface of the
// dispatcher that runs one tool call of the agent through its route (device
// tools, server and website tools, sub-agents, coding jobs).

#include "foundation/run_context.h"
#include "services/agent/tools/delegate_steps.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class DeviceTools;

struct LocalTool {
    QString name;
    QString description;
    QVariantMap parameters; // a JSON schema
    bool readOnly = false;
    bool slow = false;
};

// One call of runLocalTool.
struct LocalToolCall {
    QString name;
    QVariantMap arguments;
    QString conversationId;
    std::function<void(const QString &)> onProgress;
    std::function<void(const DelegateStep &)> onStep;
    QString model;
    QString reasoningEffort;
    QString request;
    // The LinkedIn sponsor routine reported being stuck in this turn: browser tools
    // hand the page back instead of fighting it.
    bool linkedInSponsorTakeover = false;
};

// The call context of a server call.
struct ServerCallContext {
    QString activityId;
    QString jobId;
};

class LocalToolDispatcher;

// How a turn's tool calls reach their runner: nothing more than the dispatcher's
// runLocalTool, or a route that first takes some calls elsewhere (a turn that can
// delegate hands `task` to its sub-agents). A plain function, so it holds nothing.
using ToolRoute = QCoro::Task<QVariantMap> (*)(std::shared_ptr<LocalToolDispatcher> dispatcher,
                                               std::shared_ptr<DeviceTools> deviceTools, RunContext ctx,
                                               LocalToolCall call);

class LocalToolDispatcher {
public:
    virtual ~LocalToolDispatcher() = default;

    // The catalogue, in its order.
    virtual QList<LocalTool> catalogue() const = 0;

    // Runs one tool call and gives its result map (a failed call: "success" or
    // "ok" false, an "error", and a "failure" when one is known). ctx is the
    // call's run context: inside a tool step its cancel token is the step's.
    virtual QCoro::Task<QVariantMap> runLocalTool(DeviceTools &deviceTools, RunContext ctx, LocalToolCall call) = 0;

    // The catalogue entry called name.
    std::optional<LocalTool> tool(const QString &name) const;

    // The tool declarations of a model call: every catalogue tool but "load_tools"
    // and the excluded names, limited to restriction when given.
    QVariantList toolsAsProviderJson(const QSet<QString> &excluded,
                                     const std::optional<QSet<QString>> &restriction) const;
};

// The map as JSON text, cut to 24,000 characters with a note of what was cut.
QString encodeToolResult(const QVariantMap &result);

// True when the tool brings in words from outside: one of the contract's taint
// tools, a name holding one of its taint fragments, or a result (or its "data",
// "result" or "output" map) carrying the taint flag.
bool bringsOutsideWords(const QString &toolName, const QVariantMap &result);

// A card turn that may only notify refused to start editor work.
bool isNotifyTurnRefusal(const QVariantMap &result);

// The call context of a call made for conversationId under ctx.
ServerCallContext serverCallContextFor(const DeviceTools &deviceTools, const RunContext &ctx,
                                       const QString &conversationId);

// Whether a result says it failed ("success" or "ok" false).
bool resultFailed(const QVariantMap &result);

// Runs a local tool whose route is the device tool `target` through the device tool
// dispatcher: the local tool's name is the grant the agent's scope is checked against,
// the conversation goes along as "_conversation_id", and each progress report's
// "message", "status" or "step" reaches call.onProgress. The answer carries "success";
// a refusal keeps its keys ("refused", "error") with "success" false.
QCoro::Task<QVariantMap> runDeviceRoute(DeviceTools *deviceTools, QString target, LocalToolCall call, RunContext ctx);

} // namespace qm
