// The body of DeviceTools: the order every device tool call passes, the run state the
// approval engine reads, and the small handlers. It lives beside the handlers and the
// approval engine; device_tools.h is what callers include.

#include "services/device/device_tools.h"

#include "core/api_client.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/browser/browser_tools.h"
#include "services/browser/social_post/approved_post_payload.h"
#include "services/browser/social_post/social_post_tool.h"
#include "services/device/approvals/approval_gate.h"
#include "services/device/approvals/approval_policy.h"
#include "services/device/approvals/device_policy.h"
#include "services/device/approvals/mcp_approval.h"
#include "services/device/screen_share/screen_share_service.h"
#include "services/device/tools/device_music_control.h"
#include "services/device/tools/device_tool_run.h"
#include "services/device/tools/library_tools.h"
#include "services/device/tools/mcp_call_tool.h"
#include "services/device/tools/remote_requests.h"
#include "services/device/user_ping.h"
#include "services/device/video/app_demo_recorder.h"
#include "services/device/video/video_tools.h"
#include "services/editor/editor_tools.h"
#include "services/mcp/mcp_registry.h"
#include "services/shell/capability_installer.h"
#include "services/shell/local_files_tool.h"
#include "services/shell/shell_tool.h"
#include "services/skills/skill_registry.h"

#include <QUrl>

#include <algorithm>

namespace qm {

namespace {

QString text(const QVariantMap &args, const char *key) {
    return args.value(QString::fromLatin1(key)).toString().trimmed();
}

std::optional<QString> nonEmpty(const QString &value) {
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

bool isInteger(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

QVariantMap outOfScope(const QString &error) {
    return {{QStringLiteral("ok"), false},
            {QStringLiteral("refused"), QStringLiteral("out_of_scope")},
            {QStringLiteral("error"), error}};
}

// A GET of a path on the main backend, answered as a map whatever happens.
QCoro::Task<QVariantMap> readFromServer(QString path) {
    try {
        auto getting = ApiClient::get(path, {}, 20'000);
        const ApiResponse response = co_await std::move(getting);
        if (response.statusCode != 200) {
            co_return QVariantMap{
                {QStringLiteral("ok"), false},
                {QStringLiteral("error"), QStringLiteral("server returned ") + QString::number(response.statusCode)},
                {QStringLiteral("_note"), QStringLiteral("You could not read this. Say you cannot see it \u2014 never "
                                                         "guess, and never report not-knowing as if it were a fact "
                                                         "about them.")}};
        }
        const std::optional<QVariant> value = json::decode(response.body);
        if (!value)
            throw std::runtime_error("the server's answer is not JSON");
        if (isMap(*value))
            co_return value->toMap();
        co_return QVariantMap{{QStringLiteral("ok"), false}, {QStringLiteral("data"), *value}};
    } catch (const std::exception &error) {
        co_return QVariantMap{
            {QStringLiteral("ok"), false},
            {QStringLiteral("error"), QString::fromUtf8(error.what())},
            {QStringLiteral("_note"), QStringLiteral("You could not read this. Say you cannot see it.")}};
    }
}

} // namespace

// ---- the facts of a call ------------------------------------------------------------

namespace device_run {

bool attendedFor(const DeviceTools &tools, const QVariantMap &args, bool remote) {
    if (!tools.attended || remote)
        return false;
    const QVariant value = args.value(QStringLiteral("attended"));
    return !(value.typeId() == QMetaType::Bool && !value.toBool());
}

std::optional<QString> conversationFor(const DeviceTools &tools, const QVariantMap &args, const RunContext &ctx) {
    for (const QString &candidate : {textForm(args.value(QStringLiteral("_conversation_id"))).trimmed(),
                                     tools.conversationId.trimmed(), ctx.conversationId.trimmed()}) {
        if (!candidate.isEmpty())
            return candidate;
    }
    return std::nullopt;
}

bool taintedFor(const DeviceTools &tools, const std::optional<QVariantMap> &requester) {
    if (tools.outsideWordsSeen)
        return true;
    if (!requester)
        return false;
    return DevicePolicy::requesterTaints(requester, DevicePolicy::instance().trustFor(requester));
}

ApprovalRun approvalRunFor(const DeviceTools &tools, const QVariantMap &args,
                           const std::optional<QVariantMap> &requester, bool remote, const RunContext &ctx) {
    ApprovalRun run;
    run.attended = attendedFor(tools, args, remote);
    run.tainted = taintedFor(tools, requester);
    run.personsMessages = tools.personsMessages;
    run.conversationId = conversationFor(tools, args, ctx);
    run.requester = requester;
    run.agentId = nonEmpty(tools.agentId);
    const QVariant confirmed = args.value(QStringLiteral("confirmed"));
    if (!remote && confirmed.typeId() == QMetaType::QString)
        run.confirmed = confirmed.toString();
    run.lastAgentText = tools.priorReply();
    run.approvedKeys = tools.askedThisRun();
    return run;
}

PathProbe probeFor(DeviceTools &tools) {
    WipeWatch *watch = &tools.wipeWatch();
    return PathProbe::machine([watch](const QStringList &deletes) { return watch->wouldWipe(deletes); },
                              [watch](const QStringList &deletes) { return watch->tally(deletes); });
}

} // namespace device_run

// ---- the run state ------------------------------------------------------------------

DeviceTools::DeviceTools(bool attended) : attended(attended) {}

DeviceTools::~DeviceTools() = default;

WipeWatch &DeviceTools::wipeWatch() {
    if (!m_wipeWatch) {
        m_wipeWatch =
            std::make_unique<WipeWatch>([] { return PathProbe::machine().personalFolders; },
                                        [](const QString &folder) { return WipeWatch::countEntries(folder); });
    }
    return *m_wipeWatch;
}

BrowserUseTool &DeviceTools::browser() {
    if (!m_browser)
        m_browser = std::make_unique<BrowserUseTool>();
    return *m_browser;
}

void DeviceTools::beginRun(const QString &priorReply, const QString &personMessage, const QStringList &personsWords) {
    personsMessages = personsWords;
    m_personMessage = personMessage.trimmed();
    m_priorReply = priorReply;
    m_runStamp = QString::number(Clock::instance().nowUs());
    m_askedThisRun->clear();
    wipeWatch().reset();
}

void DeviceTools::planRound(const QList<QPair<QString, QVariantMap>> &calls) {
    QStringList deletes;
    for (const auto &call : calls) {
        if (call.first != QLatin1String("file_op"))
            continue;
        if (call.second.value(QStringLiteral("action")).toString().trimmed() != QLatin1String("delete"))
            continue;
        const QString path = call.second.value(QStringLiteral("path")).toString().trimmed();
        if (!path.isEmpty())
            deletes << path;
    }
    wipeWatch().planRound(deletes);
}

void DeviceTools::newConversation() {
    outsideWordsSeen = false;
    personsMessages.clear();
    m_personMessage.clear();
    m_priorReply.clear();
    wipeWatch().reset();
    ApprovalPolicy::forgetCreated();
}

// ---- what works here ----------------------------------------------------------------

bool DeviceTools::worksHere(const QString &name) {
    const auto among = [&name](std::initializer_list<const char *> names) {
        return std::any_of(names.begin(), names.end(), [&name](const char *n) { return name == QLatin1String(n); });
    };
    if (among({"render_composition", "hyperframes_add", "list_blocks", "save_block"}))
        return VideoTools::available();
    if (among({"export_project"}))
        return VideoTools::exportAvailable();
    if (among({"record_app_demo"}))
        return AppDemoRecorder::available();
    if (among({"social_post_browser"}))
        return BrowserTools::postingAvailable();
    if (among({"account_sign_in"}))
        return BrowserTools::signInAvailable();
    if (among({"linkedin_sponsor_browser"}))
        return BrowserTools::available();
    if (among({"browser_use"}))
        return BrowserUseTool::available();
    if (among({"open_editor", "close_editor"}))
        return EditorTools::available();
    if (among({"library_search", "library_thumb", "library_promote"}))
        return libraryWorksHere();
    return true;
}

QCoro::Task<void> DeviceTools::lookAround() {
    auto looking = BrowserUseTool::availableSoon();
    co_await std::move(looking);
}

// ---- the order of a call ------------------------------------------------------------

QCoro::Task<DeviceToolResult> DeviceTools::execute(QString name, QVariantMap args, DeviceToolProgress onProgress,
                                                   std::optional<QString> agentId, std::optional<QString> grantName,
                                                   bool remote, RunContext ctx) {
    if (!onProgress)
        onProgress = [](const QVariantMap &) {};
    // Handlers nobody watches read "attended" false, unless the caller said otherwise.
    if (!attended && !args.contains(QStringLiteral("attended")))
        args.insert(QStringLiteral("attended"), false);
    const std::optional<QVariantMap> requester = RemoteRequests::requesterOf(args);

    try {
        bool forceAsk = false;
        if (remote) {
            auto checking = RemoteRequests::check(name, args);
            const RemoteVerdict verdict = co_await std::move(checking);
            if (verdict.refusal)
                co_return DeviceToolResult::answer(*verdict.refusal);
            forceAsk = verdict.forceAsk;
        }

        // The scope of the agent that asked: the profile it names, else (and also when
        // no profile has that id) the active one, so an unknown id never skips the check.
        const AgentRegistry &registry = AgentRegistry::instance();
        std::optional<AgentProfile> profile;
        const QString askedAgent = agentId.value_or(QString()).trimmed();
        if (!askedAgent.isEmpty())
            profile = registry.byId(askedAgent);
        if (!profile)
            profile = registry.active();
        const QString grant = grantName && !grantName->isEmpty() ? *grantName : name;
        if (profile && name != QLatin1String("music_control") && !profile->allows(grant)) {
            co_return DeviceToolResult::answer(outOfScope(
                profile->name + QStringLiteral(" is not set up to use \"") + grant +
                QStringLiteral("\" on this computer. Do not retry it or look for another way \u2014 tell the user it "
                               "is outside this agent's tools, and that they can grant it in Settings if they want "
                               "to.")));
        }

        auto handling = handle(name, args, onProgress, agentId, remote, forceAsk, requester, ctx);
        std::optional<DeviceToolResult> result = co_await std::move(handling);
        if (!result)
            co_return DeviceToolResult::failed(QStringLiteral("unknown device tool: ") + name);
        co_return *result;
    } catch (const std::exception &error) {
        co_return DeviceToolResult::failed(QString::fromUtf8(error.what()));
    }
}

void DeviceTools::noteDone(const ApprovalFacts &facts) {
    for (const QString &path : facts.creates)
        ApprovalPolicy::noteCreated(path);
    for (const QString &path : facts.removes)
        wipeWatch().noteDeleted(path);
}

QCoro::Task<DeviceToolResult> DeviceTools::filesGate(QVariantMap args, bool remote, bool forceAsk,
                                                     std::optional<QVariantMap> requester, RunContext ctx) {
    const QString action = text(args, "action");
    const QString path = textForm(args.value(QStringLiteral("path")));
    const ApprovalFacts facts = LocalFilesTool::facts(action, args, device_run::probeFor(*this));
    GateOptions options;
    options.alreadyAsked = action == QLatin1String("delete") && wipeWatch().batchAllowed(path);
    options.forceAsk = forceAsk;
    auto checking = ApprovalGate::check(facts, device_run::approvalRunFor(*this, args, requester, remote, ctx),
                                        QStringLiteral("files"), ctx, options);
    const GateOutcome outcome = co_await std::move(checking);
    if (!outcome.allowed)
        co_return DeviceToolResult::answer(outcome.toToolResult());
    if ((outcome.answer || outcome.coveredByWords) && facts.approvalClass == ApprovalClass::wipe &&
        action == QLatin1String("delete"))
        wipeWatch().allowBatch(path);
    LocalFilesTool files;
    auto running = files.execute(action, args);
    const QVariantMap result = co_await std::move(running);
    noteDone(facts);
    co_return DeviceToolResult::answer(result);
}

QCoro::Task<DeviceToolResult> DeviceTools::notifyUser(QVariantMap args, std::optional<QString> agentId,
                                                      RunContext ctx) {
    const QString conversation = device_run::conversationFor(*this, args, ctx).value_or(QString());
    UserPing::Options options;
    QString card = textForm(args.value(QStringLiteral("activity_id"))).trimmed();
    if (card.isEmpty() && conversation.startsWith(QLatin1String("chat_run_")))
        card = conversation.mid(9);
    options.loopId = nonEmpty(card);
    for (const QVariant &option : readList(args, {QStringLiteral("options")})) {
        const QString choice = textForm(option).trimmed();
        if (!choice.isEmpty())
            options.options << choice;
    }
    const QVariant ask = args.value(QStringLiteral("ask"));
    options.ask = ask.typeId() == QMetaType::Bool && ask.toBool();
    options.replyLabel = nonEmpty(text(args, "reply_label"));
    QString agent = agentId.value_or(QString());
    if (agent.isEmpty())
        agent = this->agentId;
    if (agent.isEmpty())
        agent = ctx.agentId;
    options.agentId = nonEmpty(agent);
    auto sending = UserPing::send(text(args, "body"), nonEmpty(text(args, "route")), text(args, "title"), options);
    const QVariantMap answer = co_await std::move(sending);
    co_return DeviceToolResult::answer(answer);
}

QCoro::Task<std::optional<DeviceToolResult>>
DeviceTools::handle(QString name, QVariantMap args, DeviceToolProgress onProgress, std::optional<QString> agentId,
                    bool remote, bool forceAsk, std::optional<QVariantMap> requester, RunContext ctx) {
    using Result = std::optional<DeviceToolResult>;
    const auto is = [&name](const char *tool) { return name == QLatin1String(tool); };

    if (is("run_command") || is("run_python")) {
        ShellRun request;
        request.approval = device_run::approvalRunFor(*this, args, requester, remote, ctx);
        request.text = is("run_command") ? text(args, "command") : args.value(QStringLiteral("code")).toString();
        request.forceAsk = forceAsk;
        request.onDone = [this](const ApprovalFacts &facts) { noteDone(facts); };
        request.onLine = [onProgress](const QString &line) {
            onProgress({{QStringLiteral("summary"), QStringLiteral("Running")},
                        {QStringLiteral("detail"), line},
                        {QStringLiteral("status"), QStringLiteral("running")}});
        };
        request.probe = device_run::probeFor(*this);
        const QVariant timeout = args.value(QStringLiteral("timeout_seconds"));
        if (isInteger(timeout))
            request.timeoutSeconds = timeout.toLongLong();
        request.cwd = text(args, "cwd");
        const QVariant network = args.value(QStringLiteral("network"));
        request.network = network.typeId() == QMetaType::Bool && network.toBool();
        auto running = is("run_command") ? ShellTool::run(request, ctx) : ShellTool::python(request, ctx);
        const QVariantMap result = co_await std::move(running);
        co_return Result(DeviceToolResult::answer(result));
    }
    if (is("local_files")) {
        auto gating = filesGate(args, remote, forceAsk, requester, ctx);
        DeviceToolResult answered = co_await std::move(gating);
        co_return Result(answered);
    }
    if (is("install_from_url")) {
        auto installing = CapabilityInstaller::installFromUrl(
            text(args, "url"), device_run::approvalRunFor(*this, args, requester, remote, ctx), ctx);
        const QVariantMap result = co_await std::move(installing);
        co_return Result(DeviceToolResult::answer(result));
    }
    if (is("music_control")) {
        auto playing = DeviceMusicControl::execute(args);
        const QVariantMap result = co_await std::move(playing);
        co_return Result(DeviceToolResult::answer(result));
    }
    if (is("notify_user")) {
        auto notifying = notifyUser(args, agentId, ctx);
        DeviceToolResult answered = co_await std::move(notifying);
        co_return Result(answered);
    }
    if (is("mcp_tools")) {
        auto listing = McpRegistry::instance().toolsFor(text(args, "app"));
        const QVariantMap result = co_await std::move(listing);
        co_return Result(DeviceToolResult::answer(result));
    }
    if (is("mcp_call")) {
        auto calling = McpCallTool::call(this, args, onProgress, remote, ctx);
        DeviceToolResult answered = co_await std::move(calling);
        co_return Result(answered);
    }
    if (is("read_skill")) {
        const QString skill = text(args, "name");
        const std::optional<AgentProfile> active = AgentRegistry::instance().active();
        if (active && !active->allowsSkill(skill)) {
            co_return Result(DeviceToolResult::answer(
                outOfScope(active->name + QStringLiteral(" is not set up to use the \"") + skill +
                           QStringLiteral("\" skill. Do not retry it \u2014 tell the user they can grant it in "
                                          "Settings."))));
        }
        auto reading = SkillRegistry::instance().readSkill(skill);
        const QVariantMap result = co_await std::move(reading);
        co_return Result(DeviceToolResult::answer(result));
    }
    if (is("open_editor") || is("close_editor")) {
        auto editing = is("open_editor") ? EditorTools::openEditor(args, ctx) : EditorTools::closeEditor(args);
        DeviceToolResult answered = co_await std::move(editing);
        co_return Result(answered);
    }
    if (is("fetch_to_library")) {
        auto fetching = LibraryTools::fetchToLibrary(args, onProgress);
        DeviceToolResult answered = co_await std::move(fetching);
        co_return Result(answered);
    }
    if (is("library_search") || is("library_thumb") || is("library_promote")) {
        auto working = is("library_search")  ? LibraryTools::search(args)
                       : is("library_thumb") ? LibraryTools::thumb(args)
                                             : LibraryTools::promote(args);
        const QVariantMap result = co_await std::move(working);
        co_return Result(DeviceToolResult::answer(result));
    }
    if (is("sense_now") || is("life_day")) {
        QString path = QStringLiteral("/api/v1/context-signals/now");
        if (is("life_day")) {
            path = QStringLiteral("/api/v1/life-track/day");
            const QString date = text(args, "date");
            if (!date.isEmpty())
                path += QStringLiteral("?date=") + QString::fromLatin1(QUrl::toPercentEncoding(date));
        }
        auto reading = readFromServer(path);
        const QVariantMap result = co_await std::move(reading);
        co_return Result(DeviceToolResult::answer(result));
    }
    if (is("android_screen_open")) {
        const QVariant fps = args.value(QStringLiteral("fps"));
        const QVariant maxSize = args.value(QStringLiteral("maxSize"));
        const QVariant source = args.value(QStringLiteral("sourceId"));
        auto opening =
            ScreenShareService::open(static_cast<int>(truncatedNumber(fps).value_or(15)),
                                     source.typeId() == QMetaType::QString ? nonEmpty(source.toString()) : std::nullopt,
                                     static_cast<int>(truncatedNumber(maxSize).value_or(1280)));
        const QVariantMap result = co_await std::move(opening);
        co_return Result(DeviceToolResult::answer(result));
    }
    if (is("android_screen_sources")) {
        auto listing = ScreenShareService::sources();
        const QVariantList sources = co_await std::move(listing);
        co_return Result(DeviceToolResult::answer({{QStringLiteral("sources"), sources}}));
    }
    if (is("android_screen_answer") || is("android_screen_close")) {
        const QString session = textForm(args.value(QStringLiteral("sessionId")));
        auto answering = is("android_screen_answer")
                             ? ScreenShareService::answer(session, textForm(args.value(QStringLiteral("answer"))))
                             : ScreenShareService::close(session);
        co_await std::move(answering);
        co_return Result(DeviceToolResult::answer({{QStringLiteral("ok"), true}}));
    }
    if (is("render_composition") || is("export_project")) {
        auto rendering = is("render_composition") ? VideoTools::renderComposition(this, args, onProgress, ctx)
                                                  : VideoTools::exportProject(this, args, onProgress);
        DeviceToolResult answered = co_await std::move(rendering);
        co_return Result(answered);
    }
    if (is("hyperframes_add") || is("list_blocks") || is("save_block")) {
        auto working = is("hyperframes_add") ? VideoTools::hyperframesAdd(args)
                       : is("list_blocks")   ? VideoTools::listBlocks()
                                             : VideoTools::saveBlock(args);
        DeviceToolResult answered = co_await std::move(working);
        co_return Result(answered);
    }
    if (is("record_app_demo")) {
        auto recording = AppDemoRecorder::instance().record(args, onProgress);
        const QVariantMap result = co_await std::move(recording);
        const QVariant scout = result.value(QStringLiteral("scout"));
        if (result.contains(QStringLiteral("path")) || (scout.typeId() == QMetaType::Bool && scout.toBool()))
            co_return Result(DeviceToolResult::answer(result));
        const QString error = textForm(result.value(QStringLiteral("error")));
        co_return Result(DeviceToolResult::failed(error.isEmpty() ? QStringLiteral("recording failed") : error));
    }
    if (is("social_post_browser")) {
        if (!BrowserTools::postingAvailable())
            BrowserTools::throwNotAvailable(QStringLiteral("Posting through the browser"));
        SocialPostCall call;
        call.args = args;
        call.remote = remote;
        call.attended = device_run::attendedFor(*this, args, remote);
        call.conversationId = device_run::conversationFor(*this, args, ctx);
        call.requester = requester;
        call.agentId = agentId;
        if (const std::shared_ptr<ApprovedScheduledPost> approved = ctx.get<ApprovedScheduledPost>())
            call.approvedRun = approved->approved;
        if (const std::shared_ptr<ApprovedPostPayload> payload = ctx.get<ApprovedPostPayload>())
            call.approvedPayload = payload->post;
        auto posting = SocialPostTool::run(call, onProgress);
        const QVariantMap result = co_await std::move(posting);
        co_return Result(DeviceToolResult::answer(result));
    }
    if (is("linkedin_sponsor_browser")) {
        auto sponsoring = BrowserTools::linkedinSponsorBrowser(args, onProgress);
        DeviceToolResult answered = co_await std::move(sponsoring);
        co_return Result(answered);
    }
    if (is("account_sign_in")) {
        if (!BrowserTools::signInAvailable())
            BrowserTools::throwNotAvailable(QStringLiteral("Signing in to an account in the browser"));
        const QString platformName = textForm(args.value(QStringLiteral("platform")));
        const QString account = textForm(args.value(QStringLiteral("account")));
        onProgress({{QStringLiteral("summary"), QStringLiteral("Waiting for you to sign in")},
                    {QStringLiteral("detail"), platformName + QStringLiteral(" as ") + account},
                    {QStringLiteral("status"), QStringLiteral("running")}});
        auto signingIn = AccountSessions::signIn(platformName, account);
        const QVariantMap result = co_await std::move(signingIn);
        co_return Result(DeviceToolResult::answer(result));
    }
    if (is("browser_use")) {
        auto listing = McpRegistry::instance().advertisedApps();
        const QVariantList apps = co_await std::move(listing);
        if (const std::optional<QString> app = preferredBrowserApp(apps)) {
            co_return Result(DeviceToolResult::answer({{QStringLiteral("ok"), false},
                                                       {QStringLiteral("code"), QStringLiteral("preferred_browser")},
                                                       {QStringLiteral("app"), *app},
                                                       {QStringLiteral("message"), browserGuidance()},
                                                       {QStringLiteral("next"), QStringLiteral("mcp_tools")}}));
        }
        auto browsing =
            browser().run(args, onProgress, ctx, device_run::approvalRunFor(*this, args, requester, remote, ctx));
        const QVariantMap result = co_await std::move(browsing);
        co_return Result(DeviceToolResult::answer(result));
    }
    co_return Result();
}

} // namespace qm
