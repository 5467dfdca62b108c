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
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using qm::platform::SingleInstanceGuard;
using Acquire = SingleInstanceGuard::Acquire;

const QString kGuardName = QStringLiteral("Local\\Quillmere.Desktop.Singleton.v1");
// Virtual time moves only after 30 ms of real quiet, so each answer comes back first.
const qm::test::AwaitOptions kAnswersFirst{20000, 24LL * 3600 * 1000, 30};

class GuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        ASSERT_TRUE(temp.isValid());
        savedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        qputenv("XDG_SESSION_ID", "7");
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("DISPLAY");
    }
    void TearDown() override {
        if (savedTemp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTemp);
    }
    // The folder of this user in the temporary folder, used without a private runtime folder.
    QString userTempFolder() const { return temp.path() + QStringLiteral("/quillmere-u%1").arg(::geteuid()); }
    QTemporaryDir runtime;
    QTemporaryDir temp;
    QByteArray savedTemp;
};

// A python3 program run as another account (uid 65534): only a program that may change
// its user can start one.
bool canRunAsAnotherAccount() { return ::geteuid() == 0; }

void runAsAnotherAccount(QProcess &process, const QString &script, const QStringList &args) {
    process.setChildProcessModifier([] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(99);
    });
    // The system's python3: one found on this account's own PATH may be out of the other's reach.
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
}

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

TEST_F(GuardTest, WithoutAPrivateRuntimeFolderTheNamesGoToAFolderOfTheUserInTheTemporaryFolder) {
    qunsetenv("XDG_RUNTIME_DIR");
    const auto names = SingleInstanceGuard::namesFor(kGuardName);
    EXPECT_EQ(QFileInfo(names.lockPath).absolutePath(), userTempFolder());
    EXPECT_TRUE(names.lockPath.contains(QStringLiteral("-u%1-s7").arg(::getuid())));

    qputenv("XDG_RUNTIME_DIR", "relative/run");
    EXPECT_EQ(QFileInfo(SingleInstanceGuard::namesFor(kGuardName).lockPath).absolutePath(), userTempFolder());

    // A runtime folder others may enter is not used either.
    QTemporaryDir open;
    ASSERT_TRUE(QFile::setPermissions(open.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadOther | QFile::ExeOther));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open.path()));
    EXPECT_EQ(QFileInfo(SingleInstanceGuard::namesFor(kGuardName).lockPath).absolutePath(), userTempFolder());

    // The folder is made private to this user at the first start.
    SingleInstanceGuard guard(kGuardName);
    ASSERT_EQ(guard.acquire(), Acquire::First);
    EXPECT_TRUE(guard.listen([] { return true; }));
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(userTempFolder()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// The shared temporary folder: someone may have made the folder, or planted links, first.
TEST_F(GuardTest, AFolderThatIsNotPrivateToThisUserIsNeverUsed) {
    qunsetenv("XDG_RUNTIME_DIR");
    QTemporaryDir elsewhere;
    struct Case {
        const char *name;
        std::function<bool()> plant;
    };
    const QString folder = userTempFolder();
    const QByteArray encoded = QFile::encodeName(folder);
    const Case cases[] = {
        {"open to everyone",
         [&] { return ::mkdir(encoded.constData(), 0777) == 0 && ::chmod(encoded.constData(), 0777) == 0; }},
        {"a link to a private folder", [&] { return QFile::link(elsewhere.path(), folder); }},
        {"another account's",
         [&] {
             return canRunAsAnotherAccount() && ::mkdir(encoded.constData(), 0700) == 0 &&
                    ::chown(encoded.constData(), 65534, 65534) == 0;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(folder);
        ::rmdir(encoded.constData());
        if (!c.plant())
            continue;
        SingleInstanceGuard guard(kGuardName);
        EXPECT_EQ(guard.acquire(), Acquire::Unavailable);
        EXPECT_FALSE(guard.isHeld());
        EXPECT_FALSE(QFileInfo::exists(guard.names().lockPath));
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    }
    QFile::remove(folder);
}

TEST_F(GuardTest, ALinkAtTheLockNameIsNeverFollowed) {
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("precious.txt"));
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me\n");
    file.close();
    const auto names = SingleInstanceGuard::namesFor(kGuardName);
    ASSERT_TRUE(QFile::link(victim, names.lockPath));

    SingleInstanceGuard guard(kGuardName);
    EXPECT_EQ(guard.acquire(), Acquire::Unavailable);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep me\n"));
}

TEST_F(GuardTest, ADeepRuntimeFolderStillGivesAUsableSocketNamePerSession) {
    const QString deep = runtime.path() + QStringLiteral("/") + QString(90, QLatin1Char('r'));
    ASSERT_TRUE(QDir().mkpath(deep));
    ASSERT_TRUE(QFile::setPermissions(deep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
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
    // Each try's time limit is virtual: it moves only once the answer is in, so a
    // slow machine (or valgrind) never turns an answered try into a missed one.
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    SingleInstanceGuard running(kGuardName);
    ASSERT_EQ(running.acquire(), Acquire::First);
    int raised = 0;
    ASSERT_TRUE(running.listen([&raised] {
        ++raised;
        return true;
    }));

    SingleInstanceGuard later(kGuardName);
    ASSERT_EQ(later.acquire(), Acquire::AlreadyRunning);
    const auto outcome = qm::test::await(later.requestRaise(), &clock, kAnswersFirst);
    EXPECT_TRUE(outcome.raised);
    EXPECT_EQ(outcome.tries, 1);
    EXPECT_EQ(raised, 1);
}

// A link a browser opens with the program while it runs ("xdg-open quillmere://…")
// starts a second copy: the link travels to the running copy, once.
TEST_F(GuardTest, TheLinksOfALaterStartReachTheRunningCopyOnceItCanTakeThem) {
    // Each try's time limit is virtual: it moves only once the answer is in, so a
    // slow machine (or valgrind) never turns an answered try into a missed one.
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    SingleInstanceGuard running(kGuardName);
    ASSERT_EQ(running.acquire(), Acquire::First);
    int raised = 0;
    int offered = 0;
    QStringList received;
    ASSERT_TRUE(running.listen([&raised] { return ++raised >= 2; }, // the window arrives at the second raise
                               [&](const QStringList &links) {
                                   if (++offered == 1)
                                       return false; // still starting: asked again
                                   received += links;
                                   return true;
                               }));

    const QStringList links = {QStringLiteral("quillmere://chat?x=1&y=a b"),
                               QStringLiteral("https://quillmere.example/post/\u00e9t\u00e9%2F1\nraise")};
    const auto outcome = qm::test::await(SingleInstanceGuard(kGuardName).requestRaise(links), &clock, kAnswersFirst);
    EXPECT_TRUE(outcome.raised);
    EXPECT_TRUE(outcome.linksTaken);
    EXPECT_EQ(outcome.tries, 3); // not ready, taken but no window yet, raised
    EXPECT_EQ(offered, 2);
    EXPECT_EQ(received, links) << "each link arrives once, as it was given";
    EXPECT_EQ(raised, 2);
}

TEST_F(GuardTest, ARunningCopyWithoutAWindowYetIsAskedAgainUntilItHasOne) {
    // Each try's time limit is virtual: it moves only once the answer is in, so a
    // slow machine (or valgrind) never turns an answered try into a missed one.
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    SingleInstanceGuard running(kGuardName);
    ASSERT_EQ(running.acquire(), Acquire::First);
    int asked = 0;
    ASSERT_TRUE(running.listen([&asked] { return ++asked >= 3; })); // the window arrives at the third ask

    const auto outcome = qm::test::await(SingleInstanceGuard(kGuardName).requestRaise(), &clock, kAnswersFirst);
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
    EXPECT_EQ(ask("link quillmere%3A%2F%2Fx\nopen\n"), QByteArray("unknown\n"));
    EXPECT_EQ(ask("link " + QByteArray(SingleInstanceGuard::kMaxLinkBytes + 1, 'x')), QByteArray())
        << "a link longer than the limit is cut off";
    EXPECT_EQ(ask("raise\n"), QByteArray("raised\n"));
    EXPECT_EQ(ask(QByteArray(100, 'x')), QByteArray()) << "an endless line is cut off";
    EXPECT_EQ(raised, 1);
}

// Another account's process at the other end of the raise socket: the running copy
// does nothing for it, and a later start does not take its word.
TEST_F(GuardTest, OnlyProcessesOfThisUserAreAnsweredAndBelieved) {
    if (!canRunAsAnotherAccount())
        GTEST_SKIP() << "starting a program as another account needs root";
    const QByteArray folder = QFile::encodeName(runtime.path());
    {
        // The running copy's socket made reachable for another account.
        SingleInstanceGuard running(kGuardName);
        ASSERT_EQ(running.acquire(), Acquire::First);
        int raised = 0;
        ASSERT_TRUE(running.listen([&raised] {
            ++raised;
            return true;
        }));
        ASSERT_EQ(::chmod(folder.constData(), 0711), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(running.names().serverName).constData(), 0777), 0);
        QProcess asker;
        runAsAnotherAccount(asker,
                            QStringLiteral("import socket,sys\n"
                                           "s=socket.socket(socket.AF_UNIX); s.settimeout(3); s.connect(sys.argv[1])\n"
                                           "try:\n"
                                           "    s.sendall(b'raise\\n'); r=s.recv(64)\n"
                                           "except OSError: r=b''\n"
                                           "print('reply:' + r.decode().strip(), flush=True)\n"),
                            {running.names().serverName});
        ASSERT_TRUE(qm::test::waitUntil([&] { return asker.state() == QProcess::NotRunning; }, 30'000));
        EXPECT_EQ(asker.readAllStandardOutput().trimmed(), QByteArray("reply:")) << asker.readAllStandardError().data();
        EXPECT_EQ(raised, 0);
        ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
    }
    {
        // Another account listening at the name answers "raised" at once.
        SingleInstanceGuard running(kGuardName);
        ASSERT_EQ(running.acquire(), Acquire::First); // holds the lock, never listens
        ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
        QProcess impostor;
        runAsAnotherAccount(impostor,
                            QStringLiteral("import os,socket,sys\n"
                                           "s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(8)\n"
                                           "os.chmod(sys.argv[1], 0o777)\n"
                                           "print('up', flush=True)\n"
                                           "while True:\n"
                                           "    c,_=s.accept(); c.sendall(b'raised\\n'); c.settimeout(1)\n"
                                           "    try: d=c.recv(64)\n"
                                           "    except OSError: d=b''\n"
                                           "    if d: print('heard', flush=True)\n"
                                           "    c.close()\n"),
                            {running.names().serverName});
        ASSERT_TRUE(impostor.waitForStarted(10'000));
        ASSERT_TRUE(impostor.waitForReadyRead(30'000));
        ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
        qm::test::VirtualClock clock;
        qm::ScopedClock use(&clock);
        const auto outcome = qm::test::await(SingleInstanceGuard(kGuardName).requestRaise(), &clock);
        EXPECT_FALSE(outcome.raised);
        impostor.kill();
        impostor.waitForFinished(10'000);
        EXPECT_FALSE(impostor.readAllStandardOutput().contains("heard")) << "the raise request was not sent";
    }
}

} // namespace
