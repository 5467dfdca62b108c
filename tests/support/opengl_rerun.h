#pragma once
// One case of the running test program run again with Qt Quick on OpenGL: the offscreen
// platform has no OpenGL here, so the case runs on an X server of its own (Xvfb, Mesa)
// with the given variable set, which tells the case it is the run that draws.

#include "support/private_x_server.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include <cstdio>

namespace qm::test {

struct OpenGlRun {
    bool ended = false;
    bool normalExit = false;
    int exitCode = -1;
    QByteArray output;
};

// `extra` adds variables to the run's environment (QT_SCALE_FACTOR, say).
inline OpenGlRun runCaseOnOpenGl(const char *flag, const QString &caseName,
                                 const QProcessEnvironment &extra = QProcessEnvironment()) {
    OpenGlRun result;
    PrivateXServer x(640, 480);
    if (!x.ok()) {
        result.output = "no X server of the test's own could be started";
        return result;
    }
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", x.display());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_QUICK_BACKEND", "rhi");
    env.insert("QSG_RHI_BACKEND", "opengl");
    env.insert(QString::fromLatin1(flag), "1");
    env.insert(extra);
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + caseName});
    if (!run.waitForStarted(10000)) {
        result.output = "the test program did not start again";
        return result;
    }
    result.ended = run.waitForFinished(120000);
    if (!result.ended) {
        run.kill();
        run.waitForFinished(5000);
    }
    result.output = run.readAll();
    result.normalExit = run.exitStatus() == QProcess::NormalExit;
    result.exitCode = run.exitCode();
    return result;
}

// The case run again on OpenGL passes; the lines of its output holding `shown` (its
// measures) are printed with this run's.
inline void expectCasePassesOnOpenGl(const char *flag, const QString &caseName, const char *shown,
                                     const QProcessEnvironment &extra = QProcessEnvironment()) {
    const OpenGlRun run = runCaseOnOpenGl(flag, caseName, extra);
    ASSERT_TRUE(run.ended) << run.output.toStdString();
    EXPECT_TRUE(run.normalExit);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
    for (const QByteArray &line : run.output.split('\n')) {
        if (line.contains(shown))
            std::printf("%s\n", line.constData());
    }
}

} // namespace qm::test
