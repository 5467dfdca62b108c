#pragma once
// Posting one social post to one platform from the posting browser: the checks before
// any browser work (platform, story, the posting ledger, browser, profile, Node), the
// media downloaded into a folder of the post's own, the cover, the routine run step by
// step with its recoveries (a lost page starts the post over at most twice before
// "submit", a signed-out wall puts back the saved sign-in once, a step that asks for it
// is retried 4 times 3 s apart), and a result map for the agent and the person.
// `mayHavePosted` is true for a failure at or after the first "submit" step, which is
// never repeated by a restart or a restored sign-in. An account posting in a session of
// its own starts each try on its own page and keeps its session after the post. The
// posting ledger records the post's address; the post's download folder is deleted when
// the post ends.
//
// The browser work itself is the step runner's (`PostingSteps`): which browser posts,
// its profile, the routine's steps, one step run, the tabs, the sign-in helpers and the
// cover. The program installs the posting browser's; tests install scripted ones.
// Without steps every post ends "Posting failed: the posting browser is not ready on
// this computer." and `canPost` answers false.

#include "foundation/async.h"
#include "services/browser/social_post/post_outcomes.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// The posting browser of this computer: "browseros" or "chrome" (the agent's own), or
// "browseros-off" (BrowserOS is installed but not running).
struct PostingBrowser {
    QString kind;
    QString name; // "BrowserOS", "Chrome", ...
};

// One step of a routine, as the step runner is asked to run it.
struct PostingStepCall {
    QString routineKey; // "instagram", "facebook_story", "x_check", ...
    int index = 0;      // the step's position in the routine
    QString name;       // the step's name
    QVariantMap args;   // the routine arguments ("A")
    QVariantMap state;  // the state handed from step to step ("S")
    QString profile;    // the avatar whose BrowserOS profile runs it ("" for none)
};

// What the posting flow asks of the browser side. Each member may be left empty where
// said; the rest are needed.
struct PostingSteps {
    // The posting browser, or none.
    std::function<QCoro::Task<std::optional<PostingBrowser>>()> browser;
    // Why there is none (the sentence for the person).
    std::function<QString()> noBrowserReason;
    // Switches BrowserOS to the avatar's profile: a refusal text, or none.
    std::function<QCoro::Task<std::optional<QString>>(QString avatar, QString avatarId)> useProfile;
    // Whether the Node runtime for steps in the agent's own browser is here (empty: yes).
    std::function<QCoro::Task<bool>()> nodePresent;
    // The step names of a routine, or the listing's error.
    struct Listing {
        QStringList names;
        QString error;
    };
    std::function<QCoro::Task<Listing>(QString routineKey, QString profile)> listSteps;
    // Runs one step; gives its value: {"ok", "error", "s", "done", "result", "retry",
    // "needsUser", "browserRestarted"}.
    std::function<QCoro::Task<QVariantMap>(PostingStepCall call)> runStep;
    // The tab ids open now in the profile, and closing the tabs opened since (both may
    // be empty).
    std::function<QCoro::Task<QStringList>(QString profile, QString avatarId)> openTabIds;
    std::function<QCoro::Task<void>(QStringList before, QString profile, QString avatarId)> closeTabsOpenedSince;
    // The platform whose sign-in wall a failed step met, or none (may be empty).
    std::function<QCoro::Task<std::optional<QString>>(QVariantMap value, QString platform, QStringList before)>
        signInWall;
    // Puts back the saved sign-in (true when it did), saves it, shows the sign-in page
    // (each may be empty).
    std::function<QCoro::Task<bool>(QString platform, QString profile)> restoreSession;
    std::function<QCoro::Task<void>(QString platform, QString profile)> saveSession;
    std::function<QCoro::Task<void>(QString platform, QString profile)> showSignIn;
    // An account posting in a session of its own (BrowserOS, `isolated`, or Reddit
    // without an avatar): opens the account's page, {"ok", "pageId", "needsUser",
    // "error"}, and keeps its session after the post. Without them such a post ends at
    // its "account" step.
    std::function<QCoro::Task<QVariantMap>(QString platform, QString account)> openAccountPage;
    std::function<QCoro::Task<void>(QString platform, QString account)> saveAccountSession;
    // The platform's name for the person ("X", "Instagram", ...; empty: PostOutcomes').
    std::function<QString(QString platform)> label;
    // Whether the platform has a saved browser sign-in that still reads back (for posting
    // from "chrome"); a damaged or undecryptable session counts as none.
    std::function<QCoro::Task<bool>(QString platform)> hasSavedSignIn;
    // A video's cover: given the video, the cover asked for (may be empty) and the covers
    // folder, the cover's path or an error (may be empty: no covers are made).
    struct Cover {
        QString path;
        qint64 bytes = 0;
        QString error;
    };
    std::function<QCoro::Task<bool>(QString path)> isVideo;
    std::function<QCoro::Task<Cover>(QString video, QString cover, QString folder)> ensureCover;
    // A lead-in video for X and Reddit (empty path: none).
    std::function<QCoro::Task<QString>(QString video, QString cover, QString folder)> leadWithCover;
    // Runs one post or account look as one job of the browser's own work queue, so that
    // no other browser routine runs in between (may be empty).
    std::function<QCoro::Task<void>(std::function<QCoro::Task<void>()> job)> exclusive;
};

class PostingFlow {
public:
    static constexpr int kMaxRestarts = 2;
    static constexpr int kMaxRetries = 4;
    static constexpr qint64 kRetryPauseMs = 3'000;
    static constexpr qint64 kDownloadTimeoutMs = 180'000;
    // A downloaded medium larger than this fails the download (the rest is not read).
    static constexpr qint64 kMaxDownloadBytes = 1024LL * 1024 * 1024;

    static const QStringList &platforms();

    static PostingFlow &instance();
    void setSteps(PostingSteps steps) { m_steps = std::move(steps); }
    const PostingSteps &steps() const { return m_steps; }
    bool ready() const { return static_cast<bool>(m_steps.browser && m_steps.listSteps && m_steps.runStep); }

    // Tests: download from http on 127.0.0.1 too, and a smaller cap.
    void setDownloadRules(bool loopbackHttp, qint64 maxBytes) {
        m_loopbackHttp = loopbackHttp;
        m_maxBytes = maxBytes;
    }

    // Posts (one post at a time: a post starts when the one before it has ended).
    QCoro::Task<QVariantMap> post(QVariantMap args, PostProgress progress = {});
    // Looks on the account for the post since the moment (serialised with the posts).
    QCoro::Task<PostedCheck> findPosted(QVariantMap args, QDateTime since);
    // Whether this computer can post to every platform.
    QCoro::Task<bool> canPost(QStringList platforms);

    // The posting flow as PostOutcomes' poster.
    PostOutcomes::Poster poster();

    // The extension a downloaded file keeps: "." and 1 to 8 letters or digits from the
    // address's last path segment, else none.
    static QString downloadExtension(const QUrl &url);
    static bool isLostPage(const QString &error);

private:
    QCoro::Task<QVariantMap> postNow(QVariantMap args, PostProgress progress);
    QCoro::Task<QVariantMap> runRoutine(QVariantMap args, PostProgress progress, QString downloads);
    QCoro::Task<PostedCheck> findNow(QVariantMap args, QDateTime since);
    QCoro::Task<QStringList> download(QStringList urls, QString folder);
    QString label(const QString &platform) const;

    PostingSteps m_steps;
    bool m_loopbackHttp = false;
    qint64 m_maxBytes = kMaxDownloadBytes;
    // The tail of the chain of posts and account looks.
    std::shared_ptr<Completer<void>> m_tail;
};

} // namespace qm
