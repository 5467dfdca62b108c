#include "services/device/coding/codex_janitor.h"

#include "app/services/device/coding/coding_test_support.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include <unistd.h>

using namespace qm;

namespace {

class CodexJanitorTest : public test::CodingTest {
protected:
    void TearDown() override {
        CodexJanitor::instance().setRemover({});
        CodingTest::TearDown();
    }
    CleanupReport sweep(bool aggressive = false) { return run(CodexJanitor::instance().sweep(aggressive), 2000); }
    static QString rootPath(const QString &rest) { return QDir(CodexRuntime::root()).filePath(rest); }
    static QString homePath(const QString &rest) { return QDir(CodexRuntime::codexHome()).filePath(rest); }
    // A file whose last change lies days before the clock's now.
    void sessionFile(const QString &name, double daysOld) {
        const QString path = homePath("sessions/2026/12/01/" + name);
        writeFile(path, "{}\n");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromMSecsSinceEpoch(clock.nowMs() - qint64(daysOld * 86'400'000)),
                                     QFileDevice::FileModificationTime));
    }
};

TEST_F(CodexJanitorTest, RemovesOldInstallsAndInterruptedDownloadsKeepingThePinnedOne) {
    writeFile(rootPath("0.146.2/vendor/codex"), QByteArray(3000, 'x'));
    writeFile(rootPath("0.146.2/README.md"), QByteArray(100, 'x'));
    writeFile(rootPath("0.147.0/vendor/codex"), QByteArray(10, 'x'));
    writeFile(rootPath(".staging-0.147.0/pkg.tgz"), QByteArray(50, 'x'));
    writeFile(rootPath("tools/helper"), "x");
    writeFile(rootPath("1.0-notes.txt"), "x");

    const CleanupReport report = sweep();
    EXPECT_EQ(report.removed, (QStringList{"old install 0.146.2", "interrupted download"}));
    EXPECT_EQ(report.kept, QStringList{"0.147.0 (in use)"});
    EXPECT_TRUE(report.problems.isEmpty());
    EXPECT_EQ(report.bytesFreed, 3150);
    EXPECT_EQ(readableBytes(report.bytesFreed), "3.1 KB");
    EXPECT_EQ(report.freedHuman(), "0.0 MB");
    EXPECT_FALSE(QFileInfo::exists(rootPath("0.146.2")));
    EXPECT_TRUE(QFileInfo::exists(rootPath("0.147.0/vendor/codex")));
    EXPECT_TRUE(QFileInfo::exists(rootPath("tools/helper")));
    EXPECT_TRUE(QFileInfo::exists(rootPath("1.0-notes.txt")));
}

TEST_F(CodexJanitorTest, KeepsSessionsOfKnownThreadsAndRecentOnes) {
    run(ProjectRegistry::instance().remember("/src/app"));
    run(ProjectRegistry::instance().noteSession("/src/app", "th-keep"));
    sessionFile("rollout-2026-01-01-th-keep.jsonl", 300);
    sessionFile("rollout-2026-12-03-aaa.jsonl", 13);
    sessionFile("rollout-2026-12-01-bbb.jsonl", 15);
    sessionFile("notes-ccc.jsonl", 40);

    const CleanupReport report = sweep();
    EXPECT_EQ(report.removed, QStringList{"session rollout-2026-12-01-bbb.jsonl"});
    EXPECT_EQ(report.kept, QStringList{"1 resumable session"});
    EXPECT_TRUE(QFileInfo::exists(homePath("sessions/2026/12/01/rollout-2026-12-03-aaa.jsonl")));
    EXPECT_TRUE(QFileInfo::exists(homePath("sessions/2026/12/01/notes-ccc.jsonl")));

    run(ProjectRegistry::instance().remember("/src/b"));
    run(ProjectRegistry::instance().noteSession("/src/b", "aaa"));
    sessionFile("rollout-x-th-keep-2.jsonl", 100);
    EXPECT_EQ(sweep().kept, QStringList{"3 resumable sessions"});
}

TEST_F(CodexJanitorTest, LeavesSessionsAloneWhenTheProjectListCannotBeRead) {
    writeFile(ProjectRegistry::file(), "{ not json");
    sessionFile("rollout-old-zzz.jsonl", 400);
    const CleanupReport report = sweep();
    EXPECT_TRUE(report.removed.isEmpty());
    EXPECT_EQ(report.problems, QStringList{"could not read the project list, so sessions were left alone"});
    EXPECT_TRUE(QFileInfo::exists(homePath("sessions/2026/12/01/rollout-old-zzz.jsonl")));
    // The next run still leaves them alone while the unreadable list waits aside.
    ProjectRegistry::resetInstanceForTests();
    EXPECT_EQ(sweep().problems, QStringList{"could not read the project list, so sessions were left alone"});
}

TEST_F(CodexJanitorTest, ClearsTemporaryFilesAndGoesOnPastOnesInUse) {
    writeFile(homePath("tmp/a.txt"), "aa");
    writeFile(homePath("tmp/busy.lock"), "b");
    writeFile(homePath("tmp/dir/c.txt"), "ccc");
    CodexJanitor::instance().setRemover([](const QString &path) {
        if (path.endsWith("busy.lock"))
            return false;
        return path.endsWith("dir") ? QDir(path).removeRecursively() : QFile::remove(path);
    });
    const CleanupReport report = sweep();
    EXPECT_EQ(report.removed, (QStringList{"temp file a.txt", "temp file dir"}));
    EXPECT_EQ(report.problems, QStringList{"temp file busy.lock could not be removed (in use)"});
    EXPECT_EQ(report.bytesFreed, 5);
}

TEST_F(CodexJanitorTest, OnlyAThoroughSweepTouchesLogDatabases) {
    writeFile(homePath("logs_2.sqlite"), QByteArray(5 * 1024 * 1024, 'x'));
    writeFile(homePath("logs_2.sqlite-wal"), QByteArray(10, 'x'));
    writeFile(homePath("logs_3.sqlite"), QByteArray(8 * 1024 * 1024, 'x'));
    writeFile(homePath("logs.sqlite"), "x");
    EXPECT_TRUE(sweep().removed.isEmpty());

    const CleanupReport report = sweep(true);
    EXPECT_EQ(report.kept, QStringList{"logs_2.sqlite (small)"});
    EXPECT_EQ(report.removed, (QStringList{"log database logs_2.sqlite-wal", "log database logs_3.sqlite"}));
    EXPECT_TRUE(QFileInfo::exists(homePath("logs.sqlite")));
}

// Real processes: a copy of sleep called "codex", once inside the runtime folder and
// once elsewhere.
TEST_F(CodexJanitorTest, StopsOnlyCodingAgentsStartedFromTheRuntimeFolder) {
    const QString ours = placeProgram("/bin/sleep");
    QTemporaryDir elsewhere;
    const QString theirs = elsewhere.filePath("codex");
    ASSERT_TRUE(QFile::copy("/bin/sleep", theirs));
    QFile::setPermissions(theirs, QFile::permissions(theirs) | QFileDevice::ExeOwner);

    QProcess mine;
    mine.setChildProcessModifier([] { ::setpgid(0, 0); });
    mine.start(ours, {"30"});
    QProcess other;
    other.start(theirs, {"30"});
    ASSERT_TRUE(mine.waitForStarted());
    ASSERT_TRUE(other.waitForStarted());

    EXPECT_EQ(run(CodexJanitor::instance().findOurProcesses(), 2000), QList<qint64>{mine.processId()});
    EXPECT_EQ(run(CodexJanitor::instance().reapOrphans(), 2000), 1);
    EXPECT_TRUE(mine.waitForFinished(5000));
    EXPECT_EQ(other.state(), QProcess::Running);
    other.kill();
    other.waitForFinished();
}

} // namespace
