// The computer-use driver's check: reading the output of "cua-driver doctor", finding
// the program where it may be, and running a small fake driver of ours.

#include "services/device/computer_use/cua_driver.h"
#include "support/await.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

const QString kNoDesktop = QStringLiteral(
    "This process has no interactive desktop, so the driver would report an empty screen instead of failing. "
    "Computer control is unavailable until the app runs in a logged-in session.");

// Writes an executable shell script that prints output when asked "doctor".
QString writeDriver(const QString &path, const QString &output) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("#!/bin/sh\n[ \"$1\" = doctor ] || exit 2\ncat <<'OUT'\n" + output.toUtf8() + "\nOUT\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

TEST(CuaDriverCore, ReadsTheChecksOutput) {
    struct Row {
        const char *what;
        QString output;
        bool works;
        QString error;
    };
    const QList<Row> rows = {
        {"interactive and nothing wrong", "[ok] interactive session: :0\n[ok] accessibility bus: up", true, ""},
        {"spaces inside the tag", "[ok   ]   interactive session: seat0", true, ""},
        {"no interactive session, errors as well", "[err] no display\n[ok] python: 3.12", false, kNoDesktop},
        {"the session line in capitals is not the line", "[OK] interactive session: :0", false, kNoDesktop},
        {"an error line", "[ok] interactive session: :0\r\n[err  ]  accessibility bus: not running\r\n", false,
         "accessibility bus: not running"},
        {"a failure line after a warning", "[ok] interactive session: :0\r[warn] slow\r  [fail] no input device", false,
         "no input device"},
        {"a failure tag in capitals is not taken as the line", "[ok] interactive session: :0\n[FAIL] no input", false,
         "The driver reported a problem with this machine."},
    };
    for (const Row &row : rows) {
        const CuaProbe probe = CuaDriverCore::readDoctor(row.output);
        EXPECT_EQ(probe.works, row.works) << row.what;
        EXPECT_EQ(probe.level, row.works ? "win-uia" : "") << row.what;
        EXPECT_EQ(probe.error, row.error) << row.what;
    }
    EXPECT_EQ(CuaDriverCore::firstProblem("[ok] fine\n[ok] still fine"), std::nullopt);
}

class CuaDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        qunsetenv("USERPROFILE");
        QDir(QDir::home().filePath(".quillmere")).removeRecursively();
        CuaDriver::instance().invalidate();
    }
    void TearDown() override {
        QDir(QDir::home().filePath(".quillmere")).removeRecursively();
        CuaDriver::instance().invalidate();
    }
    CuaProbe probe(bool refresh = false) { return await(CuaDriver::instance().probe(refresh), &clock); }

    VirtualClock clock;
    ScopedClock useClock{&clock};
};

TEST_F(CuaDriverTest, IsLookedForInItsOwnEnvironmentUnderTheHomeFolder) {
    const QString venv = QDir::home().filePath(".quillmere/runtime/cua");
    EXPECT_EQ(CuaDriverCore::venvDir(), venv);
    EXPECT_EQ(
        CuaDriverCore::candidatePaths().mid(1),
        QStringList({venv + "/lib/python3.12/site-packages/cua_driver/bin/cua-driver", venv + "/bin/cua-driver"}));
    EXPECT_EQ(CuaDriverCore::findBinary(), std::nullopt);
    const QString path = writeDriver(venv + "/bin/cua-driver", "[ok] interactive session: :0");
    EXPECT_EQ(CuaDriverCore::findBinary(), path);
}

TEST_F(CuaDriverTest, AbsentHereTheCheckSaysSoAndIsKeptUntilRefreshed) {
    CuaProbe first = probe();
    EXPECT_FALSE(first.works);
    EXPECT_EQ(first.error, "The computer-control driver is not installed on this machine.");

    // Installed since: the kept answer stands until a refresh.
    writeDriver(CuaDriverCore::venvDir() + "/bin/cua-driver", "[ok] interactive session: :0");
    EXPECT_FALSE(probe().works);
    const CuaProbe refreshed = probe(true);
    EXPECT_TRUE(refreshed.works);
    EXPECT_EQ(refreshed.level, "win-uia");
    EXPECT_TRUE(CuaDriver::instance().keptProbe()->works);
}

TEST_F(CuaDriverTest, RunsTheDriversCheck) {
    const QString path = writeDriver(CuaDriverCore::venvDir() + "/bin/cua-driver",
                                     "[ok] interactive session: :0\n[err] accessibility bus: not running");
    CuaProbe checked = await(CuaDriverCore::probeBinary(path), &clock);
    EXPECT_FALSE(checked.works);
    EXPECT_EQ(checked.error, "accessibility bus: not running");

    // A file that is not a program will not run.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    checked = await(CuaDriverCore::probeBinary(path), &clock);
    EXPECT_FALSE(checked.works);
    EXPECT_TRUE(checked.error.startsWith("The driver would not run: ")) << checked.error.toStdString();
}

} // namespace
