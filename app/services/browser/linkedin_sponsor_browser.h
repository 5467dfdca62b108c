#pragma once
// The routine that sponsors the person's own LinkedIn post in their browser, one step
// per tool call ("find", "request", "approve", "attach"): the checks of the tool's
// arguments and of the approval card the backend holds, the routine of each step and
// its arguments, the tool's answer with the takeover rules of a stuck step, the words
// of its steps, and the two rules the agent's own browser steps pass while it
// finishes a stuck step by hand (never a spend control in Campaign Manager, no
// scripts during a takeover). Nothing here launches a campaign or touches a budget.

#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

class LinkedInSponsorBrowser {
public:
    static constexpr const char *kToolName = "linkedin_sponsor_browser";
    static constexpr const char *kMemberPostPath = "/api/ads/linkedin/member-post/";

    // An error text for arguments the step cannot go on with; none when it may.
    static std::optional<QString> checkArgs(const QString &step, const QVariantMap &args);
    // "linkedin_sponsor_find", …; none for a step without a routine.
    static std::optional<QString> routineFor(const QString &step);
    // {"account", "campaign", "postUrl", "consentUrl" and "authorName" when given}.
    static QVariantMap routineArgs(const QVariantMap &args);
    static bool changesSomething(const QString &step) { return step != QLatin1String("find"); }
    // A refusal when the backend's approval card is not for this account, campaign and
    // post; none when the step may go on.
    static std::optional<QString> grantRefusal(const QVariantMap &card, const QVariantMap &args);
    // The tool's answer for a step from the routine's answer.
    static QVariantMap answer(const QString &step, const QVariantMap &routine, const QVariantMap &args);
    // How the agent finishes a stuck step by hand, and its limits.
    static QString takeoverRules(const QString &step, const QVariantMap &args, const QVariantMap &routine);
    // The post link in its normal form ("https://www.linkedin.com/posts/<slug>" or
    // "https://lnkd.in/p/<code>"); none for any other link.
    static std::optional<QString> normalizePostUrl(const QString &text);
    static bool isConsentUrl(const QString &text);
    // An id's digits (after its last ":"), or the empty text when they are not all digits.
    static QString digits(const QVariant &value);
    // "needsUser" → "needs_user".
    static QString snake(const QString &key);

    // The words of a step ("find", "request", "approve", "attach", any letter case);
    // empty for any other step.
    static QString stepSubject(const QString &step);

    // The person's words for a step of the sponsoring routines ("Finding your post", ...).
    static QString stepWords(const QString &routineStep);
    // What the agent does when a step cannot be finished: remove the empty paused
    // campaign, then tell the person in plain words why (from the step's error).
    static QString giveUpWords(const QString &campaignDigits, const QString &error);

    // A refusal for a step that would press Launch or change a budget or a bid in
    // LinkedIn Campaign Manager; none otherwise.
    static std::optional<QString> spendControlRefusal(const QString &tool, const QVariantMap &args,
                                                      const QString &pageUrl, const QString &targetText);
    // During a takeover, a refusal for a script step of a BrowserOS app; none otherwise.
    static std::optional<QString> takeoverScriptRefusal(const QString &app, const QString &tool, bool takeover);
};

} // namespace qm
