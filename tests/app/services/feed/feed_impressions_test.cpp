// Feed impressions: a post counts once half of its card stayed on screen a second,
// counted posts go out at 30 or after 15 s, at most 100 a request and one request at
// a time, what waits is sent when the window goes to the background, and everything
// starts over for another account.

#include "services/feed/feed_impressions.h"

#include "core/api_client.h"
#include "core/screen_requests.h"
#include "foundation/values.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

class FeedImpressionsTest : public test::StoreTest {
protected:
    FeedImpressionsTest() { awaitOptions = test::AwaitOptions{10000, 3600LL * 1000, 20}; }
    void SetUp() override {
        qputenv(ServerAddresses::kMainEnvVar, server.baseUrl().toUtf8());
        server.route("POST", FeedImpressions::kPath).json(200, QVariantMap{});
        uid = signIn(QStringLiteral("impressions.%1@example.com").arg(test::currentTestName().toLower()));
        impressions = std::make_unique<FeedImpressions>();
    }
    void TearDown() override {
        impressions.reset();
        signOutIfSignedIn();
        StoreTest::TearDown();
        qunsetenv(ServerAddresses::kMainEnvVar);
    }
    // Moves virtual time on by ms and lets the answers of the server arrive.
    void pass(qint64 ms) {
        clock.advance(ms);
        test::waitUntil([&] { return !impressions->isSending(); }, 2000);
        clock.runDue();
    }
    QList<QStringList> batches() const {
        QList<QStringList> out;
        for (const auto &request : server.requestsTo(FeedImpressions::kPath)) {
            const QVariantMap body = json::decodeMap(request.body).value_or(QVariantMap());
            out.append(body.value("postIds").toStringList());
        }
        return out;
    }
    void countNow(const QString &id) { impressions->recordSeen(id); }

    test::FakeHttpServer server;
    std::unique_ptr<FeedImpressions> impressions;
    QString uid;
};

TEST_F(FeedImpressionsTest, HalfACardForASecondCounts) {
    struct Case {
        double fraction;
        qint64 heldMs;
        bool counted;
    };
    const QList<Case> cases = {
        {0.5, 1000, true}, {1.0, 1000, true}, {0.49, 1000, false}, {0.5, 999, false}, {0.0, 5000, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString id = QString("p%1").arg(n++);
        impressions->onVisibilityChanged(id, c.fraction);
        pass(c.heldMs);
        EXPECT_EQ(impressions->isCounted(id), c.counted) << c.fraction << " for " << c.heldMs;
        impressions->onVisibilityChanged(id, 0);
    }
}

TEST_F(FeedImpressionsTest, ACardThatLeavesWithinTheSecondNeedsAWholeSecondAgain) {
    impressions->onVisibilityChanged("p1", 0.8);
    pass(900);
    impressions->onVisibilityChanged("p1", 0.2);
    impressions->onVisibilityChanged("p1", 0.7);
    pass(900);
    EXPECT_FALSE(impressions->isCounted("p1"));
    impressions->onVisibilityChanged("p1", 0.9); // a later report does not restart the second
    pass(100);
    EXPECT_TRUE(impressions->isCounted("p1"));
    impressions->onVisibilityChanged("", 1.0);
    impressions->recordSeen("");
    EXPECT_FALSE(impressions->hasDwellTimer(""));
}

TEST_F(FeedImpressionsTest, TheFirstCountedPostStartsFifteenSecondsThatLaterOnesDoNotPushBack) {
    countNow("a");
    pass(10'000);
    countNow("b");
    pass(4'999);
    EXPECT_TRUE(batches().isEmpty());
    pass(1);
    ASSERT_TRUE(test::waitUntil([&] { return batches().size() == 1; }, 2000));
    EXPECT_EQ(batches().first(), (QStringList{"a", "b"}));
    countNow("a");
    pass(20'000);
    EXPECT_EQ(batches().size(), 1) << "a post counts once per account";
}

TEST_F(FeedImpressionsTest, ThirtyQueuedGoAtOnceAndABacklogGoesAHundredAtATime) {
    for (int i = 0; i < 29; ++i)
        countNow(QString("q%1").arg(i));
    EXPECT_TRUE(batches().isEmpty());
    countNow("q29");
    ASSERT_TRUE(test::waitUntil([&] { return batches().size() == 1; }, 2000));
    EXPECT_EQ(batches()[0].size(), 30);
    ASSERT_TRUE(test::waitUntil([&] { return !impressions->isSending(); }, 2000));

    // 130 counted while one request is out: 100 after 15 s, then the last 30.
    server.route("POST", FeedImpressions::kPath).json(200, QVariantMap{}).delayed(400);
    countNow("slow0");
    for (int i = 1; i < 30; ++i)
        countNow(QString("slow%1").arg(i));
    ASSERT_TRUE(impressions->isSending());
    for (int i = 0; i < 130; ++i)
        countNow(QString("r%1").arg(i));
    EXPECT_EQ(impressions->queued().size(), 130);
    ASSERT_TRUE(test::waitUntil([&] { return !impressions->isSending(); }, 3000));
    server.route("POST", FeedImpressions::kPath).json(200, QVariantMap{}).json(200, QVariantMap{});
    EXPECT_EQ(batches().size(), 2);
    pass(15'000);
    ASSERT_TRUE(test::waitUntil([&] { return batches().size() == 3; }, 2000));
    EXPECT_EQ(batches()[2].size(), 100);
    EXPECT_EQ(batches()[2].first(), "r0");
    pass(15'000);
    ASSERT_TRUE(test::waitUntil([&] { return batches().size() == 4; }, 2000));
    EXPECT_EQ(batches()[3].size(), 30);
    EXPECT_EQ(batches()[3].last(), "r129");
}

TEST_F(FeedImpressionsTest, GoingToTheBackgroundSendsWhatWaitsAndDropsCardsStillInTheirSecond) {
    for (int i = 0; i < 5; ++i)
        countNow(QString("b%1").arg(i));
    impressions->onVisibilityChanged("half", 0.6);
    impressions->didChangeAppLifecycleState("hidden");
    ASSERT_TRUE(test::waitUntil([&] { return batches().size() == 1; }, 2000));
    EXPECT_EQ(batches()[0].size(), 5);
    pass(2000);
    EXPECT_FALSE(impressions->isCounted("half"));

    impressions->onVisibilityChanged("stays", 0.6);
    impressions->didChangeAppLifecycleState("inactive");
    pass(1000);
    EXPECT_TRUE(impressions->isCounted("stays")) << "an inactive window keeps its dwell timers";
}

TEST_F(FeedImpressionsTest, SigningOutSendsThenForgetsSoTheSamePostsCountAgain) {
    countNow("s1");
    countNow("s2");
    run(impressions->flushAndReset());
    ASSERT_EQ(batches().size(), 1);
    EXPECT_FALSE(impressions->isCounted("s1"));
    countNow("s1");
    EXPECT_TRUE(impressions->isCounted("s1"));

    // Another account without the clean-up: the first call drops the old queue.
    countNow("old");
    signIn(QStringLiteral("impressions.other.%1@example.com").arg(test::currentTestName().toLower()));
    countNow("new");
    EXPECT_EQ(impressions->queued(), (QStringList{"new"}));
    EXPECT_FALSE(impressions->isCounted("old"));
}

TEST_F(FeedImpressionsTest, AFailedRequestLosesItsIdsAndNothingFails) {
    server.route("POST", FeedImpressions::kPath).json(500, QVariantMap{});
    countNow("f1");
    run(impressions->flush());
    EXPECT_TRUE(impressions->queued().isEmpty());
    EXPECT_EQ(batches().size(), 1);
}

} // namespace
