#pragma once
// The shell tool's process-wide working folder: the folder a command ended in becomes
// the folder of the next command that names none, while that folder exists. The
// shell and Python tools share it; a new conversation forgets it.

#include "foundation/run_context.h"
#include "services/device/approvals/approval_policy.h"

#include <QString>
#include <QVariantMap>

#include <functional>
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
};

class ShellTool {
public:
    // Runs a command, or a Python program, on this computer through the approval gate
    // and gives the tool's result map. Running them arrives with the shell and Python
    // tools; until then both raise a state error that tells the agent so.
    static QCoro::Task<QVariantMap> run(ShellRun request, RunContext ctx);
    static QCoro::Task<QVariantMap> python(ShellRun request, RunContext ctx);

    static ShellTool &instance();

    // The product folder "Quillmere" under the home folder, made when missing.
    static QString workspace();

    QString persistedFolder() const { return m_folder; }
    // Remembers the folder a command ended in (not for stopped commands).
    void rememberFolder(const QString &folder) { m_folder = folder; }
    void forgetFolder() { m_folder.clear(); }

    // The folder a command runs in: a missing remembered folder is forgotten first;
    // then a given folder (trimmed, when not blank), else the remembered one, else
    // the fallback.
    QString cwdFor(const QString &given, const QString &fallback);

private:
    QString m_folder;
};

} // namespace qm
