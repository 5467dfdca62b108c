#pragma once
// The agent's own browser: a Chromium-family browser installed on this computer, started
// detached with a profile of its own and driven over the DevTools protocol. It outlives
// the application; the application closes it only to relaunch an idle browser that was
// started without the keep-running flags.
//
// The DevTools protocol drives the signed-in profile, so no other account may reach it
// and the browser itself listens on no socket: it is started with
// "--remote-debugging-pipe" by the relay "quillmere_devtools_relay" (built beside the
// program, tools/devtools_relay), which owns the pipe, outlives the application with the
// browser and serves the protocol on a random loopback port under a random path token.
// The relay names both in the file "DevToolsActivePort" in the profile folder, which is
// private to this user (0700; a folder that is not is not used): its first line the
// port, its second the browser's path "/<token>/devtools/browser/<id>". The launch record
// "quillmere-launch.json" beside it names the process started (the relay), its DevTools
// browser id and its keep-running flags. The endpoint is trusted only while every socket
// listening on that port belongs to this user and is open in that process: a stale file
// naming a port someone else holds now, or a browser this program did not start, is not
// the agent's browser. A browser an older version started on a debugging port of its own
// (no token) is used until it can be relaunched through the relay.
//
// Editor tabs (agent_chrome_tabs.cpp): the website's editors are shown in tabs reused per
// document, in the agent's browser or in BrowserOS when it is ready; which tab serves
// which request is remembered across runs ("editor-tabs.json" in the profile folder,
// "browseros-editor-tabs.json" in "browser" of the private data folder). Those operations run one at a time.

#include "models/browser_handoff.h"
#include "services/browser/browser_handoff_cookie.h"
#include "services/browser/editor_avatar.h"
#include "services/browser/editor_tab_identity.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct NetCaller;

// The named options of ensureEditorTab.
struct EditorTabOptions {
    // A window in front instead of one out of sight.
    bool activate = false;
    // The tab group that the BrowserOS editors of one piece of work share.
    QString groupTitle;
    // The request asks the editor to create a new document.
    bool newDocument = false;
    // A fresh hand-off came with the address: a tab that already shows the document is
    // loaded again with it.
    bool refreshExisting = false;
};

// Where one operation sends its DevTools requests: the agent's browser, or BrowserOS at
// its debugging port (with the browser context of the avatar's profile). Each operation
// carries its own; nothing else sees it.
struct EditorHost {
    std::optional<quint16> browserOsPort;
    QString profileContext;

    bool onBrowserOs() const { return browserOsPort.has_value(); }
    // "browseros" or "chrome", as results name the browser.
    QString browserKey() const;
    // {} outside BrowserOS or without a profile context, else {"browserContextId": it}:
    // merged into every "Target.createTarget".
    QVariantMap inProfile() const;
};

class AgentChrome {
public:
    virtual ~AgentChrome() = default;

    // The process-wide instance (tests serve their own through ScopedService).
    static AgentChrome &instance();

    // ---- limits --------------------------------------------------------------------
    static constexpr int kStartPolls = 30;
    static constexpr qint64 kStartPollMs = 500;
    static constexpr int kClosePolls = 30;
    static constexpr qint64 kClosePollMs = 500;
    static constexpr qint64 kAfterCloseMs = 2'000;
    static constexpr qint64 kProbeTimeoutMs = 2'000;
    static constexpr qint64 kPageListTimeoutMs = 5'000;
    static constexpr qint64 kSocketOpenTimeoutMs = 5'000;
    static constexpr qint64 kReplyTimeoutMs = 10'000;
    static constexpr qint64 kNavigateReplyTimeoutMs = 5'000;
    static constexpr qint64 kTabRequestTimeoutMs = 5'000;
    // How long a refresh waits for the editor's new document to load, and how often it
    // looks.
    static constexpr qint64 kRefreshSettleMs = 10'000;
    static constexpr qint64 kRefreshPollMs = 100;
    static constexpr int kSinkAttempts = 60;
    static constexpr qint64 kSinkAttemptMs = 50;

    // The file in which the relay names its port and token.
    static constexpr const char *kActivePortFile = "DevToolsActivePort";
    // The relay's program, in the desktop program's folder.
    static constexpr const char *kRelayProgram = "quillmere_devtools_relay";
    // The launch record: {"browser_id", "flags", "launched_at", "pid"}.
    static constexpr const char *kLaunchRecord = "quillmere-launch.json";
    static constexpr const char *kTabMemory = "editor-tabs.json";
    static constexpr const char *kBrowserOsTabMemory = "browseros-editor-tabs.json";
    // The keep-running flags, in this order: pages of windows behind others run at full
    // speed.
    static const QStringList &keepRunningFlags();

    // ---- the browser ---------------------------------------------------------------
    // True when the DevTools endpoint of the browser this program started answers with
    // an address (no start is attempted).
    virtual QCoro::Task<bool> isRunning();
    // The browser's DevTools WebSocket address ("ws://127.0.0.1:<port>/<token>/devtools/
    // browser/<id>"), or none when no browser could be found or started. Uses a browser that
    // runs with the keep-running flags; relaunches one without them only when every page
    // is idle, and otherwise uses it unchanged. One start at a time: callers during a
    // start share it. Throws (for every caller of that start) only when the profile
    // folder cannot be made a private folder of this user.
    virtual QCoro::Task<std::optional<QString>> ensureRunning();
    // Holds every request of the browser at browserSocket (an address ensureRunning
    // gave) to caller's hosts while the returned hold lives (BrowserRequestGate); none
    // when the requests cannot be held, and then the browser must not be driven.
    virtual QCoro::Task<std::shared_ptr<void>> holdRequests(QString browserSocket, NetCaller caller);
    // Whether the browser that runs was started by this application with the
    // keep-running flags; none before the first start check.
    std::optional<bool> keepAlive() const { return m_keepAlive; }

    // The browser program: QUILLMERE_AGENT_CHROME when set (empty when it names no
    // existing program), else the first of google-chrome, chromium, microsoft-edge,
    // brave-browser found on the PATH; empty when there is none.
    QString program() const;
    void setProgram(const QString &program) { m_program = program; }
    // The display name of the program that would be started ("Google Chrome", "Microsoft
    // Edge", "Brave", "Vivaldi", "Chromium"), none when there is none.
    std::optional<QString> browserName() const;
    static QString browserNameOf(const QString &programPath);

    // The profile folder: "browser/<EnvConfig::agentChromeProfileName>" in the private data
    // folder (QuillmerePaths::privateRoot), out of the agent's workspace.
    static QString profileFolder();
    // Makes the profile folder (0700), narrows one that others may reach; false when it
    // is still not a private folder of this user (a link, another owner).
    static bool prepareProfileFolder();
    // The relay program: QUILLMERE_DEVTOOLS_RELAY when set, else kRelayProgram in the
    // program's folder; empty when it does not exist.
    static QString relayProgram();
    // The endpoint of the browser this program started: the port and token named in the
    // private profile folder, while the recorded process of this user holds the port;
    // none otherwise. Its base is "http://127.0.0.1:<port>/<token>" (no token: a browser
    // an older version started).
    struct Endpoint {
        quint16 port = 0;
        QString token;
        QString httpBase() const;
    };
    // endpoint and debugPort read the process's sockets and the kernel's TCP tables
    // where they are called (a worker's thread only); endpointSoon reads them on a worker
    // and answers on the calling thread.
    static std::optional<Endpoint> endpoint();
    static std::optional<quint16> debugPort();
    static QCoro::Task<std::optional<Endpoint>> endpointSoon();
    // The HTTP base of the endpoint that serves a DevTools WebSocket address: its scheme
    // made http(s) and everything from "/devtools/" dropped; empty when it is no such
    // address.
    static QString httpBaseOf(const QString &webSocketAddress);

    // Whether an address shows work in one of the website's editors: on the website's
    // origin, a path under "/ai/", or "/ai" or "/ai/" with a query key that names work.
    static bool isEditorWorkUrl(const QString &address);
    // Whether an editor tab was sent to another page of the website (its sign-in page).
    static bool isSignInWall(const QString &address);
    // Whether the address is an http(s) address on the website's origin (scheme, host and
    // port): the only pages that hand-offs and their cookies go to.
    static bool isOnWebsiteOrigin(const QString &address);
    // Whether a page at this address may be closed for a relaunch.
    static bool isIdlePage(const QString &address);
    // The last path segment of a DevTools WebSocket address; empty when there is none.
    static QString browserIdOf(const QString &webSocketAddress);

    // ---- editor tabs ---------------------------------------------------------------
    // Makes sure a tab shows the editor address, reusing the tab that shows the same
    // document. The answer: {"ok": true, "browser_tab_id", "url", "reused", "browser"
    // ("chrome" | "browseros"), ["own_window", "window_state"], "keep_alive",
    // ["browser_warning"]}, or {"ok": false, "error": "Bad state: …"}. Never throws.
    virtual QCoro::Task<QVariantMap> ensureEditorTab(QString url, QString avatarName,
                                                     std::optional<BrowserHandoff> handoff, QString identity,
                                                     EditorTabOptions options = {});
    // The same with only `activate` (older callers).
    virtual QCoro::Task<QVariantMap> ensureEditorTab(QString url, QString avatarName,
                                                     std::optional<BrowserHandoff> handoff, QString identity,
                                                     bool activate);
    // Records that the tab (browser and target id as ensureEditorTab answered) now shows
    // documentAddress for the request (identity, requestAddress). Throws what stopped it
    // (a memory file that cannot be written).
    virtual QCoro::Task<void> bindEditorDocument(QString browser, QString targetId, QString documentAddress,
                                                 QString identity, QString requestAddress);
    // {"url", "title"} of the page with that target id, none when no page has it.
    virtual QCoro::Task<std::optional<QVariantMap>> describeTarget(QString targetId, QString browser = {});
    // Closes the editor tabs that show the document (or kind) of the address in both
    // browsers: {"ok", "closed", ["error"], ["browseros_error"]}. Never throws.
    virtual QCoro::Task<QVariantMap> closeEditorTabs(QString editorAddress);
    // Brings the BrowserOS tab of an open document to the front; nothing for an empty id.
    virtual QCoro::Task<void> bringToFront(QString documentId, QString editor);

    // The display name of an avatar id (the current avatar when empty); empty when not
    // known (editorAvatarName's look-up after its given name).
    virtual QCoro::Task<QString> avatarNameOf(QString avatarId);

    // The editor tab memory of the host (lenient: anything unreadable is empty).
    static QString memoryFile(const EditorHost &host);
    static QVariantMap readMemory(const QString &file);

protected:
    // ---- BrowserOS, through BrowserOsHost and its episode windows -----------------
    // Its debugging port while it is ready, else none.
    virtual QCoro::Task<std::optional<quint16>> browserOsReadyPort();
    // The browser context of the avatar's BrowserOS profile; empty when none.
    virtual QCoro::Task<QString> browserOsProfileContext(QString avatarName);
    // Opens address in the episode window of groupTitle: {"id", "url", ["group",
    // "groupId"]}; throws "BrowserOS refused to open the editor" when no tab opened.
    virtual QCoro::Task<QVariantMap> openInEpisodeWindow(EditorHost host, QString address, QString groupTitle,
                                                         QVariantMap memory);

    // ---- building blocks -----------------------------------------------------------
    // The HTTP base the host's requests go to: BrowserOS's port, else the agent
    // browser's endpoint (looked up on a worker).
    static QCoro::Task<std::optional<QString>> baseOf(EditorHost host);
    // The browser for host: BrowserOS's when browser is "browseros" and it is ready.
    QCoro::Task<EditorHost> hostFor(QString browser);
    // "webSocketDebuggerUrl" of /json/version (2 s), none on any failure.
    QCoro::Task<std::optional<QString>> cdpUrl(EditorHost host);
    // The "page" targets of /json/list (5 s), none on any failure.
    QCoro::Task<std::optional<QVariantList>> pages(EditorHost host);
    // One browser command on its own socket; throws "The editor browser disconnected",
    // "Chrome refused <method>: <error>", a time-out or the socket's error.
    QCoro::Task<QVariantMap> browserCommand(EditorHost host, QString method, QVariantMap params);
    // "Target.activateTarget"; never throws.
    QCoro::Task<void> activate(EditorHost host, QString targetId);
    // The browser process id, 0 when the browser gives none.
    QCoro::Task<qint64> browserPid(EditorHost host);
    // Target id of every page -> its browser context id ("" when none); {} on failure.
    QCoro::Task<QVariantMap> pageContexts(EditorHost host);
    // A new window placed out of sight (sunk below the person's windows, then
    // maximised); its target id, empty when the browser gave none.
    QCoro::Task<QString> openOutOfSight(EditorHost host, QString address);
    // Opens the editor home out of sight when every page is an editor at work.
    QCoro::Task<void> ensureHomeWindow(EditorHost host);

private:
    QCoro::Task<std::optional<QString>> ensure();
    QCoro::Task<std::optional<QString>> launch();
    QCoro::Task<bool> everyPageIdle();
    QCoro::Task<bool> closeForRelaunch();
    // Whether the browser at address is the one this program launched with the flags
    // that keep it running, through the relay at own.
    static bool launchedWithKeepAlive(const QString &address, const std::optional<Endpoint> &own);
    void recordLaunch(const QString &address, qint64 pid) const;

    QCoro::Task<QVariantMap> ensureEditorTabNow(QString url, QString avatarName, std::optional<BrowserHandoff> handoff,
                                                QString identity, EditorTabOptions options);
    QCoro::Task<void> bindEditorDocumentNow(QString browser, QString targetId, QString documentAddress,
                                            QString identity, QString requestAddress);
    QCoro::Task<EditorHost> editorHostFor(QString address);
    QCoro::Task<QVariantMap> createEditorTarget(EditorHost host, QString address, bool outOfSight);
    QCoro::Task<void> navigateTarget(QVariantMap tab, QString address);
    QCoro::Task<void> setHandoffCookie(EditorHost host, QString address, BrowserHandoff handoff, QString contextId);
    QCoro::Task<void> handoffCookieForTab(EditorHost host, QString address, BrowserHandoff handoff, QString tabId);
    QCoro::Task<std::optional<QVariantMap>> windowFacts(EditorHost host, QString targetId);
    QCoro::Task<QVariantMap> closeManagedEditorTabs(QString address);
    QCoro::Task<QVariantMap> closeOwnBrowserOsEditors(EditorHost host, QString address);

    QString m_program;
    std::optional<bool> m_keepAlive;
    struct Start;
    std::shared_ptr<Start> m_start;
    // The tail of the editor tab queue: each operation starts when the one before it
    // has ended, however it ended.
    struct Turn;
    std::shared_ptr<Turn> m_tabTail;
};

} // namespace qm
