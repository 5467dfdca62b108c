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

TEST(CancellationTokenTest, ChildrenThatGoLeaveNoListenerOnTheParent) {
    auto parent = CancellationToken::create();
    for (int i = 0; i < 1000; ++i) {
        RunContext run;
        run.cancel = parent;
        RunContext nested = run.derive();
        auto grandchild = nested.cancel->child();
        EXPECT_EQ(parent->listenerCount(), 1);
        EXPECT_EQ(nested.cancel->listenerCount(), 1);
    }
    EXPECT_EQ(parent->listenerCount(), 0);

    // A child cancelled on its own lets go of the parent at once.
    auto cancelledAlone = parent->child();
    cancelledAlone->cancel("done");
    EXPECT_EQ(parent->listenerCount(), 0);
}

TEST(CancellationTokenTest, CancelReachesEveryLiveDescendantAfterOthersCameAndWent) {
    auto parent = CancellationToken::create();
    auto live = parent->child();
    auto grandchild = live->child();
    for (int i = 0; i < 100; ++i)
        parent->child()->child();
    auto late = parent->child();
    std::vector<QString> reasons;
    grandchild->onCancel([&] { reasons.push_back(grandchild->reason()); });
    late->onCancel([&] { reasons.push_back(late->reason()); });

    parent->cancel("stopped by the person");

    EXPECT_TRUE(live->isCancelled());
    EXPECT_EQ(reasons, std::vector<QString>({"stopped by the person", "stopped by the person"}));
    EXPECT_EQ(parent->listenerCount(), 0);
    // A child made after the cancel starts cancelled.
    EXPECT_TRUE(parent->child()->isCancelled());
}

TEST(CancellationTokenTest, ListenerWhoseOwnerEndsDuringTheCancelIsNotCalled) {
    // The first listener ends the owner of the second, as a resumed coroutine that
    // finishes frees what waited beside it; the second must not run on freed state.
    auto token = CancellationToken::create();
    struct Owner {
        std::shared_ptr<CancellationToken> token;
        CancellationToken::ListenerId id = 0;
        std::vector<int> *calls = nullptr;
        ~Owner() { token->removeListener(id); }
    };
    std::vector<int> calls;
    auto owner = std::make_unique<Owner>();
    owner->token = token;
    owner->calls = &calls;
    token->onCancel([&] {
        calls.push_back(1);
        owner.reset();
    });
    Owner *raw = owner.get();
    owner->id = token->onCancel([raw] { raw->calls->push_back(2); });
    token->onCancel([&] { calls.push_back(3); });

    token->cancel();

    EXPECT_EQ(calls, std::vector<int>({1, 3}));
}

TEST(CancellationTokenTest, ChildDroppedWhileTheParentCancelsIsSafe) {
    auto parent = CancellationToken::create();
    auto first = parent->child();
    auto second = parent->child();
    bool secondSawCancel = false;
    second->onCancel([&] { secondSawCancel = true; });
    // Cancelling the first child drops the second before its turn comes.
    first->onCancel([&] { second.reset(); });

    parent->cancel("stop");

    EXPECT_TRUE(first->isCancelled());
    EXPECT_FALSE(secondSawCancel);
    EXPECT_EQ(parent->listenerCount(), 0);
}
