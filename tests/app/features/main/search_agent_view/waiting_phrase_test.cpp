// The waiting words of a live turn on the virtual clock: the first 30 s never check
// and never say offline; after that a check every 10 s switches between the slow and
// the offline words.

#include "features/main/view/search_agent/thread/waiting_phrase.h"

#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

class WaitingPhraseTest : public test::StoreTest {
protected:
    void SetUp() override {
        WaitingPhrase::setProbe([this]() -> QCoro::Task<bool> {
            ++checks;
            co_return reachable;
        });
    }
    void TearDown() override {
        WaitingPhrase::setProbe({});
        StoreTest::TearDown();
    }
    void pass(qint64 ms) {
        auto waiting = [](qint64 m) -> QCoro::Task<void> { co_await qm::delay(m); };
        run(waiting(ms));
    }

    bool reachable = false;
    int checks = 0;
};

} // namespace

TEST_F(WaitingPhraseTest, SlowAfterThirtySecondsThenOfflineWhileTheBackendCannotBeReached) {
    WaitingPhrase phrase;
    pass(29'900);
    EXPECT_EQ(phrase.text(), QStringLiteral("Waiting for your companion."));
    EXPECT_EQ(checks, 0);
    pass(200);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(phrase.text(), QStringLiteral("You're offline. It will carry on when you're back online."));
    reachable = true;
    pass(10'000);
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(phrase.text(), QStringLiteral("The model is taking longer than usual."));
}

TEST_F(WaitingPhraseTest, NoCheckAnswersAfterTheLineIsGone) {
    auto phrase = std::make_unique<WaitingPhrase>();
    pass(30'000);
    EXPECT_EQ(checks, 1);
    phrase.reset();
    pass(30'000);
    EXPECT_EQ(checks, 1);
}
