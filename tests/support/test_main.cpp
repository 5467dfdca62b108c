// The main of every test program: an offscreen Qt application and GoogleTest.
#include <QApplication>
#include <QDateTime>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>

#include "child_role.h"
#include "foundation/clock_fallback.h"
#include "foundation/diagnostics.h"
#include "shifted_clock.h"
#include "test_iteration.h"
#include "traffic.h"

namespace {

// Keeps the round of a repeated run where the tests can read it.
class IterationListener : public ::testing::EmptyTestEventListener {
    void OnTestIterationStart(const ::testing::UnitTest &, int iteration) override {
        qm::test::testIteration() = iteration;
    }
};

// A log sink or debug printing a case set and did not put back ends with the case: the
// next case's lines never reach a sink that captured the last one's (gone) variables.
class LogAfterCaseListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { debugWas = qm::log::debugEnabled(); }
    void OnTestEnd(const ::testing::TestInfo &) override {
        qm::log::setPrintSink({});
        qm::log::setDebugEnabled(debugWas);
    }
    bool debugWas = false;
};

} // namespace

int main(int argc, char **argv) {
    // QM_TEST_X11: real X11 windows when a display is there (the X11 tests' run).
    const bool x11 = !qEnvironmentVariableIsEmpty("QM_TEST_X11") && !qEnvironmentVariableIsEmpty("DISPLAY");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen");
    // Tests never touch the real person's folders.
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("QM_TEST_KEEP_HOME")) {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
        qputenv("XDG_STATE_HOME", (home.path() + "/.local/state").toUtf8());
    }
    // Tests never start the computer's own browser as the agent's: a test that wants one
    // names its program (headless Chromium) itself.
    if (qEnvironmentVariableIsEmpty("QUILLMERE_AGENT_CHROME"))
        qputenv("QUILLMERE_AGENT_CHROME", "/nonexistent/quillmere-tests-name-their-browser");
    // Nor the local helper service that the build lays beside the test programs: a test
    // that wants it names it.
    if (qEnvironmentVariableIsEmpty("QUILLMERE_LOCAL_SERVICE"))
        qputenv("QUILLMERE_LOCAL_SERVICE", "off");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv); // widgets too: the tray menu is a QMenu
    // The process network manager numbers its requests, so that waits can tell a
    // request on its way from one a fake server holds.
    qm::test::TrackingNetworkManager::installForTests();
    // QM_TEST_CLOCK_START (an ISO date and time, local unless it names its offset): the
    // real clock as the product reads it starts at that instant, for a run of the suite
    // at a year's last minute or across a change of summer time. The clock is kept to the
    // process's very end: the application's last routines read the time too.
    if (const QString start = qEnvironmentVariable("QM_TEST_CLOCK_START"); !start.isEmpty()) {
        const QDateTime at = QDateTime::fromString(start, Qt::ISODate);
        if (!at.isValid()) {
            std::fprintf(stderr, "QM_TEST_CLOCK_START is no ISO date and time: %s\n", qPrintable(start));
            return 2;
        }
        qm::installFallbackClock(new qm::test::ShiftedClock(at));
    }
    // Started by one of its own tests to play a child's part: that part alone runs.
    const QString role = qEnvironmentVariable(qm::test::kChildRoleVariable);
    if (!role.isEmpty()) {
        const auto found = qm::test::childRoles().constFind(role);
        return found == qm::test::childRoles().constEnd() ? 127 : (*found)();
    }
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new IterationListener);
    ::testing::UnitTest::GetInstance()->listeners().Append(new LogAfterCaseListener);
    return RUN_ALL_TESTS();
}
