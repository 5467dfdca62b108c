#include "services/browser/linkedin_sponsor_browser.h"

#include "foundation/values.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace qm {

namespace {

const QString kLinkedInDomain = QStringLiteral("linkedin.com");
const QString kLinkedInShortDomain = QStringLiteral("lnkd.in");

QString sponsorText(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return {};
    return value.toString();
}

bool sponsorTrue(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    return value.typeId() == QMetaType::Bool && value.toBool();
}

} // namespace

QString LinkedInSponsorBrowser::digits(const QVariant &value) {
    QString text = sponsorText(value).trimmed();
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0)
        text = text.mid(colon + 1);
    if (text.isEmpty())
        return {};
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    }
    return text;
}

QString LinkedInSponsorBrowser::snake(const QString &key) {
    QString out;
    for (const QChar c : key) {
        if (c.isUpper()) {
            out += QLatin1Char('_');
            out += c.toLower();
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<QString> LinkedInSponsorBrowser::normalizePostUrl(const QString &text) {
    static const QRegularExpression memberPost(
        QStringLiteral("^https://(?:www\\.|[a-z]{2}\\.)?linkedin\\.com/posts/([^/\\s?#]+)/?$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression shortPost(QStringLiteral("^https://lnkd\\.in/p/([A-Za-z0-9_-]+)/?$"),
                                              QRegularExpression::CaseInsensitiveOption);
    QString link = text.trimmed();
    if (link.contains(QLatin1String("feed/update")))
        return std::nullopt;
    if (QUrl::fromPercentEncoding(link.toUtf8()).contains(QLatin1String("urn:li:activity")))
        return std::nullopt;
    if (!link.contains(QLatin1String("://"))) {
        const QString lower = link.toLower();
        if (lower.startsWith(QStringLiteral("www.") + kLinkedInDomain + QLatin1Char('/')) ||
            lower.startsWith(kLinkedInDomain + QLatin1Char('/')) ||
            lower.startsWith(kLinkedInShortDomain + QLatin1Char('/')))
            link.prepend(QStringLiteral("https://"));
    }
    const qsizetype hash = link.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        link.truncate(hash);
    const qsizetype query = link.indexOf(QLatin1Char('?'));
    if (query >= 0)
        link.truncate(query);
    link = link.trimmed();
    if (const QRegularExpressionMatch m = memberPost.match(link); m.hasMatch())
        return QStringLiteral("https://www.") + kLinkedInDomain + QStringLiteral("/posts/") + m.captured(1);
    if (const QRegularExpressionMatch m = shortPost.match(link); m.hasMatch())
        return QStringLiteral("https://") + kLinkedInShortDomain + QStringLiteral("/p/") + m.captured(1);
    return std::nullopt;
}

bool LinkedInSponsorBrowser::isConsentUrl(const QString &text) {
    static const QRegularExpression consent(
        QStringLiteral("^https://www\\.linkedin\\.com/sponsorship-permissions\\?consentId=[0-9]+$"));
    return consent.match(text.trimmed()).hasMatch();
}

std::optional<QString> LinkedInSponsorBrowser::routineFor(const QString &step) {
    if (step == QLatin1String("find") || step == QLatin1String("request") || step == QLatin1String("approve") ||
        step == QLatin1String("attach"))
        return QStringLiteral("linkedin_sponsor_") + step;
    return std::nullopt;
}

std::optional<QString> LinkedInSponsorBrowser::checkArgs(const QString &step, const QVariantMap &args) {
    if (!routineFor(step))
        return QStringLiteral("step must be one of: find, request, approve, attach.");
    if (digits(args.value(QStringLiteral("account_id"))).isEmpty() ||
        digits(args.value(QStringLiteral("campaign_id"))).isEmpty())
        return QStringLiteral(
            "account_id and campaign_id are needed: use browser_steps.args from ads_management promote_media.");
    if (!normalizePostUrl(sponsorText(args.value(QStringLiteral("post_url")))))
        return QStringLiteral("post_url must be the post's own link from \"Copy link to post\" "
                              "(https://www.linkedin.com/posts/... or https://lnkd.in/...). A feed/update link does "
                              "not work.");
    if (changesSomething(step) && sponsorText(args.value(QStringLiteral("avatar_id"))).trimmed().isEmpty())
        return QStringLiteral(
            "avatar_id is needed for this step: use browser_steps.args from ads_management promote_media.");
    if (step == QLatin1String("approve") && !isConsentUrl(sponsorText(args.value(QStringLiteral("consent_url")))))
        return QStringLiteral("approve needs consent_url: the link the \"request\" step returned "
                              "(https://www.linkedin.com/sponsorship-permissions?consentId=...).");
    return std::nullopt;
}

QVariantMap LinkedInSponsorBrowser::routineArgs(const QVariantMap &args) {
    QVariantMap out{{QStringLiteral("account"), digits(args.value(QStringLiteral("account_id")))},
                    {QStringLiteral("campaign"), digits(args.value(QStringLiteral("campaign_id")))},
                    {QStringLiteral("postUrl"),
                     normalizePostUrl(sponsorText(args.value(QStringLiteral("post_url")))).value_or(QString())}};
    const QString consent = sponsorText(args.value(QStringLiteral("consent_url"))).trimmed();
    if (!consent.isEmpty())
        out.insert(QStringLiteral("consentUrl"), consent);
    const QString author = sponsorText(args.value(QStringLiteral("author_name"))).trimmed();
    if (!author.isEmpty())
        out.insert(QStringLiteral("authorName"), author);
    return out;
}

std::optional<QString> LinkedInSponsorBrowser::grantRefusal(const QVariantMap &card, const QVariantMap &args) {
    if (sponsorTrue(card, "approved")) {
        const bool sameIds =
            digits(card.value(QStringLiteral("account_id"))) == digits(args.value(QStringLiteral("account_id"))) &&
            digits(card.value(QStringLiteral("campaign_id"))) == digits(args.value(QStringLiteral("campaign_id")));
        if (sameIds) {
            const std::optional<QString> ours = normalizePostUrl(sponsorText(args.value(QStringLiteral("post_url"))));
            const std::optional<QString> theirs = normalizePostUrl(sponsorText(card.value(QStringLiteral("post_url"))));
            if (ours && theirs && *ours == *theirs)
                return std::nullopt;
            // A card whose own link has no normal form is named as the backend gave it.
            return QStringLiteral("Nothing was done on LinkedIn: the approved card is for the post ") +
                   theirs.value_or(sponsorText(card.value(QStringLiteral("post_url"))).trimmed()) +
                   QStringLiteral(", not this one.");
        }
        return QStringLiteral("Nothing was done on LinkedIn: the approved card is for ad account ") +
               sponsorText(card.value(QStringLiteral("account_id"))) + QStringLiteral(", campaign ") +
               sponsorText(card.value(QStringLiteral("campaign_id"))) + QStringLiteral(", not this one.");
    }
    QString reason = sponsorText(card.value(QStringLiteral("message"))).trimmed();
    if (reason.isEmpty())
        reason = sponsorText(card.value(QStringLiteral("error"))).trimmed();
    return QStringLiteral("Nothing was done on LinkedIn: no approved card names this campaign for your own post") +
           (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QStringLiteral(")")) +
           QStringLiteral(". Make the ad with ads_management promote_media first; its card is the yes.");
}

QString LinkedInSponsorBrowser::takeoverRules(const QString &step, const QVariantMap &args,
                                              const QVariantMap &routine) {
    const QString campaign = digits(args.value(QStringLiteral("campaign_id")));
    const QString account = digits(args.value(QStringLiteral("account_id")));
    const QString postArg = sponsorText(args.value(QStringLiteral("post_url")));
    const QString post = normalizePostUrl(postArg).value_or(postArg);
    QString stop = sponsorText(routine.value(QStringLiteral("step")));
    if (stop.isEmpty())
        stop = step;
    const QString url = sponsorText(routine.value(QStringLiteral("url")));
    const QString saw = sponsorText(routine.value(QStringLiteral("saw")));
    const QVariant pageId = routine.value(QStringLiteral("pageId"));
    const bool hasPage = pageId.isValid() && !pageId.isNull();
    const QString page = hasPage ? sponsorText(pageId) : QString();

    QStringList lines;
    lines << QStringLiteral("The \"") + step + QStringLiteral("\" step stopped at \"") + stop + QStringLiteral("\": ") +
                 sponsorText(routine.value(QStringLiteral("error")));
    if (!url.isEmpty())
        lines << QStringLiteral("Its page is still open: ") + url +
                     (hasPage ? QStringLiteral(" (BrowserOS page ") + page + QStringLiteral(")") : QString()) +
                     QStringLiteral(".");
    if (!saw.isEmpty())
        lines << QStringLiteral("It saw: ") + saw + QStringLiteral(".");
    QString task;
    if (step == QLatin1String("find"))
        task = QStringLiteral("find the post in the campaign's content library");
    else if (step == QLatin1String("request"))
        task = QStringLiteral("ask LinkedIn to sponsor the post (LinkedIn members, search its link, \"Request "
                              "approval\", \"Send request\"), then read its approval link on the \"Requests\" tab "
                              "(\"Copy request link\")");
    else if (step == QLatin1String("approve"))
        task = QStringLiteral("approve the request on its approval page (\"Approve request\", then \"Approve\")");
    else
        task = QStringLiteral("tick the approved post's row and press \"Add to ad set\", until the campaign's page "
                              "says it has the ad");
    const QString check =
        step == QLatin1String("attach")
            ? QStringLiteral("Then call ads_management confirm_personal_post {\"campaign_id\": \"") + campaign +
                  QStringLiteral("\"} to check it.")
            : QStringLiteral("Then call ") + QString::fromLatin1(kToolName) + QStringLiteral(" step \"") + step +
                  QStringLiteral("\" again with the same arguments to check it (it does not repeat what is done).");
    lines << QStringLiteral("Finish only this step yourself, now in this turn, on that page through mcp_call in "
                            "BrowserOS: ") +
                 task + QStringLiteral(". ") + check;
    if (hasPage)
        lines << QStringLiteral("Your browseros-neo calls reach that page as they are: start with snapshot on page ") +
                     page + QStringLiteral(". Do not switch profiles, open a window or open another tab.");
    lines << QStringLiteral("If this turn ends first (they stop it, or come back later and say carry on), that page "
                            "is gone: start again with linkedin_sponsor_browser (step \"find\", then the step it "
                            "names), never by hand.");
    lines << QStringLiteral("Look with snapshot, and press a control with act on its ref (a button LinkedIn shows as "
                            "disabled may still take focus and Enter). Do not run scripts in the page: each needs the "
                            "person's OK and shows them code.");
    lines << QStringLiteral("Never look for the post anywhere else (search, profile, feed, another link): this link "
                            "is the one they approved. If the page shows nothing to act on for it, give up. You have "
                            "a few browser calls for this.");
    lines << QStringLiteral("Limits: only campaign ") + campaign + QStringLiteral(" in ad account ") + account +
                 QStringLiteral(", only the post ") + post +
                 QStringLiteral(". Never press Launch or Review & Launch, never change a budget, a bid, the audience "
                                "or the schedule, never request, approve or add any other post. If a sign-in, a code "
                                "or a captcha appears, stop and tell the person what to do.");
    return lines.join(QLatin1Char('\n'));
}

QVariantMap LinkedInSponsorBrowser::answer(const QString &step, const QVariantMap &routine, const QVariantMap &args) {
    const QString campaign = digits(args.value(QStringLiteral("campaign_id")));
    const bool ok = sponsorTrue(routine, "ok");
    QVariantMap out{{QStringLiteral("ok"), ok}, {QStringLiteral("step"), step}};
    for (const char *key : {"error", "needsUser", "signIn", "refused", "steps"}) {
        const QString name = QString::fromLatin1(key);
        if (routine.contains(name))
            out.insert(snake(name), routine.value(name));
    }
    const QString giveUp = QStringLiteral("If it cannot be finished: ") +
                           giveUpWords(campaign, sponsorText(routine.value(QStringLiteral("error"))));
    if (!ok) {
        if (sponsorTrue(routine, "stuck")) {
            out.insert(QStringLiteral("stuck"), true);
            out.insert(QStringLiteral("stopped_at"), routine.value(QStringLiteral("step")));
            out.insert(QStringLiteral("saw"), sponsorText(routine.value(QStringLiteral("saw"))));
            out.insert(QStringLiteral("url"), sponsorText(routine.value(QStringLiteral("url"))));
            const QVariant pageId = routine.value(QStringLiteral("pageId"));
            out.insert(QStringLiteral("page_id"), pageId.isValid() ? pageId : QVariant::fromValue(nullptr));
            out.insert(QStringLiteral("takeover"), takeoverRules(step, args, routine));
            out.insert(QStringLiteral("if_it_cannot_be_finished"), giveUp);
        } else if (!sponsorTrue(routine, "needsUser")) {
            out.insert(QStringLiteral("if_it_cannot_be_finished"), giveUp);
        }
        return out;
    }
    if (step == QLatin1String("find")) {
        const bool approved = sponsorTrue(routine, "approved");
        out.insert(QStringLiteral("found"), sponsorTrue(routine, "found"));
        out.insert(QStringLiteral("approved"), approved);
        out.insert(QStringLiteral("rows"), routine.value(QStringLiteral("rows")));
        out.insert(QStringLiteral("next"), approved ? QStringLiteral("It is approved: run step \"attach\".")
                                                    : QStringLiteral("It is not approved yet: run step \"request\"."));
    } else if (step == QLatin1String("request")) {
        if (sponsorTrue(routine, "approved")) {
            out.insert(QStringLiteral("approved"), true);
            out.insert(QStringLiteral("next"), QStringLiteral("It is already approved: run step \"attach\"."));
        } else {
            const QString consent = sponsorText(routine.value(QStringLiteral("consentUrl")));
            out.insert(QStringLiteral("requested"), true);
            out.insert(QStringLiteral("already_requested"), sponsorTrue(routine, "alreadyRequested"));
            out.insert(QStringLiteral("consent_url"), consent);
            out.insert(QStringLiteral("next"),
                       QStringLiteral("Run step \"approve\" with consent_url \"") + consent + QStringLiteral("\"."));
        }
    } else if (step == QLatin1String("approve")) {
        if (sponsorTrue(routine, "notAuthor")) {
            out.insert(QStringLiteral("approved"), false);
            out.insert(QStringLiteral("not_author"), true);
            out.insert(QStringLiteral("signed_in_as"), sponsorText(routine.value(QStringLiteral("signedInAs"))));
            out.insert(QStringLiteral("next"),
                       QStringLiteral("This browser is signed in as someone other than the post's author, so nothing "
                                      "was approved. Give the person the approval link (consent_url) to send to the "
                                      "author; once the author approves, run step \"attach\"."));
        } else {
            out.insert(QStringLiteral("approved"), true);
            out.insert(QStringLiteral("auto_approve_future"), sponsorTrue(routine, "autoApprove"));
            out.insert(QStringLiteral("next"), QStringLiteral("Run step \"attach\"."));
        }
    } else {
        out.insert(QStringLiteral("attached"), sponsorTrue(routine, "attached"));
        out.insert(QStringLiteral("ads_in_set"), routine.value(QStringLiteral("adsInSet")));
        out.insert(QStringLiteral("next"), QStringLiteral("Now call ads_management confirm_personal_post "
                                                          "{\"campaign_id\": \"") +
                                               campaign +
                                               QStringLiteral("\"}: LinkedIn's own list of the campaign's ads "
                                                              "decides whether it worked. Then they press Activate "
                                                              "in Ads."));
    }
    return out;
}

QString LinkedInSponsorBrowser::stepSubject(const QString &step) {
    const QString s = step.trimmed().toLower();
    if (s == QLatin1String("find"))
        return QStringLiteral("finding your post");
    if (s == QLatin1String("request"))
        return QStringLiteral("asking LinkedIn to sponsor your post");
    if (s == QLatin1String("approve"))
        return QStringLiteral("approving it as you");
    if (s == QLatin1String("attach"))
        return QStringLiteral("adding your post to the campaign");
    return {};
}

QString LinkedInSponsorBrowser::stepWords(const QString &routineStep) {
    static const QHash<QString, QString> words{
        {QStringLiteral("link"), QStringLiteral("Opening your post")},
        {QStringLiteral("open"), QStringLiteral("Opening LinkedIn Campaign Manager")},
        {QStringLiteral("members"), QStringLiteral("Finding your post")},
        {QStringLiteral("search"), QStringLiteral("Finding your post")},
        {QStringLiteral("report"), QStringLiteral("Finding your post")},
        {QStringLiteral("request"), QStringLiteral("Asking LinkedIn to sponsor your post")},
        {QStringLiteral("send"), QStringLiteral("Asking LinkedIn to sponsor your post")},
        {QStringLiteral("copy"), QStringLiteral("Getting the approval link")},
        {QStringLiteral("consent"), QStringLiteral("Approving it as you")},
        {QStringLiteral("approve"), QStringLiteral("Approving it as you")},
        {QStringLiteral("auto"), QStringLiteral("Approving it as you")},
        {QStringLiteral("confirm"), QStringLiteral("Approving it as you")},
        {QStringLiteral("select"), QStringLiteral("Adding your post to the campaign")},
        {QStringLiteral("add"), QStringLiteral("Adding your post to the campaign")}};
    return words.value(routineStep, QStringLiteral("Working in LinkedIn"));
}

QString LinkedInSponsorBrowser::giveUpWords(const QString &campaignDigits, const QString &error) {
    const QString idPart = campaignDigits.isEmpty()
                               ? QString()
                               : QStringLiteral("\"campaign_id\": \"") + campaignDigits + QStringLiteral("\", ");
    QString reason = error.trimmed();
    if (!reason.isEmpty() && !reason.endsWith(QLatin1Char('.')) && !reason.endsWith(QLatin1Char('!')) &&
        !reason.endsWith(QLatin1Char('?')))
        reason += QLatin1Char('.');
    const QString sentence =
        reason.isEmpty()
            ? QStringLiteral("LinkedIn's page didn't show what was needed, so I couldn't add your post to the ad. I "
                             "removed the empty campaign, so nothing was spent.")
            : reason +
                  QStringLiteral(" So I couldn't add your post to the ad; I removed the empty campaign, and nothing "
                                 "was spent.");
    return QStringLiteral("call ads_management confirm_personal_post {") + idPart +
           QStringLiteral("\"give_up\": true} (the empty paused campaign is removed, nothing was spent). Then tell the "
                          "person in at most two short sentences, in plain words, close to: \"") +
           sentence + QStringLiteral("\" Nothing else: no ids, no links, no code, no guesses about why.");
}

std::optional<QString> LinkedInSponsorBrowser::spendControlRefusal(const QString &tool, const QVariantMap &args,
                                                                   const QString &pageUrl, const QString &targetText) {
    static const QStringList neverRefused{
        QStringLiteral("snapshot"),     QStringLiteral("read"),           QStringLiteral("grep"),
        QStringLiteral("screenshot"),   QStringLiteral("tabs"),           QStringLiteral("wait"),
        QStringLiteral("history"),      QStringLiteral("diff"),           QStringLiteral("pdf"),
        QStringLiteral("windows"),      QStringLiteral("browser_target"), QStringLiteral("browser_profiles"),
        QStringLiteral("name_session"), QStringLiteral("navigate")};
    static const QRegularExpression campaignManager(QStringLiteral("linkedin\\.com/campaignmanager"),
                                                    QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression spendControl(
        QStringLiteral("^(review\\s*&\\s*)?launch\\b|^((edit|set|change|update)\\s+)?((daily|lifetime|total)\\s+)?"
                       "budget\\b|^bid(ding|s)?\\b|^bid strategy\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression spendInScript(
        QStringLiteral("review\\s*&\\s*launch|[\"'`]\\s*launch(\\s+campaign)?\\s*[\"'`]|\\bbudget\\b|\\bbid(ding)?\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression link(QStringLiteral("https?://[^\\s\"\\\\]+"));
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));

    const QString name = tool.trimmed().toLower();
    if (neverRefused.contains(name))
        return std::nullopt;
    const QString encoded = QString::fromUtf8(json::encode(args));
    if (!pageUrl.contains(campaignManager) && !encoded.contains(campaignManager))
        return std::nullopt;
    const QString refusal = QStringLiteral(
        "Refused: in LinkedIn Campaign Manager the agent never presses Launch or Review & Launch and never changes a "
        "budget or a bid. The campaign stays paused; the person starts it with Activate in Quillmere. Do not try "
        "another way.");
    for (const QString &piece : targetText.split(QStringLiteral(" | "))) {
        const QRegularExpressionMatch match = quoted.match(piece);
        QString target = match.hasMatch() ? match.captured(1) : piece;
        target = target.replace(spaces, QStringLiteral(" ")).trimmed();
        if (!target.isEmpty() && target.contains(spendControl))
            return refusal;
    }
    const bool script = name == QLatin1String("run") || name.contains(QLatin1String("evaluate")) ||
                        args.contains(QStringLiteral("code")) || args.contains(QStringLiteral("script")) ||
                        args.contains(QStringLiteral("expression"));
    // The script's own quote marks count as they are written, not as JSON escapes them.
    if (script && QString(encoded)
                      .replace(QStringLiteral("\\\""), QStringLiteral("\""))
                      .replace(link, QStringLiteral(" "))
                      .contains(spendInScript))
        return refusal;
    return std::nullopt;
}

std::optional<QString> LinkedInSponsorBrowser::takeoverScriptRefusal(const QString &app, const QString &tool,
                                                                     bool takeover) {
    const QString name = tool.trimmed().toLower();
    if (!takeover || !app.toLower().contains(QLatin1String("browseros")) ||
        (name != QLatin1String("run") && !name.contains(QLatin1String("evaluate"))))
        return std::nullopt;
    return QStringLiteral("Not run: no scripts while finishing this LinkedIn step. Look with snapshot and press a "
                          "control with act on its ref: mcp_call browseros-neo act {\"page\": <page id>, \"kind\": "
                          "\"click\", \"ref\": \"<ref>\"}.");
}

} // namespace qm
