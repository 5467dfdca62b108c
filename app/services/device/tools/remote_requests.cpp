#include "services/device/tools/remote_requests.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "services/device/approvals/approval_policy.h"
#include "services/device/approvals/browser_approval_service.h"
#include "services/device/approvals/mcp_approval_rules.h"

namespace qm {

namespace {

const QString kRequester = QStringLiteral("requester");

bool isFileRead(const QVariantMap &args) {
    static const QStringList reads{QStringLiteral("list"), QStringLiteral("read"), QStringLiteral("search"),
                                   QStringLiteral("info")};
    return reads.contains(args.value(QStringLiteral("action")).toString().trimmed().toLower());
}

QVariantMap refusal(const QString &reason, const QString &error) {
    return {{QStringLiteral("ok"), false}, {QStringLiteral("refused"), reason}, {QStringLiteral("error"), error}};
}

} // namespace

QString askedDeviceStepName(AskedDeviceStep step) {
    switch (step) {
    case AskedDeviceStep::run:
        return QStringLiteral("AskedDeviceStep.run");
    case AskedDeviceStep::judgedBelow:
        return QStringLiteral("AskedDeviceStep.judgedBelow");
    case AskedDeviceStep::card:
        break;
    }
    return QStringLiteral("AskedDeviceStep.card");
}

QString askOutcomeName(AskOutcome outcome) {
    switch (outcome) {
    case AskOutcome::approved:
        return QStringLiteral("AskOutcome.approved");
    case AskOutcome::denied:
        return QStringLiteral("AskOutcome.denied");
    case AskOutcome::timedOut:
        return QStringLiteral("AskOutcome.timedOut");
    case AskOutcome::unreachable:
        break;
    }
    return QStringLiteral("AskOutcome.unreachable");
}

std::optional<QVariantMap> RemoteRequests::requesterOf(const QVariantMap &args) {
    const QVariant value = args.value(kRequester);
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

QString RemoteRequests::policyKeyFor(const QString &tool, const QVariantMap &args) {
    if (tool == QLatin1String("mcp_call") && args.value(QStringLiteral("app")).toString() == QLatin1String("Computer"))
        return QStringLiteral("computer_use");
    return tool;
}

QString RemoteRequests::requesterLabel(const std::optional<QVariantMap> &requester) {
    if (requester) {
        const QString label = requester->value(QStringLiteral("label")).toString().trimmed();
        if (!label.isEmpty())
            return QStringLiteral("your ") + label;
        const QString kind = requester->value(QStringLiteral("kind")).toString().trimmed();
        if (!kind.isEmpty())
            return QStringLiteral("your ") + kind;
    }
    return QStringLiteral("another device");
}

QString RemoteRequests::capitalised(const QString &text) {
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

bool RemoteRequests::neverCards(const QString &tool, const QVariantMap &args) {
    Q_UNUSED(args);
    static const QStringList reads{QStringLiteral("library_search"), QStringLiteral("library_thumb"),
                                   QStringLiteral("list_blocks"),    QStringLiteral("mcp_tools"),
                                   QStringLiteral("read_skill"),     QStringLiteral("notify_user"),
                                   QStringLiteral("music_control")};
    return reads.contains(tool);
}

AskedDeviceStep RemoteRequests::askedDeviceStep(const QString &tool, const QVariantMap &args) {
    if (neverCards(tool, args))
        return AskedDeviceStep::run;
    const QString key = policyKeyFor(tool, args);
    if (key == tool) {
        // Reading the person's files hands them to the other device: the person
        // confirms that on a card. Every other file step, command and script is
        // judged by the tool's own gate, without the automatic approval mode.
        if (tool == QLatin1String("local_files") && isFileRead(args))
            return AskedDeviceStep::card;
        if (tool == QLatin1String("run_command") || tool == QLatin1String("run_python") ||
            tool == QLatin1String("local_files"))
            return AskedDeviceStep::judgedBelow;
    }
    const std::optional<ApprovalVerdict> verdict = ApprovalPolicy::askedDeviceVerdict(key);
    return verdict == ApprovalVerdict::run ? AskedDeviceStep::run : AskedDeviceStep::card;
}

QString RemoteRequests::refusalFor(const QString &policyKey, const std::optional<QVariantMap> &requester) {
    if (DevicePolicy::instance().trustFor(requester) != DeviceTrust::blocked) {
        return QStringLiteral("This computer is not set up to let other devices use \"") + policyKey +
               QStringLiteral("\". That is a setting on the machine itself, so it cannot be granted from here "
                              "\u2014 the user has to change it in Quillmere on that computer. Do not retry or "
                              "look for another route.");
    }
    return capitalised(requesterLabel(requester)) +
           QStringLiteral(" is blocked from using this computer. The block is set on the computer itself, so it "
                          "cannot be lifted from here \u2014 the user has to unblock it in Quillmere on that "
                          "machine. Do not retry or look for another route.");
}

QVariantMap RemoteRequests::refusalOf(AskOutcome outcome, const QString &tool) {
    switch (outcome) {
    case AskOutcome::approved:
        return {};
    case AskOutcome::denied:
        return refusal(QStringLiteral("not_approved"), QStringLiteral("The user did not approve using \"") + tool +
                                                           QStringLiteral("\" on that computer."));
    case AskOutcome::timedOut:
        return refusal(QStringLiteral("timed_out"),
                       QStringLiteral("Nobody answered the request to use \"") + tool +
                           QStringLiteral("\" on that computer in time, so nothing was done. Tell the user it is "
                                          "waiting for their OK in Quillmere and ask them to say when they are "
                                          "ready; do not retry it or look for another way."));
    case AskOutcome::unreachable:
        break;
    }
    return refusal(QStringLiteral("nobody_to_ask"),
                   QStringLiteral("This needs confirming on the user's phone or computer, and neither could be "
                                  "reached. Ask them to open Quillmere and try again."));
}

QCoro::Task<RemoteVerdict> RemoteRequests::check(QString tool, QVariantMap args) {
    const std::optional<QVariantMap> requester = requesterOf(args);
    const QString key = policyKeyFor(tool, args);
    DevicePolicy &policy = DevicePolicy::instance();
    auto loading = policy.load();
    co_await std::move(loading);

    RemoteVerdict verdict;
    const CapabilityMode mode = policy.effectiveMode(key, requester);
    if (mode == CapabilityMode::off) {
        verdict.refusal = refusal(QStringLiteral("device_policy"), refusalFor(key, requester));
        co_return verdict;
    }
    const AskedDeviceStep step = mode == CapabilityMode::ask ? askedDeviceStep(tool, args) : AskedDeviceStep::run;
    verdict.forceAsk = step == AskedDeviceStep::judgedBelow;
    if (step != AskedDeviceStep::card)
        co_return verdict;

    auto confirming = confirm(tool, args, requester);
    const AskOutcome outcome = co_await std::move(confirming);
    if (outcome != AskOutcome::approved)
        verdict.refusal = refusalOf(outcome, tool);
    co_return verdict;
}

QCoro::Task<AskOutcome> RemoteRequests::confirm(QString tool, QVariantMap args, std::optional<QVariantMap> requester) {
    const QString label = requester ? capitalised(requesterLabel(requester)) : QStringLiteral("Another device");
    const QString title = label + QStringLiteral(" wants to use \"") + tool + QStringLiteral("\" on this computer");
    // The card shows the tool's own arguments, not the dispatcher's.
    QVariantMap shown = args;
    for (const char *key : {"requester", "attended", "_conversation_id", "confirmed"})
        shown.remove(QString::fromLatin1(key));
    const QString detail = McpApprovalRules::describe(label, tool, shown);
    const QString id = QStringLiteral("req_") + QString::number(Clock::instance().nowUs());

    // The answer arrives once from the card's watch; the wait ends on it or on the
    // time-out, whichever comes first.
    Completer<std::optional<bool>> answered;
    BrowserApprovalService::DecidedCallback onDecided = [answered](bool approved) mutable -> QCoro::Task<void> {
        if (!answered.isCompleted())
            answered.complete(std::optional<bool>(approved));
        co_return;
    };
    BrowserApprovalService::RaiseOptions options;
    options.requester = requester;
    BrowserApprovalService &service = BrowserApprovalService::instance();
    auto raising = service.raise(title, id, false, detail, onDecided, id, QStringLiteral("device://") + tool, options);
    const ApprovalReach reach = co_await std::move(raising);
    if (!reach.stored || !reach.pushed) {
        auto settling = BrowserApprovalService::instance().settle(id);
        co_await std::move(settling);
        co_return AskOutcome::unreachable;
    }

    const Clock::TimerId timer = Clock::instance().schedule(kCardWaitMs, [answered]() mutable {
        if (!answered.isCompleted())
            answered.complete(std::optional<bool>());
    });
    const std::optional<bool> answer = co_await answered;
    Clock::instance().cancel(timer);
    if (!answer) {
        auto closing = BrowserApprovalService::instance().close(id);
        co_await std::move(closing);
        co_return AskOutcome::timedOut;
    }
    auto settling = BrowserApprovalService::instance().settle(id);
    co_await std::move(settling);
    co_return *answer ? AskOutcome::approved : AskOutcome::denied;
}

} // namespace qm
