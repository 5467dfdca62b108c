#include "services/device/tools/mcp_call_tool.h"

#include "foundation/values.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/browser/browseros/browseros_host.h"
#include "services/browser/linkedin_sponsor_browser.h"
#include "services/browser/social_post_browser.h"
#include "services/device/approvals/mcp_approval.h"
#include "services/device/browser_secret_guard.h"
#include "services/device/tools/device_tool_run.h"
#include "services/device/tools/mcp_browser_hosts.h"
#include "services/device/tools/remote_requests.h"
#include "services/mcp/mcp_registry.h"
#include "services/publishing/creative_media_ingest.h"

namespace qm {

namespace {

QVariantMap refused(const QString &key, const QString &value, const QString &error) {
    return {{QStringLiteral("ok"), false}, {key, value}, {QStringLiteral("error"), error}};
}

QVariantMap progress(const QString &summary, const QString &detail, const QString &status) {
    return {
        {QStringLiteral("summary"), summary}, {QStringLiteral("detail"), detail}, {QStringLiteral("status"), status}};
}

} // namespace

QCoro::Task<DeviceToolResult> McpCallTool::call(DeviceTools *tools, QVariantMap args, DeviceToolProgress onProgress,
                                                bool remote, RunContext ctx) {
    const QString app = args.value(QStringLiteral("app")).toString().trimmed();
    const QString tool = args.value(QStringLiteral("tool")).toString().trimmed();
    const QVariantMap toolArgs = readMap(args, {QStringLiteral("arguments")});
    const std::optional<QVariantMap> requester = RemoteRequests::requesterOf(args);

    if (const std::optional<AgentProfile> active = AgentRegistry::instance().active();
        active && !active->allowsMcpApp(app)) {
        co_return DeviceToolResult::answer(refused(
            QStringLiteral("refused"), QStringLiteral("out_of_scope"),
            active->name + QStringLiteral(" is not set up to use \"") + app +
                QStringLiteral("\". Do not retry it or look for another route \u2014 tell the user, and that they can "
                               "grant it in Settings.")));
    }
    // A server reached on a loopback port that another account of this computer listens
    // on is not this person's: it gets none of the call.
    auto checking = BrowserOsHost::serverIsOwn(app);
    const bool own = co_await std::move(checking);
    if (!own) {
        co_return DeviceToolResult::answer(
            refused(QStringLiteral("refused"), QStringLiteral("foreign_port"),
                    QStringLiteral("Refused: \"") + app +
                        QStringLiteral(
                            "\" is reached on a port that another account of this computer holds, so nothing was sent "
                            "to it. Tell the user.")));
    }
    if (const std::optional<QString> secret = BrowserSecretGuard::instance().check(app, tool, toolArgs)) {
        onProgress(progress(QStringLiteral("Handed to you"),
                            QStringLiteral("The agent does not type passwords, codes or payment details."),
                            QStringLiteral("completed")));
        co_return DeviceToolResult::answer(refused(QStringLiteral("refused"), QStringLiteral("hand_over"), *secret));
    }
    const QString target = BrowserSecretGuard::instance().targetText(app, toolArgs);
    const QString page = BrowserSecretGuard::instance().pageUrl(app, toolArgs);
    if (const std::optional<QString> spend = LinkedInSponsorBrowser::spendControlRefusal(tool, toolArgs, page, target))
        co_return DeviceToolResult::answer(refused(QStringLiteral("refused"), QStringLiteral("spend_control"), *spend));
    const bool takeover = ctx.linkedInSponsorTakeover;
    if (const std::optional<QString> script = LinkedInSponsorBrowser::takeoverScriptRefusal(app, tool, takeover))
        co_return DeviceToolResult::answer(refused(QStringLiteral("refused"), QStringLiteral("no_scripts"), *script));

    McpRegistry &registry = McpRegistry::instance();
    McpCall request;
    request.app = app;
    request.tool = tool;
    request.args = toolArgs;
    // A tool the app never offers the agent is refused before anything starts.
    if (const std::optional<QString> refusal = McpRegistry::refusalOf(app, tool))
        co_return DeviceToolResult::answer({{QStringLiteral("ok"), false}, {QStringLiteral("error"), *refusal}});
    // A browser driven over HTTP (BrowserOS) is no sandbox's: the addresses a call sends
    // it to go through the chat's hosts and cards, and after outside words a call that
    // could send it anywhere unchecked is refused.
    if (McpBrowserHosts::applies(app)) {
        NetCaller caller;
        caller.run = device_run::approvalRunFor(*tools, args, requester, remote, ctx);
        caller.key = NetHosts::conversationKey(caller.run);
        caller.ctx = ctx;
        auto checking = McpBrowserHosts::check(app, tool, toolArgs, caller);
        const std::optional<QVariantMap> held = co_await std::move(checking);
        if (held)
            co_return DeviceToolResult::answer(*held);
    }
    // The approval rules read the tool's annotations and description, which only a
    // running app has: start it first, and answer at once for an app that cannot run.
    auto listing = registry.toolsFor(app);
    const QVariantMap listed = co_await std::move(listing);
    if (!listed.value(QStringLiteral("ok")).toBool())
        co_return DeviceToolResult::answer(listed);
    request.annotations = registry.annotationsFor(app, tool);
    request.description = registry.descriptionFor(app, tool);
    request.pageUrl = page;
    request.targetText = target;
    request.attended = device_run::attendedFor(*tools, args, remote);
    request.tainted = device_run::taintedFor(*tools, requester);
    request.personsMessages = tools->personsMessages;
    request.conversationId = device_run::conversationFor(*tools, args, ctx);
    request.requester = requester;
    if (!tools->agentId.isEmpty())
        request.agentId = tools->agentId;
    if (remote)
        request.timeoutMs = McpApproval::kOtherDeviceTimeoutMs;
    const bool attended = request.attended;
    request.onAsked = [onProgress, attended](const QString &approvalId, const QString &what, const QString &where) {
        QVariantMap report =
            progress(QStringLiteral("Needs your approval"),
                     attended ? where
                              : where + QStringLiteral("\nAnswer it in the Quillmere app on your phone "
                                                       "or computer."),
                     QStringLiteral("approval_required"));
        report.insert(QStringLiteral("approval_id"), approvalId);
        report.insert(QStringLiteral("approval_action"), what);
        report.insert(QStringLiteral("approval_detail"), where);
        onProgress(report);
    };
    auto guarding = McpApproval::guard(request, ctx);
    const McpApprovalOutcome outcome = co_await std::move(guarding);

    const QString inApp = QStringLiteral(" in ") + app;
    if (outcome.asked) {
        QString detail;
        if (outcome.allowed)
            detail = QStringLiteral("Running ") + tool + inApp;
        else if (outcome.unreachable)
            detail = QStringLiteral("Nobody could be asked: no phone or computer was reached");
        else
            detail =
                QStringLiteral("The request to run ") + tool + inApp + QStringLiteral(" was declined or timed out");
        onProgress(progress(outcome.allowed ? QStringLiteral("Approved") : QStringLiteral("Not approved"), detail,
                            QStringLiteral("completed")));
    }
    if (outcome.unreachable) {
        co_return DeviceToolResult::answer(refused(
            QStringLiteral("refused"), QStringLiteral("nobody_to_ask"),
            QStringLiteral("This step needs the person's OK, and neither their phone nor their computer could be "
                           "reached, so nothing was done. Tell them, and ask them to open Quillmere (with "
                           "notifications on) and try again.")));
    }
    if (!outcome.allowed && outcome.timedOut) {
        co_return DeviceToolResult::answer(refused(
            QStringLiteral("approval"), QStringLiteral("timed_out"),
            QStringLiteral("Nobody answered the approval for \"") + tool + QStringLiteral("\"") + inApp +
                QStringLiteral(" in time, so nothing was done. Tell the person it is waiting for their OK and ask them "
                               "to say when they are ready; do not do it another way.")));
    }
    if (!outcome.allowed) {
        co_return DeviceToolResult::answer(refused(
            QStringLiteral("approval"), QStringLiteral("denied"),
            QStringLiteral("The user did not approve running \"") + tool + QStringLiteral("\"") + inApp +
                QStringLiteral(". Do not retry it or look for another way to do the same thing \u2014 tell them it was "
                               "declined and ask what they want instead.")));
    }

    // The lane keeps a card turn's browser steps, and a takeover's, apart from the
    // person's own tabs.
    QString lane;
    if (!ctx.activityId.isEmpty())
        lane = ctx.activityId;
    else if (takeover && app.toLower().contains(QLatin1String("browseros")))
        lane = SocialPostBrowser::instance().leftOpenLane().value_or(QString());
    auto calling = registry.callTool(app, tool, toolArgs, lane);
    QVariantMap result = co_await std::move(calling);

    try {
        BrowserSecretGuard::instance().observe(app, tool, toolArgs, result);
    } catch (const std::exception &) {
        // What the guard learns never changes the answer.
    }
    try {
        auto filing = CreativeMediaIngest::ingestFromResult(&result, app);
        const std::optional<QVariantList> filed = co_await std::move(filing);
        if (filed) {
            result.remove(QStringLiteral("_quillmere_media"));
            result.insert(QStringLiteral("quillmere_library"), *filed);
            QStringList paths;
            for (const QVariant &entry : *filed) {
                const QVariantMap map = entry.toMap();
                if (map.value(QStringLiteral("filed")).toBool())
                    paths << map.value(QStringLiteral("libraryPath")).toString();
            }
            if (!paths.isEmpty()) {
                onProgress(progress(QStringLiteral("Saved to your library"),
                                    paths.size() == 1
                                        ? paths.first()
                                        : QString::number(paths.size()) + QStringLiteral(" files from ") + app,
                                    QStringLiteral("completed")));
            }
        }
    } catch (const std::exception &) {
        // Filing the media is a courtesy: the tool's result stands either way.
    }
    co_return DeviceToolResult::answer(result);
}

} // namespace qm
