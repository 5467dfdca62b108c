#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/let_go.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

using namespace qm;

TEST(CompleterTest, AwaitersResumeWithTheFirstValue) {
    Completer<int> completer;
    std::vector<int> seen;
    auto waiter = [&]() -> QCoro::Task<void> { seen.push_back(co_await completer); };
    auto a = waiter();
    auto b = waiter();
    EXPECT_TRUE(seen.empty());
    completer.complete(7);
    completer.complete(9); // ignored
    EXPECT_EQ(seen, std::vector<int>({7, 7}));
    EXPECT_EQ(qm::test::await(completer.future()), 7);
}

TEST(CompleterTest, ErrorIsRethrownToAwaiters) {
    Completer<void> completer;
    completer.completeError(std::runtime_error("boom"));
    EXPECT_THROW(qm::test::await(completer.future()), std::runtime_error);
}

TEST(SharedRunTest, CallersDuringARunWaitForItAndAFailureReachesOnlyItsStarter) {
    SharedRun shared;
    int runs = 0;
    Completer<void> gate;
    const auto work = [&]() -> QCoro::Task<void> {
        ++runs;
        co_await gate;
    };
    std::vector<QString> ended;
    const auto caller = [&](QString name) -> QCoro::Task<void> {
        auto joining = shared.join(work);
        co_await std::move(joining);
        ended.push_back(name);
    };
    auto first = caller("first");
    auto second = caller("second");
    const auto watcher = [&]() -> QCoro::Task<void> {
        auto finishing = shared.finished();
        co_await std::move(finishing);
        ended.push_back("watcher");
    };
    auto waiting = watcher();
    EXPECT_TRUE(shared.running());
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(ended.empty());
    gate.complete();
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(ended, (std::vector<QString>{"first", "second", "watcher"}));
    EXPECT_FALSE(shared.running());
    qm::test::await(shared.finished()); // none under way: at once

    // A failing run ends too: its starter hears the failure, those who joined go on.
    Completer<void> failing;
    const auto bad = [&]() -> QCoro::Task<void> {
        co_await failing;
        throw std::runtime_error("broke");
    };
    bool starterFailed = false;
    bool joinerEnded = false;
    const auto starting = [&]() -> QCoro::Task<void> {
        try {
            auto joining = shared.join(bad);
            co_await std::move(joining);
        } catch (const std::runtime_error &) {
            starterFailed = true;
        }
    };
    const auto joining = [&]() -> QCoro::Task<void> {
        auto joined = shared.join(bad);
        co_await std::move(joined);
        joinerEnded = true;
    };
    auto starter = starting();
    auto joiner = joining();
    failing.complete();
    EXPECT_TRUE(starterFailed);
    EXPECT_TRUE(joinerEnded);
    EXPECT_FALSE(shared.running());
}

TEST(SharedRunTest, AfterForgetANewRunStartsAndTheOldOneEndingLeavesItInPlace) {
    SharedRun shared;
    Completer<void> oldGate;
    Completer<void> newGate;
    int runs = 0;
    const auto runUntil = [&](Completer<void> gate) -> QCoro::Task<void> {
        ++runs;
        co_await gate;
    };
    const auto caller = [&](Completer<void> gate) -> QCoro::Task<void> {
        auto joining = shared.join([&runUntil, gate] { return runUntil(gate); });
        co_await std::move(joining);
    };
    auto old = caller(oldGate);
    shared.forget();
    EXPECT_FALSE(shared.running());
    auto fresh = caller(newGate);
    EXPECT_EQ(runs, 2);
    oldGate.complete();
    EXPECT_TRUE(shared.running()); // the new run is still the one under way
    newGate.complete();
    EXPECT_FALSE(shared.running());
}

TEST(RunOnWorkerTest, RunsOffTheUiThreadAndReturnsOneResult) {
    QThread *ui = QThread::currentThread();
    QThread *seenThread = nullptr;
    const int result = qm::test::await(runOnWorker([&] {
        seenThread = QThread::currentThread();
        return 6 * 7;
    }));
    EXPECT_EQ(result, 42);
    EXPECT_NE(seenThread, ui);
}

TEST(RunOnWorkerTest, JobsThatEndAtOnceAreNeverMissed) {
    // A job may finish before its caller starts to wait; many in a row must all come back.
    for (int i = 0; i < 300; ++i) {
        const int result = qm::test::await(runOnWorker([i] { return i; }), nullptr, 5000);
        ASSERT_EQ(result, i);
    }
}

// Run by the next test in a process of its own: starts a job and ends the program
// while the job still runs.
TEST(RunOnWorkerTest, DISABLED_JobLeftRunningAtExit) {
    const QString marker = qEnvironmentVariable("QM_WORKER_MARKER");
    ASSERT_FALSE(marker.isEmpty());
    spawn([](QString path) -> QCoro::Task<void> {
        auto job = [path] {
            QThread::msleep(300);
            QFile f(path);
            f.open(QIODevice::WriteOnly);
        };
        co_await runOnWorker(std::move(job));
    }(marker));
}

TEST(RunOnWorkerTest, AJobStillRunningWhenTheProgramEndsIsWaitedFor) {
    QTemporaryDir dir;
    const QString marker = dir.filePath("job-ended");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QM_WORKER_MARKER", marker);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=RunOnWorkerTest.DISABLED_JobLeftRunningAtExit"});
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(marker)); // the job ran to its end before the program did
}

TEST(RunOnWorkerTest, ExceptionComesBackToTheCaller) {
    EXPECT_THROW(qm::test::await(runOnWorker([]() -> int { throw std::invalid_argument("bad"); })),
                 std::invalid_argument);
}

TEST(SpawnTest, EscapedErrorGoesToTheUncaughtHook) {
    QStringList lines;
    log::setPrintSink([&](const QString &l) { lines << l; });
    spawn([]() -> QCoro::Task<void> {
        co_await qm::delay(1);
        throw std::runtime_error("late failure");
    }());
    ASSERT_TRUE(qm::test::waitUntil([&] { return !lines.isEmpty(); }));
    log::setPrintSink({});
    EXPECT_EQ(lines.first(), QStringLiteral("[UNCAUGHT ASYNC] late failure"));
}

TEST(RunOnWorkerTest, JobWithHeapCapturesIsDestroyedOnce) {
    // Captures that own heap memory must survive the trip to the worker and back
    // exactly once (a double destruction shows as a crash or under valgrind).
    auto task = []() -> QCoro::Task<QString> {
        QString name = QString::fromUtf8("settings box with a name that is not small");
        auto job = [name]() { return name + name + name; };
        QString out = co_await runOnWorker(std::move(job));
        co_return out;
    };
    const QString result = qm::test::await(task());
    EXPECT_TRUE(result.startsWith(QStringLiteral("settings box")));
    EXPECT_EQ(result.count(QStringLiteral("settings box")), 3);
}

TEST(LetGoOnWorkerTest, TheValueIsDestroyedOffTheCallingThread) {
    struct Noted {
        std::shared_ptr<std::optional<Qt::HANDLE>> where;
        explicit Noted(std::shared_ptr<std::optional<Qt::HANDLE>> w) : where(std::move(w)) {}
        Noted(Noted &&other) noexcept : where(std::move(other.where)) {}
        Noted(const Noted &) = delete;
        ~Noted() {
            if (where)
                *where = QThread::currentThreadId();
        }
    };
    const auto where = std::make_shared<std::optional<Qt::HANDLE>>();
    letGoOnWorker(Noted(where));
    ASSERT_TRUE(qm::test::waitUntil([&] { return where->has_value() && workerJobsRunning() == 0; }, 5000));
    EXPECT_NE(**where, QThread::currentThreadId());
}

TEST(CompleterTest, FutureCanBeAwaitedManyTimes) {
    Completer<QString> completer;
    completer.complete(QStringLiteral("a value that owns heap memory, long enough"));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(qm::test::await(completer.future()), QStringLiteral("a value that owns heap memory, long enough"));
}
