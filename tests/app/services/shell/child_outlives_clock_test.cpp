// A child that is still running when the clock it started on goes (a test's virtual
// clock at the end of its case) ends on its own later without touching that clock.

#include "services/shell/child_process.h"

#include "foundation/clock.h"
#include "support/await.h"
#include "support/virtual_clock.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

// Its own namespace: the test files build as one unit.
namespace child_outlives_clock_test {

using namespace qm;
using qm::test::VirtualClock;

constexpr int kWaitMs = 60'000;

struct Left {
    std::shared_ptr<std::optional<ChildOutcome>> outcome = std::make_shared<std::optional<ChildOutcome>>();
    std::shared_ptr<bool> ready = std::make_shared<bool>(false);
};

QCoro::Task<void> keepOutcome(QCoro::Task<ChildOutcome> running, std::shared_ptr<std::optional<ChildOutcome>> into) {
    *into = co_await std::move(running);
}

// Starts a child that waits for its input file to appear, on a clock of its own with a
// time-out (or none), and lets the clock go while the child still runs.
Left leaveRunning(const QString &gate, std::optional<qint64> timeoutMs) {
    Left left;
    auto clock = std::make_unique<VirtualClock>();
    ScopedClock scoped(clock.get());
    ChildRequest request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = {QStringLiteral("-c"),
                         QStringLiteral("echo ready; while [ ! -e '%1' ]; do sleep 0.05; done; echo done").arg(gate)};
    request.timeoutMs = timeoutMs;
    auto ready = left.ready;
    request.onStdout = [ready](const QByteArray &chunk) {
        if (chunk.contains("ready"))
            *ready = true;
    };
    keepOutcome(runChild(request), left.outcome);
    EXPECT_TRUE(test::waitUntil([&] { return *left.ready; }, kWaitMs));
    // The case ends here: its clock goes with the child still running.
    return left;
}

TEST(ChildOutlivesClockTest, AChildEndsSafelyAfterTheClockItStartedOnIsGone) {
    for (const std::optional<qint64> timeoutMs : {std::optional<qint64>(600'000), std::optional<qint64>()}) {
        SCOPED_TRACE(timeoutMs ? "with a time-out" : "without a time-out");
        QTemporaryDir folder;
        const QString gate = folder.filePath(QStringLiteral("gate"));
        const Left left = leaveRunning(gate, timeoutMs);
        ASSERT_FALSE(left.outcome->has_value());

        // The next case, on the real clock: the child ends and its run reports it.
        QFile(gate).open(QIODevice::WriteOnly);
        ASSERT_TRUE(test::waitUntil([&] { return left.outcome->has_value(); }, kWaitMs));
        const ChildOutcome &outcome = **left.outcome;
        EXPECT_TRUE(outcome.succeeded());
        EXPECT_FALSE(outcome.timedOut);
        EXPECT_TRUE(outcome.out.contains("done"));
        EXPECT_GE(outcome.elapsedMs, 0);
    }
}

} // namespace child_outlives_clock_test
