#include "services/shell/child_process.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/secret_environment.h"
#include "services/device/tool_cancel.h"
#include "services/sandbox/child_tree.h"
#include "services/sandbox/sandbox.h"
#include "services/shell/user_path.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <memory>

namespace qm {

namespace {

struct Running {
    QProcess process;
    Completer<void> ended;
    ChildOutcome outcome;
    qint64 keepBytes = 0;
    QPointer<ChildTree> tree; // the process's child
};

void keep(QByteArray &into, const QByteArray &chunk, qint64 limit) {
    if (into.size() < limit)
        into += chunk.left(limit - into.size());
}

// The hard end of the child and everything it started, inside the sandbox too.
void endTree(Running &run) {
    if (run.tree)
        run.tree->endNow();
    else
        killProcessTree(run.process);
}

} // namespace

QCoro::Task<ChildOutcome> runChild(ChildRequest request, RunContext ctx) {
    auto run = std::make_shared<Running>();
    run->keepBytes = request.keepBytes;
    QProcess &process = run->process;
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    if (!request.folder.isEmpty())
        process.setWorkingDirectory(request.folder);
    // Whatever the caller built, the program's own secrets stay out of the child.
    process.setProcessEnvironment(
        platform::childEnvironment(request.env.isEmpty() ? QProcessEnvironment::systemEnvironment() : request.env));
    process.setInputChannelMode(QProcess::ManagedInputChannel);
    // Its processes, for the stop, the time-out and the program's quit (the tree lives as
    // the process's child).
    auto *tree = new ChildTree(&process, request.sandboxed);
    run->tree = tree;
    if (request.sandboxed) {
        // bwrap reports the sandbox's first process (its options may come in any order).
        if (tree->reportFd() >= 0)
            process.setArguments(QStringList{QStringLiteral("--info-fd"), QString::number(tree->reportFd())} +
                                 request.arguments);
        Sandbox::prepare(process, tree->reportFd());
    } else {
        startInOwnProcessGroup(process);
    }

    std::weak_ptr<Running> weak = run;
    auto onOut = request.onStdout;
    auto onErr = request.onStderr;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [weak, onOut] {
        if (auto r = weak.lock()) {
            const QByteArray chunk = r->process.readAllStandardOutput();
            keep(r->outcome.out, chunk, r->keepBytes);
            if (onOut)
                onOut(chunk);
        }
    });
    QObject::connect(&process, &QProcess::readyReadStandardError, &process, [weak, onErr] {
        if (auto r = weak.lock()) {
            const QByteArray chunk = r->process.readAllStandardError();
            keep(r->outcome.err, chunk, r->keepBytes);
            if (onErr)
                onErr(chunk);
        }
    });
    QObject::connect(&process, &QProcess::finished, &process, [weak](int code, QProcess::ExitStatus status) {
        if (auto r = weak.lock()) {
            if (status == QProcess::NormalExit && !r->outcome.timedOut && !r->outcome.stopped &&
                !(r->tree && r->tree->endedHere()))
                r->outcome.exitCode = code;
            r->ended.complete();
        }
    });
    QObject::connect(&process, &QProcess::errorOccurred, &process, [weak](QProcess::ProcessError error) {
        if (auto r = weak.lock()) {
            if (error == QProcess::FailedToStart) {
                r->outcome.startError = r->process.errorString();
                r->ended.complete();
            }
        }
    });

    // The clock the run started on may go before the child ends (a test's virtual clock
    // at the end of its case): its timer and time are read only while it lives, and the
    // run's length then comes from the machine's own monotonic time.
    Clock &clock = Clock::instance();
    const std::weak_ptr<void> clockAlive = clock.lifetime();
    const qint64 startedAt = clock.elapsedMs();
    QElapsedTimer steady;
    steady.start();
    process.start();
    tree->launched();
    // Tool children read nothing: an end of input at once, rather than a wait.
    process.closeWriteChannel();
    // A program that cannot be started is reported by errorOccurred, which ends the wait.
    run->outcome.started = true;

    std::optional<Clock::TimerId> timer;
    if (request.timeoutMs) {
        timer = clock.schedule(std::max<qint64>(0, *request.timeoutMs), [weak] {
            if (auto r = weak.lock()) {
                if (r->ended.isCompleted())
                    return;
                r->outcome.timedOut = true;
                endTree(*r);
            }
        });
    }
    const std::function<void()> unhook = onStepStop(ctx, [weak] {
        if (auto r = weak.lock()) {
            if (r->ended.isCompleted() || r->outcome.stopped)
                return;
            r->outcome.stopped = true;
            endTree(*r);
        }
    });

    co_await run->ended;
    unhook();
    const bool clockLives = !clockAlive.expired();
    if (timer && clockLives)
        clock.cancel(*timer);
    if (!run->outcome.startError.isEmpty())
        run->outcome.started = false;
    run->outcome.elapsedMs = clockLives ? clock.elapsedMs() - startedAt : steady.elapsed();
    ChildOutcome outcome = run->outcome;
    co_return outcome;
}

QVariantMap toolFailure(const QString &error) {
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

QString findProgram(const QString &name) {
    if (name.contains(u'/'))
        return QFileInfo(name).isExecutable() ? name : QString();
    return QStandardPaths::findExecutable(name, UserPath::value().split(QDir::listSeparator(), Qt::SkipEmptyParts));
}

} // namespace qm
