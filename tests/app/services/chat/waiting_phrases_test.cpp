#include "services/chat/waiting_phrases.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "services/chat/host_lookup.h"
#include "support/await.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

using qm::HostLookup;
using qm::WaitingPhrases;

namespace {

struct ReachabilityTest : ::testing::Test {
    qm::test::VirtualClock clock;
    qm::ScopedClock use{&clock};
    QStringList asked;
    void SetUp() override { qputenv(qm::ApiClient::kBaseUrlEnvVar, "https://backend.example.test:8443/api"); }
    void TearDown() override {
        HostLookup::setResolver({});
        qunsetenv(qm::ApiClient::kBaseUrlEnvVar);
    }
};

} // namespace

TEST_F(ReachabilityTest, AnswersFromTheFirstResolvedAddress) {
    struct Case {
        const char *name;
        std::function<QStringList()> answer;
        bool reachable;
    };
    const QList<Case> cases{
        {"an address",
         [] {
             return QStringList{"192.0.2.7", "192.0.2.8"};
         },
         true},
        {"no address", [] { return QStringList{}; }, false},
        {"empty first address",
         [] {
             return QStringList{"", "192.0.2.8"};
         },
         false},
        {"failure", []() -> QStringList { throw std::runtime_error("resolver down"); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        HostLookup::setResolver([&, answer = c.answer](QString host) -> QCoro::Task<QStringList> {
            asked.append(host);
            co_return answer();
        });
        EXPECT_EQ(qm::test::await(WaitingPhrases::reachable(), &clock), c.reachable);
        EXPECT_EQ(asked, QStringList{"backend.example.test"});
    }
}

TEST_F(ReachabilityTest, AHangingLookupGivesFalseAfterThreeSeconds) {
    qm::Completer<QStringList> never;
    HostLookup::setResolver([never](QString) -> QCoro::Task<QStringList> {
        const qm::Completer<QStringList> wait = never;
        QStringList addresses = co_await wait;
        co_return addresses;
    });
    const qint64 start = clock.elapsedMs();
    EXPECT_FALSE(qm::test::await(WaitingPhrases::reachable(), &clock));
    EXPECT_EQ(clock.elapsedMs() - start, 3000);
}

TEST_F(ReachabilityTest, TheSystemResolverAnswersForAnAddressLiteral) {
    qputenv(qm::ApiClient::kBaseUrlEnvVar, "http://127.0.0.1:9");
    // Real name resolution answers on its own thread: give it real time before virtual
    // time jumps to the three-second limit.
    EXPECT_TRUE(
        qm::test::await(WaitingPhrases::reachable(), &clock, qm::test::AwaitOptions{10000, 24LL * 3600 * 1000, 2000}));
}
