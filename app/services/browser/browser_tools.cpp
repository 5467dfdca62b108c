#include "services/browser/browser_tools.h"

#include "core/api_client.h"
#include "services/agent/contract/tool_errors.h"
#include "services/browser/agent_chrome.h"
#include "services/browser/browseros/browseros_host.h"
#include "services/browser/linkedin_sponsor_browser.h"
#include "services/browser/social_post_browser.h"

#include <QFileInfo>
#include <QUrl>

namespace qm {

namespace {

ToolStateError browserNotAvailable(const QString &facility) {
    return ToolStateError::notAvailable(facility, QStringLiteral("Tell the user it has to be done by hand for now; "
                                                                 "do not retry it or look for another way."));
}

} // namespace

bool BrowserTools::postingAvailable() {
    const QString program = AgentChrome::instance().program();
    return (!program.isEmpty() && QFileInfo(program).isExecutable()) || BrowserOsHost::isInstalled();
}

bool BrowserTools::signInAvailable() { return BrowserOsHost::isInstalled(); }

void BrowserTools::throwNotAvailable(const QString &facility) { throw browserNotAvailable(facility); }

QCoro::Task<QVariantMap> BrowserTools::approvalCard(QString campaignDigits, QString avatarId) {
    const QString path = QString::fromLatin1(LinkedInSponsorBrowser::kMemberPostPath) + campaignDigits +
                         QStringLiteral("?avatar_id=") + QString::fromUtf8(QUrl::toPercentEncoding(avatarId.trimmed()));
    try {
        auto asking = ApiClient::get(path, {}, kApprovalCardTimeoutMs);
        const ApiResponse response = co_await std::move(asking);
        if (response.statusCode != 200)
            co_return QVariantMap{
                {QStringLiteral("ok"), false},
                {QStringLiteral("error"), QStringLiteral("server returned ") + QString::number(response.statusCode)}};
        co_return response.jsonMap();
    } catch (const std::exception &error) {
        co_return QVariantMap{{QStringLiteral("ok"), false},
                              {QStringLiteral("error"), QString::fromUtf8(error.what())}};
    }
}

QCoro::Task<DeviceToolResult> BrowserTools::linkedinSponsorBrowser(QVariantMap args, DeviceToolProgress onProgress) {
    if (!available())
        throw browserNotAvailable(QStringLiteral("Sponsoring a LinkedIn post through the browser"));
    const QVariant stepValue = args.value(QStringLiteral("step"));
    const QString step =
        (stepValue.isValid() && !stepValue.isNull() ? stepValue.toString() : QString()).trimmed().toLower();
    if (const std::optional<QString> error = LinkedInSponsorBrowser::checkArgs(step, args))
        co_return DeviceToolResult::answer(
            {{QStringLiteral("ok"), false}, {QStringLiteral("step"), step}, {QStringLiteral("error"), *error}});
    const QVariantMap routineArgs = LinkedInSponsorBrowser::routineArgs(args);
    // A step that changes something on LinkedIn needs the person's yes: the approved
    // card of this campaign, account and post on the backend.
    if (LinkedInSponsorBrowser::changesSomething(step)) {
        auto asking = approvalCard(routineArgs.value(QStringLiteral("campaign")).toString(),
                                   args.value(QStringLiteral("avatar_id")).toString());
        const QVariantMap card = co_await std::move(asking);
        if (const std::optional<QString> refusal = LinkedInSponsorBrowser::grantRefusal(card, args))
            co_return DeviceToolResult::answer({{QStringLiteral("ok"), false},
                                                {QStringLiteral("step"), step},
                                                {QStringLiteral("refused"), QStringLiteral("not_approved")},
                                                {QStringLiteral("error"), *refusal}});
    }
    RoutineRunSettings settings;
    settings.label = QStringLiteral("LinkedIn post ad");
    settings.platform = QStringLiteral("linkedin");
    settings.words = [](const QString &summary) { return LinkedInSponsorBrowser::stepWords(summary); };
    const QString avatar = SocialPostBrowser::avatarOf(args);
    const QString avatarId = avatar.isEmpty() ? QString() : SocialPostBrowser::avatarIdOf(args);
    auto running = SocialPostBrowser::instance().runRoutine(
        *LinkedInSponsorBrowser::routineFor(step), routineArgs, avatar, avatarId,
        [onProgress](QVariantMap report) {
            if (onProgress)
                onProgress(report);
        },
        settings);
    const QVariantMap routine = co_await std::move(running);
    co_return DeviceToolResult::answer(LinkedInSponsorBrowser::answer(step, routine, args));
}

} // namespace qm
