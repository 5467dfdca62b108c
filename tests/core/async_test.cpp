#include "core/async.h"
#include "core/diagnostics.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <QThread>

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

TEST(CompleterTest, FutureCanBeAwaitedManyTimes) {
    Completer<QString> completer;
    completer.complete(QStringLiteral("a value that owns heap memory, long enough"));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(qm::test::await(completer.future()), QStringLiteral("a value that owns heap memory, long enough"));
}
