#include "services/agent/loop/ads_card_wait.h"

#include "app/services/agent/agent_test_support.h"
#include "foundation/clock.h"
#include "services/requests/ads_cards.h"

#include <QObject>

using namespace qm;

namespace {

class AdsCardWaitTest : public test::AgentBackendTest {
protected:
    void SetUp() override {
        AgentBackendTest::SetUp();
        // Each wait gets the test's events: the first one at once (when given),
        // later ones on the virtual clock.
        AdsCardWait::setEventSource(
            [this](const QString &cardId, std::function<void(std::optional<QVariantMap>)> onData) {
                watched << cardId;
                sink = onData;
                if (first)
                    onData(*first);
                return platform::ListenerRegistration([this] { ++stopped; });
            });
    }
    void TearDown() override {
        AdsCardWait::setEventSource({});
        AgentBackendTest::TearDown();
    }
    // Waits for the outcome; gives it and how long (virtual ms) it took.
    std::pair<QVariantMap, qint64> wait(
        const QVariantMap &result, std::function<bool()> probe = [] { return false; }) {
        const qint64 start = clock.elapsedMs();
        QVariantMap out = run(AdsCardWait::outcome(result, std::move(probe)), 0);
        return {out, clock.elapsedMs() - start};
    }

    const QVariantMap waiting{{"success", true},
                              {"waiting_for_approval", true},
                              {"card_id", " ads_0123abcd "},
                              {"action", "create"},
                              {"platform", "linkedin"}};
    std::optional<std::optional<QVariantMap>> first;
    std::function<void(std::optional<QVariantMap>)> sink;
    QStringList watched;
    int stopped = 0;
};

TEST_F(AdsCardWaitTest, ResultsWithoutAnAdsCardComeBackAtOnce) {
    for (const QVariant &id : {QVariant(), QVariant("ADS_0123ABCD"), QVariant("ads_0123abc"),
                               QVariant("ads_" + QString(41, 'a')), QVariant(7)}) {
        QVariantMap result{{"success", true}};
        if (id.isValid())
            result.insert("card_id", id);
        const auto [out, took] = wait(result);
        EXPECT_EQ(out, result) << id.toString().toStdString();
        EXPECT_EQ(took, 0);
    }
    EXPECT_TRUE(watched.isEmpty());
}

TEST_F(AdsCardWaitTest, TheWaitEndsAsTheCardSettlesOrItsTimeRunsOut) {
    struct Case {
        const char *name;
        std::optional<QVariantMap> first; // the card's state when the wait begins
        std::optional<QVariantMap> at30s; // the card's state 30 s later, if it changes
        qint64 took;
        std::optional<QVariantMap> settled;
        const char *how;
    };
    const QVariantMap approved{{"status", "approved"}};
    const QVariantMap done{{"status", "approved"}, {"adsState", "done"}};
    const Case cases[] = {
        {"tapped and finished after 30 s", QVariantMap{{"status", "pending"}}, done, 30'000, done, ""},
        {"declined at once", QVariantMap{{"status", "rejected"}}, std::nullopt, 0, QVariantMap{{"status", "rejected"}},
         ""},
        {"still being done after 180 s", approved, std::nullopt, 180'000, approved, ""},
        {"tapped 30 s in, then running for 180 s", std::nullopt, approved, 210'000, approved, ""},
        {"nobody taps", std::nullopt, std::nullopt, 540'000, std::nullopt, "timeout"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        first = c.first ? std::optional<std::optional<QVariantMap>>(c.first) : std::nullopt;
        QObject context;
        if (c.at30s) {
            const QVariantMap later = *c.at30s;
            Timer::singleShot(30'000, &context, [this, later] { sink(later); });
        }
        const int stoppedBefore = stopped;
        const auto [out, took] = wait(waiting);
        EXPECT_EQ(took, c.took);
        EXPECT_EQ(out, AdsCards::outcome(waiting, c.settled, QString::fromUtf8(c.how)));
        EXPECT_EQ(stopped, stoppedBefore + 1); // the card's stream is let go
    }
    EXPECT_EQ(watched.first(), "ads_0123abcd");
}

TEST_F(AdsCardWaitTest, WordsToTheTurnEndTheWaitAtTheNextCheck) {
    first = std::optional<QVariantMap>(QVariantMap{{"status", "pending"}});
    const qint64 start = clock.elapsedMs();
    auto probe = [this, start] { return clock.elapsedMs() - start >= 4'500; };
    const auto [out, took] = wait(waiting, probe);
    EXPECT_EQ(took, 5'000);
    EXPECT_EQ(out, AdsCards::outcome(waiting, QVariantMap{{"status", "pending"}}, "message"));
}

} // namespace
