#pragma once
// The dispatcher of the agent's local tools: runs one tool call of the model on this
// computer. It looks the tool up in the catalogue, lets the tool's mapper make its
// route and runs the route: server, website, search, fetch, journal, recall and
// sessions through the agent's web client; pictures, post drafts, publishing and
// sub-agents on their own paths; every device tool through DeviceTools::execute. The
// model always gets one result map with "success" and, on failure, an "error"
// sentence written for the agent.
//
// Tools owned by other modules (the coding agent's code tool, the editor hand-off,
// the video driver, the plugin catalogue) plug in through installHandler, keyed by
// tool name, at start-up; the dispatcher never includes them. Until a tool's handler
// is installed, a call of it answers that the tool is not available on this computer.
// The same goes for the few hooks of neighbours (the named-board lookup, the editor
// host and card placement, the picture service).
//
// The body lives in services/device/tools/agent_tool_dispatch.cpp, beside the device
// tools and the approval engine it reaches; this header is what callers include.

#include "services/agent/tools/local_tool_catalogue.h"
#include "services/agent/tools/local_tools.h"
#include "services/agent/tools/web_client.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct ApprovalRun;

class AgentToolDispatcher : public LocalToolDispatcher {
public:
    QList<LocalTool> catalogue() const override { return kLocalTools(); }
    // The dispatch: builds the call's ServerCallContext (serverCallContextFor of the
    // turn's device tools and the conversation) and runs the route with it.
    QCoro::Task<QVariantMap> runLocalTool(DeviceTools &deviceTools, RunContext ctx, LocalToolCall call) override;

    // ---- the registration point ------------------------------------------------
    // What a handler is given: the turn's device tools, the run's context, the call as
    // the model made it, the route the tool's mapper made (its "_tool" or "op" key
    // still in the arguments), the call's server call context and, for the code tool,
    // the approval facts of the turn (attended, tainted by outside words, the person's
    // messages, the conversation) that its approvals must use.
    struct HandlerCall {
        DeviceTools *deviceTools = nullptr;
        RunContext ctx;
        LocalToolCall call;
        ToolRoute route;
        ServerCallContext server;
        std::shared_ptr<const ApprovalRun> approvalRun;
    };
    // A handler answers the tool's result map; a failure it throws becomes
    // {"error": <its text>, "success": false}.
    using Handler = std::function<QCoro::Task<QVariantMap>(HandlerCall call)>;
    // Installs (replacing) the handler of one tool: "code", "ask_editor",
    // "check_editor", "stop_editor", "video_wait", "video_render", "plugins", or
    // "task" (sub-agents run through runTaskTool when none is installed).
    static void installHandler(const QString &toolName, Handler handler);
    static void removeHandler(const QString &toolName);
    static bool hasHandler(const QString &toolName);

    // ---- hooks of neighbouring services ----------------------------------------
    // A board the person named in their request, looked up before open_editor runs:
    // the (possibly changed) arguments and a note for the model ("named_board").
    struct NamedBoard {
        QVariantMap arguments;
        std::optional<QVariantMap> note;
    };
    using NamedBoardLookup =
        std::function<QCoro::Task<NamedBoard>(QVariantMap arguments, QString conversationId, QString request)>;
    // This computer's device id when it hosts editors, else "".
    using EditorHostDevice = std::function<QString()>;
    // Where a card the agent started will run when it is not here, else none.
    using CardRunsElsewhere = std::function<QCoro::Task<std::optional<QVariantMap>>()>;
    // Makes or changes one picture; throws PictureError with a sentence for the agent
    // on its own failures.
    struct PictureRequest {
        QString aspect;
        bool edit = false;
        QString prompt;
        QStringList references;
    };
    struct Picture {
        QString url;
        QString model;
    };
    using PictureMaker = std::function<QCoro::Task<Picture>(PictureRequest request)>;
    // The nearest known aspect of a picture, or "".
    using PictureAspect = std::function<QCoro::Task<QString>(QString url)>;
    struct Hooks {
        NamedBoardLookup namedBoard;
        EditorHostDevice editorHostDevice;
        CardRunsElsewhere cardRunsElsewhere;
        PictureMaker makePicture;
        PictureAspect aspectOfPicture;
    };
    // Installs the hooks that are set in hooks (the others stay as they are).
    static void installHooks(const Hooks &hooks);
    // Back to no hooks and no handlers (tests).
    static void resetRegistrations();

    // ---- the dispatcher's process-wide state -------------------------------------
    // The one web client of the agent's tool calls (acts as the agent).
    static WebClient &web();
    // The activity coordinator card the agent started in a conversation, by
    // activityKey of the conversation id.
    static QHash<QString, QString> &coordinators();
    // The trimmed conversation id, or "__desktop_default__" when it is blank.
    static QString activityKey(const QString &conversationId);
};

// A picture service failure with a sentence for the agent.
class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The answer for a tool whose handler is not installed on this computer.
QVariantMap toolNotHere(const QString &toolName);

// A local picture the model names, as a data address for a media look, or the trimmed
// address unchanged. Only a file on this computer (an absolute path or a file://
// address) that the files tool may read, that is at most 4 MiB, and whose bytes are a
// PNG, JPEG or WebP picture is inlined, with the type its bytes show. Loopback web
// addresses are never fetched: they are passed on unchanged like any other address.
QCoro::Task<QString> inlineLocalImage(QString address);
inline constexpr qint64 kInlineImageLimitBytes = 4'194'304;

// The routing tests of the activity board tool.
bool loopsDrawsCards(const QString &toolName, const QVariantMap &arguments);
bool loopsPlanThroughWebsite(const QString &toolName, const QVariantMap &arguments);

} // namespace qm
