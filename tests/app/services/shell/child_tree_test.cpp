// The whole tree of a tool's program ends, inside the sandbox too: at the program's quit
// and at its time-out.

#include "services/sandbox/child_tree.h"
#include "services/sandbox/sandbox.h"
#include "services/shell/child_process.h"

#include "foundation/clock.h"
#include "support/await.h"
#include "support/process_table.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <iostream>
#include <memory>

#include <unistd.h>

#include <gtest/gtest.h>

// Its own namespace: the test files build as one unit.
namespace child_tree_test {

using namespace qm;
using qm::test::await;
using qm::test::VirtualClock;

constexpr int kWaitMs = 60'000;

// A program that starts a grandchild, says so and waits: run in the sandbox or outside.
struct Started {
    QCoro::Task<ChildOutcome> running;
    std::shared_ptr<bool> ready = std::make_shared<bool>(false);
    QString marker;
};

Started startWaiter(bool sandboxed, std::optional<qint64> timeoutMs = std::nullopt) {
    Started started;
    started.marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ChildRequest request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = {QStringLiteral("-c"), QStringLiteral("sleep 60 & echo ready; wait; : %1").arg(started.marker)};
    if (sandboxed) {
        const SandboxLaunch launch =
            Sandbox::wrap(request.program, request.arguments, SandboxAccess{}, QDir::homePath(), QString());
        request.program = launch.program;
        request.arguments = launch.arguments;
        request.sandboxed = true;
    }
    request.timeoutMs = timeoutMs;
    auto ready = started.ready;
    request.onStdout = [ready](const QByteArray &chunk) {
        if (chunk.contains("ready"))
            *ready = true;
    };
    started.running = runChild(request);
    return started;
}

// The processes of the run, recorded while it runs: this program's child (bwrap, or the
// shell) and everything under it (inside the sandbox: its process table).
QList<qint64> treeOf(const QString &marker, bool sandboxed) {
    qint64 child = 0;
    for (const qint64 pid : test::processesOnTheMachine()) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        const QByteArray stat = test::statOf(pid);
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == ::getpid() && cmdline.open(QIODevice::ReadOnly) &&
            cmdline.readAll().contains(marker.toUtf8()) && !test::ended(pid))
            child = pid;
    }
    if (!child)
        return {};
    QList<qint64> tree{child};
    if (sandboxed) {
        tree << test::insideSandbox(child);
    } else {
        for (const qint64 pid : test::processesOnTheMachine()) {
            const QByteArray stat = test::statOf(pid);
            const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1].toLongLong() == child && !test::ended(pid))
                tree << pid;
        }
    }
    return tree;
}

bool sandboxStarts() { return await(Sandbox::ready()); }

TEST(ChildTreeTest, TheProgramsQuitEndsARunningToolsWholeTree) {
    for (const bool sandboxed : {true, false}) {
        SCOPED_TRACE(sandboxed ? "in the sandbox" : "outside");
        if (sandboxed && !sandboxStarts()) {
            std::cout << "bwrap cannot start here: the sandboxed row is left out\n";
            continue;
        }
        Started started = startWaiter(sandboxed);
        ASSERT_TRUE(test::waitUntil([&] { return *started.ready; }, kWaitMs));
        const QList<qint64> tree = treeOf(started.marker, sandboxed);
        // bwrap, the sandbox's first process, the shell and its sleep; outside: the two.
        ASSERT_EQ(tree.size(), sandboxed ? 4 : 2) << test::describe(tree).toStdString();

        ChildTree::endAll();
        EXPECT_TRUE(test::waitUntil([&] { return test::allEnded(tree); }, kWaitMs))
            << test::describe(tree).toStdString();
        const ChildOutcome outcome = await(std::move(started.running), nullptr, kWaitMs);
        EXPECT_FALSE(outcome.exitCode.has_value());
    }
}

TEST(ChildTreeTest, ATimeOutEndsTheWholeTreeInsideTheSandbox) {
    if (!sandboxStarts())
        GTEST_SKIP() << "bwrap cannot start here";
    VirtualClock clock;
    ScopedClock scoped(&clock);
    Started started = startWaiter(true, 1000);
    ASSERT_TRUE(test::waitUntil([&] { return *started.ready; }, kWaitMs));
    const QList<qint64> tree = treeOf(started.marker, true);
    ASSERT_EQ(tree.size(), 4) << test::describe(tree).toStdString();

    clock.advance(1000);
    EXPECT_TRUE(test::waitUntil([&] { return test::allEnded(tree); }, kWaitMs)) << test::describe(tree).toStdString();
    const ChildOutcome outcome = await(std::move(started.running), &clock, kWaitMs);
    EXPECT_TRUE(outcome.timedOut);
}

} // namespace child_tree_test
