#pragma once
// The local tool catalogue as the agent loop sees it, and the interface of the
// dispatcher that runs one tool call of the agent through its route (device
// tools, server and website tools, sub-agents, coding jobs).

#include "foundation/run_context.h"
#include "services/agent/tools/delegate_steps.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class DeviceTools;

// Where a tool call goes: a device tool's name, or a route marker of the form
// "__name__" that the dispatcher serves itself, with the argument map to pass on.
struct ToolRoute {
    QString target;
    QVariantMap arguments;
};

// One tool as the model is offered it. The catalogue's entries are built once from
// the tool table (local_tool_catalogue.h); tests may make their own.
struct LocalTool {
    QString name;
    QString description;
    QVariantMap parameters; // a JSON schema
    bool readOnly = false;
    bool slow = false;
    // Turns the model's arguments into the route; never fails, never waits. None:
    // the tool's name as a device tool with the arguments unchanged.
    std::function<ToolRoute(const QVariantMap &arguments)> mapper;
    // The schema's top-level properties in the order the table gives them (the
    // schema map itself is sorted by key).
    QStringList propertyOrder;

    ToolRoute route(const QVariantMap &arguments) const {
        return mapper ? mapper(arguments) : ToolRoute{name, arguments};
    }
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

// The facts of one tool call that every server and website request carries: which
// job it belongs to, whether the turn has read outside words, and the person's own
// words. A snapshot made when the call starts.
struct ServerCallContext {
    QString conversationId;
    QString turnStamp;
    QString activityId;
    bool untrusted = false;
    QStringList intentMessages;
    bool notifyOnly = false;
    QString personAnswer;
    QString personMessage;

    static constexpr int kMaxMessages = 12;
    static constexpr int kMaxChars = 2000;

    // The trimmed activity id when there is one, else turnJobId of the conversation
    // and the stamp.
    QString jobId() const;
    // "turn_" + part(conversation) + "_" + part(stamp); empty when either part is.
    static QString turnJobId(const QString &conversationId, const QString &stamp);
    // Only ASCII letters, digits, "_" and "-", at most the last 64 of them.
    static QString part(const QString &text);
    // The last 12 of the person's messages, in order.
    QStringList lastMessages() const;
    // Trimmed and cut to its first 2,000 characters.
    static QString capped(const QString &text);
    // The fields a request body carries, the job id under jobKey ("turn_run",
    // "parent_activity_id" or "activity_id"); keys only when they have a value.
    QVariantMap fields(const QString &jobKey) const;
};

class LocalToolDispatcher;

// How a turn's tool calls reach their runner: nothing more than the dispatcher's
// runLocalTool, or a route that first takes some calls elsewhere (a turn that can
// delegate hands `task` to its sub-agents). A plain function, so it holds nothing.
using ToolCallRouter = QCoro::Task<QVariantMap> (*)(std::shared_ptr<LocalToolDispatcher> dispatcher,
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
    // and the excluded names that the agent profile allows (the active profile),
    // limited to restriction when given.
    QVariantList toolsAsProviderJson(const QSet<QString> &excluded,
                                     const std::optional<QSet<QString>> &restriction) const;
};

// The map as JSON text, cut to 24,000 characters with a note of what was cut. The
// members of its maps stand in the order given, else in the one set for the tool
// (setToolResultOrder).
QString encodeToolResult(const QVariantMap &result, const QString &toolName = {}, const QStringList &keyOrder = {});
// A value already arranged (OrderedMaps in their order) as JSON text, cut the same way.
QString encodeToolValue(const QVariant &value);
// The order in which the model reads the members of a tool's answer (QVariantMap sorts
// them): in every map of the answer the keys named come first, in this order, and the
// others follow in key order.
void setToolResultOrder(const QString &toolName, const QStringList &keys);

// The tools whose results always count as outside words: the contract's taint tools
// and fetch_page, browse, whatsapp, inspect_media and install_from_url.
const QSet<QString> &outsideWordTools();

// True when the tool brings in words from outside: one of outsideWordTools, a name
// holding one of the contract's taint fragments, or a result (or its "data", "result"
// or "output" map) carrying the taint flag ("untrusted" when the contract names none).
// The loop then marks the turn's DeviceTools, so later approvals count as tainted and
// later server calls carry "untrusted".
bool bringsOutsideWords(const QString &toolName, const QVariantMap &result);

// A card turn that may only notify refused to start editor work.
bool isNotifyTurnRefusal(const QVariantMap &result);

// The server call context of a tool call made now for conversationId under ctx (the
// run's values: card id, claim, notify-only flag, carried answer) by the turn whose
// device tools are given.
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
