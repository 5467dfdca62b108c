// The computer-use driver: reading its check output, and installing, enrolling and
// unenrolling with a uv and a driver that are small programs of ours speaking their
// command lines.

#include "app/services/device/tools/device_tools_test_support.h"
#include "app/services/shell/shell_test_support.h"
#include "services/mcp/mcp_registry.h"
#include "services/shell/cua_driver.h"
#include "services/shell/shell_tool.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// A driver that records how it was called and answers "doctor" with DOCTOR_OUTPUT.
QByteArray fakeDriver(const QByteArray &doctorOutput) {
    return "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/calls\"\nif [ \"$1\" = doctor ]; then printf '%s\\n' '" +
           doctorOutput + "'; fi\nexit 0\n";
}

TEST(CuaDriverCoreTest, TheCheckOutputDecidesWhetherItWorks) {
    struct Case {
        const char *name;
        QString output;
        bool ok;
        QString error;
    };
    const QString noDesktop = "This process has no interactive desktop, so the driver would report an empty screen "
                              "instead of failing. Computer control is unavailable until the app runs in a "
                              "logged-in session.";
    const QList<Case> cases{
        {"a working desktop", "[ok ] interactive session: yes\n[ok] accessibility: on", true, {}},
        {"no interactive session, even with errors", "[err] no display\n[ok] python: 3.12", false, noDesktop},
        {"a problem line", "[ok] interactive session: yes\r\n[fail  ]   accessibility is off\r\n", false,
         "accessibility is off"},
        {"a problem tag in capitals is not taken", "[ok] interactive session: yes\n[ERR] broken", false,
         "The driver reported a problem with this machine."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CuaProbe probe = CuaDriverCore::readDoctor(c.output);
        EXPECT_EQ(probe.ok, c.ok);
        EXPECT_EQ(probe.error, c.error);
        if (c.ok) {
            EXPECT_EQ(probe.level, CuaDriverCore::kLevel);
        }
    }
    EXPECT_TRUE(CuaDriverCore::isAgentTool("click"));
    EXPECT_TRUE(CuaDriverCore::isAgentTool("health_report"));
    EXPECT_FALSE(CuaDriverCore::isAgentTool("record_screen"));
}

class CuaDriverTest : public test::DeviceToolsTest {
protected:
    void SetUp() override {
        DeviceToolsTest::SetUp();
        QDir(ShellTool::runtimeDir()).removeRecursively();
        QDir(CuaDriver::skillDir()).removeRecursively();
        CuaDriver::instance().invalidate();
    }
    QString driverPath() const { return CuaDriverCore::venvDir() + "/bin/cua-driver"; }
    QString calls() const {
        QFile file(CuaDriverCore::venvDir() + "/bin/calls");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(CuaDriverTest, EnrollingInstallsTheDriverWithUvChecksItAndStagesTheSkill) {
    // The own runtime is there already; uv makes the environment and installs the driver.
    test::writeProgram(ShellTool::runtimeDir() + "/python/cpython-3.12/bin/python3", "#!/bin/sh\nexit 0\n");
    const QByteArray driver = fakeDriver("[ok] interactive session: yes");
    QByteArray uv = "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/uv-calls\"\n"
                    "if [ \"$1\" = venv ]; then mkdir -p \"$2/bin\"; exit 0; fi\n"
                    "if [ \"$1\" = pip ] && [ \"$5\" = cua-driver==0.22.0 ]; then\n"
                    "  venv=$(dirname \"$(dirname \"$4\")\")\n  cat > \"$venv/bin/cua-driver\" <<'DRIVER'\n" +
                    driver + "DRIVER\n  chmod +x \"$venv/bin/cua-driver\"\n  exit 0\nfi\nexit 1\n";
    test::writeProgram(ShellTool::runtimeDir() + "/uv", uv);

    EXPECT_FALSE(CuaDriver::serverConfig().has_value());
    const QVariantMap enrolled = run(CuaDriver::instance().enrol(), 3000);
    ASSERT_EQ(enrolled.value("ok"), true) << enrolled.value("error").toString().toStdString();
    EXPECT_EQ(enrolled.value("level"), CuaDriverCore::kLevel);
    EXPECT_TRUE(CuaDriver::isEnrolled());
    EXPECT_TRUE(QFile::exists(CuaDriver::skillDir() + "/SKILL.md"));
    EXPECT_TRUE(calls().contains("telemetry disable"));
    QFile uvCalls(ShellTool::runtimeDir() + "/uv-calls");
    ASSERT_TRUE(uvCalls.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(uvCalls.readAll()), "venv " + CuaDriverCore::venvDir() +
                                                        " --python 3.12\npip install --python " +
                                                        CuaDriverCore::venvDir() + "/bin/python cua-driver==0.22.0\n");
    const std::optional<McpServerConfig> server = CuaDriver::serverConfig();
    ASSERT_TRUE(server.has_value());
    EXPECT_EQ(server->key, "Computer");
    EXPECT_EQ(server->args, QStringList{"mcp"});

    run(CuaDriver::instance().unenrol());
    EXPECT_FALSE(CuaDriver::isEnrolled());
    EXPECT_FALSE(QFileInfo::exists(CuaDriver::skillDir()));
    EXPECT_FALSE(CuaDriver::instance().keptProbe().has_value());
    // Enrolling again installs nothing: the driver is still there.
    QFile::remove(ShellTool::runtimeDir() + "/uv");
    const QVariantMap again = run(CuaDriver::instance().install(), 3000);
    EXPECT_EQ(again.value("already"), true);
}

TEST_F(CuaDriverTest, ADriverWithoutADesktopIsNotEnrolled) {
    test::writeProgram(driverPath(), fakeDriver("[err] no display"));
    const QVariantMap enrolled = run(CuaDriver::instance().enrol(), 3000);
    EXPECT_EQ(enrolled.value("ok"), false);
    EXPECT_TRUE(enrolled.value("error").toString().startsWith("This process has no interactive desktop"));
    EXPECT_FALSE(CuaDriver::isEnrolled());
    EXPECT_FALSE(QFileInfo::exists(CuaDriver::skillDir()));
    // The failed probe is kept for callers that do not refresh.
    EXPECT_FALSE(run(CuaDriver::instance().probe()).ok);
}

} // namespace
