// The body of AgentToolDispatcher (services/agent/tools/tool_dispatcher.h): the route
// steps of one tool call of the agent. It lives beside the device tools' body because
// it reaches what sits above the agent's tool folder (the approval facts, the files
// tool's read rules, the coding agent's runtime, sub-agents, the chat's address
// clean-up); the tool folder itself includes none of them.

#include "services/agent/tools/tool_dispatcher.h"

#include "foundation/async.h"
#include "foundation/values.h"
#include "services/agent/delegation/delegation.h"
#include "services/agent/model/inference_client.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/agent/tools/tool_names.h"
#include "services/avatar/current_avatar_service.h"
#include "services/chat/chat_attachment_uploader.h"
#include "services/device/approvals/approval_policy.h"
#include "services/device/coding/codex_runtime.h"
#include "services/device/device_tools.h"
#include "services/sandbox/net_hosts.h"
#include "services/shell/local_files_tool.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace qm {

namespace {

QHash<QString, AgentToolDispatcher::Handler> &handlers() {
    static QHash<QString, AgentToolDispatcher::Handler> table;
    return table;
}

AgentToolDispatcher::Hooks &hooks() {
    static AgentToolDispatcher::Hooks installed;
    return installed;
}

QVariantMap failed(const QString &error) {
    return {{QStringLiteral("error"), error}, {QStringLiteral("success"), false}};
}

// The text form of an argument, trimmed; missing is empty.
QString textArg(const QVariantMap &args, const char *key) {
    const QVariant value = args.value(QString::fromLatin1(key));
    return isNull(value) ? QString() : textForm(value).trimmed();
}

// A number argument made whole, or the default.
int wholeArg(const QVariantMap &args, const char *key, int fallback) {
    const std::optional<qint64> n = truncatedNumber(args.value(QString::fromLatin1(key)));
    return n ? static_cast<int>(*n) : fallback;
}

// Removes key from args and gives its trimmed text.
QString takeText(QVariantMap &args, const char *key) {
    const QString out = textArg(args, key);
    args.remove(QString::fromLatin1(key));
    return out;
}

bool isFalseFlag(const QVariant &value) { return value.typeId() == QMetaType::Bool && !value.toBool(); }

QString activeAgentIdOr(const QString &fallback) {
    const std::optional<AgentProfile> active = AgentRegistry::instance().active();
    return active && !active->id.isEmpty() ? active->id : fallback;
}

QCoro::Task<QString> currentAvatar() {
    auto asking = CurrentAvatarService::currentAvatarId();
    const std::optional<QString> id = co_await std::move(asking);
    co_return id.value_or(QString()).trimmed();
}

struct Dispatch {
    AgentToolDispatcher *self;
    DeviceTools *deviceTools;
    RunContext ctx;
    LocalToolCall call;
    ServerCallContext server;

    void report(const QString &line) const {
        if (call.onProgress)
            call.onProgress(line);
    }

    AgentToolDispatcher::HandlerCall handlerCall(const ToolRoute &route) const {
        return {deviceTools, ctx, call, route, server, nullptr};
    }

    QCoro::Task<QVariantMap> viaHandler(ToolRoute route, std::shared_ptr<const ApprovalRun> approval = nullptr) {
        const AgentToolDispatcher::Handler handler = handlers().value(call.name);
        if (!handler)
            co_return toolNotHere(call.name);
        AgentToolDispatcher::HandlerCall c = handlerCall(route);
        c.approvalRun = std::move(approval);
        try {
            auto running = handler(c);
            QVariantMap result = co_await std::move(running);
            co_return result;
        } catch (const std::exception &e) {
            co_return failed(QString::fromUtf8(e.what()));
        }
    }

    QCoro::Task<QVariantMap> server_(QVariantMap args) {
        const QString tool = takeText(args, "_tool");
        QString avatar = takeText(args, "avatar_id");
        if (avatar.isEmpty()) {
            auto asking = currentAvatar();
            avatar = co_await std::move(asking);
        }
        if (avatar.isEmpty()) {
            co_return QVariantMap{{QStringLiteral("success"), false},
                                  {QStringLiteral("error"),
                                   QStringLiteral("No avatar is selected and none was named. Call `avatars` with "
                                                  "action \"list\" and pass one as avatar_id.")}};
        }
        if (tool == QLatin1String("sync_social_analytics"))
            report(QStringLiteral("Refreshing analytics from the connected platforms…"));
        const QString action = textArg(args, "action");
        const bool drawsCards = tool == tools::kAdsManagement && (action == QLatin1String("promote_media") ||
                                                                  action == QLatin1String("activate_campaign"));
        ServerToolCall routing;
        routing.avatarId = avatar;
        routing.context = server;
        if (drawsCards) {
            routing.conversationId = call.conversationId;
            routing.drawsCards = true;
            routing.runsDeviceSteps = true;
        }
        auto running = AgentToolDispatcher::web().runServerTool(tool, args, routing);
        QVariantMap result = co_await std::move(running);
        co_return result;
    }

    QCoro::Task<QVariantMap> serverUser(QVariantMap args) {
        const QString tool = takeText(args, "_tool");
        ServerToolCall routing;
        routing.context = server;
        if (tool.startsWith(QLatin1String("whatsapp_"))) {
            args.remove(QStringLiteral("avatar"));
            args.remove(QStringLiteral("avatarName"));
            auto asking = currentAvatar();
            routing.avatarId = co_await std::move(asking);
        } else if (loopsPlanThroughWebsite(tool, args)) {
            auto running = website(tool, args);
            QVariantMap result = co_await std::move(running);
            co_return result;
        } else if (loopsDrawsCards(tool, args)) {
            routing.conversationId = call.conversationId;
            routing.drawsCards = true;
        }
        auto running = AgentToolDispatcher::web().runServerTool(tool, args, routing);
        QVariantMap result = co_await std::move(running);
        co_return result;
    }

    QCoro::Task<QVariantMap> website(QString tool, QVariantMap args) {
        WebsiteToolCall routing;
        routing.conversationId = call.conversationId;
        routing.context = server;
        auto running = AgentToolDispatcher::web().runWebsiteTool(tool, args, routing);
        QVariantMap result = co_await std::move(running);
        co_return result;
    }

    QCoro::Task<QVariantMap> inspect(QVariantMap args) {
        report(QStringLiteral("Looking at it…"));
        const QVariant urls = args.value(QStringLiteral("urls"));
        if (isList(urls)) {
            QVariantList inlined;
            for (const QVariant &item : urls.toList()) {
                auto inlining = inlineLocalImage(textForm(item));
                const QString address = co_await std::move(inlining);
                inlined.append(address);
            }
            args.insert(QStringLiteral("urls"), inlined);
        } else if (args.value(QStringLiteral("url")).typeId() == QMetaType::QString) {
            auto inlining = inlineLocalImage(args.value(QStringLiteral("url")).toString());
            const QString address = co_await std::move(inlining);
            args.insert(QStringLiteral("url"), address);
        }
        auto running = website(QStringLiteral("inspect_media"), args);
        QVariantMap result = co_await std::move(running);
        co_return result;
    }

    QCoro::Task<QVariantMap> picture(QVariantMap args) {
        report(QStringLiteral("Making the picture…"));
        QStringList references;
        for (const QString &piece : textForm(args.value(QStringLiteral("image_urls"))).split(QLatin1Char(','))) {
            const QString clean = cleanStorageUrl(piece.trimmed());
            if (clean.startsWith(QLatin1String("http")) && references.size() < 6)
                references.append(clean);
        }
        const bool edit = !references.isEmpty() &&
                          (args.value(QStringLiteral("is_edit")).toBool() ||
                           std::any_of(references.begin(), references.end(),
                                       [](const QString &r) { return r.contains(QLatin1String("studio_imggen-")); }));
        const QString prompt = textArg(args, "prompt");
        static const QStringList aspects{"1:1", "4:5", "3:4", "9:16", "16:9", "4:3", "5:4"};
        QString aspect = textArg(args, "aspect_ratio");
        if (!aspects.contains(aspect))
            aspect.clear();
        if (aspect.isEmpty() && edit && hooks().aspectOfPicture) {
            auto measuring = hooks().aspectOfPicture(references.first());
            aspect = co_await std::move(measuring);
        }
        if (aspect.isEmpty())
            aspect = QStringLiteral("1:1");
        if (!hooks().makePicture)
            co_return toolNotHere(call.name);
        try {
            auto making = hooks().makePicture({aspect, edit, prompt, references});
            const AgentToolDispatcher::Picture take = co_await std::move(making);
            QVariantMap out{{QStringLiteral("success"), true},        {QStringLiteral("url"), take.url},
                            {QStringLiteral("prompt"), prompt},       {QStringLiteral("references"), references},
                            {QStringLiteral("aspect_ratio"), aspect}, {QStringLiteral("is_edit"), edit}};
            if (!take.model.isEmpty())
                out.insert(QStringLiteral("model"), take.model);
            co_return out;
        } catch (const PictureError &e) {
            co_return QVariantMap{{QStringLiteral("success"), false},
                                  {QStringLiteral("error"), QString::fromUtf8(e.what())}};
        }
    }

    QCoro::Task<QVariantMap> draftPost(QVariantMap args) {
        const QString scheduled = textArg(args, "scheduled_time");
        const QString image = textArg(args, "image_url");
        report(scheduled.isEmpty() ? QStringLiteral("Drafting the post…")
                                   : QStringLiteral("Scheduling the post for review…"));
        QVariantMap out{
            {QStringLiteral("action"), scheduled.isEmpty() ? QStringLiteral("draft") : QStringLiteral("schedule")},
            {QStringLiteral("content_type"), image.isEmpty() ? QStringLiteral("text") : QStringLiteral("image")},
            {QStringLiteral("caption"),
             args.contains(QStringLiteral("caption")) ? args.value(QStringLiteral("caption")) : QVariant(QString(""))}};
        const QVariant platforms = args.value(QStringLiteral("platforms"));
        if (isList(platforms) && !platforms.toList().isEmpty())
            out.insert(QStringLiteral("platforms"), platforms);
        if (!textArg(args, "title").isEmpty())
            out.insert(QStringLiteral("title"), textArg(args, "title"));
        if (!image.isEmpty())
            out.insert(QStringLiteral("image_url"), image);
        if (!scheduled.isEmpty())
            out.insert(QStringLiteral("scheduledTime"), scheduled);
        for (const char *key : {"avatar_id", "via", "subreddit"}) {
            if (!textArg(args, key).isEmpty())
                out.insert(QString::fromLatin1(key), textArg(args, key));
        }
        const QVariant row = args.value(QStringLiteral("sheet_row"));
        if (isMap(row) && !row.toMap().isEmpty())
            out.insert(QStringLiteral("sheet_row"), row);
        if (!textArg(args, "draft_id").isEmpty())
            out.insert(QStringLiteral("draft_id"), textArg(args, "draft_id"));
        auto running = AgentToolDispatcher::web().runAppServerWebsiteTool(out, call.conversationId, {}, server);
        QVariantMap result = co_await std::move(running);
        co_return result;
    }

    QCoro::Task<QVariantMap> publish(QVariantMap args) {
        QString activity = takeText(args, "activity_id");
        if (activity.isEmpty())
            activity = ctx.activityId.trimmed();
        if (activity.isEmpty())
            activity = AgentToolDispatcher::coordinators().value(AgentToolDispatcher::activityKey(call.conversationId));
        args.insert(QStringLiteral("action"), QStringLiteral("publish_video"));
        report(QStringLiteral("Publishing the finished video…"));
        auto running = AgentToolDispatcher::web().runAppServerWebsiteTool(args, call.conversationId, activity, server);
        QVariantMap result = co_await std::move(running);
        if (result.value(QStringLiteral("awaiting_approval")).toBool()) {
            result.insert(QStringLiteral("success"), true);
            result.insert(QStringLiteral("status"), QStringLiteral("awaiting_approval"));
        }
        co_return result;
    }

    QCoro::Task<QVariantMap> websiteRoute(QVariantMap args) {
        const QString tool = takeText(args, "_tool");
        if (tool != tools::kActivityRun) {
            auto running = website(tool, args);
            QVariantMap result = co_await std::move(running);
            co_return result;
        }
        const QString action = textArg(args, "action");
        if (action == QLatin1String("start")) {
            if (!ctx.activityId.trimmed().isEmpty())
                args.insert(QStringLiteral("activity_id"), ctx.activityId);
            if (!args.contains(QStringLiteral("executor_device")) && hooks().editorHostDevice) {
                const QString host = hooks().editorHostDevice();
                if (!host.isEmpty())
                    args.insert(QStringLiteral("executor_device"), host);
            }
        }
        if (!ctx.claimId.trimmed().isEmpty())
            args.insert(QStringLiteral("claim_id"), ctx.claimId);
        auto running = website(tool, args);
        QVariantMap result = co_await std::move(running);
        const QString key = AgentToolDispatcher::activityKey(call.conversationId);
        const QString id = textArg(result, "activity_id");
        const bool ok = !isFalseFlag(result.value(QStringLiteral("success")));
        if (action == QLatin1String("start") && ok && !id.isEmpty()) {
            AgentToolDispatcher::coordinators().insert(key, id);
            if (textArg(args, "executor_device").isEmpty() && hooks().cardRunsElsewhere) {
                auto asking = hooks().cardRunsElsewhere();
                const std::optional<QVariantMap> elsewhere = co_await std::move(asking);
                if (elsewhere)
                    result.insert(QStringLiteral("runs_on"), *elsewhere);
            }
            co_return result;
        }
        if (action == QLatin1String("complete") || action == QLatin1String("fail") ||
            (action == QLatin1String("stop") && ok)) {
            if (id.isEmpty() || id == AgentToolDispatcher::coordinators().value(key))
                AgentToolDispatcher::coordinators().remove(key);
        }
        co_return result;
    }

    QCoro::Task<QVariantMap> task(ToolRoute route) {
        if (handlers().contains(call.name)) {
            auto running = viaHandler(route);
            QVariantMap result = co_await std::move(running);
            co_return result;
        }
        try {
            TaskToolCall t;
            // The turn's device tools and this dispatcher outlive the call; the
            // sub-agents borrow them.
            t.deviceTools = std::shared_ptr<DeviceTools>(std::shared_ptr<void>(), deviceTools);
            t.dispatcher = std::shared_ptr<LocalToolDispatcher>(std::shared_ptr<void>(), self);
            t.arguments = route.arguments;
            t.conversationId = call.conversationId;
            t.model = routableAgentModel(call.model.isEmpty() ? std::nullopt : std::optional<QString>(call.model));
            t.onStep = call.onStep;
            if (!call.reasoningEffort.isEmpty())
                t.reasoningEffort = call.reasoningEffort;
            auto running = runTaskTool(t);
            QVariantMap result = co_await std::move(running);
            co_return result;
        } catch (const std::exception &e) {
            co_return failed(QString::fromUtf8(e.what()));
        }
    }

    QCoro::Task<QVariantMap> code(ToolRoute route) {
        try {
            auto asking = CodexRuntime::instance().state();
            const CodingAgentState state = co_await std::move(asking);
            switch (state) {
            case CodingAgentState::off:
                co_return failed(QStringLiteral(
                    "The coding agent is switched off. Ask the user to turn on Coding in agent settings — it is one "
                    "switch, and it downloads on first use. Do not try to do the job yourself instead."));
            case CodingAgentState::notInstalled:
            case CodingAgentState::installing:
                co_return failed(QStringLiteral("The coding agent is still downloading. Tell the user it will be "
                                                "ready shortly and offer to pick this up then."));
            case CodingAgentState::failed:
                co_return failed(QStringLiteral("The coding agent did not finish installing. Ask the user to open "
                                                "agent settings and press Try again under Coding."));
            case CodingAgentState::ready:
                break;
            }
            auto approval = std::make_shared<ApprovalRun>();
            approval->attended = true;
            approval->tainted = deviceTools->outsideWordsSeen;
            approval->personsMessages = deviceTools->personsMessages;
            if (!call.conversationId.isEmpty())
                approval->conversationId = call.conversationId;
            auto running = viaHandler(route, approval);
            QVariantMap result = co_await std::move(running);
            co_return result;
        } catch (const std::exception &e) {
            co_return failed(QString::fromUtf8(e.what()));
        }
    }

    // The network gate's word on a page the agent wants fetched: its host must be one
    // the person allowed, else a card names it (after outside words whatever the mode).
    // None when it may go; else the result for the agent.
    QCoro::Task<std::optional<QVariantMap>> throughTheGate(QString url) {
        const std::optional<NetTarget> target = NetHosts::targetOf(url);
        if (!target)
            co_return failed(QStringLiteral("fetch_page reads http:// and https:// addresses only."));
        NetCaller caller;
        caller.who = QStringLiteral("The agent's page fetch");
        caller.run.attended = true;
        caller.run.tainted = deviceTools->outsideWordsSeen;
        caller.run.personsMessages = deviceTools->personsMessages;
        if (!call.conversationId.isEmpty())
            caller.run.conversationId = call.conversationId;
        caller.key = NetHosts::conversationKey(caller.run);
        caller.ctx = ctx;
        auto deciding = NetHosts::decide(caller, *target);
        const bool allowed = co_await std::move(deciding);
        if (allowed)
            co_return std::nullopt;
        co_return failed(QStringLiteral("The person did not allow reaching ") + target->host +
                         QStringLiteral(", so the page was not fetched."));
    }

    QCoro::Task<QVariantMap> device(ToolRoute route) {
        std::optional<QVariantMap> note;
        if (route.target == tools::kOpenEditor) {
            route.arguments.insert(QStringLiteral("conversation_id"), call.conversationId);
            if (hooks().namedBoard) {
                try {
                    auto looking = hooks().namedBoard(route.arguments, call.conversationId, call.request);
                    AgentToolDispatcher::NamedBoard board = co_await std::move(looking);
                    route.arguments = board.arguments;
                    note = board.note;
                } catch (const std::exception &e) {
                    co_return failed(QString::fromUtf8(e.what()));
                }
            }
        }
        LocalToolCall forwarded = call;
        forwarded.arguments = route.arguments;
        auto running = runDeviceRoute(deviceTools, route.target, forwarded, ctx);
        QVariantMap result = co_await std::move(running);
        if (note && result.value(QStringLiteral("success")).toBool())
            result.insert(QStringLiteral("named_board"), *note);
        co_return result;
    }

    QCoro::Task<QVariantMap> run() {
        const auto found = kLocalToolsByName().constFind(call.name);
        if (found == kLocalToolsByName().constEnd()) {
            co_return failed(QStringLiteral("There is no tool called \"") + call.name +
                             QStringLiteral("\". Available: ") + localToolNames().join(QStringLiteral(", ")) +
                             QLatin1Char('.'));
        }
        ToolRoute route = found->route(call.arguments);
        QVariantMap &args = route.arguments;
        const QString &target = route.target;
        const auto is = [&target](const char *marker) { return target == QLatin1String(marker); };

        if (is("__plugins__") || is("__editor__") || is("__video_driver__")) {
            auto running = viaHandler(route);
            QVariantMap result = co_await std::move(running);
            co_return result;
        }
        if (is("__web_search__")) {
            const QString query = textArg(args, "query");
            if (query.isEmpty())
                co_return failed(QStringLiteral("web_search needs a query."));
            auto running = AgentToolDispatcher::web().search(query, wholeArg(args, "limit", 5));
            QVariantMap result = co_await std::move(running);
            co_return result;
        }
        if (is("__fetch_page__")) {
            const QString url = textArg(args, "url");
            if (url.isEmpty())
                co_return failed(QStringLiteral("fetch_page needs a url."));
            auto gating = throughTheGate(url);
            const std::optional<QVariantMap> held = co_await std::move(gating);
            if (held)
                co_return *held;
            auto running = AgentToolDispatcher::web().fetch(url);
            QVariantMap result = co_await std::move(running);
            co_return result;
        }
        if (is("__server__")) {
            auto running = server_(args);
            QVariantMap result = co_await std::move(running);
            co_return result;
        }
        if (is("__server_user__")) {
            auto running = serverUser(args);
            QVariantMap result = co_await std::move(running);
            co_return result;
        }
        if (is("__sessions__")) {
            const QString card = textArg(args, "stop_card_id");
            auto running = AgentToolDispatcher::web().sessions(card.isEmpty() ? std::nullopt : std::optional(card));
            QVariantMap result = co_await std::move(running);
            co_return result;
        }
        if (is("__inspect__")) {
            auto running = inspect(args);
            QVariantMap result = co_await std::move(running);
            co_return result;
        }
        if (is("__avatars__")) {
            auto running = website(QStringLiteral("avatars"), args);
            QVariantMap result = co_await std::move(running);
            co_return result;
        }
        if (is("__image__")) {
            auto running = picture(args);
            QVariantMap result = co_await std::move(running);
            co_return result;
        }
        if (is("__song__")) {
            report(QStringLiteral("Starting the song…"));
            auto asking = currentAvatar();
            ServerToolCall routing;
            routing.avatarId = co_await std::move(asking);
            routing.conversationId = call.conversationId;
            routing.context = server;
            auto running = AgentToolDispatcher::web().runServerTool(QStringLiteral("music_generation"), args, routing);
            QVariantMap result = co_await std::move(running);
            co_return result;
        }
        if (is("__draft_post__")) {
            auto running = draftPost(args);
            QVariantMap result = co_await std::move(running);
            co_return result;
        }
        if (is("__publish__")) {
            auto running = publish(args);
            QVariantMap result = co_await std::move(running);
            co_return result;
        }
        if (is("__website__")) {
            auto running = websiteRoute(args);
            QVariantMap result = co_await std::move(running);
            co_return result;
        }
        if (is("__recall__")) {
            const QString query = textArg(args, "query");
            if (query.isEmpty())
                co_return failed(QStringLiteral("recall needs something to search for."));
            QString scope = textArg(args, "scope");
            if (scope.isEmpty())
                scope = QStringLiteral("agent");
            auto running = AgentToolDispatcher::web().recall(query, activeAgentIdOr(QStringLiteral("primary")),
                                                             wholeArg(args, "limit", 5), scope);
            QVariantMap result = co_await std::move(running);
            co_return result;
        }
        if (is("__journal__")) {
            const QVariant query = args.value(QStringLiteral("query"));
            auto running = AgentToolDispatcher::web().journal(wholeArg(args, "days", 30), wholeArg(args, "limit", 20),
                                                              isNull(query) ? std::nullopt
                                                                            : std::optional<QString>(textForm(query)));
            QVariantMap result = co_await std::move(running);
            co_return result;
        }
        if (is("__astrology__")) {
            ServerToolCall routing;
            routing.avatarId = activeAgentIdOr(QStringLiteral("primary"));
            routing.context = server;
            auto running = AgentToolDispatcher::web().runServerTool(QStringLiteral("astrology"), args, routing);
            QVariantMap result = co_await std::move(running);
            co_return result;
        }
        if (is("__task__")) {
            auto running = task(route);
            QVariantMap result = co_await std::move(running);
            co_return result;
        }
        if (is("__code__")) {
            auto running = code(route);
            QVariantMap result = co_await std::move(running);
            co_return result;
        }
        if (target.startsWith(QLatin1String("__")) && target.endsWith(QLatin1String("__")))
            co_return toolNotHere(call.name); // load_tools and manage_tasks: the loop answers them
        auto running = device(route);
        QVariantMap result = co_await std::move(running);
        co_return result;
    }
};

bool isTextOrNonEmptyList(const QVariant &value) {
    if (isList(value))
        return !value.toList().isEmpty();
    return value.typeId() == QMetaType::QString && !value.toString().trimmed().isEmpty();
}

// The picture type its first bytes show, or none.
std::optional<QString> pictureTypeOf(const QByteArray &bytes) {
    if (bytes.startsWith(QByteArray::fromHex("89504e470d0a1a0a")))
        return QStringLiteral("image/png");
    if (bytes.startsWith(QByteArray::fromHex("ffd8ff")))
        return QStringLiteral("image/jpeg");
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    return std::nullopt;
}

// The data address of a picture file, or none: the files tool's read rules hold for
// the path as named and for the file it resolves to, and only a regular file of at
// most the limit whose bytes are a picture is read. Runs on a worker thread.
std::optional<QString> pictureFileAsData(const QString &path) {
    try {
        LocalFilesTool::check(path, LocalFilesTool::Check::read);
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile())
            return std::nullopt;
        const QString real = info.canonicalFilePath();
        if (real.isEmpty())
            return std::nullopt;
        LocalFilesTool::check(real, LocalFilesTool::Check::read);
        const QFileInfo target(real);
        if (!target.isFile() || target.size() < 1 || target.size() > kInlineImageLimitBytes)
            return std::nullopt;
        QFile file(real);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = file.read(kInlineImageLimitBytes + 1);
        if (bytes.isEmpty() || bytes.size() > kInlineImageLimitBytes)
            return std::nullopt;
        const std::optional<QString> type = pictureTypeOf(bytes);
        if (!type)
            return std::nullopt;
        return QStringLiteral("data:") + *type + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

void AgentToolDispatcher::installHandler(const QString &toolName, Handler handler) {
    handlers().insert(toolName, std::move(handler));
}

void AgentToolDispatcher::removeHandler(const QString &toolName) { handlers().remove(toolName); }

bool AgentToolDispatcher::hasHandler(const QString &toolName) { return handlers().contains(toolName); }

void AgentToolDispatcher::installHooks(const Hooks &given) {
    Hooks &h = hooks();
    if (given.namedBoard)
        h.namedBoard = given.namedBoard;
    if (given.editorHostDevice)
        h.editorHostDevice = given.editorHostDevice;
    if (given.cardRunsElsewhere)
        h.cardRunsElsewhere = given.cardRunsElsewhere;
    if (given.makePicture)
        h.makePicture = given.makePicture;
    if (given.aspectOfPicture)
        h.aspectOfPicture = given.aspectOfPicture;
}

void AgentToolDispatcher::resetRegistrations() {
    handlers().clear();
    hooks() = Hooks();
    coordinators().clear();
}

WebClient &AgentToolDispatcher::web() {
    static WebClient *client = [] {
        auto *c = new WebClient();
        c->actsAsAgent = true;
        return c;
    }();
    return *client;
}

QHash<QString, QString> &AgentToolDispatcher::coordinators() {
    static QHash<QString, QString> byConversation;
    return byConversation;
}

QString AgentToolDispatcher::activityKey(const QString &conversationId) {
    const QString trimmed = conversationId.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("__desktop_default__") : trimmed;
}

QCoro::Task<QVariantMap> AgentToolDispatcher::runLocalTool(DeviceTools &deviceTools, RunContext ctx,
                                                           LocalToolCall call) {
    Dispatch dispatch{this, &deviceTools, ctx, call, serverCallContextFor(deviceTools, ctx, call.conversationId)};
    auto running = dispatch.run();
    QVariantMap result = co_await std::move(running);
    co_return result;
}

QVariantMap toolNotHere(const QString &toolName) {
    return failed(toolName + QStringLiteral(" is not available on this computer yet. Do not retry it; tell the user "
                                            "it cannot be done here right now."));
}

QCoro::Task<QString> inlineLocalImage(QString address) {
    const QString trimmed = address.trimmed();
    QString path;
    if (trimmed.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        path = QUrl(trimmed).toLocalFile();
    } else if (trimmed.startsWith(QLatin1Char('/'))) {
        path = trimmed;
    }
    if (path.isEmpty())
        co_return trimmed;
    auto reading = runOnWorker([path] { return pictureFileAsData(path); });
    const std::optional<QString> data = co_await std::move(reading);
    co_return data.value_or(trimmed);
}

bool loopsDrawsCards(const QString &toolName, const QVariantMap &arguments) {
    if (toolName != tools::kLoops)
        return false;
    static const QStringList reads{"today", "list", "boards", "waiting"};
    return !reads.contains(textArg(arguments, "action"));
}

bool loopsPlanThroughWebsite(const QString &toolName, const QVariantMap &arguments) {
    if (toolName != tools::kLoops || textArg(arguments, "action") != QLatin1String("plan"))
        return false;
    if (!isTextOrNonEmptyList(arguments.value(QStringLiteral("approve"))))
        return false;
    const QVariant series = arguments.value(QStringLiteral("series"));
    if (isMap(series)) {
        const QVariant plan = series.toMap().value(QStringLiteral("plan"));
        if (isMap(plan) && !textArg(plan.toMap(), "boardId").isEmpty())
            return true;
    }
    const QVariant rows = arguments.value(QStringLiteral("plan_rows"));
    if (isList(rows) && !rows.toList().isEmpty())
        return false;
    return !textArg(arguments, "loop_id").isEmpty();
}

} // namespace qm
