#pragma once
// The routine that sponsors the person's own LinkedIn post in their browser. Here so
// far: the words of its steps, and the two rules the agent's own browser steps pass
// while it finishes a stuck step by hand (never a spend control in Campaign Manager,
// no scripts during a takeover).

#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

class LinkedInSponsorBrowser {
public:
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
