#include "services/loops/approved_post_run.h"

#include "services/browser/social_post_browser.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"

#include <QRegularExpression>

namespace qm {

namespace {

bool postTrue(const QVariantMap &map, const char *key) { return map.value(QLatin1String(key)) == QVariant(true); }

QVariantMap postWith(QVariantMap map, std::initializer_list<std::pair<const char *, QVariant>> more) {
    for (const auto &[key, value] : more)
        map.insert(QLatin1String(key), value);
    return map;
}

QString postLedgerKey(const QVariantMap &request) {
    QString key = scalarText(request.value(QStringLiteral("platform"))).trimmed().toLower();
    if (scalarText(request.value(QStringLiteral("placement"))) == QLatin1String("story"))
        key += QStringLiteral("_story");
    return key;
}

// The outcome ledger's key of a WhatsApp Status: "<draft>:whatsapp_status".
QVariantMap postStatusKeyArgs(const QString &draftId) {
    return {{QStringLiteral("platform"), QStringLiteral("whatsapp_status")}, {QStringLiteral("draft_id"), draftId}};
}

} // namespace

QCoro::Task<QVariantMap> ApprovedPostRun::settleUnknown(QString platform, QVariantMap request, QVariantMap failed,
                                                        QDateTime start, QString note, Hooks hooks) {
    PostedCheck check;
    if (hooks.findPosted) {
        auto looking = hooks.findPosted(request, start);
        check = co_await std::move(looking);
    }
    if (check.url)
        co_return QVariantMap{{QStringLiteral("ok"), true},
                              {QStringLiteral("platform"), platform},
                              {QStringLiteral("url"), *check.url},
                              {QStringLiteral("recovered"), true},
                              {QStringLiteral("checked"), true}};
    hooks.markUnclear(request, start, failed);
    co_return postWith(
        failed, {{"needsUser", true},
                 {"mayHavePosted", true},
                 {"recovery", note},
                 {"error", QStringLiteral("Not found on ") + platform + QStringLiteral(" after the agent tried (") +
                               textForm(failed.value(QStringLiteral("error"))) +
                               QStringLiteral("). Check the account before posting again.")}});
}

QString ApprovedPostRun::label(const QString &platform) { return PostOutcomes::platformName(platform); }

const QRegularExpression &ApprovedPostRun::machineError() {
    static const QRegularExpression machine(
        QStringLiteral("Step \"|returned no result|ended without a result|Posting failed:|did not run the posting "
                       "routine|BrowserOS call failed|threw an error|returned nothing|Exception|Error:"),
        QRegularExpression::CaseInsensitiveOption);
    return machine;
}

bool ApprovedPostRun::isMachineError(const QString &error) { return machineError().match(error).hasMatch(); }

QString ApprovedPostRun::plainPostError(const QVariantMap &result) {
    const QString error = textForm(result.value(QStringLiteral("error"))).trimmed();
    if (postTrue(result, "needsUser") && !error.isEmpty() && !isMachineError(error))
        return error;
    if (error.contains(QStringLiteral("BrowserOS is not connected"), Qt::CaseInsensitive))
        return error;
    if (!postTrue(result, "mayHavePosted") &&
        !error.contains(QStringLiteral("may already be posted"), Qt::CaseInsensitive))
        return QStringLiteral("It stopped before posting, so nothing went out there. Check you are signed in there in "
                              "BrowserOS, then try again.");
    return QStringLiteral("It may already be up. Check the account before trying again; do not post it twice.");
}

QVariantMap ApprovedPostRun::requestFor(const QVariantMap &post, const QString &platform) {
    QVariantMap request{{QStringLiteral("platform"), platform}};
    const QVariantMap target = mapOf(mapOf(post.value(QStringLiteral("targets"))).value(platform));
    for (auto it = target.begin(); it != target.end(); ++it)
        request.insert(it.key(), it.value());
    if (post.contains(QStringLiteral("placement")))
        request.insert(QStringLiteral("placement"), post.value(QStringLiteral("placement")));
    request.insert(QStringLiteral("draft_id"), textForm(post.value(QStringLiteral("draft_id"))));
    request.insert(QStringLiteral("caption"), textForm(post.value(QStringLiteral("caption"))));
    for (const char *key : {"title", "description"}) {
        if (post.contains(QLatin1String(key)))
            request.insert(QLatin1String(key), post.value(QLatin1String(key)));
    }
    if (post.contains(QStringLiteral("first_comment")) && platform == QLatin1String("linkedin"))
        request.insert(QStringLiteral("first_comment"), post.value(QStringLiteral("first_comment")));
    request.insert(QStringLiteral("media_urls"), isList(post.value(QStringLiteral("media_urls")))
                                                     ? post.value(QStringLiteral("media_urls"))
                                                     : QVariant(QVariantList()));
    for (const char *key : {"cover_url", "avatar", "avatar_id"}) {
        if (post.contains(QLatin1String(key)))
            request.insert(QLatin1String(key), post.value(QLatin1String(key)));
    }
    return request;
}

QString ApprovedPostRun::recoveryPrompt(const QVariantMap &request, const QVariantMap &failed,
                                        const QString &profileName) {
    const QString platform = scalarText(request.value(QStringLiteral("platform")));
    const bool story = scalarText(request.value(QStringLiteral("placement"))) == QLatin1String("story");
    const QString account = textForm(request.value(QStringLiteral("account")));
    QStringList lines;
    lines << QStringLiteral("An APPROVED post failed partway on ") + platform +
                 QStringLiteral(" and you must finish it. Post only this, only to ") + platform + QLatin1Char('.');
    if (story) {
        const bool instagram = platform == QLatin1String("instagram");
        QString asset = textForm(request.value(QStringLiteral("page")));
        if (asset.isEmpty())
            asset = account;
        const QString composer = QStringLiteral("https://business.facebook.com/latest/story_composer?asset_id=") +
                                 asset + QStringLiteral("&business_id=") +
                                 textForm(request.value(QStringLiteral("business")));
        lines << QStringLiteral("It is a ") + (instagram ? QStringLiteral("Instagram") : QStringLiteral("Facebook")) +
                     QStringLiteral(" STORY, not a feed post. It goes out only through Meta Business Suite's story "
                                    "composer (") +
                     composer + QStringLiteral(") with only ") +
                     (instagram ? QStringLiteral("@") + account : QStringLiteral("the Page")) +
                     QStringLiteral(" selected under \"Share to\". Never post it to the feed, as a reel, or from any "
                                    "other page.");
    }
    QString accountLine = QStringLiteral("Account: ") + account;
    if (!textForm(request.value(QStringLiteral("subreddit"))).isEmpty())
        accountLine += QStringLiteral(" in r/") + textForm(request.value(QStringLiteral("subreddit")));
    lines << accountLine + QLatin1Char('.');
    if (!profileName.isEmpty())
        lines << QStringLiteral("Work in the BrowserOS profile \"") + profileName +
                     QStringLiteral("\" (browser_target set with that exact name), not the default profile.");
    const QString avatar = textForm(request.value(QStringLiteral("avatar")));
    lines << QStringLiteral("Before posting, read the account's name on the page. If it is not ") +
                 (avatar.isEmpty() ? QStringLiteral("this avatar") : avatar) +
                 QStringLiteral("'s (it names another avatar or brand), the account was set up wrong: stop with "
                                "NEEDS_YOU.");
    const QString step = textForm(failed.value(QStringLiteral("step")));
    lines << QStringLiteral("It stopped at step \"") + (step.isEmpty() ? QStringLiteral("?") : step) +
                 QStringLiteral("\": ") + textForm(failed.value(QStringLiteral("error"))) + QLatin1Char('.');
    if (failed.contains(QStringLiteral("pageId")))
        lines << QStringLiteral("The browser tab it was using is page ") +
                     textForm(failed.value(QStringLiteral("pageId"))) + QStringLiteral(" in BrowserOS.");
    if (postTrue(failed, "mayHavePosted"))
        lines << QStringLiteral("It failed AFTER the post button, so it may already be live.");
    lines << QStringLiteral("Caption, exactly:\n<<<\n") + textForm(request.value(QStringLiteral("caption"))) +
                 QStringLiteral("\n>>>");
    QStringList media;
    for (const QVariant &item : listOf(request.value(QStringLiteral("media_urls"))))
        media << textForm(item);
    if (!media.isEmpty())
        lines << QStringLiteral("Media: ") + media.join(QStringLiteral(", "));
    if (failed.contains(QStringLiteral("cover")))
        lines << QStringLiteral("It is a video: set its cover in the composer to the picture ") +
                     textForm(failed.value(QStringLiteral("cover"))) +
                     QStringLiteral(
                         " (Instagram: Edit, Cover photo, Select from computer; Facebook reel: Choose cover, "
                         "Upload; YouTube: Thumbnail, Upload file). Never post a video whose cover is its "
                         "first frame.");
    lines << QString() << QStringLiteral("Rules, in order:");
    if (story)
        lines << QStringLiteral("1. FIRST look at the account's current stories (https://www.instagram.com/stories/") +
                     account +
                     QStringLiteral("/, or the Page's stories). If one from the last few hours is there, do "
                                    "NOT post again: report its link.");
    else
        lines << QStringLiteral("1. FIRST look at the account's own profile/page on ") + platform +
                     QStringLiteral(" for a post with this caption from the last few hours. If it is there, do NOT "
                                    "post again: report its link.");
    lines << QStringLiteral(
                 "2. If it is not there: call social_post_browser again with the same arguments (draft_id \"") +
                 textForm(request.value(QStringLiteral("draft_id"))) +
                 QStringLiteral("\"). If that fails the same way, do it yourself in the posting browser (BrowserOS "
                                "through mcp_call when it is installed): switch to the account, attach the media, type "
                                "the caption exactly, check the media is still attached, post, then open the live "
                                "post.");
    lines << QStringLiteral(
        "3. If a sign-in, a code, a captcha or a ban appears: stop and say what the person must do.");
    lines << QStringLiteral("End with exactly one line: \"RESULT ") + platform +
                 QStringLiteral(" <link>\" or \"RESULT ") + platform +
                 QStringLiteral(" NEEDS_YOU <what to do>\" or \"RESULT ") + platform +
                 QStringLiteral(" FAILED <why>\".");
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<QVariantMap> ApprovedPostRun::recoverPost(QString platform, QVariantMap request, QVariantMap failed,
                                                      QDateTime start, Hooks hooks) {
    const QString avatar = SocialPostBrowser::avatarOf(request);
    QString profileName;
    if (!avatar.isEmpty() && hooks.profileFor) {
        auto asking = hooks.profileFor(avatar, SocialPostBrowser::avatarIdOf(request));
        const Hooks::Profile profile = co_await std::move(asking);
        if (!profile.listed || !profile.clash.isEmpty()) {
            const QString error =
                !profile.clash.isEmpty()
                    ? profile.clash
                    : QStringLiteral("BrowserOS did not say which profiles it has, so this post for ") + avatar +
                          QStringLiteral(" was not finished from another profile. Check BrowserOS is "
                                         "open, then try again.");
            co_return postWith(
                failed, {{"needsUser", true},
                         {"recovery", QStringLiteral("skipped: the avatar's BrowserOS profile could not be told")},
                         {"error", error}});
        }
        profileName = profile.name;
    }
    const QString prompt = recoveryPrompt(request, failed, profileName);
    QStringList before;
    if (hooks.openTabIds) {
        auto snapshot = hooks.openTabIds(avatar, SocialPostBrowser::avatarIdOf(request));
        before = co_await std::move(snapshot);
    }
    QString answer;
    std::optional<QString> turnError;
    try {
        auto turning = hooks.recoveryTurn(prompt);
        answer = co_await std::move(turning);
    } catch (...) {
        turnError = log::describe(std::current_exception());
    }
    if (hooks.closeTabsOpenedSince) {
        auto closing = hooks.closeTabsOpenedSince(before, avatar, SocialPostBrowser::avatarIdOf(request));
        co_await std::move(closing);
    }
    if (turnError) {
        auto settling = ApprovedPostRun::settleUnknown(
            platform, request, failed, start, QStringLiteral("the recovery agent failed: ") + *turnError, hooks);
        QVariantMap settled = co_await std::move(settling);
        co_return settled;
    }
    const QRegularExpression resultLine(QStringLiteral("RESULT\\s+") + QRegularExpression::escape(platform) +
                                            QStringLiteral("\\s+(\\S+)([^\\n]*)"),
                                        QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch last;
    auto matches = resultLine.globalMatch(answer);
    while (matches.hasNext())
        last = matches.next();
    if (!last.hasMatch()) {
        auto settling = ApprovedPostRun::settleUnknown(platform, request, failed, start,
                                                       QStringLiteral("the recovery agent gave no result"), hooks);
        QVariantMap settled = co_await std::move(settling);
        co_return settled;
    }
    const QString word = last.captured(1);
    const QString rest = last.captured(2).trimmed();
    if (word.startsWith(QStringLiteral("http"), Qt::CaseInsensitive)) {
        PostedCheck check;
        if (hooks.findPosted) {
            auto looking = hooks.findPosted(request, start);
            check = co_await std::move(looking);
        }
        if (check.checked && !check.url) {
            hooks.markUnclear(request, start, failed);
            co_return postWith(failed, {{"needsUser", true},
                                        {"mayHavePosted", true},
                                        {"recovery", QStringLiteral("the agent reported ") + word +
                                                         QStringLiteral(", but the post is not on the account")},
                                        {"error", QStringLiteral("The agent said it posted (") + word +
                                                      QStringLiteral("), but it is not on the ") + platform +
                                                      QStringLiteral(" account. Check before posting again.")}});
        }
        PostingLedger::recordPosted(textForm(request.value(QStringLiteral("draft_id"))), postLedgerKey(request), word);
        QVariantMap recovered{{QStringLiteral("ok"), true},
                              {QStringLiteral("platform"), platform},
                              {QStringLiteral("url"), word},
                              {QStringLiteral("recovered"), true}};
        if (check.checked)
            recovered.insert(QStringLiteral("checked"), true);
        co_return recovered;
    }
    QVariantMap out = failed;
    if (word.toUpper() == QLatin1String("NEEDS_YOU"))
        out.insert(QStringLiteral("needsUser"), true);
    out.insert(QStringLiteral("error"), rest.isEmpty() ? failed.value(QStringLiteral("error")) : QVariant(rest));
    out.insert(QStringLiteral("recovery"), QStringLiteral("tried"));
    co_return out;
}

QCoro::Task<QVariantMap> ApprovedPostRun::postWhatsAppStatus(QString draftId, QVariantMap post, Hooks hooks) {
    const QString whatsapp = QStringLiteral("whatsapp");
    QStringList media;
    for (const QVariant &item : listOf(post.value(QStringLiteral("media_urls"))))
        media << textForm(item);
    if (scalarText(post.value(QStringLiteral("placement"))) != QLatin1String("story"))
        co_return QVariantMap{
            {QStringLiteral("ok"), false},
            {QStringLiteral("platform"), whatsapp},
            {QStringLiteral("error"), QStringLiteral("WhatsApp takes Status updates only, not posts.")}};
    if (media.size() != 1)
        co_return QVariantMap{
            {QStringLiteral("ok"), false},
            {QStringLiteral("platform"), whatsapp},
            {QStringLiteral("error"), QStringLiteral("A WhatsApp Status is one picture or one video.")}};
    if (const std::optional<QString> url = PostingLedger::postedBefore(draftId, QStringLiteral("whatsapp_status")))
        co_return QVariantMap{{QStringLiteral("ok"), true},
                              {QStringLiteral("platform"), whatsapp},
                              {QStringLiteral("url"), *url},
                              {QStringLiteral("alreadyPosted"), true}};
    // An earlier try that timed out may have gone out: the person looks first.
    if (!draftId.isEmpty() && PostOutcomes::pending(postStatusKeyArgs(draftId)))
        co_return QVariantMap{{QStringLiteral("ok"), false},
                              {QStringLiteral("platform"), whatsapp},
                              {QStringLiteral("refused"), QStringLiteral("unclear_earlier_attempt")},
                              {QStringLiteral("needsUser"), true},
                              {QStringLiteral("mayHavePosted"), true},
                              {QStringLiteral("error"), QStringLiteral("An earlier try may already have put this on "
                                                                       "your WhatsApp Status. Look at your Status: if "
                                                                       "it is there, it is done. Nothing was posted "
                                                                       "now.")}};
    OrderedMap params;
    params.insert(QStringLiteral("media_url"), media.first());
    params.insert(QStringLiteral("caption"), textForm(post.value(QStringLiteral("caption"))));
    const QDateTime start = Clock::instance().now().toUTC();
    QVariantMap answer;
    QString failure;
    try {
        auto calling = hooks.invokeLocal(QStringLiteral("whatsapp.post_status"), params, kWhatsAppWaitMs);
        answer = co_await std::move(calling);
    } catch (...) {
        failure = log::describe(std::current_exception());
        static const QRegularExpression exceptionMark(QStringLiteral("^\\w*Exception(\\([^)]*\\))?:\\s*"));
        failure.remove(exceptionMark);
        if (failure.isEmpty())
            failure = QStringLiteral("the local service failed");
    }
    if (failure.isEmpty()) {
        QString id = textForm(answer.value(QStringLiteral("id")));
        const QString url = QStringLiteral("whatsapp-status:") + (id.isEmpty() ? draftId : id);
        PostingLedger::recordPosted(draftId, QStringLiteral("whatsapp_status"), url);
        co_return QVariantMap{{QStringLiteral("ok"), true},
                              {QStringLiteral("platform"), whatsapp},
                              {QStringLiteral("url"), url},
                              {QStringLiteral("to"), answer.value(QStringLiteral("to"))}};
    }
    if (failure.contains(QStringLiteral("not linked")))
        co_return QVariantMap{
            {QStringLiteral("ok"), false},
            {QStringLiteral("platform"), whatsapp},
            {QStringLiteral("needsUser"), true},
            {QStringLiteral("error"), QStringLiteral("WhatsApp is not linked on this computer: connect "
                                                     "it on the avatar's page, under Social "
                                                     "Connections → WhatsApp.")}};
    if (failure.contains(QStringLiteral("did not respond in time"))) {
        // The Status may have gone out after all: counted unclear, never "nothing went out".
        const QVariantMap failed{{QStringLiteral("ok"), false},
                                 {QStringLiteral("platform"), whatsapp},
                                 {QStringLiteral("step"), QStringLiteral("post_status")},
                                 {QStringLiteral("error"), failure}};
        if (!draftId.isEmpty())
            hooks.markUnclear(postStatusKeyArgs(draftId), start, failed);
        co_return QVariantMap{{QStringLiteral("ok"), false},
                              {QStringLiteral("platform"), whatsapp},
                              {QStringLiteral("mayHavePosted"), true},
                              {QStringLiteral("needsUser"), true},
                              {QStringLiteral("error"), QStringLiteral("WhatsApp did not answer within 180 s, so the "
                                                                       "Status may already be up. Look at your Status "
                                                                       "before posting it again.")}};
    }
    co_return QVariantMap{
        {QStringLiteral("ok"), false}, {QStringLiteral("platform"), whatsapp}, {QStringLiteral("error"), failure}};
}

QCoro::Task<ApprovedPostRun::Outcome> ApprovedPostRun::run(QVariantMap post, std::shared_ptr<CancellationToken> cancel,
                                                           Hooks hooks) {
    const QString draftId = textForm(post.value(QStringLiteral("draft_id")));
    const QVariantMap targets = mapOf(post.value(QStringLiteral("targets")));
    QVariantMap results;
    QStringList lines;
    QStringList errors;
    int failures = 0;
    QString noted;
    for (const QVariant &item : listOf(post.value(QStringLiteral("platforms")))) {
        if (cancel && cancel->isCancelled())
            break;
        const QString platform = scalarText(item).toLower();
        const QVariantMap target = mapOf(targets.value(platform));
        QVariantMap result;
        if (textForm(target.value(QStringLiteral("account"))).isEmpty()) {
            result = QVariantMap{{QStringLiteral("ok"), false},
                                 {QStringLiteral("error"), QStringLiteral("No ") + platform +
                                                               QStringLiteral(" account is set for this avatar.")}};
            const QString line =
                label(platform) +
                QStringLiteral(": not posted. No account is set for this avatar; set one in the post's "
                               "review.");
            lines << line;
            errors << line;
            ++failures;
            results.insert(platform, result);
            continue;
        }
        if (platform == QLatin1String("whatsapp")) {
            auto posting = postWhatsAppStatus(draftId, post, hooks);
            result = co_await std::move(posting);
            results.insert(platform, result);
            if (postTrue(result, "ok")) {
                QString line = QStringLiteral("WhatsApp: posted to your Status");
                if (result.contains(QStringLiteral("to")) && !result.value(QStringLiteral("to")).isNull())
                    line += QStringLiteral(" (") + textForm(result.value(QStringLiteral("to"))) +
                            QStringLiteral(" contacts)");
                lines << line;
            } else {
                const QString line = QStringLiteral("WhatsApp: ") +
                                     (postTrue(result, "mayHavePosted") ? QStringLiteral("not confirmed")
                                                                        : QStringLiteral("not posted")) +
                                     QStringLiteral(". ") + plainPostError(result);
                lines << line;
                errors << line;
                if (postTrue(result, "needsUser") && noted.isEmpty())
                    noted = textForm(result.value(QStringLiteral("error")));
                ++failures;
            }
            continue;
        }

        const QVariantMap request = requestFor(post, platform);
        const QDateTime start = Clock::instance().now().toUTC();
        const QString avatar = SocialPostBrowser::avatarOf(request);
        const QString avatarId = SocialPostBrowser::avatarIdOf(request);
        QStringList before;
        if (hooks.openTabIds) {
            auto snapshot = hooks.openTabIds(avatar, avatarId);
            before = co_await std::move(snapshot);
        }
        auto posting = hooks.post(request);
        result = co_await std::move(posting);
        if (!postTrue(result, "ok") && postTrue(result, "mayHavePosted"))
            result.insert(QStringLiteral("needsUser"), true);
        if (!postTrue(result, "ok") && !postTrue(result, "needsUser") && !result.contains(QStringLiteral("refused")) &&
            !(cancel && cancel->isCancelled()) && hooks.recoveryTurn) {
            auto recovering = recoverPost(platform, request, result, start, hooks);
            result = co_await std::move(recovering);
        }
        if (!postTrue(result, "needsUser") && hooks.closeTabsOpenedSince) {
            auto closing = hooks.closeTabsOpenedSince(before, avatar, avatarId);
            co_await std::move(closing);
        }
        results.insert(platform, result);
        if (postTrue(result, "ok")) {
            lines << (label(platform) + QStringLiteral(": posted ") + textForm(result.value(QStringLiteral("url"))))
                         .trimmed();
        } else {
            const QString line =
                label(platform) + QStringLiteral(": ") +
                (postTrue(result, "mayHavePosted") ? QStringLiteral("not confirmed") : QStringLiteral("not posted")) +
                QStringLiteral(". ") + plainPostError(result);
            lines << line;
            errors << line;
            if (postTrue(result, "needsUser") && noted.isEmpty())
                noted = plainPostError(result);
            ++failures;
        }
    }
    Outcome outcome;
    outcome.reply = lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n```social_posts\n") +
                    QString::fromUtf8(json::encode(results)) + QStringLiteral("\n```");
    if (failures > 0 && !noted.isEmpty()) {
        outcome.status = QStringLiteral("waiting");
        outcome.reason = noted;
    } else if (failures > 0) {
        outcome.status = QStringLiteral("failed");
        outcome.reason = QString::number(failures) + QStringLiteral(" platform(s) did not post");
        outcome.error = errors.join(QStringLiteral("; "));
    } else {
        outcome.status = QStringLiteral("completed");
    }
    co_return outcome;
}

} // namespace qm
