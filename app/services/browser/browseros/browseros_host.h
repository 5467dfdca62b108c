#pragma once
// BrowserOS, an outside Chromium-based browser (older installs are called BrowserClaw)
// with its own tool server (MCP app) and a DevTools debugging port. BrowserOsHost is the
// one place that knows where BrowserOS keeps its files, whether its DevTools port may be
// used, how to call its tools, and which of its profiles belongs to an avatar.
//
// On Linux BrowserOS has no package. Its user data is ~/.config/BrowserClaw or
// ~/.config/BrowserOS ($XDG_CONFIG_HOME when set), its configuration file
// ".browseros/config.json" inside it (the object "ports": "cdp", "proxy", "server"),
// and its program "browserclaw" or "browseros" on the PATH (QUILLMERE_BROWSEROS names
// another program for BrowserOS).
//
// The DevTools port drives the person's signed-in browser, and anyone on this computer
// could listen on a loopback port first: a port is used only while every socket
// listening on it belongs to this user.
//
// Readiness: BrowserOS is enabled as an MCP app, answers on its DevTools port and was
// started with the three keep-alive flags (seen on its "chrome://version" page, once
// per BrowserOS process); the answer is kept 20 s. The profile list is kept 5 s, the
// browser context found for an avatar's editors 2 minutes.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

// A failure of one DevTools command or BrowserOS tool call; its text is the sentence.
class BrowserOsError : public std::runtime_error {
public:
    explicit BrowserOsError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

class BrowserOsHost {
public:
    static BrowserOsHost &instance();
    virtual ~BrowserOsHost() = default;

    static constexpr int kDefaultCdpPort = 18220;
    static constexpr qint64 kReadyCacheMs = 20000;
    static constexpr qint64 kProfilesCacheMs = 5000;
    static constexpr qint64 kEditorContextMs = 120000;
    // The name every tool call of the host gives BrowserOS.
    static constexpr const char *kAgentName = "quillmere-editors";
    // The lane of the host's own profile calls.
    static constexpr const char *kEditorsLane = "editors";
    // The folder names BrowserOS's data may live under, in the order they are tried.
    static QStringList folderNames();
    // "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
    // "--disable-backgrounding-occluded-windows": every start passes them, and an editor
    // in a BrowserOS without them would stall unattended.
    static QStringList keepAliveFlags();
    // The tab group colours: blue, purple, cyan, green, orange, pink, yellow, red, grey.
    static QStringList groupColours();

    // ---- connection ----

    // The DevTools port of a BrowserOS that is enabled as an MCP app, runs and was
    // started with the keep-alive flags; none otherwise. Answered from the last check for
    // 20 s; callers during a check share it.
    virtual QCoro::Task<std::optional<int>> readyPort();
    // The browser-level DevTools WebSocket address at the configured port (or 18220);
    // none when BrowserOS does not answer there. No keep-alive test.
    static QCoro::Task<std::optional<QString>> cdpSocket();
    // The same as cdpSocket (the name the agent browser uses for it).
    static QCoro::Task<std::optional<QString>> _cdpUrl() { return cdpSocket(); }
    // True when one of the configuration file candidates exists.
    static bool isInstalled();
    // The first browser program candidate that exists.
    static std::optional<QString> executable();
    // The user data folder of BrowserClaw, then BrowserOS, when both its program and
    // that folder exist.
    static std::optional<QString> userDataDir();
    // Puts the BrowserOS tab showing an editor into a tab group (the one given, else a new
    // one titled title, coloured by colorFor) and answers the group's id; none when it
    // could not. currentUrl gives the editor tab's address now (none when unknown).
    virtual QCoro::Task<std::optional<QString>> label(QString targetId, QString title,
                                                      std::function<QCoro::Task<std::optional<QString>>()> currentUrl,
                                                      QString groupId = {});
    // One of the nine colours: by the title up to its first "·", trimmed and lowercased.
    static QString colorFor(const QString &title);

    static QStringList _configCandidates();
    static std::optional<int> _configuredCdpPort();
    // webSocketDebuggerUrl of GET /json/version at port (2 s); none on any failure or when
    // the port is not this user's.
    static QCoro::Task<std::optional<QString>> _versionSocket(int port);
    // One command on the browser-level socket; its "result" (an empty map when none).
    // Throws BrowserOsError ("BrowserOS disconnected", "<method>: <error>", ...).
    static QCoro::Task<QVariantMap> _cdp(int port, QString method, QVariantMap params = {});
    // The value of expression in the page target; empty when any part is missing. Throws
    // BrowserOsError when the page cannot be reached.
    static QCoro::Task<QString> _evaluateIn(int port, QString targetId, QString expression);
    QCoro::Task<bool> _hasKeepAliveFlags(int port);
    // One BrowserOS tool call on the app's default lane, with agentName and the session;
    // the registry's whole answer, or throws BrowserOsError.
    QCoro::Task<QVariantMap> _tool(QString appKey, QString tool, QVariantMap arguments);
    // A call of the BrowserOS app through the MCP registry on a lane (the empty lane: the
    // app's one client); {"ok": false, "error"} without calling when the app's loopback
    // port belongs to another user.
    QCoro::Task<QVariantMap> callTool(QString appKey, QString tool, QVariantMap arguments, QString lane = {});
    // False when the app is reached over HTTP on a loopback port that a socket of another
    // user listens on. The kernel's TCP tables are read on a worker.
    static QCoro::Task<bool> serverIsOwn(QString appKey);
    // The "text" of each map in result.content, joined by line breaks.
    static QString _text(const QVariantMap &answer);

    // Why the last readiness check gave no port (diagnostics only).
    QString lastReason() const { return m_lastReason; }
    // The BrowserOS app key found by the last readiness check that found one.
    std::optional<QString> appKey() const { return m_appKey; }
    std::optional<QString> sessionId() const { return m_session; }

    // ---- profiles ----

    struct ProfileMatch {
        QStringList clash;
        std::optional<QString> name;
    };
    struct ProfileName {
        QStringList clash;
        bool known = false;
        std::optional<QString> name;
    };
    struct LaneBinding {
        bool bound = false;
        std::optional<QString> refusal;
    };

    // BrowserOS's profiles ("name", "directory", "browserContextId", "loaded"); none when
    // BrowserOS is not enabled, does not answer or answers without ok. Kept 5 s.
    virtual QCoro::Task<std::optional<QVariantList>> profiles(bool fresh = false);
    static QVariantList _profilesOf(const QVariantMap &answer);
    // The browser context in which an avatar's editors open (the "Default" profile's for
    // an empty name); none when there is none or two profiles clash. Kept 2 minutes.
    virtual QCoro::Task<std::optional<QString>> profileContextFor(QString avatarName);
    static ProfileMatch matchProfile(const QString &wanted, const QStringList &profileNames,
                                     const QString &avatarId = {}, const QStringList &otherAvatarNames = {});
    static QString _normProfile(const QString &text);
    static QStringList _nameKeys(const QString &normalised);
    QCoro::Task<ProfileName> profileNameFor(QString avatarName, QString avatarId);
    static QString profileClashMessage(const QString &avatarName, const QStringList &clash);
    // Points the lane's BrowserOS connection at the avatar's own profile (with a window).
    QCoro::Task<LaneBinding> bindLaneToAvatar(QString lane, QString avatarName, QString avatarId);
    static bool listsAWindow(const QVariant &result);
    // Forgets the profile list (a profile was renamed).
    void forgetProfiles() { m_profiles.reset(); }

    // The names of the person's own avatars (the matching's "other names"); installed by
    // whoever knows the avatars. Without it there are none.
    using OwnAvatarNames = std::function<QCoro::Task<QStringList>()>;
    void setOwnAvatarNames(OwnAvatarNames names) { m_ownAvatarNames = std::move(names); }

    // ---- launch ----

    // Starts BrowserOS detached in its default profile with the keep-alive flags.
    static bool openDefaultProfile();
    // Starts BrowserOS's program detached with the keep-alive flags and
    // "--profile-directory=<folder>"; the failure's text, none when it started.
    static std::optional<QString> startDetached(const QString &profileDirectory);
    // Names a profile through BrowserOS's own profile settings page.
    QCoro::Task<bool> renameProfile(QString browserContextId, QString name);

    // Forgets every answer and cache (tests).
    void resetForTests();

protected:
    BrowserOsHost() = default;
    friend struct StaticServiceAccess;

private:
    QCoro::Task<std::optional<int>> _check();
    QCoro::Task<std::optional<int>> _evaluate();
    QCoro::Task<std::optional<QString>> preferredApp();
    QCoro::Task<QStringList> ownAvatarNames();

    QString m_lastReason;
    std::optional<int> m_lastReadyPort;
    qint64 m_lastCheckMs = 0;
    QHash<QString, bool> m_keepAlive;
    std::optional<QString> m_appKey;
    std::optional<QString> m_session;
    struct Check;
    std::shared_ptr<Check> m_check;

    struct CachedProfiles {
        QVariantList list;
        qint64 readMs = 0;
    };
    std::optional<CachedProfiles> m_profiles;
    struct EditorContext {
        QString contextId;
        qint64 foundMs = 0;
    };
    QHash<QString, EditorContext> m_editorContexts;
    OwnAvatarNames m_ownAvatarNames;
};

} // namespace qm
