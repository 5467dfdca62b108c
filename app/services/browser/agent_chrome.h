#pragma once
// The agent's own browser: whether it runs (its DevTools debugging endpoint on
// 127.0.0.1 answers), starting it with the agent's persistent profile, and, as far
// as the web editors need it, showing an editor address in a tab that is reused per
// document.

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

    // True when the browser's DevTools debugging endpoint answers
    // (GET /json/version on 127.0.0.1 at the debugging port, status 200).
    virtual QCoro::Task<bool> isRunning();
    // When the browser runs, brings up its window; otherwise starts the browser
    // program with the agent's persistent profile and its debugging port and waits
    // up to 30 x 500 ms for the endpoint. The endpoint's address
    // ("http://127.0.0.1:<port>"), or none when the browser did not come up. One
    // start at a time: callers during a start share it.
    virtual QCoro::Task<std::optional<QString>> ensureRunning();

    // The debugging port (EnvConfig::agentChromeDebugPort unless set).
    int debugPort() const;
    void setDebugPort(int port) { m_debugPort = port; }
    // The browser program: QUILLMERE_AGENT_CHROME when set, else the first of
    // google-chrome, google-chrome-stable, chromium, chromium-browser found on the
    // PATH; empty when there is none (unless set).
    QString program() const;
    void setProgram(const QString &program) { m_program = program; }
    // The persistent profile folder: ~/.quillmere/<EnvConfig::agentChromeProfileName>.
    static QString profileFolder();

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
    // GET of a path on the debugging endpoint; the body on status 200, else none.
    QCoro::Task<std::optional<QByteArray>> devtools(QString path);
    // Brings the first page of the running browser to the front.
    QCoro::Task<void> activateWindow();

    int m_debugPort = 0;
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
