#pragma once
// One posting routine run step by step in the posting browser, for the posting flow:
// the browser and the avatar's profile are chosen, the routine's steps listed and the
// open tabs noted; then each step runs with its recoveries: a step's own retry request
// (also any "exceeded" error) 4 more times 3 s apart, a lost page or a restarted
// browser before the "submit" step starts the routine over (twice at most), a sign-in
// wall before "submit" has the saved sign-in put back once. Tabs the routine opened
// are closed only after success. A failure at or after the first "submit" says
// mayHavePosted. The caller runs it on the poster's work chain
// (SocialPostBrowser::chained); it writes no ledger.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

#include <qcoro/qcorotask.h>

namespace qm {

struct PostingStepRequest {
    QString routine;  // "instagram", "x", "facebook_story", ...
    QVariantMap args; // the routine arguments (A)
    QString platform; // the platform whose sign-in the routine needs ("x", ...)
    QString avatar;   // the avatar whose BrowserOS profile posts; empty: none
    QString avatarId;
    // Called at the start of each try when given (an isolated account's own page):
    // {"ok", "pageId"} or {"ok": false, "needsUser", "error"}.
    std::function<QCoro::Task<QVariantMap>()> startTry;
    // {"summary": "<platform>: <step>", "status": "running"} before each step.
    std::function<void(const QVariantMap &)> progress;
};

struct PostingStepResult {
    bool ok = false;
    QString browser; // the posting browser's name ("" when there was none)
    QString step;    // where it stopped: a step name, "browser", "profile", "node", "steps", "account"
    QString error;   // a sentence for the agent and the person
    QString refused; // "profile" when the profile could not be used
    QString signIn;  // the platform that is signed out
    bool needsUser = false;
    bool mayHavePosted = false;
    QVariant pageId;    // the step state's page id, when it holds one
    QVariantMap result; // the routine's own result on success (its "url" for a post)
    QStringList steps;  // the progress lines of every try
    QVariantMap toMap() const;
};

class PostingStepRunner {
public:
    static constexpr int kRetries = 4;
    static constexpr int kRestarts = 2;
    static QCoro::Task<PostingStepResult> run(PostingStepRequest request);
};

} // namespace qm
