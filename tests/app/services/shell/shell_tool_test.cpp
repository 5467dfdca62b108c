// The shell tool on the real sh: the wrapper's marker and the working folder kept per
// conversation, exit codes, time-outs on the virtual clock, a stop that ends the whole
// process group, the output cap, and the command log with secrets masked.

#include "app/services/device/tools/device_tools_test_support.h"
#include "platform/secret_environment.h"
#include "services/device/tool_cancel.h"
#include "services/shell/shell_tool.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace qm;

namespace {

class ShellToolTest : public test::DeviceToolsTest {
protected:
    void SetUp() override {
        DeviceToolsTest::SetUp();
        ShellTool::instance().forgetFolder();
        QFile::remove(ShellTool::commandLogPath());
    }

    // A command through the dispatcher, in a conversation. The loop must stay quiet for
    // a while of real time before virtual time jumps, so a command that runs a moment is
    // never overtaken by its own time-out.
    QVariantMap command(const QString &text, const QString &conversation = "c1", QVariantMap extra = {},
                        int idleRealMs = 3000, QList<QVariantMap> *progress = nullptr) {
        extra.insert("command", text);
        extra.insert("_conversation_id", conversation);
        const auto outcome = call("run_command", extra, std::nullopt, std::nullopt, false, RunContext(), idleRealMs);
        EXPECT_TRUE(outcome.result.ok) << outcome.result.error.toStdString();
        if (progress)
            *progress = outcome.progress;
        return outcome.result.result;
    }

    static QString logText() {
        QFile file(ShellTool::commandLogPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // In the home folder: the sandbox gives every command a /tmp of its own.
    QTemporaryDir dir{QDir::home().filePath("shell-test-XXXXXX")};
};

TEST_F(ShellToolTest, TheFolderACommandEndsInIsTheNextOnesInTheSameConversationOnly) {
    QDir(dir.path()).mkpath("sub");
    const QString sub = QDir(dir.path()).filePath("sub");

    const QVariantMap moved = command("cd " + sub, "c1");
    EXPECT_EQ(moved.value("ok"), true);
    EXPECT_EQ(moved.value("cwd"), sub);
    EXPECT_EQ(moved.value("cwd_changed"), "This command changed directory. The next one will run in " + sub +
                                              " unless you pass working_directory.");
    EXPECT_FALSE(moved.contains("stdout")); // the marker line is never output

    EXPECT_EQ(command("pwd", "c1").value("stdout"), sub);
    // Another conversation (or device) is not moved by it: its relative paths stay put.
    EXPECT_EQ(command("pwd", "c2").value("stdout"), ShellTool::workspace());

    // A given folder that the command does not leave becomes the remembered one, with no
    // change reported.
    const QVariantMap given = command("true", "c2", {{"cwd", "  " + dir.path() + " "}});
    EXPECT_FALSE(given.contains("cwd_changed"));
    EXPECT_EQ(command("pwd", "c2").value("stdout"), dir.path());

    // Output that does not end its line keeps its words, and the folder it ends in is
    // still the next command's.
    const QVariantMap unended = command("cd " + sub + " && printf ok", "c3");
    EXPECT_EQ(unended.value("stdout"), "ok");
    EXPECT_EQ(unended.value("cwd"), sub);
    EXPECT_EQ(command("pwd", "c3").value("stdout"), sub);

    // A remembered folder that is gone is forgotten: the product folder again.
    QDir(sub).removeRecursively();
    EXPECT_EQ(command("pwd", "c1").value("stdout"), ShellTool::workspace());
}

TEST_F(ShellToolTest, NoCommandSeesTheProgramsOwnSecretVariables) {
    // One given at start (taken out of the environment then) and one set since.
    qputenv("QUILLMERE_MODEL_API_KEY", "sk-start-secret");
    platform::takeProgramSecrets();
    qputenv("QUILLMERE_CODING_TOKEN", "coding-token-since");
    qputenv("QM_PLAIN_SETTING", "plain");
    const QVariantMap result = command("printenv; env; sh -c printenv", "env");
    qunsetenv("QUILLMERE_CODING_TOKEN");
    qunsetenv("QM_PLAIN_SETTING");
    platform::forgetProgramSecretsForTests();
    const QString out = result.value("stdout").toString();
    // The environment is an allow-list: the search path comes in, a setting of the
    // person's that is not on it does not.
    EXPECT_TRUE(out.contains("PATH=")) << out.toStdString();
    for (const char *secret : {"QUILLMERE_MODEL_API_KEY", "sk-start-secret", "QUILLMERE_CODING_TOKEN",
                               "coding-token-since", "QM_PLAIN_SETTING"})
        EXPECT_FALSE(out.contains(secret)) << secret;
}

TEST_F(ShellToolTest, ExitCodesAndCommandsThatEndTheScriptEarly) {
    struct Case {
        const char *name;
        QString text;
        int exitCode;
    };
    const QList<Case> cases{
        {"a clean command", "echo fine", 0},
        {"a failing command", "false", 1},
        {"a program that exits with 5", "sh -c 'exit 5'", 5},
        {"an exit of its own", "cd / && exit 3", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap result = command(c.text, "codes");
        EXPECT_EQ(result.value("exitCode").toInt(), c.exitCode);
        EXPECT_EQ(result.value("ok"), c.exitCode == 0);
        EXPECT_FALSE(result.contains("error"));
    }
    // The early exit printed no marker: the folder did not move to "/".
    EXPECT_EQ(command("pwd", "codes").value("stdout"), ShellTool::workspace());
}

TEST_F(ShellToolTest, TimeOutsEndTheRunOnTheVirtualClock) {
    const qint64 started = clock.elapsedMs();
    const QVariantMap shortOne = command("cd / && sleep 30", "t", {{"timeout_seconds", 5}}, 200);
    EXPECT_EQ(shortOne.value("ok"), false);
    EXPECT_TRUE(shortOne.value("exitCode").isNull());
    EXPECT_EQ(shortOne.value("error"), "It was still running after 0 minutes and was stopped.");
    EXPECT_GE(clock.elapsedMs() - started, 5'000);
    EXPECT_LT(clock.elapsedMs() - started, 60'000);
    EXPECT_GE(shortOne.value("seconds").toInt(), 5);

    const QVariantMap longOne = command("sleep 30", "t", {}, 200);
    EXPECT_EQ(longOne.value("error"), "It was still running after 10 minutes and was stopped.");
    EXPECT_TRUE(logText().contains("exit=null  cwd="));
    // A timed-out command never moves the folder.
    EXPECT_EQ(command("pwd", "t").value("stdout"), ShellTool::workspace());
}

TEST_F(ShellToolTest, AStopEndsTheWholeProcessGroupOnce) {
    const QString pidFile = dir.filePath("pid");
    auto step = StepCancelToken::create();
    const RunContext ctx = bindToolCancel(RunContext(), step);
    Clock::instance().schedule(2'000, [step] { step->cancel(); });
    const QString text = "sleep 300 & echo $! > " + pidFile + "; wait";
    const QVariantMap result = run(ShellTool::spawn(text, dir.path(), "stop", std::nullopt, {}, ctx), 500);

    EXPECT_EQ(result.value("stopped_by_user"), true);
    EXPECT_EQ(result.value("ok"), false);
    EXPECT_TRUE(result.value("error").toString().startsWith("Stopped by the user."));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t background = file.readAll().trimmed().toInt();
    ASSERT_GT(background, 0);
    // The background sleep, in the same group, is gone as well (or only waits to be reaped).
    EXPECT_TRUE(test::waitUntil(
        [background] {
            if (::kill(background, 0) != 0)
                return true;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(background));
            return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
        },
        3000));

    // A step stopped before the start starts nothing.
    const QVariantMap before = run(ShellTool::spawn("touch " + dir.filePath("never"), dir.path(), "stop", {}, {}, ctx));
    EXPECT_EQ(before.value("stopped_by_user"), true);
    EXPECT_FALSE(QFile::exists(dir.filePath("never")));
}

TEST_F(ShellToolTest, OutputIsForwardedLineByLineAndCapped) {
    QList<QVariantMap> progress;
    const QVariantMap small = command("echo one; echo two >&2; printf '\\200\\n'", "o", {}, 3000, &progress);
    EXPECT_EQ(small.value("stdout"), QString("one\n") + QChar(0x20AC));
    EXPECT_EQ(small.value("stderr"), "two");
    QStringList details;
    for (const QVariantMap &report : progress)
        details << report.value("detail").toString();
    EXPECT_TRUE(details.contains("one"));
    EXPECT_TRUE(details.contains("two"));

    // 23,999 characters and the line feed are exactly the cap: kept whole.
    const QVariantMap exact = command("head -c 23999 /dev/zero | tr '\\0' a; echo", "o");
    EXPECT_EQ(exact.value("stdout").toString().size(), 23'999);
    // A command that prints far more keeps a bounded part and says so.
    const QVariantMap endless = command("yes 0123456789 | head -n 50000", "o");
    const QString out = endless.value("stdout").toString();
    EXPECT_TRUE(out.endsWith(QString("\n") + QChar(0x2026) + " (output truncated)"));
    EXPECT_LE(out.size(), 24'000 + 30);
}

TEST_F(ShellToolTest, TheLogKeepsEveryCommandWithSecretsMaskedAndRollsOver) {
    command("export API_TOKEN=abc123secret; mysql_pwd=hunter2 echo https://ann:pw@example.com/x?sig=zzz", "l");
    const QString log = logText();
    EXPECT_TRUE(log.contains("  exit=")) << log.toStdString();
    EXPECT_TRUE(log.contains("\n  export API_TOKEN=")) << log.toStdString();
    for (const char *secret : {"abc123secret", "hunter2", "sig=zzz", ":pw@"})
        EXPECT_FALSE(log.contains(secret)) << secret;

    // Past its limit the log rolls over to commands.log.1.
    {
        QFile big(ShellTool::commandLogPath());
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(ShellTool::kLogLimitBytes + 10, 'x'));
    }
    command("echo again", "l");
    EXPECT_TRUE(QFile::exists(ShellTool::commandLogPath() + ".1"));
    EXPECT_LT(QFileInfo(ShellTool::commandLogPath()).size(), 1000);
}

TEST(ShellToolLog, CommandsLoseTheirSecretsButKeepTheirShape) {
    struct Case {
        QString command;
        QString logged;
    };
    const QString m = QStringLiteral("\u2022\u2022\u2022");
    const QList<Case> cases{
        {"mysql -u root -psecret db", "mysql -u root -p" + m + " db"},
        {"gh auth login --with-token ghp_abcdefghijklmnopqrstuvwxyz0123", "gh auth login --with-token " + m},
        {"curl -H 'Authorization: Bearer abc.def' x", "curl -H 'Authorization: Bearer " + m + "' x"},
        {"PASSWORD=\"p a s s\" ./run", "PASSWORD=" + m + " ./run"},
        {"ls -la ~/Documents", "ls -la ~/Documents"},
        {"echo $((1+2))", "echo $((1+2))"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ShellTool::commandForLog(c.command), c.logged) << c.command.toStdString();
}

} // namespace
