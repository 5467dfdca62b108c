#pragma once
// Cases of the running test program run again in a program of their own, for what one
// case leaves to the next: `--gtest_repeat=2` makes every named case of the second round
// come after all of the first, whatever order a round takes. A case meant only for such a
// run is told so by the variable kCasesAgainVariable and skips without it.

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace qm::test {

inline constexpr const char *kCasesAgainVariable = "QM_TEST_CASES_AGAIN";

struct CasesRun {
    bool ended = false;
    int exitCode = -1;
    QByteArray output;
};

// Runs the cases (full names) twice in one program, with env (the program's own when
// empty) and kCasesAgainVariable set; the run is ended at deadlineMs.
inline CasesRun runCasesAgain(const QStringList &cases, QProcessEnvironment env = {}, int deadlineMs = 120000) {
    CasesRun result;
    if (env.isEmpty())
        env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kCasesAgainVariable), QStringLiteral("1"));
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=") + cases.join(u':'), QStringLiteral("--gtest_repeat=2")});
    if (!run.waitForStarted(deadlineMs)) {
        result.output = "the test program did not start again";
        return result;
    }
    result.ended = run.waitForFinished(deadlineMs);
    if (!result.ended) {
        run.kill();
        run.waitForFinished(-1);
    }
    result.output = run.readAll();
    result.exitCode = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    return result;
}

inline bool inCasesAgainRun() { return !qEnvironmentVariableIsEmpty(kCasesAgainVariable); }

} // namespace qm::test
