// One running copy per user session: the local names, the lock and the raise
// protocol, in-process with two guard objects (the program's tests run two real
// processes).
#include "platform/desktop/single_instance_guard.h"

#include "support/await.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using qm::platform::SingleInstanceGuard;
using Acquire = SingleInstanceGuard::Acquire;

const QString kGuardName = QStringLiteral("Local\\Quillmere.Desktop.Singleton.v1");

class GuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        qputenv("XDG_SESSION_ID", "7");
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("DISPLAY");
    }
    QTemporaryDir runtime;
};

struct SessionRow {
    const char *name;
    const char *sessionId;
    const char *wayland;
    const char *display;
    QString expectedPart;
};

void PrintTo(const SessionRow &row, std::ostream *os) { *os << row.name; }

class SessionNaming : public GuardTest, public ::testing::WithParamInterface<SessionRow> {};

TEST_P(SessionNaming, NamesCarryTheUserAndTheSession) {
    const SessionRow &row = GetParam();
    auto set = [](const char *name, const char *value) {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    };
    set("XDG_SESSION_ID", row.sessionId);
    set("WAYLAND_DISPLAY", row.wayland);
    set("DISPLAY", row.display);
    const auto names = SingleInstanceGuard::namesFor(kGuardName);
    const QString stem = QStringLiteral("%1/Quillmere.Desktop.Singleton.v1-u%2-%3")
                             .arg(runtime.path())
                             .arg(::getuid())
                             .arg(row.expectedPart);
    EXPECT_EQ(names.lockPath, stem + QStringLiteral(".lock"));
    EXPECT_EQ(names.serverName, stem + QStringLiteral(".raise"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SessionNaming,
    ::testing::Values(SessionRow{"SessionId", "3", "wayland-0", ":0", QStringLiteral("s3")},
                      SessionRow{"WaylandWithoutSession", nullptr, "wayland-1", ":0", QStringLiteral("wwayland-1")},
                      SessionRow{"X11DisplayOnly", nullptr, nullptr, ":1.0", QStringLiteral("d_1.0")},
                      SessionRow{"UnsafeCharacters", "a/b c", nullptr, nullptr, QStringLiteral("sa_b_c")},
                      SessionRow{"Nothing", nullptr, nullptr, nullptr, QStringLiteral("nosession")}),
    [](const ::testing::TestParamInfo<SessionRow> &info) { return std::string(info.param.name); });

TEST_F(GuardTest, WithoutARuntimeFolderTheNamesGoToTheTemporaryFolderWithTheUserId) {
    qunsetenv("XDG_RUNTIME_DIR");
    const auto names = SingleInstanceGuard::namesFor(kGuardName);
    EXPECT_EQ(QFileInfo(names.lockPath).absolutePath(), QDir::cleanPath(QDir::tempPath()));
    EXPECT_TRUE(names.lockPath.contains(QStringLiteral("-u%1-s7").arg(::getuid())));

    qputenv("XDG_RUNTIME_DIR", "relative/run");
    EXPECT_EQ(QFileInfo(SingleInstanceGuard::namesFor(kGuardName).lockPath).absolutePath(),
              QDir::cleanPath(QDir::tempPath()));
}

TEST_F(GuardTest, ADeepRuntimeFolderStillGivesAUsableSocketNamePerSession) {
    const QString deep = runtime.path() + QStringLiteral("/") + QString(90, QLatin1Char('r'));
    ASSERT_TRUE(QDir().mkpath(deep));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));
    const auto seven = SingleInstanceGuard::namesFor(kGuardName);
    EXPECT_LE(seven.serverName.toUtf8().size(), 100);
    EXPECT_TRUE(seven.lockPath.startsWith(deep));
    qputenv("XDG_SESSION_ID", "8");
    EXPECT_NE(SingleInstanceGuard::namesFor(kGuardName).serverName, seven.serverName);

    SingleInstanceGuard guard(kGuardName);
    ASSERT_EQ(guard.acquire(), Acquire::First);
    EXPECT_TRUE(guard.listen([] { return true; }));
}

TEST_F(GuardTest, OnlyOneHolderPerSessionAndTheLockIsFreeAgainAfterRelease) {
    SingleInstanceGuard first(kGuardName);
    SingleInstanceGuard second(kGuardName);
    EXPECT_EQ(first.acquire(), Acquire::First);
    EXPECT_TRUE(first.isHeld());
    EXPECT_EQ(second.acquire(), Acquire::AlreadyRunning);
    EXPECT_FALSE(second.isHeld());
    EXPECT_FALSE(second.listen([] { return true; })) << "only the holder answers raise requests";

    qputenv("XDG_SESSION_ID", "8");
    SingleInstanceGuard otherSession(kGuardName);
    EXPECT_EQ(otherSession.acquire(), Acquire::First);

    first.release();
    EXPECT_EQ(second.acquire(), Acquire::First);
}

TEST_F(GuardTest, AStaleLockFileAndSocketFromACrashedCopyDoNotBlock) {
    const auto names = SingleInstanceGuard::namesFor(kGuardName);
    QFile lock(names.lockPath);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write("999999\n"); // a process that is long gone
    lock.close();
    QLocalServer leftover; // a socket file nobody listens on any more
    ASSERT_TRUE(leftover.listen(names.serverName));
    leftover.close();
    QFile socketFile(names.serverName);
    if (!socketFile.exists()) {
        ASSERT_TRUE(socketFile.open(QIODevice::WriteOnly));
        socketFile.close();
    }

    SingleInstanceGuard guard(kGuardName);
    EXPECT_EQ(guard.acquire(), Acquire::First);
    EXPECT_TRUE(guard.listen([] { return true; }));
    QFile written(names.lockPath);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().trimmed(), QByteArray::number(qint64(::getpid())));
}

TEST_F(GuardTest, AnUnusableFolderLeavesTheProgramUnguarded) {
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const auto names = SingleInstanceGuard::namesFor(kGuardName);
    ASSERT_TRUE(QDir().mkpath(names.lockPath)); // a folder where the lock file belongs
    SingleInstanceGuard guard(kGuardName);
    EXPECT_EQ(guard.acquire(), Acquire::Unavailable);
    EXPECT_FALSE(guard.isHeld());
}

TEST_F(GuardTest, ARaiseRequestReachesTheRunningCopyOnTheFirstTry) {
    SingleInstanceGuard running(kGuardName);
    ASSERT_EQ(running.acquire(), Acquire::First);
    int raised = 0;
    ASSERT_TRUE(running.listen([&raised] {
        ++raised;
        return true;
    }));

    SingleInstanceGuard later(kGuardName);
    ASSERT_EQ(later.acquire(), Acquire::AlreadyRunning);
    const auto outcome = qm::test::await(later.requestRaise());
    EXPECT_TRUE(outcome.raised);
    EXPECT_EQ(outcome.tries, 1);
    EXPECT_EQ(raised, 1);
}

TEST_F(GuardTest, ARunningCopyWithoutAWindowYetIsAskedAgainUntilItHasOne) {
    SingleInstanceGuard running(kGuardName);
    ASSERT_EQ(running.acquire(), Acquire::First);
    int asked = 0;
    ASSERT_TRUE(running.listen([&asked] { return ++asked >= 3; })); // the window arrives at the third ask

    const auto outcome = qm::test::await(SingleInstanceGuard(kGuardName).requestRaise());
    EXPECT_TRUE(outcome.raised);
    EXPECT_EQ(outcome.tries, 3);
    EXPECT_EQ(asked, 3);
}

TEST_F(GuardTest, ARunningCopyThatNeverHasAWindowIsLeftAfterTwoSecondsOfTries) {
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    SingleInstanceGuard running(kGuardName);
    ASSERT_EQ(running.acquire(), Acquire::First);
    int asked = 0;
    ASSERT_TRUE(running.listen([&asked] {
        ++asked;
        return false;
    }));

    const qint64 started = clock.elapsedMs();
    // Time moves once the loop has been idle a while: each answer comes back first.
    const auto outcome = qm::test::await(SingleInstanceGuard(kGuardName).requestRaise(), &clock,
                                         qm::test::AwaitOptions{20000, 24LL * 3600 * 1000, 30});
    EXPECT_FALSE(outcome.raised);
    EXPECT_EQ(outcome.tries, SingleInstanceGuard::kRaiseTries);
    EXPECT_EQ(asked, SingleInstanceGuard::kRaiseTries);
    EXPECT_EQ(clock.elapsedMs() - started, SingleInstanceGuard::kRaiseBudgetMs);
}

TEST_F(GuardTest, NobodyListeningMeansFortyTriesFiftyMillisecondsApart) {
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    SingleInstanceGuard running(kGuardName);
    ASSERT_EQ(running.acquire(), Acquire::First); // holds the lock but never listens

    const qint64 started = clock.elapsedMs();
    const auto outcome = qm::test::await(SingleInstanceGuard(kGuardName).requestRaise(), &clock);
    EXPECT_FALSE(outcome.raised);
    EXPECT_EQ(outcome.tries, 40);
    EXPECT_EQ(clock.elapsedMs() - started, 40 * 50);
}

TEST_F(GuardTest, TheRunningCopyAnswersOnlyTheRaiseRequest) {
    SingleInstanceGuard running(kGuardName);
    ASSERT_EQ(running.acquire(), Acquire::First);
    int raised = 0;
    ASSERT_TRUE(running.listen([&raised] {
        ++raised;
        return true;
    }));

    auto ask = [&](const QByteArray &request) {
        QLocalSocket socket;
        socket.connectToServer(running.names().serverName);
        EXPECT_TRUE(socket.waitForConnected(2000));
        socket.write(request);
        socket.flush();
        QByteArray reply;
        qm::test::waitUntil([&] {
            reply += socket.readAll();
            return reply.contains('\n') || socket.state() == QLocalSocket::UnconnectedState;
        });
        reply += socket.readAll();
        return reply;
    };
    EXPECT_EQ(ask("open quillmere://x\n"), QByteArray("unknown\n"));
    EXPECT_EQ(ask("raise\n"), QByteArray("raised\n"));
    EXPECT_EQ(ask(QByteArray(100, 'x')), QByteArray()) << "an endless line is cut off";
    EXPECT_EQ(raised, 1);
}

} // namespace
