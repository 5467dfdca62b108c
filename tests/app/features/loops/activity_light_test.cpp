// The activity light: what waits on the person counted once per request over the
// waiting card runs (the embedded document store), the chat's pending approvals and
// the devices' computer asks, and when the light follows its sources.
#include "features/loops/activity_light.h"

#include "foundation/clock.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/device/approvals/browser_approval_service.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

ActionRequiredItem item(const QString &id, const QString &status, qint64 minutesAgo = 0) {
    ActionRequiredItem made;
    made.id = id;
    made.status = status;
    made.createdAt = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC).addSecs(-60 * minutesAgo);
    return made;
}

QVariantMap runCard(const QString &id, const QString &needs = {}, const QString &state = "scheduled") {
    QVariantMap run{{"status", "needs_input"}};
    if (!needs.isEmpty())
        run.insert("needs_event_id", needs);
    return {{"id", id}, {"state", state}, {"run", run}};
}

QVariantMap askRow(const QString &id, const QString &conversation = {}) {
    return {{"id", id}, {"conversationId", conversation}};
}

class ActivityLightTest : public test::StoreTest {
protected:
    ActivityLightTest() : StoreTest(QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC)) {}
    void SetUp() override { awaitOptions.idleRealMs = 100; }
    void pass(qint64 ms) {
        auto waiting = [](qint64 m) -> QCoro::Task<void> { co_await qm::delay(m); };
        run(waiting(ms));
    }
};

} // namespace

TEST(ActivityLightCount, EachRequestCountsOnce) {
    struct Case {
        const char *what;
        QList<QVariantMap> cards;
        QList<ActionRequiredItem> items;
        QVariantList asks;
        int count;
    };
    const QList<Case> cases{
        {"nothing", {}, {}, {}, 0},
        {"a card and the approval its run waits on", {runCard("lp_a", "ev1")}, {item("ev1", "pending")}, {}, 1},
        {"a card without an approval and another approval", {runCard("lp_a")}, {item("ev1", "pending")}, {}, 2},
        {"done and archived cards", {runCard("lp_a", {}, "done"), runCard("lp_b", {}, "archived")}, {}, {}, 0},
        {"three asks of one card's run",
         {},
         {},
         {askRow("k1", "chat_run_lp_abc"), askRow("k2", "chat_run_lp_abc_20260501T1130"),
          askRow("k3", "c_legacy_chat_run_lp_abc")},
         1},
        {"free asks one each", {}, {}, {askRow("k1", "c_other"), askRow("k2")}, 2},
        {"a waiting card whose run also asks the computer",
         {runCard("lp_abc")},
         {},
         {askRow("k1", "chat_run_lp_abc")},
         2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ActivityLight::countWaiting(c.cards, c.items, c.asks), c.count) << c.what;

    EXPECT_EQ(ActivityLight::runCardId(askRow("k", " chat_run_lp_x-y_1 ")), "lp_x-y_1");
    EXPECT_EQ(ActivityLight::runCardId(askRow("k", "chat_run_lp_card_20260501T0930")), "lp_card");
    EXPECT_EQ(ActivityLight::runCardId(askRow("k", "chat_lp_card")), std::nullopt);
}

TEST_F(ActivityLightTest, PendingApprovalsAreTheFiftyNewestPendingOrGenerating) {
    QList<ActionRequiredItem> items{item("a", " Pending "), item("b", "GENERATING"), item("c", "done")};
    for (int i = 0; i < 70; ++i)
        items << item(QString("old%1").arg(i), "pending", 10 + i);
    ActivityLight::Source source;
    source.events = [&items]() -> std::optional<QList<ActionRequiredItem>> { return items; };
    ActivityLight light(source);
    light.retain();
    EXPECT_EQ(light.waitingCount(), 50);
    items = {item("a", "pending")};
    light.restart();
    EXPECT_EQ(light.waitingCount(), 1);
}

TEST_F(ActivityLightTest, TheLightStopsAMinuteAfterTheLastHolderLetGo) {
    int subscriptions = 0;
    int cancelled = 0;
    ActivityLight::Source source;
    source.asks = [&](std::function<void(QVariantList)> onAsks) {
        ++subscriptions;
        onAsks({askRow("k1")});
        return StreamSubscription([&cancelled] { ++cancelled; });
    };
    ActivityLight light(source);
    light.retain();
    light.retain();
    EXPECT_EQ(subscriptions, 1);
    EXPECT_EQ(light.waitingCount(), 1);
    light.release();
    pass(ActivityLight::kIdleStopMs + 1);
    EXPECT_TRUE(light.isStarted()); // one holder is left
    light.release();
    pass(ActivityLight::kIdleStopMs - 1000);
    EXPECT_TRUE(light.isStarted());
    light.retain(); // back in time: the stop is called off
    pass(5000);
    EXPECT_TRUE(light.isStarted());
    light.release();
    pass(ActivityLight::kIdleStopMs + 1);
    EXPECT_FALSE(light.isStarted());
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(subscriptions, 1);
}

TEST_F(ActivityLightTest, WaitingRunsAndComputerAsksComeFromTheStoreAndStayCurrent) {
    const QString uid = signIn("light@example.com");
    auto &store = platform::Platform::instance().documents();
    auto put = [&](const QString &path, const QVariantMap &data) {
        run(store.set(platform::DocumentStore::doc(path), data));
    };
    put("users/" + uid + "/loops/lp_wait01", {{"state", "scheduled"}, {"run", QVariantMap{{"status", "needs_input"}}}});
    put("users/" + uid + "/loops/lp_fail01", {{"state", "scheduled"}, {"run", QVariantMap{{"status", "failed"}}}});
    put("users/" + uid + "/loops/lp_busy01", {{"state", "scheduled"}, {"run", QVariantMap{{"status", "running"}}}});
    put("users/" + uid + "/browser_approvals/ask1",
        {{"status", BrowserApprovalService::kPending}, {"conversationId", "chat_run_lp_busy01"}});

    ActivityLight::Source source;
    source.waitingRuns = [](std::function<void(QList<QVariantMap>)> onCards) {
        return ActivityLight::listenWaitingRuns(std::move(onCards));
    };
    source.asks = [](std::function<void(QVariantList)> onAsks) {
        return BrowserApprovalService::pending().listen([onAsks](const QVariantList &asks) { onAsks(asks); });
    };
    ActivityLight light(source);
    int changes = 0;
    QObject::connect(&light, &ActivityLight::changed, [&] { ++changes; });
    light.retain();
    pass(100);
    EXPECT_EQ(light.waitingCount(), 3); // two waiting runs and the busy card's ask
    put("users/" + uid + "/loops/lp_busy01", {{"state", "scheduled"}, {"run", QVariantMap{{"status", "abandoned"}}}});
    pass(100);
    EXPECT_EQ(light.waitingCount(), 4);
    run(store.remove(platform::DocumentStore::doc("users/" + uid + "/loops/lp_wait01")));
    pass(100);
    EXPECT_EQ(light.waitingCount(), 3);
    EXPECT_GE(changes, 3);
    light.release();
    light.stop();
}
