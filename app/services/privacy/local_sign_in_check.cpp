#include "services/privacy/local_sign_in_check.h"

#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/secret_environment.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

namespace qm {

LocalSignInCheck &LocalSignInCheck::instance() {
    return StaticService<LocalSignInCheck>::instance([] { return new PolkitSignInCheck(); });
}

QCoro::Task<bool> PolkitSignInCheck::canAuthenticate() {
    co_return !QStandardPaths::findExecutable(QString::fromUtf8("pkcheck")).isEmpty();
}

QCoro::Task<LocalSignInCheck::Outcome> PolkitSignInCheck::authenticate(QString reason) {
    const QString pkcheck = QStandardPaths::findExecutable(QString::fromUtf8("pkcheck"));
    if (pkcheck.isEmpty())
        co_return Outcome::Unavailable;
    const qint64 pid = QCoreApplication::applicationPid();
    // The prompt blocks until the person answers; it runs on a worker thread.
    auto job = [pkcheck, pid, reason]() -> int {
        QProcess process;
        process.setProgram(pkcheck);
        process.setProcessEnvironment(platform::childEnvironment());
        process.setArguments({QStringLiteral("--action-id"), QString::fromLatin1(kPolkitAction),
                              QStringLiteral("--process"), QString::number(pid),
                              QStringLiteral("--allow-user-interaction"), QStringLiteral("--detail"),
                              QStringLiteral("message"), reason});
        process.start();
        if (!process.waitForStarted(5000))
            return -1;
        if (!process.waitForFinished(kPromptTimeoutMs)) {
            process.kill();
            process.waitForFinished(1000);
            return 3;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    const int code = co_await runOnWorker(std::move(job));
    log::devLog(QString::fromUtf8("JournalPrivacy"), QString::fromUtf8("pkcheck exit code %1").arg(code));
    co_return outcomeOfExitCode(code);
}

LocalSignInCheck::Outcome PolkitSignInCheck::outcomeOfExitCode(int code) {
    // pkcheck: 0 authorized, 1 not authorized, 3 the prompt was dismissed (a prompt
    // left unanswered is dismissed here too). 2 means a challenge was needed but no
    // prompt could be shown (no authentication agent); 127 is pkcheck's own error,
    // which is how it answers without a polkit service to ask; -1 is a pkcheck that
    // did not start or crashed. None of those asked the person anything.
    switch (code) {
    case 0:
        return Outcome::Confirmed;
    case 1:
    case 3:
        return Outcome::Refused;
    default:
        return Outcome::Unavailable;
    }
}

} // namespace qm
