// The Python tool on this computer's python3, and the application's own runtime
// installed with a pinned uv: from the search path, or downloaded from a fake release
// server and checked against its published checksum. The uv here is a small program of
// ours that speaks uv's command line.

#include "app/services/device/tools/device_tools_test_support.h"
#include "app/services/shell/shell_test_support.h"
#include "platform/paths.h"
#include "services/shell/shell_tool.h"
#include "services/shell/user_path.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// A uv that installs a "Python" into UV_PYTHON_INSTALL_DIR three folders down, laid out
// as a real install is: python3.12 that hands over to the system's (QM_REAL_PYTHON), and
// python3 a link to it.
const QByteArray kFakeUv = R"sh(#!/bin/sh
if [ "$1" = python ] && [ "$2" = install ] && [ "$3" = 3.12 ]; then
  bin="$UV_PYTHON_INSTALL_DIR/cpython-3.12-linux/bin"
  mkdir -p "$bin"
  printf '#!/bin/sh\nexec %s "$@"\n' "$QM_REAL_PYTHON" > "$bin/python3.12"
  chmod +x "$bin/python3.12"
  ln -s python3.12 "$bin/python3"
  exit 0
fi
echo "unexpected: $*" >&2
exit 2
)sh";

class PythonToolTest : public test::DeviceToolsTest {
protected:
    void SetUp() override {
        DeviceToolsTest::SetUp();
        // The interpreter itself, not a launcher that needs its own search path.
        QProcess real;
        // The system's, which the sandbox shows (one in a hidden folder of a home is not).
        const QString system = QStandardPaths::findExecutable("python3", {"/usr/bin", "/bin"});
        real.start(system.isEmpty() ? QStringLiteral("python3") : system, {"-c", "import sys; print(sys.executable)"});
        ASSERT_TRUE(real.waitForFinished(30'000));
        const QByteArray interpreter = real.readAllStandardOutput().trimmed();
        qputenv("QM_REAL_PYTHON", interpreter);
        // Its own folder as the search path: a launcher script answers --version slowly
        // on a busy machine, and the 10 s check runs on the virtual clock.
        UserPath::overrideForTests(QFileInfo(QString::fromUtf8(interpreter)).absolutePath());
        ShellTool::instance().forgetFolder();
        QDir(ShellTool::runtimeDir()).removeRecursively();
    }
    void TearDown() override {
        UserPath::overrideForTests(std::nullopt);
        qunsetenv("QUILLMERE_UV_RELEASES_URL");
        DeviceToolsTest::TearDown();
    }
    QVariantMap python(const QString &code, QVariantMap extra = {}) {
        extra.insert("code", code);
        const auto outcome = call("run_python", extra, std::nullopt, std::nullopt, false, RunContext(), 5000);
        EXPECT_TRUE(outcome.result.ok) << outcome.result.error.toStdString();
        return outcome.result.result;
    }
    // The search path children get and programs are looked up on (the tests' own
    // helpers, such as tar, are started by the test itself).
    void searchPathOf(const QString &folders) { UserPath::overrideForTests(folders); }

    QTemporaryDir dir;
};

TEST_F(PythonToolTest, ScriptsRunOnThisComputersPythonInTheWorkingFolder) {
    // A folder of the person's that the sandbox shows (read-only).
    const QString folder = QDir(platform::homeDir()).filePath("Documents/scripts");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QVariantMap result =
        python("import os, sys\nprint(os.getcwd())\nprint(2 + 3)\nprint('caf\\u00e9', file=sys.stderr)\nsys.exit(0)",
               {{"cwd", folder}});
    EXPECT_EQ(result.value("ok"), true);
    EXPECT_EQ(result.value("stdout"), folder + "\n5");
    EXPECT_EQ(result.value("stderr"), QString::fromUtf8("café"));
    // The scratch file is gone once the run ends.
    EXPECT_TRUE(QDir(ShellTool::runtimeDir() + "/scratch").entryList(QDir::Files).isEmpty());

    const QVariantMap failed = python("raise SystemExit(4)");
    EXPECT_EQ(failed.value("exitCode"), 4);
    EXPECT_EQ(failed.value("ok"), false);
}

TEST_F(PythonToolTest, ScriptsNeverSeeTheProgramsOwnSecretVariables) {
    qputenv("QUILLMERE_MODEL_API_KEY", "sk-start-secret");
    qputenv("QUILLMERE_SYNC_TOKEN", "token-set-since");
    qputenv("QM_PLAIN_SETTING", "plain");
    const QVariantMap result =
        python("import os\nprint(sorted(k for k in os.environ if k in ('QUILLMERE_MODEL_API_KEY', "
               "'QUILLMERE_SYNC_TOKEN', 'QM_PLAIN_SETTING', 'PATH')))\n"
               "print('sk-start-secret' in repr(os.environ), 'token-set-since' in repr(os.environ))");
    qunsetenv("QUILLMERE_MODEL_API_KEY");
    qunsetenv("QUILLMERE_SYNC_TOKEN");
    qunsetenv("QM_PLAIN_SETTING");
    // By allow-list: the search path, never the program's secrets nor a setting off the list.
    EXPECT_EQ(result.value("stdout"), "['PATH']\nFalse False");
}

TEST_F(PythonToolTest, WithoutAnyPythonTheGateIsAskedAndThenTheAgentIsToldSo) {
    searchPathOf(dir.filePath("empty"));
    const QVariantMap result = python("print(1)");
    EXPECT_EQ(result.value("error"), "There is no Python on this computer yet. Quillmere can install one for itself "
                                     "\u2014 ask to set up the Python runtime.");
}

TEST_F(PythonToolTest, TheOwnRuntimeComesFromAUvOnTheSearchPathAndIsPreferred) {
    test::writeProgram(dir.filePath("bin/uv"), kFakeUv);
    searchPathOf(dir.filePath("bin") + ":" + QFileInfo(qEnvironmentVariable("QM_REAL_PYTHON")).absolutePath());
    const QVariantMap installed = run(ShellTool::ensureRuntime(), 5000);
    ASSERT_EQ(installed.value("ok"), true) << installed.value("error").toString().toStdString();
    EXPECT_EQ(installed.value("uv"), ShellTool::runtimeDir() + "/uv");
    // In the private data folder, which no sandbox can write: the file python3 links to.
    EXPECT_EQ(installed.value("python").toString(),
              ShellTool::runtimeDir() + "/python/cpython-3.12-linux/bin/python3.12");
    EXPECT_TRUE(installed.value("python").toString().startsWith(platform::productLocalDir() + "/runtime/"));
    EXPECT_EQ(run(ShellTool::pythonPath()), installed.value("python").toString());

    // A second call finds it and runs nothing.
    QFile::remove(ShellTool::runtimeDir() + "/uv");
    const QVariantMap again = run(ShellTool::ensureRuntime(), 5000);
    EXPECT_EQ(again.value("already"), true);
    EXPECT_EQ(python("print('own')").value("stdout"), "own");
}

TEST_F(PythonToolTest, AnInterpreterLinkThatLeavesTheRuntimeFolderIsNotTheOwnRuntime) {
    // A python3 in the runtime's folder that links to a program elsewhere.
    const QString elsewhere = dir.filePath("elsewhere/python3.12");
    test::writeProgram(elsewhere, "#!/bin/sh\nexit 0\n");
    const QString bin = ShellTool::runtimeDir() + "/python/cpython-3.12-linux/bin";
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QFile::link(elsewhere, bin + "/python3"));
    EXPECT_EQ(runWhileRealWorkGoesOn(ShellTool::pythonPath()), std::optional<QString>("python3"))
        << "the search path's python3 instead";
}

TEST_F(PythonToolTest, TheSearchForTheInterpreterStopsThreeFoldersDown) {
    const QString base = dir.filePath("python");
    test::writeProgram(base + "/a/b/c/python3", "#!/bin/sh\n");
    EXPECT_EQ(ShellTool::findFileNamed(base, "python3"), base + "/a/b/c/python3");
    QDir().rename(base + "/a/b/c", base + "/a/b/x");
    QDir().mkpath(base + "/a/b/c/d");
    QFile::rename(base + "/a/b/x/python3", base + "/a/b/c/d/python3");
    EXPECT_EQ(ShellTool::findFileNamed(base, "python3"), std::nullopt);
}

class UvDownloadTest : public PythonToolTest {
protected:
    // A release archive with uv in a folder of its own, as the releases are packed.
    QByteArray releaseArchive() {
        const QString staging = dir.filePath("staging");
        const QString folder = "uv-" + ShellTool::architecture() + "-unknown-linux-gnu";
        test::writeProgram(staging + "/" + folder + "/uv", kFakeUv);
        QProcess tar;
        tar.start("tar", {"-czf", dir.filePath("release.tar.gz"), "-C", staging, folder});
        EXPECT_TRUE(tar.waitForFinished(10'000));
        QFile file(dir.filePath("release.tar.gz"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    QString assetPath() const { return "/" + ShellTool::kUvVersion + "/" + ShellTool::uvAsset(); }
};

TEST_F(UvDownloadTest, ThePinnedReleaseIsCheckedAgainstItsPublishedChecksum) {
    searchPathOf(dir.filePath("nothing"));
    qputenv("QUILLMERE_UV_RELEASES_URL", backend.baseUrl().toUtf8());
    const QByteArray archive = releaseArchive();
    const QByteArray sum = QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex();
    backend.route("GET", assetPath() + ".sha256").respond(200, sum + "  " + ShellTool::uvAsset().toUtf8() + "\n");
    backend.route("GET", assetPath()).respond(200, archive);

    const QVariantMap installed = run(ShellTool::ensureRuntime(), 5000);
    ASSERT_EQ(installed.value("ok"), true) << installed.value("error").toString().toStdString();
    EXPECT_TRUE(QFileInfo(ShellTool::runtimeDir() + "/uv").isExecutable());
    EXPECT_FALSE(QFile::exists(ShellTool::runtimeDir() + "/" + ShellTool::uvAsset()));
}

TEST_F(UvDownloadTest, ADownloadThatDoesNotMatchIsNeverUsed) {
    searchPathOf(dir.filePath("nothing"));
    qputenv("QUILLMERE_UV_RELEASES_URL", backend.baseUrl().toUtf8());
    backend.route("GET", assetPath() + ".sha256").respond(200, QByteArray(64, 'a') + "  uv.tar.gz\n");
    backend.route("GET", assetPath()).respond(200, releaseArchive());
    const QVariantMap failed = run(ShellTool::ensureRuntime(), 5000);
    EXPECT_EQ(failed.value("error"), "Could not download the Python runtime: the download does not match its "
                                     "published checksum, so it was not used.");
    EXPECT_FALSE(QFile::exists(ShellTool::runtimeDir() + "/uv"));
    EXPECT_FALSE(QFile::exists(ShellTool::runtimeDir() + "/" + ShellTool::uvAsset()));

    backend.clearRoutes();
    backend.route("GET", assetPath() + ".sha256").respond(404, "no");
    EXPECT_EQ(run(ShellTool::ensureRuntime(), 5000).value("error"),
              "Could not download the Python runtime (HTTP 404).");
}

} // namespace
