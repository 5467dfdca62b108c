#pragma once
// One child program run to its end for a tool: started in a process group of its own,
// its output handed over chunk by chunk as it arrives, stopped with its whole tree (in
// the sandbox too: ChildTree) when the time-out on the process clock passes, the tool
// step is stopped or the program quits.

#include "foundation/run_context.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct ChildRequest {
    QString program;
    QStringList arguments;
    QString folder;          // empty: the application's current folder
    QProcessEnvironment env; // empty: the application's own; never the program's secret variables
    // None: no limit. Zero or less expires at once.
    std::optional<qint64> timeoutMs;
    std::function<void(const QByteArray &)> onStdout;
    std::function<void(const QByteArray &)> onStderr;
    // Keep the output in the outcome (up to this many bytes per stream; the callbacks
    // still see all of it).
    qint64 keepBytes = 1 << 20;
    // The program is the sandbox in front of the real one: it also starts with no
    // descriptor but the standard three.
    bool sandboxed = false;
};

struct ChildOutcome {
    bool started = false;
    QString startError;          // why it could not be started
    std::optional<int> exitCode; // none after a time-out, a stop or a crash
    bool timedOut = false;
    bool stopped = false; // the tool step was stopped while it ran
    QByteArray out;
    QByteArray err;
    qint64 elapsedMs = 0; // from just before the start to the end

    bool succeeded() const { return exitCode && *exitCode == 0; }
};

// Runs the child to its end. ctx's tool step, when there is one, stops it.
QCoro::Task<ChildOutcome> runChild(ChildRequest request, RunContext ctx = {});

// The result map of a tool call that failed: {"ok": false, "error": error}.
QVariantMap toolFailure(const QString &error);

// A program found on the search path (UserPath) or given as a path; empty when none.
QString findProgram(const QString &name);

} // namespace qm
