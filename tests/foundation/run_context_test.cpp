#include "foundation/clock.h"
#include "foundation/run_context.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(CancellationTokenTest, ListenersRunOnceInOrderAndLateListenersAtOnce) {
    auto token = CancellationToken::create();
    std::vector<int> calls;
    token->onCancel([&] { calls.push_back(1); });
    auto removed = token->onCancel([&] { calls.push_back(99); });
    token->onCancel([&] { calls.push_back(2); });
    token->removeListener(removed);
    token->cancel("stopped by the person");
    token->cancel("again");
    EXPECT_EQ(calls, std::vector<int>({1, 2}));
    EXPECT_EQ(token->reason(), QStringLiteral("stopped by the person"));
    token->onCancel([&] { calls.push_back(3); });
    EXPECT_EQ(calls.back(), 3);
    EXPECT_THROW(token->throwIfCancelled(), CancelledError);
}

TEST(RunContextTest, DerivedContextCancelsWithParentNotTheOtherWay) {
    RunContext parent;
    parent.runId = "drun_1";
    parent.agentId = "primary";
    RunContext child = parent.derive();
    EXPECT_EQ(child.runId, "drun_1");
    EXPECT_EQ(child.agentId, "primary");
    child.cancel->cancel();
    EXPECT_TRUE(child.isCancelled());
    EXPECT_FALSE(parent.isCancelled());
    RunContext second = parent.derive();
    parent.cancel->cancel("stop");
    EXPECT_TRUE(second.isCancelled());
    EXPECT_EQ(second.cancel->reason(), "stop");
}

namespace {
struct Ledger {
    int failures = 0;
};
} // namespace

TEST(RunContextTest, TypedSlotsAreSharedWithCopies) {
    RunContext ctx;
    EXPECT_EQ(ctx.get<Ledger>(), nullptr);
    ctx.getOrCreate<Ledger>()->failures = 2;
    RunContext nested = ctx.derive();
    nested.get<Ledger>()->failures++;
    EXPECT_EQ(ctx.get<Ledger>()->failures, 3);
}
