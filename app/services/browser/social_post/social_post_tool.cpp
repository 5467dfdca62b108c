#include "services/browser/social_post/social_post_tool.h"

#include "services/browser/social_post/posting_flow.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "services/device/approvals/browser_approval_service.h"
#include "services/local/local_service.h"
#include "utils/code_points.h"

namespace qm {

namespace {

QVariantMap toolRefused(const QString &code, const QString &error) {
    return {{QStringLiteral("ok"), false}, {QStringLiteral("refused"), code}, {QStringLiteral("error"), error}};
}

QCoro::Task<QVariantMap> toolInvokeLocal(QString method, OrderedMap params, qint64 timeoutMs) {
    auto calling = LocalService::instance().invoke(method, params, timeoutMs);
    QVariantMap answer = co_await std::move(calling);
    co_return answer;
}

QCoro::Task<bool> toolRaise(SocialPostTool::Hooks::Ask ask, std::function<void(bool)> onAnswer) {
    BrowserApprovalService::RaiseOptions options;
    options.agentId = ask.agentId;
    options.conversationId = ask.conversationId;
    options.requester = ask.requester;
    BrowserApprovalService::DecidedCallback decided = [onAnswer](bool approved) -> QCoro::Task<void> {
        onAnswer(approved);
        co_return;
    };
    auto raising = BrowserApprovalService::instance().raise(ask.question, ask.approvalId, ask.attended, ask.detail,
                                                            decided, ask.runId, ask.url, options);
    const ApprovalReach reach = co_await std::move(raising);
    co_return ask.attended ? reach.stored : reach.pushed;
}

QCoro::Task<void> toolSettle(QString approvalId) {
    auto settling = BrowserApprovalService::instance().settle(approvalId);
    co_await std::move(settling);
}

QCoro::Task<void> toolClose(QString approvalId) {
    auto closing = BrowserApprovalService::instance().close(approvalId);
    co_await std::move(closing);
}

SocialPostTool::Hooks toolDefaultHooks() {
    SocialPostTool::Hooks hooks;
    hooks.invokeLocal = toolInvokeLocal;
    hooks.raise = toolRaise;
    hooks.settle = toolSettle;
    hooks.close = toolClose;
    return hooks;
}

// The person's answer, or none when the time ran out first.
QCoro::Task<std::optional<bool>> toolWaitForAnswer(std::shared_ptr<Completer<std::optional<bool>>> answered,
                                                   qint64 waitMs) {
    const Clock::TimerId timer =
        Clock::instance().schedule(waitMs, [answered]() { answered->complete(std::optional<bool>()); });
    const std::optional<bool> answer = co_await *answered;
    Clock::instance().cancel(timer);
    co_return answer;
}

} // namespace

SocialPostTool::Hooks &SocialPostTool::hooks() {
    static Hooks current = toolDefaultHooks();
    return current;
}

void SocialPostTool::resetHooks() { hooks() = toolDefaultHooks(); }

QCoro::Task<QVariantMap> SocialPostTool::run(SocialPostCall call, PostProgress progress) {
    QVariantMap args = call.args;
    const QString platform = scalarText(args.value(QStringLiteral("platform"))).trimmed().toLower();
    const bool dryRun = args.value(QStringLiteral("dry_run")) == QVariant(true);
    const QString caption = textForm(args.value(QStringLiteral("caption")));

    if (platform == QLatin1String("whatsapp")) {
        if (!dryRun)
            co_return toolRefused(QStringLiteral("not_approved"),
                                  QStringLiteral("A WhatsApp Status goes out only from an approved story card (publish "
                                                 "placement:\"story\"). Use dry_run:true to test it."));
        const QVariantList media = listOf(args.value(QStringLiteral("media_urls")));
        if (media.size() != 1)
            co_return QVariantMap{{QStringLiteral("ok"), false},
                                  {QStringLiteral("error"), QStringLiteral("A WhatsApp Status is one picture or one "
                                                                           "video (media_urls with one Quillmere "
                                                                           "storage link).")}};
        OrderedMap params;
        params.insert(QStringLiteral("media_url"), textForm(media.first()));
        params.insert(QStringLiteral("caption"), caption);
        params.insert(QStringLiteral("dry_run"), true);
        QVariantMap result{{QStringLiteral("ok"), true}, {QStringLiteral("platform"), QStringLiteral("whatsapp")}};
        try {
            auto calling = hooks().invokeLocal(QStringLiteral("whatsapp.post_status"), params, kWhatsAppWaitMs);
            const QVariantMap answer = co_await std::move(calling);
            for (auto it = answer.begin(); it != answer.end(); ++it)
                result.insert(it.key(), it.value());
        } catch (...) {
            result = QVariantMap{{QStringLiteral("ok"), false},
                                 {QStringLiteral("platform"), QStringLiteral("whatsapp")},
                                 {QStringLiteral("error"), log::describe(std::current_exception())}};
        }
        co_return result;
    }

    // A post to no known platform is refused before anything, the person's approval
    // included: nobody is asked to approve a post that cannot go out.
    if (!PostingFlow::platforms().contains(platform))
        co_return QVariantMap{{QStringLiteral("ok"), false},
                              {QStringLiteral("error"),
                               QStringLiteral("Unknown platform \"") + platform + QStringLiteral("\". Use one of: ") +
                                   PostingFlow::platforms().join(QStringLiteral(", ")) + QLatin1Char('.')}};

    if (!dryRun) {
        if (call.approvedRun) {
            // An approved run posts only what was approved; one whose approval cannot be
            // read posts nothing rather than skipping both checks.
            if (!isMap(call.approvedPayload))
                co_return toolRefused(QStringLiteral("not_approved"),
                                      QStringLiteral("The approved post could not be read on this computer, so "
                                                     "nothing was posted."));
            const QVariantMap payload = mapOf(call.approvedPayload);
            QStringList approved;
            for (const QVariant &item : listOf(payload.value(QStringLiteral("platforms"))))
                approved.append(scalarText(item).toLower());
            if (!approved.contains(platform))
                co_return toolRefused(QStringLiteral("not_approved"),
                                      QStringLiteral("The approved post does not include ") + platform +
                                          QStringLiteral(". Post only to: ") + approved.join(QStringLiteral(", ")) +
                                          QLatin1Char('.'));
            if (PostOutcomes::normalisedCaption(caption) !=
                PostOutcomes::normalisedCaption(textForm(payload.value(QStringLiteral("caption")))))
                co_return toolRefused(QStringLiteral("not_approved"),
                                      QStringLiteral("The caption differs from the approved one. Use the approved "
                                                     "caption exactly; nothing was posted."));
        }
        const bool confirmed =
            !call.approvedRun && args.value(QStringLiteral("confirmed_not_posted")) == QVariant(true);
        auto guarding = PostOutcomes::instance().guard(args, confirmed);
        const std::optional<QVariantMap> held = co_await std::move(guarding);
        if (held)
            co_return QVariantMap(*held);

        if (!call.approvedRun) {
            const QString account = textForm(args.value(QStringLiteral("account")));
            Hooks::Ask ask;
            // Microseconds, so that two posts asked for within one millisecond get cards of their own.
            ask.approvalId = QStringLiteral("post_") + QString::number(Clock::instance().nowUs());
            ask.question = QStringLiteral("Post to ") + platform + QStringLiteral(" as ") + account;
            QString detail = codePointCount(caption) > kDetailCut
                                 ? firstCodePoints(caption, kDetailCut) + QStringLiteral("…")
                                 : caption;
            if (confirmed)
                detail = QStringLiteral("An earlier try may already have posted this. Approve only if you checked the "
                                        "account and it is not there.\n\n") +
                         detail;
            ask.detail = detail;
            ask.attended = call.attended;
            ask.runId = textForm(args.value(QStringLiteral("runId"))).trimmed();
            ask.url = QStringLiteral("app://social/") + platform;
            ask.conversationId = call.conversationId;
            ask.requester = call.requester;
            ask.agentId = call.agentId;

            auto answered = std::make_shared<Completer<std::optional<bool>>>();
            std::function<void(bool)> onAnswer = [answered](bool approved) {
                answered->complete(std::optional<bool>(approved));
            };
            auto raising = hooks().raise(ask, onAnswer);
            const bool reachable = co_await std::move(raising);
            if (!reachable) {
                auto closing = hooks().close(ask.approvalId);
                co_await std::move(closing);
                co_return toolRefused(QStringLiteral("nobody_to_ask"),
                                      QStringLiteral("This post needs the person's OK, and neither their phone nor "
                                                     "their computer could be reached. Nothing was posted. Tell them, "
                                                     "and ask them to open Quillmere and try again."));
            }
            if (progress)
                progress(QVariantMap{{QStringLiteral("summary"), QStringLiteral("Needs your approval")},
                                     {QStringLiteral("detail"), ask.question},
                                     {QStringLiteral("status"), QStringLiteral("approval_required")},
                                     {QStringLiteral("approval_id"), ask.approvalId}});
            const qint64 waitMs = call.remote ? kRemoteWaitMs : kLocalWaitMs;
            auto waiting = toolWaitForAnswer(answered, waitMs);
            const std::optional<bool> answer = co_await std::move(waiting);
            if (answer) {
                auto settling = hooks().settle(ask.approvalId);
                co_await std::move(settling);
            } else {
                // Unanswered in time: the card expires.
                auto closing = hooks().close(ask.approvalId);
                co_await std::move(closing);
            }
            // A refusal and a time-out read the same.
            if (!answer.value_or(false)) {
                co_return QVariantMap{{QStringLiteral("ok"), false},
                                      {QStringLiteral("approval"), QStringLiteral("denied")},
                                      {QStringLiteral("error"), QStringLiteral("The person did not approve this post. "
                                                                               "Nothing was posted. Do not retry it "
                                                                               "another way.")}};
            }
        }
    }
    auto attempting = PostOutcomes::instance().attempt(args, progress);
    QVariantMap result = co_await std::move(attempting);
    co_return result;
}

} // namespace qm
