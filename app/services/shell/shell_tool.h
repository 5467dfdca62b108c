#pragma once
// The shell tool: runs one sh command, or one Python program, on this computer for the
// agent, after the approval gate. Every command is a fresh sh process inside a small
// wrapper that reports the exit code and the folder the command ended in; that folder
// becomes the folder of the next command of the same conversation (and the same
// requesting device), so the agent works as if in one long shell session. Output is
// read line by line, forwarded as progress, capped and returned; every command that
// ran is appended to the command log with secrets masked.

#include "foundation/run_context.h"
#include "services/device/approvals/approval_policy.h"
#include "services/sandbox/net_gate.h"
#include "services/sandbox/sandbox.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// One command or script the agent asks to run, as the device tool dispatcher hands it
// over: the turn's approval context, whether the gate must ask even in the automatic
// approval mode, what to call after a successful run and with each output line, the
// probe the command rules judge deletions with, the time-out and the folder.
struct ShellRun {
    ApprovalRun approval;
    QString text; // the command, or the Python program
    bool forceAsk = false;
    std::function<void(const ApprovalFacts &)> onDone;
    std::function<void(const QString &)> onLine;
    PathProbe probe;
    std::optional<qint64> timeoutSeconds;
    QString cwd;
    // The agent says the command needs the network. Every run reaches the network only
    // through the gate, which asks about each new host itself; kept for the callers.
    bool network = false;
};

class ShellTool {
public:
    static constexpr qint64 kDefaultTimeoutSeconds = 600;
    static constexpr int kOutputCap = 24'000;
    // The command log rolls over to "commands.log.1" past this size.
    static constexpr qint64 kLogLimitBytes = 1 << 20;
    // The marker line the wrapper prints last: the marker and the folder sh ended in.
    static const QString kCwdMarker;

    // Runs a command through the approval gate; the tool's result map.
    static QCoro::Task<QVariantMap> run(ShellRun request, RunContext ctx);
    // Runs a Python program the same way (written to a scratch file, run by the
    // interpreter pythonPath() finds).
    static QCoro::Task<QVariantMap> python(ShellRun request, RunContext ctx);

    // The process stage both share: runs command in folder with the wrapper and gives
    // the result map. folderKey names whose working folder the end folder becomes.
    // With an access the command runs in the sandbox with that access; extraEnv's
    // variables come on top of the allow-listed environment.
    static QCoro::Task<QVariantMap> spawn(QString command, QString folder, QString folderKey,
                                          std::optional<qint64> timeoutSeconds,
                                          std::function<void(const QString &)> onLine, RunContext ctx,
                                          std::optional<SandboxAccess> sandbox = std::nullopt,
                                          QProcessEnvironment extraEnv = QProcessEnvironment());
    // After a sandboxed run: the hosts its network gate refused, told to the agent in
    // "network_refused" (and as the "error" of a failed run that has none), since a
    // program shows a refused connection only as a 403 or a proxy error.
    static void noteRefusedHosts(QVariantMap &result, const NetGate *gate);
    // The sentence for those hosts.
    static QString refusedHostsSentence(const QStringList &hosts);

    // What a run that may go ahead gets: the sandbox's access (none when the sandbox
    // cannot start here and the person allowed the run on a card), and the notice the
    // result carries the first time the sandbox is found missing.
    struct Cleared {
        std::optional<QVariantMap> refusal;
        std::optional<SandboxAccess> access;
        QString notice;
        // The run's network gate (its socket is in the access); kept until the run ends.
        std::shared_ptr<NetGate> gate;
    };
    // Puts facts of kind ("shell", "python") for a command in folder to the gate, with
    // the sandbox in mind: without it every run asks. A sandboxed run gets a network
    // gate of its own (NetHosts): hosts the person allowed pass, a new one asks on a card
    // that names it (after outside words whatever the mode).
    static QCoro::Task<Cleared> clear(ApprovalFacts facts, ShellRun request, QString kind, QString folder,
                                      RunContext ctx);
    // The access of a run the gate let go ahead: the workspace; after a card, also the
    // folders of what it named (new files, removed files, the folder it remembers) and
    // the protected places it named.
    static SandboxAccess accessFor(const ApprovalFacts &facts, const QString &folder, bool approvedOnCard,
                                   bool network);
    // The folders a card made writable in a conversation (NetHosts::conversationKey):
    // they stay writable for its later runs, and a new file in them asks no more; the
    // program's run ends them (kept in memory only).
    static QStringList grantedFolders(const QString &conversation);
    static void forgetGrantedFolders();

    // ---- the Python runtime ----------------------------------------------------

    // The pinned uv release the runtime is installed with.
    static const QString kUvVersion;

    // The interpreter to use: the own runtime's python3 when installed, else a
    // "python3" or "python" that answers --version; none when there is neither.
    static QCoro::Task<std::optional<QString>> pythonPath();
    // Installs the own runtime with uv ({"ok", "python", "already"} or {"ok", "python",
    // "uv"}, or {"ok": false, "error"}).
    static QCoro::Task<QVariantMap> ensureRuntime();
    // The program's tool runtimes (Sandbox::runtimeFolder: in the private data folder,
    // made when missing, owner only).
    static QString runtimeDir();
    // Where the Python tool's packages go: ".python-packages" in the workspace (not
    // made here: pip makes it). In a sandboxed run it is the tool's PYTHONPATH and pip's
    // target (PIP_TARGET), so that "python -m pip install" from the tool lands there and
    // its next run imports it; the runtime itself stays read-only. Nothing outside a
    // sandbox imports from it: a run outside (the sandbox cannot start here) gets
    // neither variable.
    static QString pythonPackagesDir();
    // The first file called name under folder (searched depth first, at most three
    // folders down, links not followed); none when there is none.
    static std::optional<QString> findFileNamed(const QString &folder, const QString &name, int depth = 0);
    // Whether program starts and answers "--version" with exit code 0 within 10 s.
    static QCoro::Task<bool> works(QString program);
    // Downloads the pinned uv release to target, checked against its published
    // SHA-256; none on success, else the sentence for the agent.
    static QCoro::Task<std::optional<QString>> fetchUv(QString target);
    // "aarch64" on ARM processors, else "x86_64".
    static QString architecture();
    // The release asset of uv for this computer.
    static QString uvAsset();
    // A uv on the search path; none when there is none.
    static std::optional<QString> which();
    // text in single quotes for sh.
    static QString shellQuoted(const QString &text);

    static ShellTool &instance();

    // The product folder "Quillmere" under the home folder, made when missing.
    static QString workspace();
    // "commands.log" in the product folder's ".agent-cache".
    static QString commandLogPath();
    // The command as the log keeps it: passwords, tokens, keys and signed addresses masked.
    static QString commandForLog(const QString &command);
    // The whole text for sh: the command between the wrapper's lines.
    static QString wrapperScript(const QString &command);

    // Whose working folder a run uses: the requesting device (this computer's own
    // agent when none) and the conversation.
    static QString folderKeyFor(const ApprovalRun &run);

    QString persistedFolder(const QString &key) const { return m_folders.value(key); }
    // Remembers the folder a command ended in (not for stopped or timed-out commands).
    void rememberFolder(const QString &key, const QString &folder);
    // Forgets the folders of this computer's own agent (a new conversation).
    void forgetFolder();
    void forgetFolder(const QString &key) { m_folders.remove(key); }

    // The folder a command runs in: a missing remembered folder is forgotten first;
    // then a given folder (trimmed, when not blank), else the remembered one, else
    // the fallback.
    QString cwdFor(const QString &key, const QString &given, const QString &fallback);

private:
    // After a run whose "ok" is true: the paths the facts create are noted as the
    // agent's, and onDone hears the facts.
    static void afterSuccess(const QVariantMap &result, const ApprovalFacts &facts,
                             const std::function<void(const ApprovalFacts &)> &onDone);

    static constexpr int kMaxFolders = 256;
    QHash<QString, QString> m_folders;
    QStringList m_order; // keys, oldest first, so the table stays bounded
};

} // namespace qm
