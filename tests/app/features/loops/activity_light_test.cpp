// The activity light over a scripted source (waiting runs, action-required items and
// card reads answered by the test) and once over the embedded store: when it follows its
// sources (holders, the minute's grace, the generation), which items and parent cards it
// takes, what it counts, the chats it marks, and that the snapshot is worked out again
// only when something moved.
#include "features/loops/activity_light.h"

#include "features/loops/marks/chat_activity_marks.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/device/approvals/browser_approval_service.h"
#include "services/requests/chat_activity.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QStringListModel>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace qm;

namespace {

const QDateTime kStart(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);

QString hexId(const QString &stem) { return QStringLiteral("lp_") + stem.leftJustified(32, QLatin1Char('0')); }

QString ago(qint64 seconds) { return LoopTime::fromMilliseconds(kStart.addSecs(-seconds).toMSecsSinceEpoch()).text(); }

// A card whose run waits on the person, in a chat, with a parent run when given.
Loop waitingCard(const QString &id, const QString &parent = {}, const QString &chat = {}) {
    QVariantMap run{{"status", "needs_input"}, {"asked_at", ago(60)}};
    if (!parent.isEmpty())
        run.insert("parent_run_id", parent);
    QVariantMap data{{"state", "committed"}, {"text", "Card " + id}, {"run", run}};
    if (!chat.isEmpty())
        data.insert("conversation_id", chat);
    return Loop::fromFirestore(id, data);
}

ActionRequiredItem item(const QString &id, const QString &status, qint64 minutesAgo = 1) {
    ActionRequiredItem made;
    made.eventId = id;
    made.status = status;
    made.createdAt = kStart.addSecs(-60 * minutesAgo);
    return made;
}

QStringList idsOf(const QList<Loop> &cards) {
    QStringList ids;
    for (const Loop &card : cards)
        ids << card.id;
    return ids;
}

// The light's sources as the test scripts them.
class ScriptedSource : public ActivityLightSource {
public:
    std::optional<ActionItemList> events() const override {
        if (!hasChat)
            return std::nullopt;
        ActionItemList list;
        list.read = [this] { return items; };
        list.watch = [this](QObject *context, std::function<void()> onChange) {
            return QObject::connect(&bell, &QAbstractItemModel::modelReset, context, onChange);
        };
        return list;
    }
    StreamSubscription waitingRuns(StreamHandlers<QList<Loop>> handlers) const override {
        ++subscriptions;
        runs = std::move(handlers);
        return StreamSubscription([this] { ++cancels; });
    }
    void startLiveRuns() const override {
        ++liveStarts;
        if (liveFails)
            throw std::runtime_error("no watcher");
    }
    QCoro::Task<std::optional<Loop>> card(QString id) const override {
        reads << id;
        if (id == QLatin1String("lp_broken"))
            throw std::runtime_error("unreadable");
        if (readMs > 0)
            co_await qm::delay(readMs);
        const std::optional<Loop> found = stored.contains(id) ? std::optional<Loop>(stored.value(id)) : std::nullopt;
        co_return found;
    }

    // Delivers a list of waiting runs through the handlers of the last subscription.
    void deliver(const QList<Loop> &cards) const { runs.onValue(cards); }
    // The items changed.
    void ring() { bell.setStringList({}); }

    bool hasChat = true;
    bool liveFails = false;
    qint64 readMs = 0;
    QList<ActionRequiredItem> items;
    QHash<QString, Loop> stored;
    mutable QStringListModel bell;
    mutable StreamHandlers<QList<Loop>> runs;
    mutable int subscriptions = 0;
    mutable int cancels = 0;
    mutable int liveStarts = 0;
    mutable QStringList reads;
};

class ActivityLightTest : public test::StoreTest {
protected:
    ActivityLightTest() : StoreTest(kStart) {}
    void SetUp() override {
        awaitOptions.idleRealMs = 100;
        // The light's own rules, whoever an earlier test left signed in.
        signOutIfSignedIn();
    }
    void TearDown() override {
        light.stop();
        StoreTest::TearDown();
    }
    void pass(qint64 ms) {
        auto waiting = [](qint64 m) -> QCoro::Task<void> { co_await qm::delay(m); };
        run(waiting(ms));
    }

    std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
    ActivityLight light{source};
};

} // namespace

TEST_F(ActivityLightTest, TwoHoldersOneGoesAndTheLastStopsTheLightAMinuteLater) {
    ScopedService<ActivityLight> served(light);
    ASSERT_TRUE(ActivityLight::ready());
    // A release with no holder of a light that never started schedules nothing.
    light.release();
    EXPECT_EQ(light.holders(), 0);
    EXPECT_FALSE(light.idleStopPending());

    auto first = std::make_unique<ActivityCountBadgeState>();
    auto second = std::make_unique<ActivityCountBadgeState>();
    EXPECT_TRUE(first->held());
    EXPECT_EQ(light.holders(), 2);
    EXPECT_TRUE(light.isStarted());
    EXPECT_EQ(source->subscriptions, 1);
    EXPECT_EQ(source->liveStarts, 1);
    const quint64 started = light.generation();

    first.reset();
    pass(ActivityLight::kIdleStopMs + 1000);
    EXPECT_TRUE(light.isStarted()) << "one holder is left";
    second.reset();
    EXPECT_TRUE(light.idleStopPending());
    pass(ActivityLight::kIdleStopMs - 1000);
    EXPECT_TRUE(light.isStarted());
    auto back = std::make_unique<ActivityCountBadgeState>(); // back in time: the stop is called off
    EXPECT_FALSE(light.idleStopPending());
    pass(ActivityLight::kIdleStopMs * 2);
    EXPECT_TRUE(light.isStarted());
    EXPECT_EQ(source->subscriptions, 1);

    back.reset();
    pass(ActivityLight::kIdleStopMs + 1);
    EXPECT_FALSE(light.isStarted());
    EXPECT_EQ(source->cancels, 1);
    EXPECT_EQ(light.generation(), started + 1);
    // A delivery of the stopped subscription changes nothing.
    const qint64 changes = light.changeCounter();
    source->deliver({waitingCard(hexId("late"))});
    EXPECT_EQ(light.changeCounter(), changes);
    EXPECT_TRUE(light.waitingRunCards().isEmpty());
    EXPECT_EQ(light.waitingCount(), 0);

    // Started again: a fresh subscription and generation.
    light.retain();
    EXPECT_EQ(source->subscriptions, 2);
    EXPECT_EQ(light.generation(), started + 2);
    light.release();
}

TEST_F(ActivityLightTest, ActionItemsArePendingOrGeneratingAndTheFiftyNewest) {
    struct Case {
        const char *status;
        bool taken;
    };
    const QList<Case> cases{{" pending ", true}, {"GENERATING", true}, {"Pending", true},
                            {"done", false},     {"approved", false},  {"", false}};
    for (const Case &c : cases)
        source->items << item(QString("ev_%1").arg(source->items.size()), c.status);
    light.retain();
    QStringList taken;
    for (const ActionRequiredItem &it : light.actionItems())
        taken << it.status;
    EXPECT_EQ(taken, (QStringList{" pending ", "GENERATING", "Pending"}));

    // Of 70 pending items only the 50 newest, newest first; one without a time is the oldest.
    source->items.clear();
    source->items << item("ev_undated", "pending");
    source->items.last().createdAt.reset();
    for (int i = 0; i < 70; ++i)
        source->items << item(QString("ev_%1").arg(i), "pending", 70 - i);
    source->ring();
    ASSERT_EQ(light.actionItems().size(), ActivityLight::kMaxItems);
    EXPECT_EQ(light.actionItems().first().eventId, "ev_69");
    EXPECT_EQ(light.actionItems().last().eventId, "ev_20");
    light.release();
}

TEST_F(ActivityLightTest, WithoutAChatThereAreNoItemsAndAFailedLiveStartIsOnlyLogged) {
    source->hasChat = false;
    source->liveFails = true;
    light.retain();
    EXPECT_TRUE(light.isStarted());
    EXPECT_EQ(source->liveStarts, 1);
    EXPECT_EQ(source->subscriptions, 1) << "the start went on after the failed live-run start";
    EXPECT_TRUE(light.actionItems().isEmpty());
    light.release();
}

TEST_F(ActivityLightTest, AStartWithoutAChatDropsTheItemsOfTheStartBefore) {
    source->items << item("ev_1", "pending");
    light.retain();
    ASSERT_EQ(light.actionItems().size(), 1);
    light.release();
    light.stop();
    source->hasChat = false;
    light.retain();
    EXPECT_TRUE(light.isStarted());
    EXPECT_TRUE(light.actionItems().isEmpty());
    light.release();
}

TEST(ActivityLightParents, MissingParentIdsAreTheNamedParentsNotInTheList) {
    const QString a = hexId("a"), b = hexId("b"), c = hexId("c"), p = hexId("p"), q = hexId("q");
    struct Case {
        const char *what;
        QList<Loop> cards;
        QStringList parents;
    };
    const QList<Case> cases{
        {"no parents", {waitingCard(a), waitingCard(b)}, {}},
        {"a parent named twice is read once", {waitingCard(a, p), waitingCard(b, " " + p + " ")}, {p}},
        {"a parent that is itself a waiting run", {waitingCard(a), waitingCard(b, a)}, {}},
        {"first-seen order", {waitingCard(a, q), waitingCard(b, p), waitingCard(c, q)}, {q, p}},
    };
    for (const Case &k : cases)
        EXPECT_EQ(ActivityLight::missingParentIds(k.cards), k.parents) << k.what;
}

TEST_F(ActivityLightTest, ParentCardsAreReadOnceAndEmptyWhenNoRunNamesOne) {
    const QString a = hexId("a"), b = hexId("b"), c = hexId("c"), p = hexId("p");
    source->stored.insert(p, Loop::fromFirestore(p, {{"state", "committed"}, {"text", "The plan"}}));
    light.retain();
    source->deliver({waitingCard(a, p), waitingCard(b, p), waitingCard(c, a)});
    pass(10);
    EXPECT_EQ(source->reads, QStringList{p});
    EXPECT_EQ(idsOf(light.parentCards()), QStringList{p});
    EXPECT_EQ(light.snapshot()->cards().size(), 4);

    // An unreadable parent is left out, the others are taken.
    source->reads.clear();
    source->deliver({waitingCard(a, "lp_broken"), waitingCard(b, p)});
    pass(10);
    EXPECT_EQ(source->reads, (QStringList{"lp_broken", p}));
    EXPECT_EQ(idsOf(light.parentCards()), QStringList{p});

    // The last run with a parent goes: the parents go too, without a read.
    source->reads.clear();
    source->deliver({waitingCard(c)});
    EXPECT_TRUE(light.parentCards().isEmpty());
    EXPECT_TRUE(source->reads.isEmpty());

    // A read that finishes after a stop is dropped.
    source->readMs = 1000;
    source->deliver({waitingCard(a, p)});
    light.release();
    light.stop();
    pass(2000);
    EXPECT_EQ(source->reads, QStringList{p});
    EXPECT_TRUE(light.parentCards().isEmpty());
}

TEST_F(ActivityLightTest, TheSnapshotIsWorkedOutOnlyWhenASourceOrTheMinuteMoved) {
    light.retain();
    pass(100); // the computer asks' first (empty) list
    source->deliver({waitingCard(hexId("a"), {}, "c_one"), waitingCard(hexId("b"), {}, "c_two")});
    EXPECT_EQ(light.waitingCount(), 2);
    const int computed = light.computations();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(light.waitingCount(), 2);
        EXPECT_EQ(light.chatsWaiting(), 2);
    }
    pass(30'000);
    EXPECT_EQ(light.waitingCount(), 2);
    EXPECT_EQ(light.computations(), computed) << "the memo between two ticks";

    source->items << item("ev_1", "pending");
    source->ring();
    EXPECT_EQ(light.waitingCount(), 3);
    EXPECT_EQ(light.computations(), computed + 1);

    const qint64 minute = light.minute();
    pass(MinuteClock::kTickMs);
    EXPECT_EQ(light.minute(), minute + 1);
    EXPECT_EQ(light.waitingCount(), 3);
    EXPECT_EQ(light.computations(), computed + 2);
    light.release();
}

// ---- over the embedded store --------------------------------------------------------

class ActivityLightStoreTest : public test::StoreTest {
protected:
    ActivityLightStoreTest() : StoreTest(kStart) {}
    void SetUp() override {
        awaitOptions.idleRealMs = 100;
        uid = signIn("light@example.com");
    }
    void TearDown() override {
        light.stop();
        AgentRunsWatcher::resetInstanceForTests();
        StoreTest::TearDown();
    }
    void pass(qint64 ms) {
        auto waiting = [](qint64 m) -> QCoro::Task<void> { co_await qm::delay(m); };
        run(waiting(ms));
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    void putCard(const QString &id, const QVariantMap &runRecord, const QString &chat = {}) {
        QVariantMap data{{"state", "committed"}, {"text", "Card"}, {"run", runRecord}};
        if (!chat.isEmpty())
            data.insert("conversation_id", chat);
        put("users/" + uid + "/loops/" + id, data);
    }
    void ask(const QString &id, const QString &chat, const QString &status = BrowserApprovalService::kPending) {
        put("users/" + uid + "/browser_approvals/" + id,
            {{"status", status}, {"conversationId", chat}, {"action", "run_command"}, {"createdAt", clock.now()}});
    }
    template <class P>
    void until(P pred, const char *what) {
        for (int i = 0; i < 50 && !pred(); ++i)
            pass(100);
        EXPECT_TRUE(pred()) << what;
    }

    QString uid;
    ActivityLight light;
};

TEST_F(ActivityLightStoreTest, TheStoresRunsAsksAndParentsAreCountedAndMarked) {
    const QString waiting = hexId("a1"), busy = hexId("b1"), parent = hexId("f1");
    const QVariantMap asking{{"status", "needs_input"}, {"asked_at", ago(60)}, {"parent_run_id", parent}};
    putCard(waiting, asking, "c_wait");
    putCard(busy, {{"status", "running"}, {"updated_at", ago(5)}});
    putCard(parent, {{"status", "running"}, {"updated_at", ago(5)}}, "c_parent");
    // Three asks of the busy card's run, one answered, and a free ask in another chat.
    ask("k1", "chat_run_" + busy);
    ask("k2", "chat_run_" + busy + "_20260501T1130");
    ask("k3", "c_legacy_chat_run_" + busy);
    ask("k4", "chat_run_" + hexId("c1"), "approved");
    ask("k5", "c_free");

    ScopedService<ActivityLight> served(light);
    light.retain();
    until([&] { return light.waitingCount() == 3; }, "counted");
    EXPECT_EQ(idsOf(light.waitingRunCards()), QStringList{waiting});
    EXPECT_EQ(idsOf(light.parentCards()), QStringList{parent});
    EXPECT_EQ(light.computerAsks().size(), 4);
    // One for the waiting run, one for the busy card's three asks, one for the free ask.
    EXPECT_EQ(light.chats().value("c_wait"), ChatActivity::waiting);
    EXPECT_EQ(light.chats().value("c_free"), ChatActivity::waiting);
    EXPECT_EQ(light.chats().value("c_parent"), ChatActivity::working);
    EXPECT_EQ(light.chatsWaiting(), 2);

    // The chat marks and lists read the started process light.
    EXPECT_EQ(ChatActivityState::instance().of("c_wait"), ChatActivity::waiting);
    EXPECT_EQ(ChatActivityState::instance().waitingChats(), 2);
    EXPECT_TRUE(ChatActivityState::instance().isWaiting("c_free"));
    // One thread under its stored and its legacy spelling.
    EXPECT_EQ(ChatActivityState::instance().of("c_legacy_c_wait"), ChatActivity::waiting);
    EXPECT_EQ(ChatActivityState::instance().of("c_idle"), std::nullopt);

    // A live run of a chat that waits: the chat stays waiting.
    AgentRunStatus live;
    run(live.start("c_wait", QString(), uid));
    until([] { return AgentRunsWatcher::instance().isLive("c_wait"); }, "watched");
    EXPECT_EQ(light.chats().value("c_wait"), ChatActivity::waiting);
    EXPECT_EQ(light.chatsWaiting(), 2);
    run(live.finish());
    // A live run of another chat: working.
    AgentRunStatus other;
    run(other.start("c_live", QString(), uid));
    until([&] { return light.chats().value("c_live") == ChatActivity::working; }, "live");
    EXPECT_EQ(light.chatsWaiting(), 2);

    // The waiting run is answered: it leaves, and its parent with it.
    putCard(waiting, {{"status", "running"}, {"updated_at", ago(1)}}, "c_wait");
    until([&] { return light.waitingCount() == 2; }, "answered");
    EXPECT_TRUE(light.parentCards().isEmpty());
    run(other.finish());
    light.release();
}

TEST_F(ActivityLightStoreTest, BeforeTheLightStartsAChatIsOnlyMarkedWorkingByItsLiveRun) {
    putCard(hexId("a1"), {{"status", "needs_input"}, {"asked_at", ago(60)}}, "c_wait");
    ScopedService<ActivityLight> served(light);
    AgentRunsWatcher::instance().start();
    AgentRunStatus live;
    run(live.start("c_live", QString(), uid));
    until([] { return AgentRunsWatcher::instance().isLive("c_live"); }, "watched");
    EXPECT_FALSE(light.isStarted());
    EXPECT_EQ(ChatActivityState::instance().of("c_live"), ChatActivity::working);
    EXPECT_EQ(ChatActivityState::instance().of("c_wait"), std::nullopt);
    run(live.finish());
}

TEST(ActivityLightHolderTest, AHolderMadeBeforeTheLightIsReadyTriesOnceAfterTheFrame) {
    test::PlatformTeardown teardown;
    platform::Platform::instance().reset();
    test::VirtualClock clock(kStart);
    ScopedClock useClock(&clock);
    ScopedService<ActivityLight> fresh;
    ASSERT_FALSE(ActivityLight::ready());

    ActivityCountBadgeState never;
    QCoreApplication::processEvents(); // its one retry: still not ready
    EXPECT_FALSE(never.held());

    ActivityCountBadgeState late;
    EXPECT_FALSE(late.held());
    platform::Platform::instance().documents(); // the store opens
    QCoreApplication::processEvents();
    EXPECT_TRUE(late.held());
    EXPECT_EQ(late.light()->holders(), 1);
    EXPECT_FALSE(never.held()) << "a holder that found no light after its frame holds none";
    EXPECT_EQ(late.count(), 0);
    late.light()->stop();
}
