#pragma once
// The posting browser: the browser in which the person's own posts are made and the
// browser routines of other tools run (LinkedIn sponsoring). One instance for the
// process. Its browser work (posts, account checks, routines, closing tabs left open)
// runs one job at a time on its work chain; each job catches its own failures, so the
// chain never breaks.
//
// The posting browser is BrowserOS when it is switched on as a tool-server app (its
// tools on the lane "post" or "post:<avatar>"), else the agent's own Chromium over
// its DevTools port; with BrowserOS installed but switched off there is none
// (QUILLMERE_POSTING_BROWSER=chrome forces the agent's browser). A step runs through
// BrowserOS's "run" tool (recovering for up to 150 s) or as a Node process running
// the DevTools runtime script (45 s, its own process group). Implemented in
// services/browser/posting/.

#include "services/browser/posting/posting_routines.h"

#include "foundation/async.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// The browser that posts.
struct PostingBackend {
    std::optional<QString> browserOsKey; // the BrowserOS app; none for the agent's own browser
    QString devtools;                    // the agent browser's DevTools address (its browser only)
    QString name;                        // "BrowserOS", or the agent browser's name
    bool isBrowserOs() const { return browserOsKey.has_value(); }
};

// What the connections card shows: "browseros", "browseros-off" or "chrome".
struct PostingBrowserKind {
    QString kind;
    QString label;
};

struct PostingTab {
    bool mine = false;
    QString url;
    int place = 0; // where the browser listed it, from 0
};

struct PostingPage {
    qint64 id = 0;
    QString targetId;
    QString url;
};

struct PostingStepListing {
    std::optional<QString> error;
    QStringList names;
};

// A routine run for a tool other than posting: the label of its texts, the platform
// whose sign-in it needs (empty: none), the words of its progress.
struct RoutineRunSettings {
    QString label;
    QString platform;
    std::function<QString(const QString &)> words;
};

class SocialPostBrowser {
public:
    // The one poster of the process, made on first use.
    static SocialPostBrowser &instance();

    static constexpr qint64 kBrowserOsRunDeadlineMs = 150'000;
    static constexpr qint64 kBrowserOsRestartAfterMs = 10'000;
    static constexpr qint64 kBrowserOsStepTimeoutMs = 30'000;
    static constexpr qint64 kNodeStepTimeoutMs = 45'000;
    static constexpr qint64 kTabListTimeoutMs = 5'000;
    static constexpr qint64 kRoutineRetryPauseMs = 3'000;
    static constexpr const char *kForceEnvVar = "QUILLMERE_POSTING_BROWSER";
    // Folders beside which the runtime script finds its pinned "ws" package.
    static constexpr const char *kNodeModulesEnvVar = "QUILLMERE_NODE_MODULES";
    static constexpr const char *kDownloadPage = "https://quillmere.app/download";

    // ---- frame -------------------------------------------------------------------
    // Runs op after every job chained before it has finished; op catches its own
    // failures (an escaping one becomes failed(text)).
    template <class T>
    QCoro::Task<T> chained(std::function<QCoro::Task<T>()> op, std::function<T(const QString &)> failed) {
        std::shared_ptr<Completer<void>> previous = m_tail;
        auto mine = std::make_shared<Completer<void>>();
        m_tail = mine;
        auto waiting = previous->future();
        co_await std::move(waiting);
        std::optional<T> result;
        try {
            auto running = op();
            T value = co_await std::move(running);
            result = std::move(value);
        } catch (const std::exception &e) {
            result = failed(QString::fromUtf8(e.what()));
        } catch (...) {
            result = failed(QStringLiteral("unknown failure"));
        }
        mine->complete();
        co_return std::move(*result);
    }
    // Whose post the post arguments describe: empty when "isolated" is exactly true,
    // else "avatar" trimmed; the id only with a name.
    static QString avatarOf(const QVariantMap &args);
    static QString avatarIdOf(const QVariantMap &args);

    QString currentProfile() const { return m_currentProfile; }
    void setCurrentProfile(const QString &profile) { m_currentProfile = profile; }

    // ---- routines ----------------------------------------------------------------
    QCoro::Task<QString> routines() { return m_routines->routines(); }
    // Tests: another routines source (a fake download, a test key).
    void setRoutines(PostingRoutines::Options options) { m_routines = std::make_shared<PostingRoutines>(options); }

    // ---- posting browser, profile, tabs ------------------------------------------
    static bool chromeForced();
    QCoro::Task<std::optional<QString>> browserOsKey();
    QCoro::Task<std::optional<PostingBackend>> backend();
    QCoro::Task<std::optional<PostingBrowserKind>> postingBrowser();
    static QString noBrowserReason();
    // A refusal, or none when BrowserOS now works in the avatar's profile.
    QCoro::Task<std::optional<QString>> useProfile(QString appKey, QString avatar, QString avatarId = {});
    struct ProfileChoice {
        std::optional<QString> profile;
        std::optional<QString> refusal;
    };
    static ProfileChoice postingProfile(const QString &avatar, const std::optional<QStringList> &profileNames,
                                        const QString &avatarId, const QStringList &otherAvatarNames);
    // The open tabs by id; empty on any failure. avatar none: the current profile's lane.
    QCoro::Task<QHash<qint64, PostingTab>> tabs(std::optional<QString> avatar = std::nullopt, QString avatarId = {});
    QCoro::Task<QList<PostingPage>> chromePages();
    QCoro::Task<QSet<qint64>> openTabIds(QString avatar, QString avatarId);
    QCoro::Task<int> closeTabsOpenedSince(QSet<qint64> snapshot, QString avatar, QString avatarId);
    QCoro::Task<void> noteAgentSites();
    QSet<QString> agentSites() const { return m_agentSites; }
    static QString site(const QString &address);
    static bool socialTab(const QString &address);
    static QString laneOf(const QString &profile);

    // ---- steps -------------------------------------------------------------------
    // A run result: ok, error, needsUser, result {structuredContent}, browserRestarted.
    QCoro::Task<QVariantMap> run(PostingBackend backend, QString script, bool capped = true);
    QCoro::Task<QVariantMap> runCdp(QString devtools, QString script, std::optional<QVariant> input = std::nullopt);
    static std::optional<QVariantMap> structured(const QVariantMap &runResult);
    static QVariantMap stepValue(const QVariantMap &runResult);
    QCoro::Task<PostingStepListing> steps(PostingBackend backend, QString routinesText, QString routine);
    static QString stepScript(const QString &routinesText, const QVariantMap &args, const QVariantMap &state,
                              const QString &routine, int index);
    static QString listingScript(const QString &routinesText, const QString &routine);
    static bool browserOsDown(const QString &text);
    static bool browserOsLinkLost(const QString &text);
    static bool browserOsNoWindow(const QString &text);
    static bool pageGone(const QString &text);
    // The folder of the runtime script and the step files.
    static QString folder();
    static QString runtimeAsset();
    // Tests: BrowserOS's default profile is opened through this.
    void setOpenDefaultProfile(std::function<bool()> open) { m_openDefault = std::move(open); }

    // ---- sign-in -----------------------------------------------------------------
    static QString label(const QString &platform);
    static QStringList platforms();
    static QString signInPage(const QString &platform);
    static QString signInPattern(const QString &platform);
    static bool signedOutText(const QString &error);
    // The platform of a sign-in page at this address; empty when none.
    static QString signInPlatformOf(const QString &address);
    QCoro::Task<void> saveSession(PostingBackend backend, QString platform);
    QCoro::Task<bool> restoreSession(PostingBackend backend, QString platform);
    QCoro::Task<std::optional<QString>> signInWall(QVariantMap value, QString platform, QSet<qint64> before);
    QCoro::Task<void> showSignIn(PostingBackend backend, QString platform);
    QCoro::Task<bool> openForPerson(PostingBackend backend, QStringList addresses, QString avatar, bool front = false,
                                    QString reuse = {});
    // {"ok", "browser", "error"}: every sign-in page at once, from the connections card.
    QCoro::Task<QVariantMap> openSignInPages(QString avatar);
    // The DevTools socket of the posting browser.
    QCoro::Task<std::optional<QString>> devtoolsOf(PostingBackend backend);

    // ---- routines run for other tools --------------------------------------------
    QCoro::Task<QVariantMap> runRoutine(QString routine, QVariantMap args, QString avatar, QString avatarId,
                                        std::function<void(QVariantMap)> progress, RoutineRunSettings settings);
    QCoro::Task<void> closeLeftOpen();
    std::optional<QString> leftOpenLane() const;

    // Earlier callers: a window left open by another routine, closed with the chain.
    void noteLeftOpen(std::function<QCoro::Task<void>()> close, QString lane = QStringLiteral("post"));
    bool hasWindowLeftOpen() const { return static_cast<bool>(m_close) || m_leftOpen.has_value(); }

    // Whether the posting browser can post for these platforms on this computer
    // (PostingFlow::canPost): false until a posting browser is installed, so the card
    // runner leaves approved posts to a computer that can.
    static QCoro::Task<bool> canPost(QStringList platformIds);

    // Tests: a fresh frame (chain, routines, sites, records).
    void resetForTests();
    // Tests: the agent's own browser is this one (no start through AgentChrome).
    void setAgentBrowserForTests(std::optional<PostingBackend> browser) { m_agentBrowser = std::move(browser); }

private:
    SocialPostBrowser() = default;

    QCoro::Task<QVariantMap> runRoutineNow(QString routine, QVariantMap args, QString avatar, QString avatarId,
                                           std::function<void(QVariantMap)> progress, RoutineRunSettings settings);
    QCoro::Task<void> closeLeftOpenNow();
    QCoro::Task<QVariantMap> runOpeningScript(QString socket, QStringList urls, QString reuse, QString contextId);

    std::shared_ptr<Completer<void>> m_tail = [] {
        auto done = std::make_shared<Completer<void>>();
        done->complete();
        return done;
    }();
    std::shared_ptr<PostingRoutines> m_routines = std::make_shared<PostingRoutines>();
    QSet<QString> m_agentSites;
    QString m_currentProfile;
    struct LeftOpen {
        QString profile;
        QString avatarId;
        QSet<qint64> before;
    };
    std::optional<LeftOpen> m_leftOpen;
    std::optional<QString> m_runtime;
    std::function<bool()> m_openDefault;
    std::optional<PostingBackend> m_agentBrowser;
    std::function<QCoro::Task<void>()> m_close;
    QString m_lane;
};

} // namespace qm
