#pragma once
// The agent's own browser: whether it runs (its DevTools debugging endpoint on
// 127.0.0.1 answers), starting it with the agent's persistent profile, and, as far
// as the web editors need it, showing an editor address in a tab that is reused per
// document.
//
// The DevTools endpoint drives the signed-in profile, so it is never on a fixed port
// that any local account could open or take first. The browser is started with
// "--remote-debugging-port=0": it picks a free port and writes it to the file
// "DevToolsActivePort" in its profile folder, which is private to this user (0700; a
// folder that is not is not used). The process started is recorded in the launch
// record "quillmere-launch.json" beside it. The endpoint is trusted only while every
// socket listening on that port belongs to this user and is open in that process: a
// stale file naming a port someone else holds now, or a browser this program did not
// start, is not the agent's browser.

#include "services/agent/tools/web_client.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class AgentChrome {
public:
    virtual ~AgentChrome() = default;

    // The process-wide instance: a built-in one for a machine without an agent
    // browser (tests serve their own through ScopedService).
    static AgentChrome &instance();

    static constexpr int kStartPolls = 30;
    static constexpr qint64 kStartPollMs = 500;
    static constexpr qint64 kProbeTimeoutMs = 1500;
    // The file in which the browser names the port it chose.
    static constexpr const char *kActivePortFile = "DevToolsActivePort";
    // The file in which this program records the browser process it started ("pid").
    static constexpr const char *kLaunchRecord = "quillmere-launch.json";

    // True when the browser's DevTools debugging endpoint answers
    // (GET /json/version on 127.0.0.1 at the debugging port, status 200).
    virtual QCoro::Task<bool> isRunning();
    // When the browser runs, brings up its window; otherwise starts the browser
    // program with the agent's persistent profile and a debugging port of its own
    // choosing and waits up to 30 x 500 ms for the endpoint. The endpoint's address
    // ("http://127.0.0.1:<port>"), or none when the browser did not come up. One
    // start at a time: callers during a start share it.
    virtual QCoro::Task<std::optional<QString>> ensureRunning();

    // The debugging port of the browser this program started: the port named in the
    // private profile folder, while the recorded browser process of this user holds
    // it; none otherwise.
    static std::optional<quint16> debugPort();
    // The browser program: QUILLMERE_AGENT_CHROME when set, else the first of
    // google-chrome, google-chrome-stable, chromium, chromium-browser found on the
    // PATH; empty when there is none (unless set).
    QString program() const;
    void setProgram(const QString &program) { m_program = program; }
    // The persistent profile folder: ~/.quillmere/<EnvConfig::agentChromeProfileName>.
    static QString profileFolder();
    // Makes the profile folder (0700), narrows one that others may reach; false when it
    // is still not a private folder of this user (a link, another owner).
    static bool prepareProfileFolder();

    // Shows url in the agent's browser, in the tab of the given identity (reused
    // when open), signed in through handoff when given, brought to the front when
    // activate. The answer's "ok" is true when the address is showing. Without an
    // agent browser on this machine the answer is {"ok": false}.
    virtual QCoro::Task<QVariantMap> ensureEditorTab(QString url, QString avatarName,
                                                     std::optional<BrowserHandoff> handoff, QString identity,
                                                     bool activate);

    // The display name of an avatar id (the current avatar when empty); empty
    // when not known. Without avatar lists on this machine it knows none.
    virtual QCoro::Task<QString> avatarNameOf(QString avatarId);

    // Brings the editor window of a document to the front; nothing for an empty id.
    // Without an agent browser on this machine there is no window to bring.
    virtual QCoro::Task<void> bringToFront(QString documentId, QString editor);

private:
    QCoro::Task<std::optional<QString>> start();
    // GET of a path on the proven debugging endpoint; the body on status 200, else none.
    QCoro::Task<std::optional<QByteArray>> devtools(QString path);
    // Brings the first page of the running browser to the front.
    QCoro::Task<void> activateWindow();

    QString m_program;
    struct Start;
    std::shared_ptr<Start> m_start;
};

// The tab identity of an editor document: accountId ":doc:" kind ":" id, the id
// trimmed; empty when the id is empty.
QString editorWindowIdentity(const QString &kind, const QString &documentId, const QString &accountId);

// The avatar's display name for {"avatar_id", optional "avatar_name"}: the given
// "avatar_name" when not empty, else the name the agent browser knows for the id.
QCoro::Task<QString> editorAvatarName(QVariantMap avatar);

} // namespace qm
