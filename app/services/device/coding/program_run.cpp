#include "services/device/coding/program_run.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/secret_environment.h"
#include "services/device/tool_cancel.h"

#include <QProcess>

#include <memory>

namespace qm::coding {

QCoro::Task<ProgramRun> runProgram(QString program, QStringList arguments, qint64 limitMs,
                                   std::optional<QProcessEnvironment> environment) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(
        platform::childEnvironment(environment.value_or(QProcessEnvironment::systemEnvironment())));
    startInOwnProcessGroup(*process);
    Completer<void> ended;
    QObject::connect(process.get(), &QProcess::finished, process.get(), [ended]() mutable { ended.complete(); });
    QObject::connect(process.get(), &QProcess::errorOccurred, process.get(),
                     [ended](QProcess::ProcessError error) mutable {
                         if (error == QProcess::FailedToStart)
                             ended.complete();
                     });
    auto timedOut = std::make_shared<bool>(false);
    QProcess *raw = process.get();
    const Clock::TimerId timer = Clock::instance().schedule(limitMs, [raw, timedOut, ended]() mutable {
        *timedOut = true;
        killProcessTree(*raw);
        ended.complete();
    });
    process->start(program, arguments);
    co_await ended;
    Clock::instance().cancel(timer);

    ProgramRun run;
    run.started = process->error() != QProcess::FailedToStart;
    run.timedOut = *timedOut;
    if (run.timedOut && process->state() != QProcess::NotRunning)
        process->waitForFinished(1000);
    if (run.started && !run.timedOut && process->exitStatus() == QProcess::NormalExit)
        run.exitCode = process->exitCode();
    run.out = process->readAllStandardOutput();
    run.err = process->readAllStandardError();
    co_return run;
}

} // namespace qm::coding
