// A stop asked on another device reaches the turn that runs on this computer: the
// other device writes into the run's record, this computer's listener notices it
// once and stops the live turn through the register of local runs.

#include "services/agent/runs/run_stop_listener.h"

#include "foundation/clock.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/platform.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/runs/desk_run_stops.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;
using platform::DocumentStore;
using platform::FieldValue;
using platform::SetOptions;

namespace {

using test::testUid;

class RunStopListenerTest : public test::StoreTest {
protected:
    RunStopListenerTest() { awaitOptions = test::AwaitOptions{10000, 0, 0}; }

    // Turns the loop and the store's 500 ms poll so listeners see every change.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            clock.advance(500);
            ASSERT_TRUE(test::settle());
        }
    }

    const QString kUid = testUid("u_stop");
};

TEST_F(RunStopListenerTest, StopAskedReadsTheStopTimeThenThePhase) {
    struct Case {
        const char *name;
        std::optional<QVariantMap> data;
        bool asked;
    };
    const QList<Case> cases = {
        {"no document", std::nullopt, false},
        {"running", QVariantMap{{"phase", "running"}}, false},
        {"blank stop time, running", QVariantMap{{"stopRequestedAt", "  "}, {"phase", "running"}}, false},
        {"stopping with spaces", QVariantMap{{"phase", " stopping "}}, true},
        {"stop time as text", QVariantMap{{"stopRequestedAt", "2026-01-01T00:00:00Z"}}, true},
        {"stop time as timestamp", QVariantMap{{"stopRequestedAt", clock.now()}}, true},
        {"null stop time", QVariantMap{{"stopRequestedAt", QVariant()}}, false},
        {"other phase", QVariantMap{{"phase", "Stopping"}}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunStopListener::stopAsked(c.data), c.asked) << c.name;
}

TEST_F(RunStopListenerTest, AStopFromAnotherDeviceStopsTheLocalTurnOnce) {
    // This computer runs a turn and keeps its record.
    AgentRunStatus status;
    run(status.start(QStringLiteral("c_legacy_chat_5"), QStringLiteral("run_here"), kUid));
    int stops = 0;
    auto handle = std::make_shared<DeskRunHandle>();
    handle->runId = QStringLiteral("run_here");
    handle->stop = [&stops] { ++stops; };
    DeskRunStops::instance().registerHandle(handle);

    int actions = 0;
    auto watch = RunStopListener::watch(
        [&actions] {
            ++actions;
            DeskRunStops::instance().stopRun(QStringLiteral("run_here"));
        },
        QStringLiteral(" run_here "), kUid);
    ASSERT_TRUE(watch.isActive());
    settle();
    EXPECT_EQ(actions, 0);

    // The phone asks for a stop, three times over.
    platform::SqliteDocumentStore phone(DocumentStore::defaultFolder(), nullptr, platform::documentSealingKey);
    const auto ref = AgentRunStatus::ref(kUid, QStringLiteral("run_here"));
    run(phone.set(ref, {{"phase", "stopping"}, {"stopRequestedAt", FieldValue::serverTimestamp()}},
                  SetOptions::mergeAll()));
    settle();
    run(phone.set(ref, {{"title", "still stopping"}}, SetOptions::mergeAll()));
    settle();
    run(phone.set(ref, {{"stopRequestedAt", FieldValue::serverTimestamp()}}, SetOptions::mergeAll()));
    settle();

    EXPECT_EQ(actions, 1);
    EXPECT_EQ(stops, 1);
    DeskRunStops::instance().unregister(handle);
    run(status.finish());
}

TEST_F(RunStopListenerTest, OtherRunsAndCancelledWatchesDoNotAct) {
    int actions = 0;
    auto watch = RunStopListener::watch([&actions] { ++actions; }, QStringLiteral("run_mine"), kUid);
    platform::SqliteDocumentStore phone(DocumentStore::defaultFolder(), nullptr, platform::documentSealingKey);
    run(phone.set(AgentRunStatus::ref(kUid, QStringLiteral("run_other")), {{"phase", "stopping"}}));
    settle();
    EXPECT_EQ(actions, 0);

    watch.remove();
    run(phone.set(AgentRunStatus::ref(kUid, QStringLiteral("run_mine")), {{"phase", "stopping"}}));
    settle();
    EXPECT_EQ(actions, 0);
}

TEST_F(RunStopListenerTest, BlankIdsWatchNothing) {
    int actions = 0;
    auto noUser = RunStopListener::watch([&actions] { ++actions; }, QStringLiteral("run_x"), QStringLiteral("  "));
    auto noRun = RunStopListener::watch([&actions] { ++actions; }, QString(), kUid);
    EXPECT_FALSE(noUser.isActive());
    EXPECT_FALSE(noRun.isActive());
    run(platform::Platform::instance().documents().set(AgentRunStatus::ref(kUid, QStringLiteral("run_x")),
                                                       {{"phase", "stopping"}}));
    settle();
    EXPECT_EQ(actions, 0);
}

TEST_F(RunStopListenerTest, ARecordAlreadyStoppingActsOnTheFirstSnapshot) {
    run(platform::Platform::instance().documents().set(AgentRunStatus::ref(kUid, QStringLiteral("run_late")),
                                                       {{"stopRequestedAt", "2026-01-01T00:00:00Z"}}));
    int actions = 0;
    auto watch = RunStopListener::watch([&actions] { ++actions; }, QStringLiteral("run_late"), kUid);
    EXPECT_EQ(actions, 0); // never inside the call
    settle();
    EXPECT_EQ(actions, 1);
}

} // namespace
