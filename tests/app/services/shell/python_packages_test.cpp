// The Python tool's packages, on the real python3, pip and bubblewrap: a package the
// tool installs with pip from a package index of our own (reached only through the
// run's network gate, host by host) lands in the workspace's ".python-packages" and is
// imported by the tool's next run; the runtime folder stays read-only; a run outside
// the sandbox neither imports from that folder nor is told of it; and a run whose gate
// refuses the index's host fails with the gate's words.

#include "app/services/shell/local_files_calls.h"
#include "app/services/shell/sandboxed_tools_test_support.h"
#include "platform/paths.h"
#include "services/sandbox/net_hosts.h"
#include "services/sandbox/sandbox.h"
#include "services/shell/shell_tool.h"
#include "services/shell/user_path.h"
#include "support/fake_http_server.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

const char *kWheelName = "demo_pkg-1.0-py3-none-any.whl";

// Every file under folder, relative to it, sorted.
QStringList filesUnder(const QString &folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

class PythonPackagesTest : public test::SandboxedToolsTest {
protected:
    void SetUp() override {
        SandboxedToolsTest::SetUp();
        QDir(ShellTool::workspace()).removeRecursively();
        // The system's interpreter (which the sandbox shows), found on its own folder.
        system = QStandardPaths::findExecutable("python3", {"/usr/bin", "/bin"});
        ASSERT_FALSE(system.isEmpty());
        UserPath::overrideForTests(QFileInfo(system).absolutePath());
        run(DevicePolicy::instance().setApprovalMode(ApprovalMode::automatic));
        // The chat has read outside words: every new host asks on a card.
        tools.outsideWordsSeen = true;

        // A package index of our own with one small wheel.
        const QString wheel = scratch.filePath(kWheelName);
        ASSERT_EQ(QProcess::execute(system, {"-c",
                                             "import sys, zipfile\n"
                                             "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                             "z.writestr('demo_pkg/__init__.py', 'WORD = \"installed\"\\n')\n"
                                             "z.writestr('demo_pkg-1.0.dist-info/METADATA', 'Metadata-Version: 2.1\\n"
                                             "Name: demo-pkg\\nVersion: 1.0\\n')\n"
                                             "z.writestr('demo_pkg-1.0.dist-info/WHEEL', 'Wheel-Version: 1.0\\n"
                                             "Generator: t\\nRoot-Is-Purelib: true\\nTag: py3-none-any\\n')\n"
                                             "z.writestr('demo_pkg-1.0.dist-info/RECORD', '')\n"
                                             "z.close()\n",
                                             wheel}),
                  0);
        index.route("GET", "/simple/demo-pkg/")
            .respond(200,
                     QByteArray("<html><body><a href=\"/files/") + kWheelName + "\">" + kWheelName +
                         "</a></body></html>",
                     {{"Content-Type", "text/html"}});
        index.route("GET", QStringLiteral("/files/") + kWheelName).respond(200, test::fileContents(wheel));
    }
    void TearDown() override {
        UserPath::overrideForTests(std::nullopt);
        QDir(ShellTool::workspace()).removeRecursively();
        qunsetenv(Sandbox::kProgramVariable);
        Sandbox::forgetForTests();
        SandboxedToolsTest::TearDown();
    }

    QString indexUrl() const { return "http://127.0.0.1:" + QString::number(index.port()) + "/simple/"; }
    // The install as the tool's description tells the model to write it, from a package
    // index of our own.
    QString installScript() const {
        return "import subprocess, sys\n"
               "r = subprocess.run([sys.executable, '-m', 'pip', 'install', '--no-cache-dir', "
               "'--disable-pip-version-check', '--index-url', '" +
               indexUrl() + "', 'demo-pkg'])\nsys.exit(r.returncode)\n";
    }

    // A Python program through the dispatcher; a card it raises is answered (allow or
    // deny) by the person's other device every second of virtual time.
    QVariantMap python(const QString &code, bool allow) {
        const int before = int(cards().size());
        const auto outcome = callWhileAnswered("run_python", {{"code", code}, {"_conversation_id", "packages"}}, allow);
        EXPECT_TRUE(outcome.result.ok) << outcome.result.error.toStdString();
        QVariantMap result = outcome.result.result;
        result.insert("_cards", int(cards().size()) - before);
        return result;
    }
    static std::string said(const QVariantMap &result) {
        return (result.value("stdout").toString() + u'\n' + result.value("stderr").toString() + u'\n' +
                result.value("error").toString())
            .toStdString();
    }

    QString system;
    QTemporaryDir scratch;
    test::FakeHttpServer index;
};

} // namespace

TEST_F(PythonPackagesTest, APackageTheToolInstalledIsImportedByItsNextRunAndTheRuntimeStaysReadOnly) {
    ASSERT_TRUE(run(Sandbox::ready())) << "bubblewrap must be installed (scripts/install-deps)";
    ASSERT_FALSE(Sandbox::socatProgram().isEmpty()) << "socat must be installed (scripts/install-deps)";
    const QString runtime = ShellTool::runtimeDir();
    const QStringList runtimeBefore = filesUnder(runtime);

    // The index's host is asked for on its card like any other, and reached through the gate.
    const QVariantMap installed = python(installScript(), true);
    ASSERT_EQ(installed.value("ok"), true) << said(installed);
    EXPECT_EQ(installed.value("_cards"), 1);
    const QList<QVariantMap> raised = cards();
    ASSERT_EQ(raised.size(), 1);
    EXPECT_EQ(raised.first().value("what"), "Connect to 127.0.0.1:" + QString::number(index.port()));
    EXPECT_EQ(index.requestsTo("/simple/demo-pkg/").size(), 1);
    EXPECT_EQ(index.requestsTo(QStringLiteral("/files/") + kWheelName).size(), 1);
    const QString packages = ShellTool::pythonPackagesDir();
    EXPECT_EQ(packages, platform::homeDir() + "/Quillmere/.python-packages");
    EXPECT_TRUE(QFileInfo(packages + "/demo_pkg/__init__.py").isFile());
    EXPECT_FALSE(installed.contains("network_refused"));

    // The next run imports it from there, and asks nothing.
    const QVariantMap imported = python("import demo_pkg\nprint(demo_pkg.WORD)\nprint(demo_pkg.__file__)", false);
    EXPECT_EQ(imported.value("ok"), true) << said(imported);
    EXPECT_EQ(imported.value("stdout"), "installed\n" + packages + "/demo_pkg/__init__.py");
    EXPECT_EQ(imported.value("_cards"), 0);

    // The runtime folder took nothing, and cannot be written from inside, not even
    // after the person allowed the new file on its card.
    EXPECT_EQ(filesUnder(runtime), runtimeBefore);
    const QVariantMap planted = python("import errno\n"
                                       "try:\n"
                                       "    open('" +
                                           runtime +
                                           "/planted.py', 'w').write('x')\n"
                                           "    print('written')\n"
                                           "except OSError as e:\n"
                                           "    print(errno.errorcode[e.errno])\n",
                                       true);
    EXPECT_EQ(planted.value("stdout"), "EROFS") << said(planted);
    EXPECT_FALSE(QFileInfo::exists(runtime + "/planted.py"));
}

TEST_F(PythonPackagesTest, ARunOutsideTheSandboxNeitherImportsThePackagesNorIsToldOfThem) {
    // A package as a sandboxed run leaves it.
    test::putFile(ShellTool::pythonPackagesDir() + "/demo_pkg/__init__.py", "WORD = 'installed'\n");
    ASSERT_TRUE(run(Sandbox::ready()));
    ASSERT_EQ(python("import demo_pkg\nprint(demo_pkg.WORD)", false).value("stdout"), "installed");
    const QString probe = "import os\n"
                          "print(os.environ.get('PYTHONPATH'), os.environ.get('PIP_TARGET'))\n"
                          "try:\n"
                          "    import demo_pkg\n"
                          "    print('imported')\n"
                          "except ImportError:\n"
                          "    print('not importable')\n";

    // Where the sandbox cannot start, the person allows each run on its card and it runs
    // outside: without the folder.
    qputenv(Sandbox::kProgramVariable, QFile::encodeName(scratch.filePath("no-bwrap")));
    Sandbox::forgetForTests();
    ASSERT_FALSE(run(Sandbox::ready()));
    const QVariantMap outside = python(probe, true);
    EXPECT_EQ(outside.value("_cards"), 1);
    EXPECT_EQ(outside.value("stdout"), "None None\nnot importable") << said(outside);

    // Nor does this program's own Python, started in the workspace with its environment.
    QProcess own;
    own.setWorkingDirectory(ShellTool::workspace());
    own.start(system, {"-c", probe});
    ASSERT_TRUE(own.waitForFinished(30'000));
    EXPECT_TRUE(own.readAllStandardOutput().trimmed().endsWith("not importable"));
}

TEST_F(PythonPackagesTest, AnInstallWhoseGateRefusesTheIndexFailsWithTheGatesWords) {
    ASSERT_TRUE(run(Sandbox::ready()));
    ASSERT_FALSE(Sandbox::socatProgram().isEmpty());
    const QVariantMap refused = python(installScript(), false);
    EXPECT_EQ(refused.value("ok"), false);
    EXPECT_GE(refused.value("_cards").toInt(), 1);
    const QString words = "Quillmere's network gate did not allow 127.0.0.1, so the program could not reach it. Do "
                          "not look for another way to reach it: tell the person, who can allow a host on its card "
                          "when it is asked for again, or add it to their list of allowed hosts.";
    EXPECT_EQ(refused.value("network_refused"), words);
    EXPECT_EQ(refused.value("error"), words) << said(refused);
    EXPECT_TRUE(index.requestsTo("/simple/demo-pkg/").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(ShellTool::pythonPackagesDir() + "/demo_pkg"));
}
