#include "services/browser/linkedin_sponsor_browser.h"

#include "foundation/values.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace qm {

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
    if (script && QString(encoded).replace(link, QStringLiteral(" ")).contains(spendInScript))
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
